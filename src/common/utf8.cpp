/*
 * Counts the characters of UTF-8 text by its non-continuation bytes, 16 at a time under SSE2, and
 * moves a line and column past text with that count.
 */
#include "common/utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvane::detail {

std::size_t utf8Characters(std::string_view text) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t count = 0, i = 0;
#if defined(__SSE2__)
    // Signed, a continuation byte (0x80 to 0xBF) is below -64; sums of 255 blocks at most fit a byte each.
    const __m128i lowest = _mm_set1_epi8(-65);
    while (n - i >= 16) {
        __m128i sums = _mm_setzero_si128();
        const std::size_t blocks = std::min<std::size_t>((n - i) / 16, 255);
        for (std::size_t b = 0; b < blocks; ++b, i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            // A matching byte compares to 0xFF, that is -1, so subtracting the mask adds one to
            // its sum.
            sums = _mm_sub_epi8(sums, _mm_cmpgt_epi8(v, lowest));
        }
        // Adds the sums up in two 64-bit halves, each at most 8 * 255 = 2040.
        const __m128i total = _mm_sad_epu8(sums, _mm_setzero_si128());
        count += static_cast<std::size_t>(_mm_cvtsi128_si32(total)) +
                 static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(total, 8)));
    }
#endif
    for (; i < n; ++i) count += !isUtf8Continuation(p[i]);
    return count;
}

void TextPlace::advance(std::string_view text) noexcept {
    const std::size_t lastBreak = text.rfind('\n');
    if (lastBreak == std::string_view::npos) {
        column += utf8Characters(text);
        return;
    }
    // For "a\nb\ncd" lastBreak is 3: the two breaks raise line by 2, and "cd" sets column to 3,
    // whatever it was.
    line += static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(lastBreak) + 1, '\n'));
    column = 1 + utf8Characters(text.substr(lastBreak + 1));
}

}  // namespace orvane::detail
