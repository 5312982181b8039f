// The repeated-entry holder's public face: every operation is the store's.
#include "property/holder_face.h"

namespace orvane {

namespace {
// Handed to the store calls that take a kind: listing, adding, removing and the extra-attribute
// lookup. The other calls go without it.
constexpr auto kKind = detail::HolderKind::Repeated;
}  // namespace

// Adds nothing to the store. It stands ahead of the defaulted special members so that they are
// compiled with the complete type in view.
struct RepeatedPropertyHolder::State : detail::PropertyStore {};

using detail::readOf;
using detail::writeOf;

std::shared_ptr<RepeatedPropertyHolder> RepeatedPropertyHolder::init() { return std::make_shared<RepeatedPropertyHolder>(); }

RepeatedPropertyHolder::RepeatedPropertyHolder() noexcept = default;
RepeatedPropertyHolder::RepeatedPropertyHolder(RepeatedPropertyHolder&&) noexcept = default;
RepeatedPropertyHolder& RepeatedPropertyHolder::operator=(RepeatedPropertyHolder&&) noexcept = default;
RepeatedPropertyHolder::~RepeatedPropertyHolder() = default;

std::shared_ptr<const PropertyMap> RepeatedPropertyHolder::properties() { return readOf(state_).properties(kKind); }
std::vector<std::string> RepeatedPropertyHolder::multiPropertyEnteries() const { return readOf(state_).multiPropertyEnteries(); }
// Drops the record that addProperty returns; a caller that needs the new record calls addProperty
// itself.
void RepeatedPropertyHolder::addPropertyForNameWithValue(const Text& name, const Text& value) { addProperty(name, value); }
std::shared_ptr<PropertyData> RepeatedPropertyHolder::addProperty(const Text& name, const Text& value) {
    return writeOf(state_).addProperty(kKind, name, value);
}
Text RepeatedPropertyHolder::valueForName(const Text& key) const { return readOf(state_).valueForName(key); }
bool RepeatedPropertyHolder::containsProperty(const Text& key) const { return readOf(state_).containsProperty(key); }
// state_ may be null here. With a state, the store removes the key; without one there is nothing
// to remove, and the key goes to requireKey with the same message, so both paths treat an absent
// key under one text.
void RepeatedPropertyHolder::removePropertyForName(const Text& key) {
    constexpr const char* kAbsent = "removePropertyForName: absent key";
    if (state_) {
        state_->removePropertyForName(kKind, key, kAbsent);
        return;
    }
    detail::PropertyStore::requireKey(key, kAbsent);
}
void RepeatedPropertyHolder::addAttributeForPropertyForAttributeNameAndValue(const Text& key, const Text& attributeName,
                                                                         const Text& attributeValue) {
    // Without a state there is no record to carry the attribute, so the call does nothing. It
    // neither creates a state, as a write through writeOf may, nor passes the key to requireKey as
    // removal does.
    if (state_) state_->addAttribute(key, attributeName, attributeValue);
}
std::shared_ptr<const AttributeMap> RepeatedPropertyHolder::extraAttributesForNameAndValue(const Text& name,
                                                                                       const Text& value) const {
    return readOf(state_).extraAttributesForNameAndValue(kKind, name, value);
}
std::shared_ptr<PropertyData> RepeatedPropertyHolder::recordForKey(const Text& key) const { return readOf(state_).recordForKey(key); }
const PropertyMap& RepeatedPropertyHolder::entries() const noexcept { return readOf(state_).entries(); }
void RepeatedPropertyHolder::shrinkToFit() {
    // A holder without a state has nothing to shrink, and none is made for it.
    if (state_) state_->shrinkToFit();
}

}  // namespace orvane
