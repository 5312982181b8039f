// UTF-8 checks for text handed to the loader: the tree only ever holds valid UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::detail {

/// Offset of the first byte that does not start a well-formed UTF-8 sequence (overlongs, surrogates and code
/// points above U+10FFFF included), or text.size() when the whole text is valid.
std::size_t firstInvalidUtf8(std::string_view text) noexcept;

/// One ill-formed sequence that repairUtf8 replaced by U+FFFD.
struct Utf8Repair {
    std::size_t at;       // offset of the U+FFFD in the repaired text
    std::size_t length;   // bytes of the original text that it replaces
    unsigned char first;  // the first of those bytes
};

/// A copy of text in which each ill-formed sequence (its maximal subpart, one per undecodable byte run as
/// Unicode recommends) is replaced by U+FFFD. start is where the first ill-formed sequence begins. When
/// repairs is given, each replacement is appended to it.
std::string repairUtf8(std::string_view text, std::size_t start, std::vector<Utf8Repair>* repairs = nullptr);

}  // namespace orvane::detail
