// Whole-text comparison helpers for the XML tests: make whitespace visible so that a failure shows where.
#pragma once

#include <string>
#include <string_view>

namespace orvane::testing {

// The text with every TAB shown as \t, CR as \r and LF as \n followed by a real line break, so that
// EXPECT_EQ on two such texts prints a line-by-line diff in which indentation can be counted.
inline std::string visibleText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (const char c : text) {
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n\n"; break;
        default: out += c; break;
        }
    }
    return out;
}

}  // namespace orvane::testing
