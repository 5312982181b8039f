// XML's character set, shared by the loader and the writer (UTF-8 itself is in common/utf8.h).
#pragma once

namespace orvane::detail {

/// True for a code point that XML allows in a document (its Char production).
constexpr bool isXmlChar(char32_t cp) noexcept {
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
           (cp >= 0x10000 && cp <= 0x10FFFF);
}

}  // namespace orvane::detail
