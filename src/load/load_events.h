// The events the libxml2 adapter hands to the tree builder: plain data, each with libxml2's place, so
// that the builder knows items and nothing of the parser.
#pragma once

#include <orvane/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orvane::detail::loading {

inline bool isBlank(std::string_view s) noexcept {
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
    return true;
}

// Where libxml2 stands: the parser context that delivers an event (an inner one for entity text), its
// entity nesting and the number of elements it holds open. A frame keeps the place of its element's parent,
// so that the stack follows libxml2's own element stack, which also closes elements without an end event.
struct Place {
    const void* context = nullptr;
    int entityDepth = 0;
    int openElements = 0;
};

/// One attribute of a start tag: its name as written (prefix empty when there is none) and its value, with
/// its references already expanded.
struct Attribute {
    std::string_view prefix, local, value;
};

/// One start tag: the element's name and its attributes, in the order of the text.
class StartTag {
public:
    StartTag(std::string_view prefix, std::string_view local, const Attribute* attributes, std::size_t count) noexcept
        : prefix_(prefix), local_(local), attributes_(attributes), count_(count) {}

    /// True for an element whose name as written is exactly name (a prefixed name never is).
    template <std::size_t N>
    bool is(const char (&name)[N]) const noexcept { return prefix_.empty() && equal(local_, name); }
    std::size_t attributeCount() const noexcept { return count_; }
    /// True when attribute i is named exactly name (no prefix).
    template <std::size_t N>
    bool attributeIs(std::size_t i, const char (&name)[N]) const noexcept {
        return attributes_[i].prefix.empty() && equal(attributes_[i].local, name);
    }
    /// The element's name as written, prefix included.
    void elementName(std::string& out) const { joined(prefix_, local_, out); }
    void attributeName(std::size_t i, std::string& out) const { joined(attributes_[i].prefix, attributes_[i].local, out); }
    /// The attribute's name as written: its own text when it has no prefix, else joined into scratch.
    std::string_view attributeNameView(std::size_t i, std::string& scratch) const {
        if (attributes_[i].prefix.empty()) return attributes_[i].local;
        attributeName(i, scratch);
        return scratch;
    }
    std::string_view attributeValue(std::size_t i) const noexcept { return attributes_[i].value; }
    /// The value of the attribute named exactly name; absent when there is none.
    template <std::size_t N>
    Text find(const char (&name)[N]) const {
        const auto value = findView(name);
        return value ? Text(std::in_place, *value) : std::nullopt;
    }
    /// As find, without a copy: valid while the tag is.
    template <std::size_t N>
    std::optional<std::string_view> findView(const char (&name)[N]) const noexcept {
        for (std::size_t i = 0; i < count_; ++i)
            if (attributeIs(i, name)) return attributes_[i].value;
        return std::nullopt;
    }

private:
    // The names looked for are literals: a comparison of known length, which the compiler inlines.
    template <std::size_t N>
    static bool equal(std::string_view s, const char (&name)[N]) noexcept {
        return s.size() == N - 1 && std::char_traits<char>::compare(s.data(), name, N - 1) == 0;
    }
    static void joined(std::string_view prefix, std::string_view local, std::string& out) {
        out.clear();
        if (!prefix.empty()) (out += prefix) += ':';
        out += local;
    }

    std::string_view prefix_, local_;
    const Attribute* attributes_;
    std::size_t count_;
};

}  // namespace orvane::detail::loading
