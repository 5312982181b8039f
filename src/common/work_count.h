// A count of the steps of the library's searches for a free generated name ("Name<n>", "Item<n>"), for
// the tests that check that those searches stay linear. The library only declares the counter, weakly: a
// program that defines it (the tests do) gets the count; in any other its address is null, and a step
// costs one test of that address beside the name it formats and looks up.
#pragma once

#include <atomic>
#include <cstddef>

#if defined(__GNUC__) || defined(__clang__)
#  define ORVANE_HAVE_WORK_COUNT 1
// Names looked up by the free-name searches, on every thread, when the program defines it.
extern "C" __attribute__((weak)) std::atomic<std::size_t> orvane_free_name_steps;
#else
#  define ORVANE_HAVE_WORK_COUNT 0
#endif

namespace orvane::detail {

// One name looked up by a free-name search.
inline void countFreeNameStep() noexcept {
#if ORVANE_HAVE_WORK_COUNT
    if (&orvane_free_name_steps != nullptr) orvane_free_name_steps.fetch_add(1, std::memory_order_relaxed);
#endif
}

}  // namespace orvane::detail
