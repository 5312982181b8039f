// The saver: writes the tree under the manager's root as XML text, depth first, properties before children.
// What the text cannot carry back is left out where it would change something else on reload (a second
// property or child that would load under the same name, an attribute key that does not load back), and
// named in the save report when one is asked for.
#include "persistence/saver.h"

#include "persistence/text_limits.h"
#include "persistence/xml_writer.h"
#include "property/property_state.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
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

// A text for a message: as the text carries it, cut to a readable length, in quotes.
std::string quoted(std::string_view text) {
    constexpr std::size_t kShown = 60;
    std::string shown = detail::carriedText(text.substr(0, kShown));
    for (char& c : shown)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    return "\"" + shown + (text.size() > kShown ? "...\"" : "\"");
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

[[noreturn]] void throwContainsItself(const OrvaneItem& item) {
    const Text name = item.name();
    throw InvalidArgument(name ? "xml: item \"" + *name + "\" contains itself" : "xml: an unnamed item contains itself");
}

// Writes an item and everything below it with a stack of its own instead of native recursion, so that the
// depth of a tree is bounded by memory only. An item met again on its own path is a cycle, which is refused.
class TreeWriter {
public:
    TreeWriter(XmlWriter& writer, bool uniqueNames, SaveReport* report)
        : writer_(writer), uniqueNames_(uniqueNames), report_(report) {}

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
    // A root with fewer children gives no estimate worth the name.
    static constexpr std::size_t kEstimateFrom = 16;

    // Growing the text step by step copies it and touches fresh memory at each step. So once an eighth of
    // the root's children are written (from the offset childrenFrom on), the text of all of them is
    // estimated from theirs and its room set aside at once.
    void reserveAhead(std::size_t childrenFrom, std::size_t done, std::size_t total) {
        if (total < kEstimateFrom || done != total / 8) return;
        std::size_t children = (writer_.size() - childrenFrom) / done * total;
        children += children / 8;
        writer_.reserve(childrenFrom + children);
    }

    void enterRoot(OrvaneItem& root) {
        const Text name = root.name();
        const Text type = root.type();
        writer_.openElement(kObject);
        const bool nameDropped = addTextAttribute(writer_, kName, name);
        const bool typeDropped = addTextAttribute(writer_, kType, type);
        push(root, {});
        if (report_) [[unlikely]] {
            noteRoot(root, name, type, nameDropped, typeDropped);
            noteItemAttributes(root);
        }
        writePropertiesOf(root);
    }

    void enter(OrvaneItem& item, const std::shared_ptr<OrvaneItem>& self, std::string_view key) {
        if (onPath(&item)) throwContainsItself(item);
        Frame& parent = path_.back();
        const Text name = item.name();
        const Text type = item.isCompositePropertyNode() ? Text() : item.type();
        const XmlWriter::Mark before = writer_.mark();
        writer_.openElement(item.isCompositePropertyNode() ? kProperty : kObject);
        const bool nameDropped = addTextAttribute(writer_, kName, name);
        const bool typeDropped = addTextAttribute(writer_, kType, type);
        // A plain item whose type the text leaves empty loads as untyped, under a number of its own.
        const bool untyped = !item.isCompositePropertyNode() &&
                             (!type || type->empty() || (typeDropped && detail::carriedText(*type).empty()));
        // Every other child loads under its name, which must not be that of another child. Most names are
        // simply their keys, written whole: only the others are looked at again.
        if (!untyped && !(name && !nameDropped && !key.empty() && *name == key)) {
            const std::string loadsAs = reloadedName(name, reloadNameAt(path_.size() - 1));
            if (!parent.children) parent.children = std::make_unique<TakenNames>();
            if (!parent.children->take(parent.item->childeren(), self, loadsAs)) {
                writer_.rewind(before);
                refuseCycleBelow(item);
                if (report_) [[unlikely]]
                    noteChild(key, SaveFindingKind::NotKept,
                              "the item is left out: another item of its parent is saved under the same name " +
                                  quoted(loadsAs));
                return;
            }
        }
        const bool untypedBefore = parent.untypedChildSeen;
        parent.untypedChildSeen = parent.untypedChildSeen || untyped;
        push(item, key);
        if (report_) [[unlikely]] {
            noteItem(item, name, type, untyped, untypedBefore, nameDropped, typeDropped, key);
            noteItemAttributes(item);
        }
        writePropertiesOf(item);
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

    void push(OrvaneItem& item, std::string_view key) {
        if (path_.size() >= kScanned) deep_.insert(&item);
        const ItemMap& children = item.childeren();
        path_.push_back(Frame{&item, children.begin(), children.end(), key, nullptr, false});
        if (report_ && !tooDeepNoted_ && path_.size() > detail::kMaxNesting + 1) [[unlikely]] {
            tooDeepNoted_ = true;
            note(SaveFindingKind::TooDeep, {}, {},
                 "the item lies deeper than a load reads (" + std::to_string(detail::kMaxNesting) +
                     " levels inside the root): the text is written whole, but it will not load");
        }
    }

    void leave() {
        writer_.closeElement();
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
    std::string reloadNameAt(std::size_t i) const {
        const OrvaneItem& item = *path_[i].item;
        if (i == 0) {
            const Text name = item.name();
            return name && item.type() ? detail::carriedText(*name) : std::string(kRootName);
        }
        return reloadedName(item.name(), reloadNameAt(i - 1));
    }

    // ---- properties ----

    // Our own items hand out their live entries; other items only through properties(), which may build a
    // map. No host class can be an OrvaneDocument with a properties() of its own that the live entries would
    // bypass.
    static_assert(std::is_final_v<OrvaneDocument>, "a subclass could override properties(): dispatch on more than the class");
    void writePropertiesOf(OrvaneItem& item) {
        if (const auto* own = dynamic_cast<const OrvaneDocument*>(&item)) {
            writeRecords(own->propertyEntries());
            return;
        }
        if (const auto records = item.properties()) writeRecords(*records);
    }

    void writeRecords(const PropertyMap& records) {
        std::optional<TakenNames> taken;  // made for the first record that is not simply its key
        for (const auto& [key, record] : records)
            if (record) writeRecord(key, record, records, taken);
    }

    // Writes one record as a complete Property element, with the attributes whose keys can be written. The
    // name and the value are written in place, each under the record's lock, rather than copied out first.
    void writeRecord(std::string_view key, const std::shared_ptr<PropertyData>& self, const PropertyMap& records,
                     std::optional<TakenNames>& taken) {
        const PropertyData& record = *self;
        const auto& fields = stateOf(record);
        // Only a record of the unique-name holder can turn out to be left out once its name is written.
        const XmlWriter::Mark before = uniqueNames_ ? writer_.mark() : XmlWriter::Mark{};
        writer_.openElement(kProperty);
        bool nameDropped = false;
        bool simple = false;  // the name is the key, written whole
        {
            std::lock_guard<detail::SpinLock> guard(fields.lock);
            if (fields.name.present()) {
                nameDropped = writer_.addAttribute(kName, fields.name.view());
                simple = !nameDropped && !key.empty() && fields.name.view() == key;  // an empty name takes another
            }
        }
        if (uniqueNames_ && !simple) {
            // With one record per name a second record of a name would merge into the first on reload.
            const std::string loadsAs = reloadedName(record.name(), reloadNameAt(path_.size() - 1));
            if (!taken) taken.emplace();
            if (!taken->take(records, self, loadsAs)) {
                writer_.rewind(before);
                if (report_) [[unlikely]]
                    note(SaveFindingKind::NotKept, key, {},
                         "the property is left out: another property of the item is saved under the same name " +
                             quoted(loadsAs));
                return;
            }
        }
        std::size_t written = 0;
        std::size_t past = 0;
        std::string_view firstPast;
        for (const auto& [attribute, value] : record.attributes()) {
            if (const char* why = unwrittenKeyReason(attribute)) {
                if (report_) [[unlikely]]
                    note(SaveFindingKind::NotKept, key, attribute, "the attribute " + quoted(attribute) + " is left out: " + why);
                continue;
            }
            if (written == detail::kMaxRecordAttributes) {
                if (past++ == 0) firstPast = attribute;
                continue;
            }
            ++written;
            if (writer_.addAttribute(attribute, value) && report_) [[unlikely]]
                note(SaveFindingKind::Changed, key, attribute,
                     "the attribute " + quoted(attribute) + " loses characters that XML cannot hold");
        }
        bool valueDropped = false;
        bool valueEmpty = false;
        {
            std::lock_guard<detail::SpinLock> guard(fields.lock);
            valueDropped = writer_.writeText(fields.value.view());
            if (report_) [[unlikely]]
                valueEmpty = fields.value.view().empty() || (valueDropped && detail::carriedText(fields.value.view()).empty());
        }
        writer_.closeElement();
        if (report_) [[unlikely]]
            noteRecord(key, record, nameDropped, valueDropped, valueEmpty, written, past, firstPast);
    }

    // ---- the report ----

    using Key = std::optional<std::string_view>;  // absent: the finding is about the item (or the whole property)

    void note(SaveFindingKind kind, Key property, Key attribute, std::string message) {
        SaveFinding f{kind, {}, property ? Text(*property) : Text(), attribute ? Text(*attribute) : Text(),
                      std::move(message)};
        f.path.reserve(path_.size() - 1);
        for (std::size_t i = 1; i < path_.size(); ++i) f.path.emplace_back(path_[i].key);
        report_->push_back(std::move(f));
    }

    // A finding about a child that is not on the path (it is left out).
    void noteChild(std::string_view key, SaveFindingKind kind, std::string message) {
        note(kind, {}, {}, std::move(message));
        report_->back().path.emplace_back(key);
    }

    void noteRoot(const OrvaneItem& root, const Text& name, const Text& type, bool nameDropped, bool typeDropped) {
        // Without both, a load does not read the root's name, even one that it would give back the same.
        const std::string loadsAs = reloadNameAt(0);
        if (!type || !name) {
            note(SaveFindingKind::Changed, {}, {},
                 "the root has " + std::string(!type ? "no type" : "no name") + ", so a load does not read its name: it loads back named " +
                     quoted(loadsAs));
        } else if (*name != loadsAs) {
            note(SaveFindingKind::Changed, {}, {},
                 "the root's name loses characters that XML cannot hold: it loads back as " + quoted(loadsAs));
        }
        if (typeDropped) note(SaveFindingKind::Changed, {}, {}, "the root's type loses characters that XML cannot hold");
        (void)nameDropped;  // a changed name is noted above
        if (root.isCompositePropertyNode())
            note(SaveFindingKind::Changed, {}, {}, "the root is a composite property: it loads back as a plain item");
    }

    void noteItem(OrvaneItem& item, const Text& name, const Text& type, bool untyped, bool untypedBefore,
                  bool nameDropped, bool typeDropped, std::string_view key) {
        const char* what = item.isCompositePropertyNode() ? "the composite property" : "the item";
        if (untyped) {
            note(SaveFindingKind::Changed, {}, {},
                 "the item has " + std::string(type && !type->empty() ? "a type of characters XML cannot hold" : "no type") +
                     ": it loads back under a numbered name (Item1, Item2, ...)");
        } else {
            const std::string loadsAs = reloadNameAt(path_.size() - 1);
            if (!name || name->empty() || nameDropped) {
                note(SaveFindingKind::Changed, {}, {},
                     std::string(what) + (nameDropped ? "'s name loses characters that XML cannot hold" : " has no name") +
                         ": it loads back named " + quoted(loadsAs));
            } else if (loadsAs != key) {
                note(SaveFindingKind::Changed, {}, {},
                     std::string(what) + " stands under " + quoted(key) + " but is named " + quoted(loadsAs) +
                         ": it loads back under its name");
            } else if (untypedBefore && isNumberedName(loadsAs)) {
                note(SaveFindingKind::Changed, {}, {},
                     std::string(what) + " is named like the numbered names of untyped items: on reload it may take the place of an untyped sibling");
            }
        }
        if (typeDropped && !untyped) note(SaveFindingKind::Changed, {}, {}, "the item's type loses characters that XML cannot hold");
        if (item.isCompositePropertyNode()) {
            if (item.type()) note(SaveFindingKind::Changed, {}, {}, "the composite property's type is not written");
            if (!hasContent(item))
                note(SaveFindingKind::NotKept, {}, {}, "the composite property is empty: it loads back as nothing");
        }
    }

    static bool isNumberedName(std::string_view name) {
        constexpr std::string_view kItem = "Item";
        if (name.size() <= kItem.size() || name.substr(0, kItem.size()) != kItem) return false;
        return std::all_of(name.begin() + kItem.size(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
    }

    static bool hasContent(OrvaneItem& item) {
        for (const auto& entry : item.childeren())
            if (entry.second) return true;
        std::shared_ptr<const PropertyMap> keep;
        const PropertyMap* records = nullptr;
        if (const auto* own = dynamic_cast<const OrvaneDocument*>(&item)) {
            records = &own->propertyEntries();
        } else {
            keep = item.properties();
            records = keep.get();
        }
        if (records)
            for (const auto& entry : *records)
                if (entry.second) return true;
        return false;
    }

    void noteItemAttributes(const OrvaneItem& item) {
        const auto* own = dynamic_cast<const OrvaneDocument*>(&item);
        if (!own || own->attributes().empty()) return;
        // Named by its first attribute: a finding about the item alone would say the item is left out.
        const std::size_t n = own->attributes().size();
        note(SaveFindingKind::NotKept, {}, Key(own->attributes().begin()->first),
             "the item's " + (n == 1 ? std::string("extra attribute is") : std::to_string(n) + " extra attributes are") +
                 " not written");
    }

    void noteRecord(std::string_view key, const PropertyData& record, bool nameDropped, bool valueDropped,
                    bool valueEmpty, std::size_t written, std::size_t past, std::string_view firstPast) {
        const Text name = record.name();
        const std::string loadsAs = reloadedName(name, reloadNameAt(path_.size() - 1));
        if (!name || name->empty() || nameDropped) {
            note(SaveFindingKind::Changed, key, {},
                 std::string(nameDropped ? "the property's name loses characters that XML cannot hold"
                                         : "the property has no name") +
                     ": it loads back named " + quoted(loadsAs));
        } else if (uniqueNames_ && loadsAs != key) {
            note(SaveFindingKind::Changed, key, {},
                 "the property stands under " + quoted(key) + " but is named " + quoted(loadsAs) +
                     ": it loads back under its name");
        }
        if (valueEmpty) {
            note(SaveFindingKind::NotKept, key, {},
                 valueDropped ? "the property's value holds only characters that XML cannot hold: it loads back as no property"
                              : "the property has an empty value: it loads back as no property");
        } else if (valueDropped) {
            note(SaveFindingKind::Changed, key, {}, "the property's value loses characters that XML cannot hold");
        }
        if (past > 0)
            note(SaveFindingKind::NotKept, key, firstPast,
                 std::to_string(past) + " of the property's attributes are left out, from " + quoted(firstPast) +
                     " on: a load reads " + std::to_string(written) + " at most");
    }

    XmlWriter& writer_;
    bool uniqueNames_;  // the tree keeps one record per name: a second record of a name would merge on reload
    SaveReport* report_;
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
        TreeWriter(writer, !root->handleRepeatedProperties(), report).writeXmlToWriter(*root);
    } else {
        // No root: an Object element with neither name, type nor content.
        writer.openElement(kObject);
        writer.closeElement();
    }
    return writer.take();
}

}  // namespace detail
}  // namespace orvane
