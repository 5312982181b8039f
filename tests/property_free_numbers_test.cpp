// The repeated-entry holder's free-number bitmap, on its own: what it answers is checked against a plain
// vector of flags, across the word and level boundaries where a wrong shift or carry would show.
#include "property/free_number_bitmap.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <vector>

namespace orvane::detail {
namespace {

// The first false flag at or above n (the flags end in free numbers).
std::size_t firstFreeIn(const std::vector<bool>& used, std::size_t n) {
    while (n < used.size() && used[n]) ++n;
    return n;
}

// Counts at and around the sizes of a word (64) and of a second-level word (64 * 64).
const std::size_t kCounts[] = {0, 1, 2, 63, 64, 65, 127, 128, 4095, 4096, 4097, 262143, 262144, 262145};

TEST(FreeNumberBitmap, APrefixInUseIsFullUpToItsCount) {
    for (const std::size_t count : kCounts) {
        const FreeNumberBitmap numbers(count);
        EXPECT_EQ(numbers.firstFreeFrom(0), count) << "count " << count;
        if (count > 0) {
            EXPECT_EQ(numbers.firstFreeFrom(count - 1), count) << "count " << count;
        }
        EXPECT_EQ(numbers.firstFreeFrom(count + 1), count + 1) << "count " << count;
        EXPECT_EQ(numbers.firstFreeFrom(count + 1000), count + 1000) << "count " << count;
    }
}

TEST(FreeNumberBitmap, AFreedNumberIsFoundAndMarkingItUsedAgainHidesIt) {
    for (const std::size_t count : kCounts) {
        if (count == 0) continue;
        for (const std::size_t n : {std::size_t{0}, count / 2, count - 1}) {
            FreeNumberBitmap numbers(count);
            numbers.markFree(n);
            EXPECT_EQ(numbers.firstFreeFrom(0), n) << "count " << count << ", freed " << n;
            EXPECT_EQ(numbers.firstFreeFrom(n), n) << "count " << count << ", freed " << n;
            EXPECT_EQ(numbers.firstFreeFrom(n + 1), count) << "count " << count << ", freed " << n;
            numbers.makeRoomFor(n);
            numbers.markUsed(n);
            EXPECT_EQ(numbers.firstFreeFrom(0), count) << "count " << count << ", freed and used " << n;
        }
    }
}

TEST(FreeNumberBitmap, MarkingPastTheEndGrowsTheLevels) {
    FreeNumberBitmap numbers(0);
    for (std::size_t n = 0; n < 64 * 64 + 3; ++n) {
        ASSERT_EQ(numbers.firstFreeFrom(0), n);
        numbers.makeRoomFor(n);
        numbers.markUsed(n);
    }
    // A number far past the end, with a gap before it.
    numbers.makeRoomFor(1'000'000);
    numbers.markUsed(1'000'000);
    EXPECT_EQ(numbers.firstFreeFrom(0), 64 * 64 + 3);
    EXPECT_EQ(numbers.firstFreeFrom(999'999), 999'999);
    EXPECT_EQ(numbers.firstFreeFrom(1'000'000), 1'000'001);
}

TEST(FreeNumberBitmap, AgreesWithPlainFlagsUnderMixedChanges) {
    std::mt19937 random(15);  // fixed: a failure repeats
    constexpr std::size_t kRange = 64 * 64 * 3;
    std::vector<bool> used(kRange, false);
    const std::size_t start = 64 * 64 + 1;
    for (std::size_t n = 0; n < start; ++n) used[n] = true;
    FreeNumberBitmap numbers(start);
    std::uniform_int_distribution<std::size_t> pick(0, kRange - 1);
    for (int step = 0; step < 20000; ++step) {
        const std::size_t n = pick(random);
        if (used[n]) {
            numbers.markFree(n);
            used[n] = false;
        } else {
            numbers.makeRoomFor(n);
            numbers.markUsed(n);
            used[n] = true;
        }
        const std::size_t from = pick(random);
        ASSERT_EQ(numbers.firstFreeFrom(from), firstFreeIn(used, from)) << "step " << step << ", from " << from;
        ASSERT_EQ(numbers.firstFreeFrom(0), firstFreeIn(used, 0)) << "step " << step;
    }
}

}  // namespace
}  // namespace orvane::detail
