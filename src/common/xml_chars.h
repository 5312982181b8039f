// The bounds of well-formed UTF-8 and XML's character set, shared by the loader and the writer.
#pragma once

namespace orvane::detail {

/// The lowest second byte of a well-formed UTF-8 sequence that starts with lead (0xC2 to 0xF4): higher
/// than 0x80 where a lower one would make an overlong (E0, F0).
constexpr unsigned char utf8SecondByteLow(unsigned char lead) noexcept {
    return lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
}

/// The highest second byte of a well-formed UTF-8 sequence that starts with lead (0xC2 to 0xF4): lower
/// than 0xBF where a higher one would make a surrogate (ED) or a code point past U+10FFFF (F4).
constexpr unsigned char utf8SecondByteHigh(unsigned char lead) noexcept {
    return lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
}

/// True for a code point that XML allows in a document (its Char production).
constexpr bool isXmlChar(char32_t cp) noexcept {
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
           (cp >= 0x10000 && cp <= 0x10FFFF);
}

}  // namespace orvane::detail
