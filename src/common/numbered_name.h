// The names the library makes from a prefix and a number ("Name1", "Item2", "Text0"): one way to make
// them and one way to tell them.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace orvane::detail {

/// Builds "<prefix><n>" in place, so probing for a free numbered name allocates nothing.
class NumberedName {
public:
    /// prefix: a short literal ("Name", "Item", "Text").
    explicit NumberedName(std::string_view prefix) noexcept : prefixLength_(prefix.size()) {
        std::memcpy(buffer_, prefix.data(), prefixLength_);
    }
    /// The name for n; valid until the next call.
    std::string_view operator()(std::size_t n) noexcept {
        length_ = static_cast<std::size_t>(std::to_chars(buffer_ + prefixLength_, buffer_ + sizeof buffer_, n).ptr - buffer_);
        return last();
    }
    /// The name the last call made.
    std::string_view last() const noexcept { return {buffer_, std::min(length_, sizeof buffer_)}; }

private:
    char buffer_[32];  // a short prefix and up to 20 digits
    std::size_t prefixLength_;
    std::size_t length_ = 0;
};

/// True when name is prefix followed by one or more digits.
inline bool isNumberedName(std::string_view prefix, std::string_view name) noexcept {
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace orvane::detail
