// The saver: writes the tree under the manager's root as XML text, depth first, properties before children.
#include "persistence/saver.h"

#include "persistence/xml_writer.h"
#include "property/property_state.h"

#include <orvane/manager.h>

#include <algorithm>
#include <mutex>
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

// An absent text leaves the attribute out; an empty one is written as name="".
void addTextAttribute(XmlWriter& writer, std::string_view name, const Text& value) {
    if (value) writer.addAttribute(name, *value);
}

// Opens an Object element with the item's name and type, and leaves it open for its content.
void writeObjectToWriter(const OrvaneItem& item, XmlWriter& writer) {
    writer.openElement(kObject);
    addTextAttribute(writer, kName, item.name());
    addTextAttribute(writer, kType, item.type());
}

// A key a record attribute is written under. "name" would give the element a second name, a key that is
// no XML name would break the text, and xmlns or xmlns:... would declare a namespace instead of holding data.
bool isWrittenKey(std::string_view key) noexcept {
    constexpr std::string_view kNamespace = "xmlns";
    if (key == kName) return false;
    if (key.substr(0, kNamespace.size()) == kNamespace && (key.size() == kNamespace.size() || key[kNamespace.size()] == ':'))
        return false;
    return detail::isXmlName(key);
}

// Writes one record as a complete Property element, with the attributes whose keys can be written.
// The name and the value are written in place, each under the record's lock, rather than copied out first.
void writePropertyToWriter(const PropertyData& record, XmlWriter& writer) {
    const auto& fields = stateOf(record);
    writer.openElement(kProperty);
    {
        std::lock_guard<detail::SpinLock> guard(fields.lock);
        if (fields.name.present()) writer.addAttribute(kName, fields.name.view());
    }
    for (const auto& [key, value] : record.attributes()) {
        if (!isWrittenKey(key)) continue;
        writer.addAttribute(key, value);
    }
    {
        std::lock_guard<detail::SpinLock> guard(fields.lock);
        writer.writeText(fields.value.view());
    }
    writer.closeElement();
}

void writeRecords(const PropertyMap& records, XmlWriter& writer) {
    for (const auto& entry : records)
        if (entry.second) writePropertyToWriter(*entry.second, writer);
}

// Our own items hand out their live entries; other items only through properties(), which may build a map.
// No host class can be an OrvaneDocument with a properties() of its own that the live entries would bypass.
static_assert(std::is_final_v<OrvaneDocument>, "a subclass could override properties(): dispatch on more than the class");
void writePropertiesOf(OrvaneItem& item, XmlWriter& writer) {
    if (const auto* own = dynamic_cast<const OrvaneDocument*>(&item)) {
        writeRecords(own->propertyEntries(), writer);
        return;
    }
    if (const auto records = item.properties()) writeRecords(*records, writer);
}

// Opens the element of a non-root item: a composite property carries its name only.
void openItem(const OrvaneItem& item, XmlWriter& writer) {
    if (!item.isCompositePropertyNode()) {
        writeObjectToWriter(item, writer);
        return;
    }
    writer.openElement(kProperty);
    addTextAttribute(writer, kName, item.name());
}

[[noreturn]] void throwContainsItself(const OrvaneItem& item) {
    const Text name = item.name();
    throw InvalidArgument(name ? "xml: item \"" + *name + "\" contains itself" : "xml: an unnamed item contains itself");
}

// Writes an item and everything below it with a stack of its own instead of native recursion, so that the
// depth of a tree is bounded by memory only. An item met again on its own path is a cycle, which is refused.
class TreeWriter {
public:
    explicit TreeWriter(XmlWriter& writer) : writer_(writer) {}

    // root is written as an Object element, whatever it says of itself.
    void writeXmlToWriter(OrvaneItem& root) {
        enter(root, true);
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
            OrvaneItem* child = top.next->second.get();
            ++top.next;  // before enter(), which may move the frames
            if (child) enter(*child, false);
        }
    }

private:
    struct Frame {
        const OrvaneItem* item;
        ItemMap::const_iterator next;
        ItemMap::const_iterator end;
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

    void enter(OrvaneItem& item, bool asRoot) {
        if (onPath(&item)) throwContainsItself(item);
        if (asRoot)
            writeObjectToWriter(item, writer_);
        else
            openItem(item, writer_);
        writePropertiesOf(item, writer_);
        const ItemMap& children = item.childeren();
        if (path_.size() >= kScanned) deep_.insert(&item);
        path_.push_back(Frame{&item, children.begin(), children.end()});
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

    XmlWriter& writer_;
    std::vector<Frame> path_;
    std::unordered_set<const OrvaneItem*> deep_;  // the items of path_ from index kScanned on
};

}  // namespace

namespace detail {

std::string saveXmlText(const std::shared_ptr<OrvaneDocument>& root) {
    XmlWriter writer;
    writer.startDocument();
    if (root) {
        TreeWriter(writer).writeXmlToWriter(*root);
    } else {
        // No root: an Object element with neither name, type nor content.
        writer.openElement(kObject);
        writer.closeElement();
    }
    return writer.take();
}

}  // namespace detail
}  // namespace orvane
