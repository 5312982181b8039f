#include "property/holder_common.h"
#include "property/holders.h"

#include "common/name_map_access.h"

namespace orvane {

namespace detail {

constinit const PropertyMap UniqueHolder::kNoEntries;

// Only a change comes here, and no reader runs beside a change, so the count cannot grow meanwhile.
PropertyMap& UniqueHolder::mutableEntries() {
    if (!entries_) {
        entries_ = std::make_shared<PropertyMap>();
    } else if (entries_.use_count() > 1) {
        // A caller still holds the map handed out last: it keeps its entries, we go on with a copy.
        entries_ = std::make_shared<PropertyMap>(*entries_);
    }
    return *entries_;
}

// A map that a caller holds is left as it is.
void UniqueHolder::shrinkToFit() {
    if (entries_ && entries_.use_count() == 1) entries_->shrinkToFit();
}

// Every holder without entries hands out this one empty map.
std::shared_ptr<const PropertyMap> UniqueHolder::properties() const {
    static const auto noEntries = std::make_shared<const PropertyMap>();
    if (entries_) return entries_;
    return noEntries;
}

std::vector<std::string> UniqueHolder::multiPropertyEnteries() const {
    return detail::valuesOf(entries(), "multiPropertyEnteries");
}

std::shared_ptr<PropertyData> UniqueHolder::addProperty(const Text& name, const Text& value) {
    if (!name) throw InvalidArgument("addPropertyForNameWithValue: absent name");
    if (const auto* held = entries().get(*name)) {
        // Same entry, new value: the handed-out map shows it without a copy.
        (*held)->setValue(value);
        return *held;
    }
    auto record = PropertyData::initWithNameWithValue(name, value);
    return NameMapAccess::setNew(mutableEntries(), *name, std::move(record));
}

std::shared_ptr<PropertyData> UniqueHolder::recordForKey(const Text& key) const {
    const auto* r = detail::find(entries(), key);
    return r ? *r : nullptr;
}

Text UniqueHolder::valueForName(const Text& name) const {
    const auto* r = detail::find(entries(), name);
    return r ? (*r)->value() : std::nullopt;
}

bool UniqueHolder::containsProperty(const Text& name) const { return detail::find(entries(), name) != nullptr; }

void UniqueHolder::removePropertyForName(const Text& name) {
    if (!name) throw InvalidArgument("removePropertyForName: absent name");
    if (!entries().contains(*name)) return;
    mutableEntries().erase(*name);
}

// NOLINTNEXTLINE(readability-make-member-function-const): it changes a record that the holder keeps
void UniqueHolder::addAttribute(const Text& name, const Text& attributeName, const Text& attributeValue) {
    if (const auto* r = detail::find(entries(), name)) (*r)->addAttributeWithNameWithValue(attributeName, attributeValue);
}

std::shared_ptr<const AttributeMap> UniqueHolder::extraAttributesForNameAndValue(const Text& name, const Text& value) const {
    const auto* r = detail::find(entries(), name);
    if (!r || !textEquals(value, (*r)->value())) return nullptr;
    return detail::attributesOf(*r);
}

}  // namespace detail

// ---- the public face ----

struct PropertyHolderImpl::State : detail::UniqueHolder {};

namespace {

// A holder that was never changed has no state yet; it reads as this empty one.
template <class State>
const detail::UniqueHolder& readOf(const std::unique_ptr<State>& state) noexcept {
    static const detail::UniqueHolder empty;
    return state ? *state : empty;
}

template <class State>
detail::UniqueHolder& writeOf(std::unique_ptr<State>& state) {
    if (!state) state = std::make_unique<State>();
    return *state;
}

}  // namespace

std::shared_ptr<PropertyHolderImpl> PropertyHolderImpl::init() { return std::make_shared<PropertyHolderImpl>(); }

PropertyHolderImpl::PropertyHolderImpl() noexcept = default;
PropertyHolderImpl::PropertyHolderImpl(PropertyHolderImpl&&) noexcept = default;
PropertyHolderImpl& PropertyHolderImpl::operator=(PropertyHolderImpl&&) noexcept = default;
PropertyHolderImpl::~PropertyHolderImpl() = default;

std::shared_ptr<const PropertyMap> PropertyHolderImpl::properties() { return readOf(state_).properties(); }
std::vector<std::string> PropertyHolderImpl::multiPropertyEnteries() const { return readOf(state_).multiPropertyEnteries(); }
void PropertyHolderImpl::addPropertyForNameWithValue(const Text& name, const Text& value) { addProperty(name, value); }
std::shared_ptr<PropertyData> PropertyHolderImpl::addProperty(const Text& name, const Text& value) {
    return writeOf(state_).addProperty(name, value);
}
Text PropertyHolderImpl::valueForName(const Text& name) const { return readOf(state_).valueForName(name); }
bool PropertyHolderImpl::containsProperty(const Text& name) const { return readOf(state_).containsProperty(name); }
void PropertyHolderImpl::removePropertyForName(const Text& name) {
    if (!name) throw InvalidArgument("removePropertyForName: absent name");
    if (state_) state_->removePropertyForName(name);
}
void PropertyHolderImpl::addAttributeForPropertyForAttributeNameAndValue(const Text& name, const Text& attributeName,
                                                                         const Text& attributeValue) {
    if (state_) state_->addAttribute(name, attributeName, attributeValue);
}
std::shared_ptr<const AttributeMap> PropertyHolderImpl::extraAttributesForNameAndValue(const Text& name,
                                                                                       const Text& value) const {
    return readOf(state_).extraAttributesForNameAndValue(name, value);
}
std::shared_ptr<PropertyData> PropertyHolderImpl::recordForKey(const Text& key) const { return readOf(state_).recordForKey(key); }
const PropertyMap& PropertyHolderImpl::entries() const noexcept { return readOf(state_).entries(); }
void PropertyHolderImpl::shrinkToFit() {
    if (state_) state_->shrinkToFit();
}

}  // namespace orvane
