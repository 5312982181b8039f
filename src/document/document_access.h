// What the library itself does to items beyond their public face.
#pragma once

#include <orvane/document.h>

namespace orvane::detail {

struct DocumentAccess {
    // Gives back the room the item's maps keep for growth (every item a load ends gets this; the root,
    // which no load ends, gets it from the manager once the load is over).
    static void releaseSpareRoom(OrvaneDocument& item) { item.releaseSpareRoom(); }
    // The item's fields, for the saver, which reads them in place instead of copying them out.
    static const auto& stateOf(const OrvaneDocument& item) noexcept { return *item.state_; }
};

}  // namespace orvane::detail
