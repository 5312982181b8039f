// An item's fields.
#pragma once

#include "common/compact_text.h"
#include "common/name_map.h"
#include "common/spin_lock.h"
#include "property/holders.h"

#include <orvane/document.h>

#include <cstdint>
#include <string>
#include <variant>

namespace orvane {

struct OrvaneDocument::State {
    using Holders = std::variant<detail::UniqueHolder, detail::RepeatedHolder>;

    mutable detail::SpinLock lock;  // guards name, type and parent
    bool composite = false;
    bool repeated = false;
    bool stored = false;  // has been stored in an item's child map, so may stand in a parent's item run
    // Every n in [itemRunFirst, itemRunEnd) has an "Item<n>" entry in innerItems: untyped siblings that
    // end one after another skip the run instead of probing it, so N of them cost O(N).
    std::uint32_t itemRunFirst = 0;
    std::uint32_t itemRunEnd = 0;
    detail::CompactText name;
    detail::CompactText type;
    std::weak_ptr<OrvaneItem> parent;
    std::weak_ptr<OrvaneDocument> self;  // lets the item hand itself to its children as their parent
    Holders properties;
    ItemMap innerItems;
    AttributeMap attributes;
};

}  // namespace orvane
