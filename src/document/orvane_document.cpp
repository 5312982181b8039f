// The document item: one tree node that the host, the loader and the saver each see through a contract.
#include <orvane/document.h>

#include "common/numbered_name.h"
#include "common/packed.h"
#include "common/text_view.h"
#include "common/work_count.h"
#include "document/document_access.h"
#include "document/document_state.h"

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

using Guard = std::lock_guard<detail::SpinLock>;

using detail::NumberedName;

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

// The first n from `from` on whose "Item<n>" in siblings is free or is already self's own entry (then
// holdsSelf); itemName holds that name afterwards.
struct FreeItemName {
    std::size_t n;
    bool holdsSelf;
};
FreeItemName firstFreeItemName(NumberedName& itemName, const ItemMap& siblings, std::size_t from, const OrvaneItem* self) {
    for (std::size_t n = from;; ++n) {
        detail::countFreeNameStep();
        const std::shared_ptr<OrvaneItem>* entry = siblings.get(itemName(n));
        if (!entry) return {n, false};
        if (entry->get() == self) return {n, true};
    }
}

}  // namespace

// ---- construction and teardown ----

struct OrvaneDocument::Passkey {
    State* state;
};

// The public signature takes the name by value; make() passes none and sets it straight in the state.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
OrvaneDocument::OrvaneDocument(Passkey key, bool composite, Text name, bool repeated) : state_(key.state) {
    static_assert(sizeof(State) == 88, "an item takes a 144-byte heap chunk");
    State& s = *state_;
    s.composite = composite;
    if (name) s.name = State::NameText(name);
    s.repeated = repeated;
}

std::shared_ptr<OrvaneDocument> OrvaneDocument::make(bool composite, const Text& name, bool repeated) {
    auto item = detail::makePacked<OrvaneDocument, State>(Passkey{nullptr}, composite, std::nullopt, repeated);
    item->state_->name = State::NameText(name);  // straight in: the constructor's copy would be a second one
    item->state_->self = item;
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
    detail::NameMapAccess::drainValuesInto(state_->innerItems, pending);
    while (!pending.empty()) {
        std::shared_ptr<OrvaneItem> child = std::move(pending.back());
        pending.pop_back();
        if (child.use_count() != 1) continue;
        if (auto* doc = dynamic_cast<OrvaneDocument*>(child.get())) detail::NameMapAccess::drainValuesInto(doc->state_->innerItems, pending);
    }
}

bool OrvaneDocument::handleRepeatedProperties() const noexcept { return state_->repeated; }
bool OrvaneDocument::isCompositePropertyNode() const noexcept { return state_->composite; }
const ItemMap& OrvaneDocument::childeren() const noexcept { return state_->innerItems; }
const AttributeMap& OrvaneDocument::attributes() const noexcept { return state_->attributes; }

// ---- naming ----

std::string OrvaneDocument::ensureName(const Text& name) const {
    if (name && !name->empty()) return *name;
    NumberedName generated("Name");
    std::size_t n = state_->innerItems.size();
    for (;; ++n) {
        detail::countFreeNameStep();
        if (!state_->innerItems.contains(generated(n))) break;
    }
    return std::string(generated(n));
}

// ---- properties ----

// Each is the store's operation, as the public holders' are.

Text OrvaneDocument::valueForPropertyDefaultValue(const Text& name, const Text& def) const {
    Text value = state_->properties.valueForName(name);
    return value ? value : def;
}

void OrvaneDocument::addPropertyForNameWithValue(const Text& name, const Text& value) {
    state_->properties.addProperty(state_->kind(), name, value);
}

std::shared_ptr<PropertyData> OrvaneDocument::addPropertyRecord(const Text& name, const Text& value) {
    return state_->properties.addProperty(state_->kind(), name, value);
}

const PropertyMap& OrvaneDocument::propertyEntries() const noexcept { return state_->properties.entries(); }

void OrvaneDocument::setAttributeForPropertyAttributeNameAttributeValue(const Text& property,
                                                                       const Text& attributeName,
                                                                       const Text& attributeValue) {
    state_->properties.addAttribute(property, attributeName, attributeValue);
}

std::shared_ptr<const PropertyMap> OrvaneDocument::properties() { return state_->properties.properties(state_->kind()); }

std::vector<std::string> OrvaneDocument::multiPropertyEnteries() const {
    return state_->properties.multiPropertyEnteries();
}

// By the entry key, whatever the record's value: asking by value would miss every property whose value is
// not empty.
Text OrvaneDocument::valueForAttributeOfPropertyAttributeNameDefaultValue(const Text& property,
                                                                          const Text& attributeName,
                                                                          const Text& def) const {
    const std::string* value = state_->properties.attributeOfRecord(property, attributeName);
    return value ? Text(*value) : def;
}

void OrvaneDocument::removeProperty(const Text& name) {
    state_->properties.removePropertyForName(state_->kind(), name, "removeProperty: absent name");
}

std::shared_ptr<const AttributeMap> OrvaneDocument::extraAttributesForPropertyWithValue(const Text& property,
                                                                                        const Text& value) const {
    return state_->properties.extraAttributesForNameAndValue(state_->kind(), property, value);
}

// ---- attributes ----

Text OrvaneDocument::valueForAttributeDefaultValue(const Text& name, const Text& def) const {
    if (!name) return def;
    const std::string* value = state_->attributes.get(*name);
    return value ? Text(*value) : def;
}

void OrvaneDocument::addAttribueWithValue(const Text& name, const Text& value) {
    if (!name) throw InvalidArgument("addAttribueWithValue: absent name");
    if (!value) {
        state_->attributes.erase(*name);
        return;
    }
    state_->attributes.set(*name, *value);
}

// ---- children ----

std::vector<std::shared_ptr<OrvaneItem>> OrvaneDocument::childItems() const {
    std::vector<std::shared_ptr<OrvaneItem>> out;
    out.reserve(state_->innerItems.size());
    for (const auto& entry : state_->innerItems) out.push_back(entry.second);
    return out;
}

std::vector<std::shared_ptr<TaxSaverDelegate>> OrvaneDocument::items() const {
    std::vector<std::shared_ptr<TaxSaverDelegate>> out;
    out.reserve(state_->innerItems.size());
    for (const auto& entry : state_->innerItems)
        if (auto saver = std::dynamic_pointer_cast<TaxSaverDelegate>(entry.second)) out.push_back(std::move(saver));
    return out;
}

std::shared_ptr<OrvaneItem> OrvaneDocument::addNewChildItemName(const Text& type, const Text& name) {
    auto item = make(false, ensureName(name), state_->repeated);
    item->state_->type = State::TypeText(type);
    item->state_->parent = state_->self;
    // Not yet shared: no lock is needed to read the name.
    state_->storeChild(std::string(item->state_->name.view()), item, item->state_, false);
    return item;
}

std::shared_ptr<OrvaneItem> OrvaneDocument::addNewCompositeProperty(const Text& name) {
    auto item = make(true, ensureName(name), state_->repeated);
    item->state_->parent = state_->self;
    state_->storeChild(std::string(item->state_->name.view()), item, item->state_, false);
    return item;
}

void OrvaneDocument::addChildItem(const std::shared_ptr<OrvaneItem>& item) {
    if (!item) throw InvalidArgument("addChildItem: null item");
    Text key = item->name();
    if (!key) throw InvalidArgument("addChildItem: absent name");
    auto* doc = dynamic_cast<OrvaneDocument*>(item.get());
    state_->storeChild(std::move(*key), item, doc ? doc->state_ : nullptr, false);
}

void OrvaneDocument::removeItem(const Text& name) {
    if (!name) throw InvalidArgument("removeItem: absent name");
    if (!state_->innerItems.erase(*name)) return;
    state_->forgetItemRun();
}

void OrvaneDocument::deleteAllChildItems() {
    state_->innerItems.clear();
    state_->forgetItemRun();
}

bool OrvaneDocument::renameItem(const Text& newName) {
    if (!newName) return false;
    const auto parentItem = parent();
    if (!parentItem) return false;
    const ItemMap& siblings = parentItem->childeren();
    if (siblings.contains(*newName)) return false;
    const Text current = name();
    if (!current) throw InvalidArgument("renameItem: absent current name");

    const auto self = state_->self.lock();  // the parent's entry may be our last other holder
    const auto* entry = siblings.get(*current);
    // After a setName the entry under our current name may hold a sibling; that one stays.
    if (entry && entry->get() == static_cast<OrvaneItem*>(this)) parentItem->removeItem(current);
    setName(newName);
    parentItem->addChildItem(self);
    return true;
}

// ---- parent, name and type (read while another thread may replace them) ----

std::shared_ptr<OrvaneItem> OrvaneDocument::parent() const { return readGuarded(state_->lock, state_->parent).lock(); }

void OrvaneDocument::setParent(const std::shared_ptr<OrvaneItem>& parent) {
    replaceGuarded(state_->lock, state_->parent, std::weak_ptr<OrvaneItem>(parent));
}

Text OrvaneDocument::type() const {
    Guard guard(state_->lock);
    return state_->type.text();
}

void OrvaneDocument::setType(const Text& type) {
    State::TypeText value(type);  // made before the lock, and the old one freed after it
    Guard guard(state_->lock);
    state_->type.swap(value);
}

Text OrvaneDocument::name() const {
    Guard guard(state_->lock);
    return state_->name.text();
}

void OrvaneDocument::setName(const Text& name) {
    State::NameText value(name);
    Guard guard(state_->lock);
    state_->name.swap(value);
}

// ---- loading ----

std::shared_ptr<TaxLoaderDelegate> OrvaneDocument::taxItemDelegateName(const Text& type, const Text& name) {
    return detail::DocumentAccess::newChild(*this, false, detail::viewOf(type), detail::viewOf(name));
}

std::shared_ptr<TaxLoaderDelegate> OrvaneDocument::compositePropertyDelegateForNode(const Text& name) {
    return detail::DocumentAccess::newChild(*this, true, std::nullopt, detail::viewOf(name));
}

// The loader ends an item when its element ends: its maps are then done growing, so their spare room goes.
void OrvaneDocument::releaseSpareRoom() {
    state_->innerItems.shrinkToFit();
    state_->attributes.shrinkToFit();
    state_->properties.shrinkToFit();
}

void OrvaneDocument::endCompositeProperty() {
    releaseSpareRoom();
    const auto parentItem = parent();
    if (!parentItem) return;
    parentItem->addChildItem(state_->self.lock());
}

// An untyped plain item is numbered from its own child count plus one, up to the first number whose
// "Item<n>" in the parent's child map is free or already this item, so that no sibling is replaced.
void OrvaneDocument::endTaxItem() {
    releaseSpareRoom();
    const auto parentItem = parent();
    bool untyped;
    {
        Guard guard(state_->lock);
        untyped = state_->untyped();
    }
    if (state_->composite || !untyped) {
        if (parentItem) parentItem->addChildItem(state_->self.lock());
        return;
    }

    if (!parentItem) {
        NumberedName itemName("Item");
        setName(std::string(itemName(state_->innerItems.size() + 1)));
        return;
    }
    if (auto* parentDoc = dynamic_cast<OrvaneDocument*>(parentItem.get())) {
        detail::DocumentAccess::storeNumbered(*this, *parentDoc, state_->self.lock());
        return;
    }
    // A host's parent: probed through its contract, and given the item through addChildItem.
    NumberedName itemName("Item");
    firstFreeItemName(itemName, parentItem->childeren(), state_->innerItems.size() + 1, this);
    setName(std::string(itemName.last()));
    parentItem->addChildItem(state_->self.lock());
}

void detail::DocumentAccess::storeNumbered(OrvaneDocument& item, OrvaneDocument& parent, std::shared_ptr<OrvaneItem> self) {
    OrvaneDocument::State& s = *item.state_;
    OrvaneDocument::State& p = *parent.state_;
    NumberedName itemName("Item");
    const std::size_t first = s.innerItems.size() + 1;
    std::size_t from = first;
    // The run holds only other items' names unless this item has been stored somewhere already.
    const OrvaneDocument::State::ItemRun run = p.itemRun();
    if (!s.stored && run.first <= from && from < run.end) from = run.end;
    const auto [n, holdsThis] = firstFreeItemName(itemName, p.innerItems, from, &item);
    const std::string_view key = itemName.last();
    {
        OrvaneDocument::State::NameText name(key);  // made before the lock, and the old one freed after it
        Guard guard(s.lock);
        s.name.swap(name);
    }
    p.storeChild(std::string(key), std::move(self), &s, !holdsThis);
    OrvaneDocument::State::ItemRun extended = run;
    extendRun(extended.first, extended.end, first, n + 1);
    if (extended.first != run.first || extended.end != run.end) p.setItemRun(extended);
}

// ---- the loader's own ways ----

std::shared_ptr<OrvaneDocument> detail::DocumentAccess::newChild(OrvaneDocument& parent, bool composite,
                                                                 std::optional<std::string_view> type,
                                                                 std::optional<std::string_view> name) {
    auto item = OrvaneDocument::make(composite, std::nullopt, parent.state_->repeated);
    OrvaneDocument::State& s = *item->state_;
    if (name) s.name = OrvaneDocument::State::NameText(*name);
    if (type) s.type = OrvaneDocument::State::TypeText(*type);
    s.parent = parent.state_->self;
    return item;
}

void detail::DocumentAccess::endChild(std::shared_ptr<OrvaneDocument> item, OrvaneDocument& parent) {
    OrvaneDocument::State& s = *item->state_;
    item->releaseSpareRoom();
    if (!s.composite && s.untyped()) {
        OrvaneDocument& named = *item;  // item itself goes into the parent's map
        return storeNumbered(named, parent, std::move(item));
    }
    if (!s.name.present()) throw InvalidArgument("addChildItem: absent name");
    parent.state_->storeChild(std::string(s.name.view()), std::move(item), &s, false);
}

AttributeMap& detail::DocumentAccess::attributes(OrvaneDocument& item) noexcept { return item.state_->attributes; }

PropertyData* detail::DocumentAccess::addProperty(OrvaneDocument& item, const std::optional<std::string_view>& name,
                                                  std::string_view value, std::size_t firstRoom) {
    return item.state_->properties.addProperty(item.state_->kind(), name, value, firstRoom).get();
}

}  // namespace orvane
