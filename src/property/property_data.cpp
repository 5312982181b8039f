#include <orvane/property.h>

#include <mutex>

namespace orvane {

std::shared_ptr<PropertyData> PropertyData::initWithNameWithValue(const Text& name, const Text& value) {
    return std::make_shared<PropertyData>(Passkey{}, name, value);
}

PropertyData::PropertyData(Passkey, Text name, Text value)
    : hasName_(name.has_value()),
      hasValue_(value.has_value()),
      name_(name ? std::move(*name) : std::string()),
      value_(value ? std::move(*value) : std::string()) {}

PropertyData::~PropertyData() = default;

void PropertyData::addAttributeWithNameWithValue(const Text& name, const Text& value) {
    if (!name) throw InvalidArgument("addAttributeWithNameWithValue: absent attribute name");
    if (!value) throw InvalidArgument("addAttributeWithNameWithValue: absent value for attribute \"" + *name + "\"");
    attributes_.set(*name, *value);
}

Text PropertyData::name() const {
    std::lock_guard<detail::SpinLock> guard(lock_);
    return hasName_ ? Text(name_) : Text();
}

void PropertyData::setName(const Text& name) {
    std::string copy = name.value_or(std::string());  // allocate outside the lock
    std::lock_guard<detail::SpinLock> guard(lock_);
    name_.swap(copy);
    hasName_ = name.has_value();
}

Text PropertyData::value() const {
    std::lock_guard<detail::SpinLock> guard(lock_);
    return hasValue_ ? Text(value_) : Text();
}

void PropertyData::setValue(const Text& value) {
    std::string copy = value.value_or(std::string());
    std::lock_guard<detail::SpinLock> guard(lock_);
    value_.swap(copy);
    hasValue_ = value.has_value();
}

// Out of line so that the contract's vtable and type information live in the library, where a host's
// dynamic_pointer_cast finds them.
PropertyHolder::~PropertyHolder() = default;

}  // namespace orvane
