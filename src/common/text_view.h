// A Text seen as a view, so that code taking text it does not keep serves both Text and text held elsewhere.
#pragma once

#include <orvane/types.h>

#include <optional>
#include <string_view>

namespace orvane::detail {

// Absent when the text is.
inline std::optional<std::string_view> viewOf(const Text& text) noexcept {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

}  // namespace orvane::detail
