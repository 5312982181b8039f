// The version text comes from the header the library was built with, so a host that compiled against
// other numbers can tell by comparing.
#include <orvane/version.h>

#define ORVANE_TEXT_OF(x) #x
#define ORVANE_NUMBER_TEXT(x) ORVANE_TEXT_OF(x)

namespace orvane {

const char* versionText() noexcept {
    return ORVANE_NUMBER_TEXT(ORVANE_VERSION_MAJOR) "."
           ORVANE_NUMBER_TEXT(ORVANE_VERSION_MINOR) "."
           ORVANE_NUMBER_TEXT(ORVANE_VERSION_PATCH);
}

int versionNumber() noexcept { return ORVANE_VERSION_NUMBER; }

}  // namespace orvane
