#include <orvane/property.h>

#include <mutex>

namespace orvane {

std::shared_ptr<PropertyData> PropertyData::initWithNameWithValue(const Text& name, const Text& value) {
    return std::make_shared<PropertyData>(Passkey{}, name, value);
}

PropertyData::PropertyData(Passkey, Text name, Text value) : name_(std::move(name)), value_(std::move(value)) {}

PropertyData::~PropertyData() = default;

void PropertyData::addAttributeWithNameWithValue(const Text& name, const Text& value) {
    if (!name) throw InvalidArgument("addAttributeWithNameWithValue: absent attribute name");
    if (!value) throw InvalidArgument("addAttributeWithNameWithValue: absent value for attribute \"" + *name + "\"");
    attributes_.set(*name, *value);
}

Text PropertyData::name() const {
    std::lock_guard<detail::SpinLock> guard(lock_);
    return name_;
}

void PropertyData::setName(const Text& name) {
    Text copy = name;  // allocate outside the lock
    std::lock_guard<detail::SpinLock> guard(lock_);
    name_.swap(copy);
}

Text PropertyData::value() const {
    std::lock_guard<detail::SpinLock> guard(lock_);
    return value_;
}

void PropertyData::setValue(const Text& value) {
    Text copy = value;
    std::lock_guard<detail::SpinLock> guard(lock_);
    value_.swap(copy);
}

// Out of line so that the contract's vtable and type information live in the library, where a host's
// dynamic_pointer_cast finds them.
PropertyHolder::~PropertyHolder() = default;

}  // namespace orvane
