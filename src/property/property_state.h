// A property record's fields.
#pragma once

#include "common/compact_text.h"
#include "common/name_map.h"
#include "common/spin_lock.h"
#include "common/text_view.h"

#include <orvane/property.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// 32 bytes, so that a record with its control block takes a 64-byte heap chunk: names are mostly short,
// values often numbers.
struct PropertyData::State {
    using NameText = detail::CompactText<11>;
    using ValueText = detail::CompactText<12>;
    AttributeMap attributes;
    mutable detail::SpinLock lock;  // guards name and value
    NameText name;
    ValueText value;
};

namespace detail {

// The library's own ways to make a record and replace its value from text it holds, without a Text copy
// of each text first.
struct RecordAccess {
    static std::shared_ptr<PropertyData> make(const std::optional<std::string_view>& name, const std::optional<std::string_view>& value);
    // As setValue: the new text is made before the lock is taken and the old one freed after it is released.
    static void setValue(PropertyData& record, const std::optional<std::string_view>& value);
};

}  // namespace detail

// For the saver, which reads the fields in place instead of copying them.
inline const PropertyData::State& stateOf(const PropertyData& record) noexcept { return *record.state_; }
// For the loader, which fills the attributes of a record it holds without copying each text twice (the
// map is the record's own, and the record is not const).
inline AttributeMap& attributesOf(PropertyData& record) noexcept {
    return const_cast<AttributeMap&>(record.attributes());
}

}  // namespace orvane
