// UTF-8 for the whole library: one decoder step, one encoder and one character count, for the loader and
// the writer alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::detail {

/// True for a byte that continues a UTF-8 sequence (10xxxxxx).
constexpr bool isUtf8Continuation(unsigned char b) noexcept { return (b & 0xC0) == 0x80; }

/// The range of the second byte of a well-formed sequence that starts with lead byte b0 (0xE0 to 0xF4): it
/// excludes overlongs (E0, F0), surrogates (ED) and code points past U+10FFFF (F4).
constexpr unsigned char utf8SecondByteLow(unsigned char b0) noexcept { return b0 == 0xE0 ? 0xA0 : b0 == 0xF0 ? 0x90 : 0x80; }
constexpr unsigned char utf8SecondByteHigh(unsigned char b0) noexcept { return b0 == 0xED ? 0x9F : b0 == 0xF4 ? 0x8F : 0xBF; }

/// The length (1 to 4) of the well-formed UTF-8 sequence at p, of which n >= 1 bytes are there, with its
/// code point in cp; 0 when the bytes there are ill-formed (a stray continuation, an overlong, a surrogate,
/// past U+10FFFF, cut short), and subpart then holds the length of the maximal subpart (1 to 3): the bytes
/// one U+FFFD replaces.
constexpr std::size_t decodeUtf8(const unsigned char* p, std::size_t n, char32_t& cp, std::size_t& subpart) noexcept {
    const unsigned char b0 = p[0];
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    subpart = 1;
    if (b0 < 0xC2 || b0 > 0xF4 || n < 2) return 0;
    if (b0 < 0xE0) {
        if (!isUtf8Continuation(p[1])) return 0;
        cp = (char32_t{b0} & 0x1F) << 6 | (p[1] & 0x3F);
        return 2;
    }
    if (p[1] < utf8SecondByteLow(b0) || p[1] > utf8SecondByteHigh(b0)) return 0;
    subpart = 2;
    if (n < 3 || !isUtf8Continuation(p[2])) return 0;
    if (b0 < 0xF0) {
        cp = (char32_t{b0} & 0x0F) << 12 | char32_t{p[1] & 0x3Fu} << 6 | (p[2] & 0x3F);
        return 3;
    }
    subpart = 3;
    if (n < 4 || !isUtf8Continuation(p[3])) return 0;
    cp = (char32_t{b0} & 0x07) << 18 | char32_t{p[1] & 0x3Fu} << 12 | char32_t{p[2] & 0x3Fu} << 6 | (p[3] & 0x3F);
    return 4;
}

/// As decodeUtf8, for a caller that needs no maximal subpart.
constexpr std::size_t decodeUtf8(const unsigned char* p, std::size_t n, char32_t& cp) noexcept {
    std::size_t subpart = 0;
    return decodeUtf8(p, n, cp, subpart);
}

/// Appends cp (at most U+10FFFF) to out as UTF-8.
inline void appendUtf8(std::string& out, char32_t cp) {
    char b[4];
    std::size_t n = 0;
    if (cp < 0x80) {
        b[n++] = static_cast<char>(cp);
    } else if (cp < 0x800) {
        b[n++] = static_cast<char>(0xC0 | (cp >> 6));
        b[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        b[n++] = static_cast<char>(0xE0 | (cp >> 12));
        b[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        b[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        b[n++] = static_cast<char>(0xF0 | (cp >> 18));
        b[n++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        b[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        b[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    }
    out.append(b, n);
}

/// The characters of UTF-8 text: its bytes that do not continue a sequence.
std::size_t utf8Characters(std::string_view text) noexcept;

/// A place in UTF-8 text: line and column, both from 1, columns in characters.
struct TextPlace {
    std::size_t line = 1;
    std::size_t column = 1;
    /// Moves the place past text, the text that follows it (a LF starts a line).
    void advance(std::string_view text) noexcept;
};

}  // namespace orvane::detail
