// The document item: one tree node that the host, the loader and the saver each see through a contract.
#include <orvane/document.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace orvane {

OrvaneItem::~OrvaneItem() = default;
TaxLoaderDelegate::~TaxLoaderDelegate() = default;
TaxSaverDelegate::~TaxSaverDelegate() = default;

namespace {

using Holders = std::variant<PropertyHolderImpl, RepeatedPropertyHolder>;
using Guard = std::lock_guard<detail::SpinLock>;

Holders makeHolders(bool repeated) {
    if (repeated) return Holders(std::in_place_index<1>);
    return Holders(std::in_place_index<0>);
}

// Builds "<prefix><n>" in place, so probing for a free generated name allocates nothing.
class NumberedName {
public:
    explicit NumberedName(std::string_view prefix) noexcept : prefixLength_(prefix.size()) {
        std::memcpy(buffer_, prefix.data(), prefixLength_);
    }
    std::string_view operator()(std::size_t n) noexcept {
        auto* const end = std::to_chars(buffer_ + prefixLength_, buffer_ + sizeof buffer_, n).ptr;
        return {buffer_, static_cast<std::size_t>(end - buffer_)};
    }

private:
    char buffer_[32];  // a short prefix and up to 20 digits
    std::size_t prefixLength_;
};

template <class T>
T readGuarded(detail::SpinLock& lock, const T& field) {
    Guard guard(lock);
    return field;
}

// Swaps under the lock, so the old value is freed after the lock is released.
template <class T>
void replaceGuarded(detail::SpinLock& lock, T& field, T value) {
    {
        Guard guard(lock);
        std::swap(field, value);
    }
}

// Joins the newly taken numbers [first, end) to a run of taken numbers when the two touch; otherwise
// keeps the longer of the two.
// A run that would reach past 32-bit numbers is not kept; the names are then probed as usual.
void extendRun(std::uint32_t& runFirst, std::uint32_t& runEnd, std::size_t first, std::size_t end) noexcept {
    if (end > UINT32_MAX) return;
    const auto f = static_cast<std::uint32_t>(first), e = static_cast<std::uint32_t>(end);
    if (runFirst < runEnd && f <= runEnd && runFirst <= e) {
        runFirst = std::min(runFirst, f);
        runEnd = std::max(runEnd, e);
    } else if (e - f > runEnd - runFirst) {
        runFirst = f;
        runEnd = e;
    }
}

Text textOf(bool present, const std::string& s) { return present ? Text(s) : Text(); }

}  // namespace

// ---- construction and teardown ----

OrvaneDocument::OrvaneDocument(Passkey, bool composite, Text name, bool repeated)
    : composite_(composite),
      repeated_(repeated),
      hasName_(name.has_value()),
      name_(name ? std::move(*name) : std::string()),
      properties_(makeHolders(repeated)) {}

std::shared_ptr<OrvaneDocument> OrvaneDocument::make(bool composite, const Text& name, bool repeated) {
    auto item = std::make_shared<OrvaneDocument>(Passkey{}, composite, name, repeated);
    item->self_ = item;
    return item;
}

std::shared_ptr<OrvaneDocument> OrvaneDocument::initForRepeatedProp(bool repeated) {
    return make(false, std::nullopt, repeated);
}

std::shared_ptr<OrvaneDocument> OrvaneDocument::initForCompPropertyWithNameWillHandleRepeatedProperties(
    bool composite, const Text& name, bool repeated) {
    return make(composite, name, repeated);
}

// Children that only we hold would otherwise be destroyed one nested destructor inside the other, which
// overflows the stack for deep trees; their children are moved onto a flat stack first instead.
OrvaneDocument::~OrvaneDocument() {
    std::vector<std::shared_ptr<OrvaneItem>> pending;
    innerItems_.drainValuesInto(pending);
    while (!pending.empty()) {
        std::shared_ptr<OrvaneItem> child = std::move(pending.back());
        pending.pop_back();
        if (child.use_count() != 1) continue;
        if (auto* doc = dynamic_cast<OrvaneDocument*>(child.get())) doc->innerItems_.drainValuesInto(pending);
    }
}

PropertyHolder& OrvaneDocument::holder() noexcept {
    if (auto* unique = std::get_if<PropertyHolderImpl>(&properties_)) return *unique;
    return *std::get_if<RepeatedPropertyHolder>(&properties_);
}

const PropertyHolder& OrvaneDocument::holder() const noexcept {
    if (const auto* unique = std::get_if<PropertyHolderImpl>(&properties_)) return *unique;
    return *std::get_if<RepeatedPropertyHolder>(&properties_);
}

// ---- naming ----

std::string OrvaneDocument::ensureName(const Text& name) const {
    if (name && !name->empty()) return *name;
    NumberedName generated("Name");
    std::size_t n = innerItems_.size();
    while (innerItems_.contains(generated(n))) ++n;
    return std::string(generated(n));
}

// ---- properties ----

Text OrvaneDocument::valueForPropertyDefaultValue(const Text& name, const Text& def) const {
    Text value = holder().valueForName(name);
    return value ? value : def;
}

void OrvaneDocument::addPropertyForNameWithValue(const Text& name, const Text& value) {
    holder().addPropertyForNameWithValue(name, value);
}

std::shared_ptr<PropertyData> OrvaneDocument::addPropertyRecord(const Text& name, const Text& value) {
    return std::visit([&](auto& h) { return h.addProperty(name, value); }, properties_);
}

const PropertyMap& OrvaneDocument::propertyEntries() const noexcept {
    if (const auto* unique = std::get_if<PropertyHolderImpl>(&properties_)) return unique->entries();
    return std::get_if<RepeatedPropertyHolder>(&properties_)->entries();
}

void OrvaneDocument::setAttributeForPropertyAttributeNameAttributeValue(const Text& property,
                                                                       const Text& attributeName,
                                                                       const Text& attributeValue) {
    holder().addAttributeForPropertyForAttributeNameAndValue(property, attributeName, attributeValue);
}

std::shared_ptr<const PropertyMap> OrvaneDocument::properties() { return holder().properties(); }

std::vector<std::string> OrvaneDocument::multiPropertyEnteries() const { return holder().multiPropertyEnteries(); }

// Looks the record up by its entry key, whatever its value: asking the holder by value would miss every
// property whose value is not empty.
Text OrvaneDocument::valueForAttributeOfPropertyAttributeNameDefaultValue(const Text& property,
                                                                          const Text& attributeName,
                                                                          const Text& def) const {
    const auto record = std::visit([&](const auto& h) { return h.recordForKey(property); }, properties_);
    if (!record || !attributeName) return def;
    const std::string* value = record->attributes().get(*attributeName);
    return value ? Text(*value) : def;
}

void OrvaneDocument::removeProperty(const Text& name) {
    if (!name) throw InvalidArgument("removeProperty: absent name");
    holder().removePropertyForName(name);
}

std::shared_ptr<const AttributeMap> OrvaneDocument::extraAttributesForPropertyWithValue(const Text& property,
                                                                                        const Text& value) const {
    return holder().extraAttributesForNameAndValue(property, value);
}

// ---- attributes ----

Text OrvaneDocument::valueForAttributeDefaultValue(const Text& name, const Text& def) const {
    if (!name) return def;
    const std::string* value = attributes_.get(*name);
    return value ? Text(*value) : def;
}

void OrvaneDocument::addAttribueWithValue(const Text& name, const Text& value) {
    if (!name) throw InvalidArgument("addAttribueWithValue: absent name");
    if (!value) {
        attributes_.erase(*name);
        return;
    }
    attributes_.set(*name, *value);
}

// ---- children ----

std::vector<std::shared_ptr<OrvaneItem>> OrvaneDocument::childItems() const {
    std::vector<std::shared_ptr<OrvaneItem>> out;
    out.reserve(innerItems_.size());
    for (const auto& entry : innerItems_) out.push_back(entry.second);
    return out;
}

std::vector<std::shared_ptr<TaxSaverDelegate>> OrvaneDocument::items() const {
    std::vector<std::shared_ptr<TaxSaverDelegate>> out;
    out.reserve(innerItems_.size());
    for (const auto& entry : innerItems_)
        if (auto saver = std::dynamic_pointer_cast<TaxSaverDelegate>(entry.second)) out.push_back(std::move(saver));
    return out;
}

std::shared_ptr<OrvaneItem> OrvaneDocument::addNewChildItemName(const Text& type, const Text& name) {
    auto item = make(false, ensureName(name), repeated_);
    item->hasType_ = type.has_value();
    if (type) item->type_ = *type;
    item->parent_ = self_;
    item->stored_ = true;
    innerItems_.set(item->name_, item);  // not yet shared: no lock needed to read the name
    return item;
}

std::shared_ptr<OrvaneItem> OrvaneDocument::addNewCompositeProperty(const Text& name) {
    auto item = make(true, ensureName(name), repeated_);
    item->parent_ = self_;
    item->stored_ = true;
    innerItems_.set(item->name_, item);
    return item;
}

void OrvaneDocument::addChildItem(const std::shared_ptr<OrvaneItem>& item) {
    if (!item) throw InvalidArgument("addChildItem: null item");
    const Text key = item->name();
    if (!key) throw InvalidArgument("addChildItem: absent name");
    if (auto* doc = dynamic_cast<OrvaneDocument*>(item.get())) doc->stored_ = true;
    innerItems_.set(*key, item);
}

void OrvaneDocument::removeItem(const Text& name) {
    if (!name) throw InvalidArgument("removeItem: absent name");
    if (!innerItems_.erase(*name)) return;
    itemRunFirst_ = itemRunEnd_ = 0;
}

void OrvaneDocument::deleteAllChildItems() {
    innerItems_.clear();
    itemRunFirst_ = itemRunEnd_ = 0;
}

bool OrvaneDocument::renameItem(const Text& newName) {
    if (!newName) return false;
    const auto parentItem = parent();
    if (!parentItem) return false;
    const ItemMap& siblings = parentItem->childeren();
    if (siblings.contains(*newName)) return false;
    const Text current = name();
    if (!current) throw InvalidArgument("renameItem: absent current name");

    const auto self = self_.lock();  // the parent's entry may be our last other holder
    const auto* entry = siblings.get(*current);
    // After a setName the entry under our current name may hold a sibling; that one stays.
    if (entry && entry->get() == static_cast<OrvaneItem*>(this)) parentItem->removeItem(current);
    setName(newName);
    parentItem->addChildItem(self);
    return true;
}

// ---- parent, name and type (read while another thread may replace them) ----

std::shared_ptr<OrvaneItem> OrvaneDocument::parent() const { return readGuarded(lock_, parent_).lock(); }

void OrvaneDocument::setParent(const std::shared_ptr<OrvaneItem>& parent) {
    replaceGuarded(lock_, parent_, std::weak_ptr<OrvaneItem>(parent));
}

Text OrvaneDocument::type() const {
    Guard guard(lock_);
    return textOf(hasType_, type_);
}

void OrvaneDocument::setType(const Text& type) {
    std::string value = type.value_or(std::string());  // allocate outside the lock
    Guard guard(lock_);
    type_.swap(value);
    hasType_ = type.has_value();
}

Text OrvaneDocument::name() const {
    Guard guard(lock_);
    return textOf(hasName_, name_);
}

void OrvaneDocument::setName(const Text& name) {
    std::string value = name.value_or(std::string());
    Guard guard(lock_);
    name_.swap(value);
    hasName_ = name.has_value();
}

// ---- loading ----

std::shared_ptr<TaxLoaderDelegate> OrvaneDocument::taxItemDelegateName(const Text& type, const Text& name) {
    auto item = make(false, name, repeated_);
    item->hasType_ = type.has_value();
    if (type) item->type_ = *type;
    item->parent_ = self_;
    return item;
}

std::shared_ptr<TaxLoaderDelegate> OrvaneDocument::compositePropertyDelegateForNode(const Text& name) {
    auto item = make(true, name, repeated_);
    item->parent_ = self_;
    return item;
}

// The loader ends an item when its element ends: its maps are then done growing, so their spare room goes.
void OrvaneDocument::releaseSpareRoom() {
    innerItems_.shrinkToFit();
    attributes_.shrinkToFit();
    std::visit([](auto& h) { h.shrinkToFit(); }, properties_);
}

void OrvaneDocument::endCompositeProperty() {
    releaseSpareRoom();
    const auto parentItem = parent();
    if (!parentItem) return;
    parentItem->addChildItem(self_.lock());
}

// An untyped plain item is numbered from its own child count plus one, up to the first number whose
// "Item<n>" in the parent's child map is free or already this item, so that no sibling is replaced.
void OrvaneDocument::endTaxItem() {
    releaseSpareRoom();
    const auto parentItem = parent();
    bool untyped;
    {
        Guard guard(lock_);
        untyped = !hasType_ || type_.empty();
    }
    if (composite_ || !untyped) {
        if (parentItem) parentItem->addChildItem(self_.lock());
        return;
    }

    NumberedName itemName("Item");
    const std::size_t first = innerItems_.size() + 1;
    if (!parentItem) {
        setName(std::string(itemName(first)));
        return;
    }
    auto* parentDoc = dynamic_cast<OrvaneDocument*>(parentItem.get());
    std::size_t n = first;
    // The run holds only other items' names unless this item has been stored somewhere already.
    if (parentDoc && !stored_ && parentDoc->itemRunFirst_ <= n && n < parentDoc->itemRunEnd_)
        n = parentDoc->itemRunEnd_;
    const ItemMap& siblings = parentItem->childeren();
    for (const std::shared_ptr<OrvaneItem>* entry; (entry = siblings.get(itemName(n))) != nullptr; ++n)
        if (entry->get() == static_cast<OrvaneItem*>(this)) break;

    const std::string key(itemName(n));
    setName(key);
    if (!parentDoc) {
        parentItem->addChildItem(self_.lock());
        return;
    }
    // What the parent's addChildItem does, without reading the name back.
    stored_ = true;
    parentDoc->innerItems_.set(key, self_.lock());
    extendRun(parentDoc->itemRunFirst_, parentDoc->itemRunEnd_, first, n + 1);
}

}  // namespace orvane
