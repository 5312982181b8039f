// What the library itself does to items beyond their public face.
#pragma once

#include <orvane/document.h>

namespace orvane::detail {

struct DocumentAccess {
    // Gives back the room the item's maps keep for growth (every item a load ends gets this; the root,
    // which no load ends, gets it from the manager once the load is over).
    static void releaseSpareRoom(OrvaneDocument& item) { item.releaseSpareRoom(); }
};

}  // namespace orvane::detail
