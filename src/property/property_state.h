// A property record's fields.
#pragma once

#include "common/name_map.h"
#include "common/spin_lock.h"

#include <orvane/property.h>

#include <string>

namespace orvane {

struct PropertyData::State {
    mutable detail::SpinLock lock;  // guards name, value and their presence flags
    bool hasName = false;           // name and value are absent unless their flag is set
    bool hasValue = false;
    std::string name;
    std::string value;
    AttributeMap attributes;
};

}  // namespace orvane
