// The key numbers the repeated-entry holder has in use, so that the first free one is found in a few
// word steps however many there are.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace orvane::detail {

// Level 0 has a bit per number; a bit of level l + 1 is set when the word it stands for in level l is
// full. Words past the end of a level are free.
class FreeNumberBitmap {
public:
    // Numbers 0..count-1 in use, nothing else.
    explicit FreeNumberBitmap(std::size_t count) {
        for (std::size_t n = count; n > 0 || levels_.empty(); n /= kWordBits) {
            std::vector<std::uint64_t> level(n / kWordBits, kFull);
            if (n % kWordBits != 0) level.push_back(bitOf(n) - 1);
            levels_.push_back(std::move(level));
        }
    }

    // Allocates the words that marking n as used will touch; changes no bit, so a throw leaves all as it was.
    void makeRoomFor(std::size_t n) {
        for (std::size_t l = 0;; ++l) {
            if (l == levels_.size()) levels_.emplace_back();
            auto& level = levels_[l];
            const std::size_t w = n / kWordBits;
            if (w >= level.size()) level.resize(w + 1, 0);
            if ((level[w] | bitOf(n)) != kFull) return;
            n = w;
        }
    }

    // Marks n as used; makeRoomFor(n) came first.
    void markUsed(std::size_t n) noexcept {
        for (auto& level : levels_) {
            const std::size_t w = n / kWordBits;
            level[w] |= bitOf(n);
            if (level[w] != kFull) return;
            n = w;  // the word just filled up: say so one level up
        }
    }

    void markFree(std::size_t n) noexcept {
        for (auto& level : levels_) {
            const std::size_t w = n / kWordBits;
            if (w >= level.size()) return;
            const bool wasFull = level[w] == kFull;
            level[w] &= ~bitOf(n);
            if (!wasFull) return;
            n = w;
        }
    }

    // The first number at or above n that is not in use: climb while the rest of the word at hand is full,
    // then go down through words that have room.
    std::size_t firstFreeFrom(std::size_t n) const noexcept {
        std::size_t l = 0;
        for (; l < levels_.size(); ++l) {
            const auto& level = levels_[l];
            const std::size_t w = n / kWordBits;
            if (w >= level.size()) break;
            const std::uint64_t room = ~level[w] & (kFull << (n % kWordBits));
            if (room != 0) {
                n = w * kWordBits + static_cast<std::size_t>(std::countr_zero(room));
                break;
            }
            n = w + 1;
        }
        while (l-- > 0) {
            const auto& level = levels_[l];
            const std::size_t w = n;
            n = w * kWordBits + (w < level.size() ? lowestFree(level[w]) : 0);
        }
        return n;
    }

private:
    static constexpr std::size_t kWordBits = 64;
    static constexpr std::uint64_t kFull = ~std::uint64_t{0};

    static std::uint64_t bitOf(std::size_t n) noexcept { return std::uint64_t{1} << (n % kWordBits); }
    static std::size_t lowestFree(std::uint64_t word) noexcept {
        return static_cast<std::size_t>(std::countr_zero(~word));
    }

    std::vector<std::vector<std::uint64_t>> levels_;
};

}  // namespace orvane::detail
