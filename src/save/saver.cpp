// The saver: writes the tree under the manager's root as XML text, depth first, properties before children.
// What the text cannot carry back is left out where it would change something else on reload (a second
// property or child that would load under the same name, an attribute key that does not load back), and
// named in the save report when one is asked for.
#include "save/saver.h"

#include "save/save_notes.h"
#include "common/text_limits.h"
#include "common/text_view.h"
#include "document/document_access.h"
#include "document/document_state.h"
#include "save/xml_writer.h"
#include "property/property_state.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <unordered_set>
#include <vector>

namespace orvane {

namespace {

using detail::XmlWriter;

constexpr std::string_view kObject = "Object";
constexpr std::string_view kProperty = "Property";
constexpr std::string_view kName = "name";
constexpr std::string_view kType = "type";
constexpr std::string_view kRootName = "Root";  // what a load names a root whose element has fewer than two attributes

// An absent text leaves the attribute out; an empty one is written as name="". True when characters were dropped.
bool addTextAttribute(XmlWriter& writer, std::string_view name, const Text& value) {
    return value && writer.addAttribute(name, *value);
}

// a == b, inline for the short names that most are (std::string_view's == calls memcmp).
inline bool sameText(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    const std::size_t n = a.size();
    if (n > 16) return a == b;
    auto word = [](const char* p, auto bytes) {
        std::memcpy(&bytes, p, sizeof bytes);
        return bytes;
    };
    if (n >= 8)
        return ((word(a.data(), std::uint64_t{}) ^ word(b.data(), std::uint64_t{})) |
                (word(a.data() + n - 8, std::uint64_t{}) ^ word(b.data() + n - 8, std::uint64_t{}))) == 0;
    if (n >= 4)
        return ((word(a.data(), std::uint32_t{}) ^ word(b.data(), std::uint32_t{})) |
                (word(a.data() + n - 4, std::uint32_t{}) ^ word(b.data() + n - 4, std::uint32_t{}))) == 0;
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// Why a record attribute key is not written, or null when it is. "name" would give the element a second
// name; a key that is no XML name would break the text; xmlns or xmlns:... would declare a namespace
// instead of holding data; a colon makes a namespace prefix that nobody declared; a key past the loader's
// name limit would make the text refused.
const char* unwrittenKeyReason(std::string_view key) noexcept {
    if (key != kName && key != "xmlns" && key.size() <= detail::kMaxNameBytes && detail::isXmlNameWithoutColon(key))
        return nullptr;
    if (key == kName) return "the element's own name attribute takes its place";
    if (key.size() > detail::kMaxNameBytes) return "it is longer than a load reads";
    if (key.find(':') != std::string_view::npos) return "an attribute name with a colon does not load back";
    if (key == "xmlns") return "it would declare a namespace";
    if (!detail::isXmlName(key)) return "it is not an XML name";
    return nullptr;
}

// The name a non-empty carried text gives, else the fallback a load uses in its place.
std::string reloadedName(const Text& name, const std::string& fallback) {
    if (name) {
        std::string carried = detail::carriedText(*name);
        if (!carried.empty()) return carried;
    }
    return fallback;
}

// Names that loaded elements of one item would take, kept only for those whose name is not simply their key.
class TakenNames {
public:
    // True when name is free: neither the key of another entry of map nor a name given out before; takes it.
    template <class Map, class Value>
    bool take(const Map& map, const Value& self, const std::string& name) {
        if (const auto* held = map.get(name); held && *held != self) return false;
        return taken_.insert(name).second;
    }

private:
    std::unordered_set<std::string> taken_;
};

// Asks memory for the start of a map's block ahead of the first read, which would otherwise wait for it:
// the walk goes from pointer to pointer, and the blocks it reaches are seldom in the cache. Four lines hold
// the header and the first five slots, as many as most items have.
template <class V>
inline void prefetchMap(const NameMap<V>& map) noexcept {
#if defined(__GNUC__) || defined(__clang__)
    constexpr std::size_t kLines = 4;
    if (const auto* block = static_cast<const char*>(detail::NameMapAccess::block(map)))
        for (std::size_t i = 0; i < kLines; ++i) __builtin_prefetch(block + 64 * i);
#else
    (void)map;
#endif
}

[[noreturn]] void throwContainsItself(const OrvaneItem& item) {
    const Text name = item.name();
    throw InvalidArgument(name ? "xml: item \"" + *name + "\" contains itself" : "xml: an unnamed item contains itself");
}

// Writes an item and everything below it with a stack of its own instead of native recursion, so that the
// depth of a tree is bounded by memory only. An item met again on its own path is a cycle, which is refused.
class TreeWriter {
public:
    TreeWriter(XmlWriter& writer, bool uniqueNames, detail::SaveNotes* notes)
        : writer_(writer), uniqueNames_(uniqueNames), notes_(notes) {}

    // root is written as an Object element, whatever it says of itself.
    void writeXmlToWriter(OrvaneItem& root) {
        enterRoot(root);
        const std::size_t rootChildren = root.childeren().size();
        const std::size_t childrenFrom = writer_.size();
        std::size_t rootChildrenDone = 0;
        while (!path_.empty()) {
            Frame& top = path_.back();
            if (top.next == top.end) {
                leave();
                continue;
            }
            if (path_.size() == 1) reserveAhead(childrenFrom, rootChildrenDone++, rootChildren);
            const std::string_view key = top.next->first;
            const std::shared_ptr<OrvaneItem>& child = top.next->second;
            ++top.next;  // before enter(), which may move the frames
            if (child) enter(*child, child, key);
        }
    }

private:
    struct Frame {
        OrvaneItem* item;
        ItemMap::const_iterator next;
        ItemMap::const_iterator end;
        std::string_view key;          // under which the item stands in its parent's child map
        std::unique_ptr<TakenNames> children;  // names of children that are not simply their keys; null until one comes
        bool untypedChildSeen = false;         // for the report: a later child named Item<n> may take its place on reload
    };
    // Up to this depth the path is scanned; deeper items are also kept in a hash set.
    static constexpr std::size_t kScanned = 64;
    // A root with fewer children gives no estimate worth the name; nor do fewer children written than this.
    static constexpr std::size_t kEstimateFrom = 16;
    static constexpr std::size_t kEstimateAfter = 4;

    // Growing the text step by step copies it and touches fresh memory at each step (a third more pages
    // than the text needs, on 20 MB). So once a 64th of the root's children are written (from the offset
    // childrenFrom on), the text of all of them is estimated from theirs and its room set aside at once,
    // with a quarter to spare: room never written costs no memory, while a text that outgrows its room is
    // copied whole. At an eighth the estimate is made again, and the room grows only if the text would come
    // within a 16th of filling it: a larger block is a copy of what was written.
    void reserveAhead(std::size_t childrenFrom, std::size_t done, std::size_t total) {
        if (total < kEstimateFrom || done == 0) return;
        const bool first = done == total / 64 && done >= kEstimateAfter;
        if (!first && done != total / 8) return;
        const std::size_t estimate = childrenFrom + (writer_.size() - childrenFrom) / done * total;
        if (first || estimate + estimate / 16 > writer_.capacity()) writer_.reserve(estimate + estimate / 4);
    }

    void enterRoot(OrvaneItem& root) {
        const Text name = root.name();
        const Text type = root.type();
        writer_.openElement(kObject);
        const bool nameDropped = addTextAttribute(writer_, kName, name);
        const bool typeDropped = addTextAttribute(writer_, kType, type);
        (void)nameDropped;  // a name that loses characters comes back otherwise, which the notes see
        push(root, {});
        if (notes_) [[unlikely]] {
            notes_->root(root, name, type, typeDropped, reloadNameAt(0));
            notes_->itemAttributes(root);
        }
        writePropertiesOf(root, typeid(root) == typeid(OrvaneDocument));
        openChildren();
    }

    // What enter() needs of an item's start tag once it is written.
    struct StartTag {
        bool nameDropped = false;
        bool typeDropped = false;
        bool untyped = false;  // a plain item whose type the text leaves empty: loads under a number of its own
        bool simple = false;   // the name is the key, written whole
    };
    StartTag writeStartTag(bool composite, std::optional<std::string_view> name, std::optional<std::string_view> type,
                           std::string_view key) {
        StartTag tag;
        writer_.openElement(composite ? kProperty : kObject);
        if (name) tag.nameDropped = writer_.addAttribute(kName, *name);
        if (type) tag.typeDropped = writer_.addAttribute(kType, *type);
        tag.untyped = !composite && (!type || type->empty() || (tag.typeDropped && detail::carriedText(*type).empty()));
        tag.simple = name && !tag.nameDropped && !key.empty() && sameText(*name, key);
        return tag;
    }

    // Writes the item's start tag. name and type are copied out only where they are looked at again.
    StartTag writeItemStartTag(OrvaneItem& item, bool own, std::string_view key, Text& name, Text& type) {
        if (!own) {
            const bool composite = item.isCompositePropertyNode();
            name = item.name();
            if (!composite) type = item.type();
            return writeStartTag(composite, detail::viewOf(name), detail::viewOf(type), key);
        }
        // Our own items are read in place, name and type under one lock, rather than copied out by two calls
        // that each take it.
        const auto& fields = detail::DocumentAccess::stateOf(static_cast<const OrvaneDocument&>(item));
        const bool composite = fields.composite;
        // Both maps are read once the start tag is written: their blocks are on the way meanwhile.
        prefetchMap(fields.properties.entries());
        prefetchMap(fields.innerItems);
        std::unique_lock<detail::SpinLock> guard(fields.lock);
        const StartTag tag = writeStartTag(composite, fields.name.viewIfPresent(),
                                           composite ? std::nullopt : fields.type.viewIfPresent(), key);
        if (notes_ || (!tag.untyped && !tag.simple)) [[unlikely]] {
            name = fields.name.text();
            if (!composite) type = fields.type.text();
        }
        return tag;
    }

    void enter(OrvaneItem& item, const std::shared_ptr<OrvaneItem>& self, std::string_view key) {
        if (onPath(&item)) throwContainsItself(item);
        const XmlWriter::Mark before = writer_.mark();
        const bool own = typeid(item) == typeid(OrvaneDocument);
        Text name, type;
        const StartTag tag = writeItemStartTag(item, own, key, name, type);
        Frame& parent = path_.back();
        // Every other child loads under its name, which must not be that of another child. Most names are
        // simply their keys, written whole: only the others are looked at again.
        if (!tag.untyped && !tag.simple) {
            const std::string loadsAs = reloadedName(name, reloadNameAt(path_.size() - 1));
            if (!parent.children) parent.children = std::make_unique<TakenNames>();
            if (!parent.children->take(parent.item->childeren(), self, loadsAs)) {
                writer_.rewind(before);
                refuseCycleBelow(item);
                if (notes_) [[unlikely]] notes_->childLeftOut(key, loadsAs);
                return;
            }
        }
        const bool untypedBefore = parent.untypedChildSeen;
        parent.untypedChildSeen = parent.untypedChildSeen || tag.untyped;
        push(item, key);
        if (notes_) [[unlikely]] {
            const std::string loadsAs = tag.untyped ? std::string() : reloadNameAt(path_.size() - 1);
            notes_->item(item, {name, type, key, loadsAs, tag.untyped, untypedBefore, tag.nameDropped, tag.typeDropped});
            notes_->itemAttributes(item);
        }
        writePropertiesOf(item, own);
        openChildren();
    }

    // A child left out of the text is still part of the tree: a cycle through it is refused like any other.
    void refuseCycleBelow(OrvaneItem& top) const {
        struct Step {
            const ItemMap::const_iterator end;
            ItemMap::const_iterator next;
        };
        std::unordered_set<const OrvaneItem*> below{&top};
        std::vector<std::pair<const OrvaneItem*, Step>> stack;
        stack.emplace_back(&top, Step{top.childeren().end(), top.childeren().begin()});
        while (!stack.empty()) {
            Step& step = stack.back().second;
            if (step.next == step.end) {
                below.erase(stack.back().first);
                stack.pop_back();
                continue;
            }
            const OrvaneItem* child = step.next->second.get();
            ++step.next;
            if (!child) continue;
            if (onPath(child) || !below.insert(child).second) throwContainsItself(*child);
            stack.emplace_back(child, Step{child->childeren().end(), child->childeren().begin()});
        }
    }

    // The item's children are opened only once its properties are written (openChildren): the first read of
    // its child map then seldom waits for memory.
    void push(OrvaneItem& item, std::string_view key) {
        if (path_.size() >= kScanned) deep_.insert(&item);
        path_.push_back(Frame{&item, {}, {}, key, nullptr, false});
        if (notes_) [[unlikely]] {
            if (path_.size() > 1) notes_->enter(key);
            if (!tooDeepNoted_ && path_.size() > detail::kMaxNesting + 1) {
                tooDeepNoted_ = true;
                notes_->tooDeep(detail::kMaxNesting);
            }
        }
    }

    void openChildren() {
        Frame& top = path_.back();
        const ItemMap& children = top.item->childeren();
        top.next = children.begin();
        top.end = children.end();
    }

    void leave() {
        writer_.closeElement();
        if (notes_ && path_.size() > 1) [[unlikely]] notes_->leave();
        if (path_.size() > kScanned) deep_.erase(path_.back().item);
        path_.pop_back();
    }

    bool onPath(const OrvaneItem* item) const {
        const std::size_t scanned = std::min(path_.size(), kScanned);
        for (std::size_t i = 0; i < scanned; ++i)
            if (path_[i].item == item) return true;
        return path_.size() > kScanned && deep_.count(item) != 0;
    }

    // The name that a load gives the item at path_[i] while its content is read: its name as the text carries
    // it, else (none, or nothing left) that of its parent; the root's only with a type beside it.
    // Walks up only as far as the first item with a name of its own, without recursion: trees of any depth.
    std::string reloadNameAt(std::size_t i) const {
        for (; i > 0; --i) {
            if (const Text name = path_[i].item->name()) {
                std::string carried = detail::carriedText(*name);
                if (!carried.empty()) return carried;
            }
        }
        const OrvaneItem& root = *path_[0].item;
        const Text name = root.name();
        return name && root.type() ? detail::carriedText(*name) : std::string(kRootName);
    }

    // ---- properties ----

    // Our own items hand out their live entries; other items only through properties(), which may build a
    // map. No host class can be an OrvaneDocument with a properties() of its own that the live entries would
    // bypass.
    // Being final, an OrvaneDocument is exactly an item whose dynamic type it is: a compare of the type
    // instead of a dynamic_cast, which searches the bases of a class with three of them (a sixth of the
    // time of a save of items without properties).
    static_assert(std::is_final_v<OrvaneDocument>, "a subclass could override properties(): dispatch on more than the class");
    void writePropertiesOf(OrvaneItem& item, bool own) {
        if (own) {
            writeRecords(static_cast<const OrvaneDocument&>(item).propertyEntries());
            return;
        }
        if (const auto records = item.properties()) writeRecords(*records);
    }

    void writeRecords(const PropertyMap& records) {
        if (records.empty()) return;
        std::optional<TakenNames> taken;  // made for the first record that is not simply its key
        for (const auto& [key, record] : records)
            if (record) writeRecord(key, record, records, taken);
    }

    struct AttributesWritten {
        std::size_t written = 0;
        std::size_t past = 0;          // left out past the limit, from firstPast on
        std::string_view firstPast;
    };
    // Adds a record's attributes to its start tag, those whose keys can be written, up to the limit.
    AttributesWritten writeRecordAttributes(std::string_view key, const AttributeMap& attributes) {
        AttributesWritten out;
        if (attributes.empty()) return out;
        for (const auto& [attribute, value] : attributes) {
            if (const char* why = unwrittenKeyReason(attribute)) {
                if (notes_) [[unlikely]] notes_->unwrittenKey(key, attribute, why);
                continue;
            }
            if (out.written == detail::kMaxRecordAttributes) {
                if (out.past++ == 0) out.firstPast = attribute;
                continue;
            }
            ++out.written;
            if (writer_.addAttribute(attribute, value) && notes_) [[unlikely]] notes_->attributeValueChanged(key, attribute);
        }
        return out;
    }

    // Writes one record as a complete Property element, with the attributes whose keys can be written. The
    // name and the value are written in place under the record's lock, taken once for both (and let go
    // only while a name that is not simply its key is looked at), rather than copied out first.
    void writeRecord(std::string_view key, const std::shared_ptr<PropertyData>& self, const PropertyMap& records,
                     std::optional<TakenNames>& taken) {
        const PropertyData& record = *self;
        const auto& fields = stateOf(record);
        // Only a record of the unique-name holder can turn out to be left out once its name is written.
        const XmlWriter::Mark before = uniqueNames_ ? writer_.mark() : XmlWriter::Mark{};
        writer_.openElement(kProperty);
        std::unique_lock<detail::SpinLock> guard(fields.lock);
        bool nameDropped = false;
        bool simple = false;  // the name is the key, written whole
        if (fields.name.present()) {
            const std::string_view written = fields.name.view();
            nameDropped = writer_.addAttribute(kName, written);
            simple = !nameDropped && !key.empty() && sameText(written, key);  // an empty name takes another
        }
        if (uniqueNames_ && !simple) {
            // With one record per name a second record of a name would merge into the first on reload.
            const Text name = fields.name.text();
            guard.unlock();
            const std::string loadsAs = reloadedName(name, reloadNameAt(path_.size() - 1));
            if (!taken) taken.emplace();
            if (!taken->take(records, self, loadsAs)) {
                writer_.rewind(before);
                if (notes_) [[unlikely]] notes_->recordLeftOut(key, loadsAs);
                return;
            }
            guard.lock();
        }
        const AttributesWritten attributes = writeRecordAttributes(key, fields.attributes);
        const std::string_view value = fields.value.view();
        const bool valueDropped = writer_.writeText(value);
        bool valueEmpty = false;
        Text name;
        if (notes_) [[unlikely]] {
            valueEmpty = value.empty() || (valueDropped && detail::carriedText(value).empty());
            name = fields.name.text();
        }
        guard.unlock();
        writer_.closeElement();
        if (notes_) [[unlikely]] {
            notes_->record({key, name, reloadedName(name, reloadNameAt(path_.size() - 1)), nameDropped, valueDropped,
                            valueEmpty, attributes.written, attributes.past, attributes.firstPast});
        }
    }

    XmlWriter& writer_;
    bool uniqueNames_;  // the tree keeps one record per name: a second record of a name would merge on reload
    detail::SaveNotes* notes_;  // null without a report
    bool tooDeepNoted_ = false;
    std::vector<Frame> path_;
    std::unordered_set<const OrvaneItem*> deep_;  // the items of path_ from index kScanned on
};

}  // namespace

namespace detail {

std::string saveXmlText(const std::shared_ptr<OrvaneDocument>& root, SaveReport* report) {
    XmlWriter writer;
    writer.startDocument();
    if (root) {
        const bool uniqueNames = !root->handleRepeatedProperties();
        std::optional<SaveNotes> notes;
        if (report) notes.emplace(*report, uniqueNames);
        TreeWriter(writer, uniqueNames, notes ? &*notes : nullptr).writeXmlToWriter(*root);
    } else {
        // No root: an Object element with neither name, type nor content.
        writer.openElement(kObject);
        writer.closeElement();
    }
    return writer.take();
}

}  // namespace detail
}  // namespace orvane
