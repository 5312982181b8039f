// UTF-8 checks for text handed to the loader: the tree only ever holds valid UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::detail {

/// Offset of the first byte that does not start a well-formed UTF-8 sequence (overlongs, surrogates and code
/// points above U+10FFFF included), or text.size() when the whole text is valid.
std::size_t firstInvalidUtf8(std::string_view text) noexcept;

/// A copy of text in which each ill-formed sequence (its maximal subpart, one per undecodable byte run as
/// Unicode recommends) is replaced by U+FFFD. start is where the first ill-formed sequence begins.
std::string repairUtf8(std::string_view text, std::size_t start);

}  // namespace orvane::detail
