// The unique-name holder's public face: every operation is the store's.
#include "property/holder_face.h"

namespace orvane {

namespace {
constexpr auto kKind = detail::HolderKind::Unique;
}  // namespace

struct PropertyHolderImpl::State : detail::PropertyStore {};

using detail::readOf;
using detail::writeOf;

std::shared_ptr<PropertyHolderImpl> PropertyHolderImpl::init() { return std::make_shared<PropertyHolderImpl>(); }

PropertyHolderImpl::PropertyHolderImpl() noexcept = default;
PropertyHolderImpl::PropertyHolderImpl(PropertyHolderImpl&&) noexcept = default;
PropertyHolderImpl& PropertyHolderImpl::operator=(PropertyHolderImpl&&) noexcept = default;
PropertyHolderImpl::~PropertyHolderImpl() = default;

std::shared_ptr<const PropertyMap> PropertyHolderImpl::properties() { return readOf(state_).properties(kKind); }
std::vector<std::string> PropertyHolderImpl::multiPropertyEnteries() const { return readOf(state_).multiPropertyEnteries(); }
void PropertyHolderImpl::addPropertyForNameWithValue(const Text& name, const Text& value) { addProperty(name, value); }
std::shared_ptr<PropertyData> PropertyHolderImpl::addProperty(const Text& name, const Text& value) {
    return writeOf(state_).addProperty(kKind, name, value);
}
Text PropertyHolderImpl::valueForName(const Text& name) const { return readOf(state_).valueForName(name); }
bool PropertyHolderImpl::containsProperty(const Text& name) const { return readOf(state_).containsProperty(name); }
void PropertyHolderImpl::removePropertyForName(const Text& name) {
    constexpr const char* kAbsent = "removePropertyForName: absent name";
    if (state_) {
        state_->removePropertyForName(kKind, name, kAbsent);
        return;
    }
    detail::PropertyStore::requireKey(name, kAbsent);
}
void PropertyHolderImpl::addAttributeForPropertyForAttributeNameAndValue(const Text& name, const Text& attributeName,
                                                                         const Text& attributeValue) {
    if (state_) state_->addAttribute(name, attributeName, attributeValue);
}
std::shared_ptr<const AttributeMap> PropertyHolderImpl::extraAttributesForNameAndValue(const Text& name,
                                                                                       const Text& value) const {
    return readOf(state_).extraAttributesForNameAndValue(kKind, name, value);
}
std::shared_ptr<PropertyData> PropertyHolderImpl::recordForKey(const Text& key) const { return readOf(state_).recordForKey(key); }
const PropertyMap& PropertyHolderImpl::entries() const noexcept { return readOf(state_).entries(); }
void PropertyHolderImpl::shrinkToFit() {
    if (state_) state_->shrinkToFit();
}

}  // namespace orvane
