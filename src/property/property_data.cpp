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
    return detail::RecordAccess::make(detail::viewOf(name), detail::viewOf(value));
}

// The texts go straight into the state: passing them to the constructor would copy each into a Text first.
std::shared_ptr<PropertyData> detail::RecordAccess::make(const std::optional<std::string_view>& name,
                                                         const std::optional<std::string_view>& value) {
    auto record = detail::makePacked<PropertyData, PropertyData::State>(PropertyData::Passkey{nullptr}, std::nullopt,
                                                                        std::nullopt);
    if (name) record->state_->name.assign(*name);
    if (value) record->state_->value.assign(*value);
    return record;
}

void detail::RecordAccess::setValue(PropertyData& record, const std::optional<std::string_view>& value) {
    PropertyData::State::ValueText text(value);
    std::lock_guard<detail::SpinLock> guard(record.state_->lock);
    record.state_->value.swap(text);
}

// The public signature takes the texts by value; initWithNameWithValue passes none.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
PropertyData::PropertyData(Passkey key, Text name, Text value) : state_(key.state) {
    static_assert(sizeof(State) == 32, "a record takes a 64-byte heap chunk");
    if (name) state_->name.assign(*name);
    if (value) state_->value.assign(*value);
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

void PropertyData::setValue(const Text& value) { detail::RecordAccess::setValue(*this, detail::viewOf(value)); }

// Out of line so that the contract's vtable and type information live in the library, where a host's
// dynamic_pointer_cast finds them.
PropertyHolder::~PropertyHolder() = default;

}  // namespace orvane
