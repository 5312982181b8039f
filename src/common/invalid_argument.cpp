#include <orvane/types.h>

namespace orvane {

InvalidArgument::InvalidArgument(const std::string& reason) : std::invalid_argument(reason) {}
InvalidArgument::InvalidArgument(const char* reason) : std::invalid_argument(reason) {}
// Out of line so that the type information lives in the library and a host can catch the error.
InvalidArgument::~InvalidArgument() = default;

}  // namespace orvane
