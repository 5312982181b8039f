// The compact text keeps every length whole, across its inline, heap and size-prefixed forms.
#include "common/compact_text.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane::detail {
namespace {

template <std::size_t N>
void expectRoundTrips() {
    // Inline up to N - 1; a heap block with its size beside the pointer; past what those bytes hold
    // (N = 9 always, N = 11 past 65535) the size goes in front of the text.
    for (const std::size_t length : {std::size_t{0}, N - 2, N - 1, N, std::size_t{255}, std::size_t{256},
                                     std::size_t{65535}, std::size_t{65536}, std::size_t{70000}}) {
        SCOPED_TRACE("N " + std::to_string(N) + ", length " + std::to_string(length));
        std::string text(length, 'x');
        for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + i % 26);
        CompactText<N> compact{Text(text)};
        EXPECT_TRUE(compact.present());
        EXPECT_EQ(compact.view(), text);
        CompactText<N> moved(std::move(compact));
        EXPECT_EQ(moved.view(), text);
        EXPECT_FALSE(compact.present());  // NOLINT(bugprone-use-after-move): a moved-from text is absent
        CompactText<N> other{Text("other")};
        moved.swap(other);
        EXPECT_EQ(other.view(), text);
        EXPECT_EQ(moved.view(), "other");
    }
    EXPECT_FALSE(CompactText<N>(Text()).present());
    EXPECT_EQ(CompactText<N>(Text()).text(), std::nullopt);
    EXPECT_EQ(CompactText<N>(Text("")).text(), "");
}

TEST(CompactText, EveryLengthRoundTripsInEverySize) {
    expectRoundTrips<9>();
    expectRoundTrips<11>();
    expectRoundTrips<12>();
    expectRoundTrips<13>();
    expectRoundTrips<17>();
}

}  // namespace
}  // namespace orvane::detail
