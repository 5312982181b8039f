#include <orvane/property.h>

#include "common/packed.h"
#include "common/spin_lock.h"
#include "property/property_state.h"

#include <mutex>

namespace orvane {

struct PropertyData::Passkey {
    State* state;
};

// The texts go straight into the state: passing them to the constructor by value would copy each twice.
std::shared_ptr<PropertyData> PropertyData::initWithNameWithValue(const Text& name, const Text& value) {
    auto record = detail::makePacked<PropertyData, State>(Passkey{nullptr}, std::nullopt, std::nullopt);
    record->state_->name = State::NameText(name);
    record->state_->value = State::ValueText(value);
    return record;
}

// The public signature takes the texts by value; initWithNameWithValue passes none.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
PropertyData::PropertyData(Passkey key, Text name, Text value) : state_(key.state) {
    static_assert(sizeof(State) == 32, "a record takes a 64-byte heap chunk");
    if (name) state_->name = State::NameText(name);
    if (value) state_->value = State::ValueText(value);
}

const AttributeMap& PropertyData::attributes() const noexcept { return state_->attributes; }

void PropertyData::addAttributeWithNameWithValue(const Text& name, const Text& value) {
    if (!name) throw InvalidArgument("addAttributeWithNameWithValue: absent attribute name");
    if (!value) throw InvalidArgument("addAttributeWithNameWithValue: absent value for attribute \"" + *name + "\"");
    state_->attributes.set(*name, *value);
}

Text PropertyData::name() const {
    std::lock_guard<detail::SpinLock> guard(state_->lock);
    return state_->name.text();
}

// The new text is made before the lock is taken and the old one freed after it is released.
void PropertyData::setName(const Text& name) {
    State::NameText text(name);
    std::lock_guard<detail::SpinLock> guard(state_->lock);
    state_->name.swap(text);
}

Text PropertyData::value() const {
    std::lock_guard<detail::SpinLock> guard(state_->lock);
    return state_->value.text();
}

void PropertyData::setValue(const Text& value) {
    State::ValueText text(value);
    std::lock_guard<detail::SpinLock> guard(state_->lock);
    state_->value.swap(text);
}

// Out of line so that the contract's vtable and type information live in the library, where a host's
// dynamic_pointer_cast finds them.
PropertyHolder::~PropertyHolder() = default;

}  // namespace orvane
