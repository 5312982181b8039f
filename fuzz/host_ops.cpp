// Fuzz target: bytes read as host operations on items and holders, then save -> load -> save.
#include "checks.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    orvane::fuzzcheck::trapLibxml2Stderr();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        orvane::fuzzcheck::checkHostOps(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const orvane::fuzzcheck::CheckFailure& e) {
        std::fprintf(stderr, "host_ops: %s\n", e.what());
        std::abort();
    }
    return 0;
}
