#include "property/holder_common.h"

namespace orvane {

std::shared_ptr<PropertyHolderImpl> PropertyHolderImpl::init() { return std::make_shared<PropertyHolderImpl>(); }

PropertyHolderImpl::~PropertyHolderImpl() = default;

const PropertyMap& PropertyHolderImpl::entries() const noexcept {
    static const PropertyMap empty;
    return live_ ? *live_ : empty;
}

PropertyMap& PropertyHolderImpl::mutableEntries() {
    if (!live_) {
        live_ = std::make_shared<PropertyMap>();
    } else if (live_.use_count() > 1) {
        // A caller still holds the map handed out last: it keeps its entries, we go on with a copy.
        live_ = std::make_shared<PropertyMap>(*live_);
    }
    return *live_;
}

std::shared_ptr<const PropertyMap> PropertyHolderImpl::properties() {
    if (!live_) live_ = std::make_shared<PropertyMap>();
    return live_;
}

std::vector<std::string> PropertyHolderImpl::multiPropertyEnteries() const {
    return detail::valuesOf(entries(), "multiPropertyEnteries");
}

std::shared_ptr<PropertyData> PropertyHolderImpl::addProperty(const Text& name, const Text& value) {
    if (!name) throw InvalidArgument("addPropertyForNameWithValue: absent name");
    if (live_) {
        if (auto* held = live_->get(*name)) {
            // Same entry, new value: the handed-out map shows it without a copy.
            (*held)->setValue(value);
            return *held;
        }
    }
    auto record = PropertyData::initWithNameWithValue(name, std::string());
    record->setValue(value);
    mutableEntries().setNew(*name, record);
    return record;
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
