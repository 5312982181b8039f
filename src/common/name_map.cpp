// The library's maps, instantiated here once: hosts call into these instead of compiling the storage.
#include "common/name_map.h"

#include <orvane/document.h>

namespace orvane {

template class NameMap<std::string>;
template class NameMap<std::shared_ptr<PropertyData>>;
template class NameMap<std::shared_ptr<OrvaneItem>>;

}  // namespace orvane
