// A property record's fields.
#pragma once

#include "common/compact_text.h"
#include "common/name_map.h"
#include "common/spin_lock.h"

#include <orvane/property.h>

#include <string>

namespace orvane {

struct PropertyData::State {
    mutable detail::SpinLock lock;  // guards name and value
    detail::CompactText name;
    detail::CompactText value;
    AttributeMap attributes;
};

// For the saver, which reads the fields in place instead of copying them.
inline const PropertyData::State& stateOf(const PropertyData& record) noexcept { return *record.state_; }

}  // namespace orvane
