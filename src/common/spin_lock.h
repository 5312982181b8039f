// A lock for the few fields that may be read on one thread while another replaces them.
#pragma once

#include <atomic>

namespace orvane::detail {

// Held only for a copy or a swap, so spinning beats parking the thread.
class SpinLock {
public:
    void lock() noexcept {
        while (flag_.exchange(true, std::memory_order_acquire))
            while (flag_.load(std::memory_order_relaxed)) {
            }
    }
    void unlock() noexcept { flag_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> flag_{false};
};

}  // namespace orvane::detail
