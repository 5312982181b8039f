#include "property/holder_common.h"

namespace orvane {

std::shared_ptr<PropertyHolderImpl> PropertyHolderImpl::init() { return std::make_shared<PropertyHolderImpl>(); }

PropertyHolderImpl::~PropertyHolderImpl() = default;

const PropertyMap& PropertyHolderImpl::entries() const noexcept { return shared_ ? *shared_ : local_; }

PropertyMap& PropertyHolderImpl::mutableEntries() {
    if (shared_ && shared_.use_count() > 1) {
        // A caller still holds the map handed out last: it keeps its entries, we go on with a copy.
        local_ = *shared_;
        shared_.reset();
    }
    return currentEntries();
}

// A map that a snapshot shares is left as it is: the snapshot's holder sees the same map.
void PropertyHolderImpl::shrinkToFit() {
    if (!shared_) local_.shrinkToFit();
}

std::shared_ptr<const PropertyMap> PropertyHolderImpl::properties() {
    if (!shared_) shared_ = std::make_shared<PropertyMap>(std::move(local_));
    return shared_;
}

std::vector<std::string> PropertyHolderImpl::multiPropertyEnteries() const {
    return detail::valuesOf(entries(), "multiPropertyEnteries");
}

std::shared_ptr<PropertyData> PropertyHolderImpl::addProperty(const Text& name, const Text& value) {
    if (!name) throw InvalidArgument("addPropertyForNameWithValue: absent name");
    if (auto* held = currentEntries().get(*name)) {
        // Same entry, new value: the handed-out map shows it without a copy.
        (*held)->setValue(value);
        return *held;
    }
    auto record = PropertyData::initWithNameWithValue(name, value);
    return mutableEntries().setNew(*name, std::move(record));
}

void PropertyHolderImpl::addPropertyForNameWithValue(const Text& name, const Text& value) { addProperty(name, value); }

std::shared_ptr<PropertyData> PropertyHolderImpl::recordForKey(const Text& key) const {
    const auto* r = detail::find(entries(), key);
    return r ? *r : nullptr;
}

Text PropertyHolderImpl::valueForName(const Text& name) const {
    const auto* r = detail::find(entries(), name);
    return r ? (*r)->value() : std::nullopt;
}

bool PropertyHolderImpl::containsProperty(const Text& name) const { return detail::find(entries(), name) != nullptr; }

void PropertyHolderImpl::removePropertyForName(const Text& name) {
    if (!name) throw InvalidArgument("removePropertyForName: absent name");
    if (!entries().contains(*name)) return;
    mutableEntries().erase(*name);
}

void PropertyHolderImpl::addAttributeForPropertyForAttributeNameAndValue(const Text& name, const Text& attributeName,
                                                                         const Text& attributeValue) {
    if (const auto* r = detail::find(entries(), name)) (*r)->addAttributeWithNameWithValue(attributeName, attributeValue);
}

std::shared_ptr<const AttributeMap> PropertyHolderImpl::extraAttributesForNameAndValue(const Text& name,
                                                                                       const Text& value) const {
    const auto* r = detail::find(entries(), name);
    if (!r || !textEquals(value, (*r)->value())) return nullptr;
    return detail::attributesOf(*r);
}

}  // namespace orvane
