// The compact text keeps every length whole, across its inline, heap and size-prefixed forms.
#include "common/compact_text.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane::detail {
namespace {

template <std::size_t N>
void expectRoundTrips() {
    // Inline up to N - 1, and N when the last byte is ASCII (NUL too); a heap block with its size beside the
    // pointer; past what those bytes hold (N = 9 always, N = 11 past 65535) the size goes in front of the text.
    struct Case {
        std::size_t length;
        int last;  // the text's last byte, or -1 to leave the letters
    };
    for (const Case c : {Case{0, -1}, Case{N - 2, -1}, Case{N - 1, -1}, Case{N - 1, 0xA9}, Case{N, -1}, Case{N, 0},
                         Case{N, 0x7F}, Case{N, 0x80}, Case{N, 0xA9}, Case{N + 1, -1}, Case{255, -1}, Case{256, -1},
                         Case{65535, -1}, Case{65536, -1}, Case{70000, -1}}) {
        SCOPED_TRACE("N " + std::to_string(N) + ", length " + std::to_string(c.length) + ", last " + std::to_string(c.last));
        std::string text(c.length, 'x');
        for (std::size_t i = 0; i < c.length; ++i) text[i] = static_cast<char>('a' + i % 26);
        if (c.last >= 0) text.back() = static_cast<char>(c.last);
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
    expectRoundTrips<16>();
}

}  // namespace
}  // namespace orvane::detail
