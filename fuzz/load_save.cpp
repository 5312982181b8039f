// Fuzz target: any text -> load (both holder kinds) -> save -> load -> save ... until the text stops changing.
#include "checks.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    orvane::fuzzcheck::trapLibxml2Stderr();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        orvane::fuzzcheck::checkLoadSave(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const orvane::fuzzcheck::CheckFailure& e) {
        std::fprintf(stderr, "load_save: %s\n", e.what());
        std::abort();
    }
    return 0;
}
