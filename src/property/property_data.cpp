#include <orvane/property.h>

#include "common/packed.h"
#include "common/spin_lock.h"
#include "property/property_state.h"

#include <mutex>

namespace orvane {

struct PropertyData::Passkey {
    State* state;
};

std::shared_ptr<PropertyData> PropertyData::initWithNameWithValue(const Text& name, const Text& value) {
    return detail::makePacked<PropertyData, State>(Passkey{nullptr}, name, value);
}

PropertyData::PropertyData(Passkey key, Text name, Text value) : state_(key.state) {
    state_->hasName = name.has_value();
    state_->hasValue = value.has_value();
    if (name) state_->name = std::move(*name);
    if (value) state_->value = std::move(*value);
}

const AttributeMap& PropertyData::attributes() const noexcept { return state_->attributes; }

void PropertyData::addAttributeWithNameWithValue(const Text& name, const Text& value) {
    if (!name) throw InvalidArgument("addAttributeWithNameWithValue: absent attribute name");
    if (!value) throw InvalidArgument("addAttributeWithNameWithValue: absent value for attribute \"" + *name + "\"");
    state_->attributes.set(*name, *value);
}

Text PropertyData::name() const {
    std::lock_guard<detail::SpinLock> guard(state_->lock);
    return state_->hasName ? Text(state_->name) : Text();
}

void PropertyData::setName(const Text& name) {
    std::string copy = name.value_or(std::string());  // allocate outside the lock
    std::lock_guard<detail::SpinLock> guard(state_->lock);
    state_->name.swap(copy);
    state_->hasName = name.has_value();
}

Text PropertyData::value() const {
    std::lock_guard<detail::SpinLock> guard(state_->lock);
    return state_->hasValue ? Text(state_->value) : Text();
}

void PropertyData::setValue(const Text& value) {
    std::string copy = value.value_or(std::string());
    std::lock_guard<detail::SpinLock> guard(state_->lock);
    state_->value.swap(copy);
    state_->hasValue = value.has_value();
}

// Out of line so that the contract's vtable and type information live in the library, where a host's
// dynamic_pointer_cast finds them.
PropertyHolder::~PropertyHolder() = default;

}  // namespace orvane
