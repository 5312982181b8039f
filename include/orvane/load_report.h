// The load report: what one load found in the text, for hosts that want to tell their users.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane {

/// What a load found in the text: a repair, a loss, or the error that ended the load.
enum class LoadFindingKind : std::uint8_t {
    Repaired,         ///< Malformed text was repaired: a mismatched or unclosed tag, a stray '&', ...
    InvalidUtf8,      ///< Bytes that are not UTF-8 were replaced by U+FFFD.
    UndefinedEntity,  ///< A reference to an entity the document does not define was dropped.
    Replaced,         ///< A later item (or, with the unique-name holder, property) replaced an earlier one of its name.
    NotKept,          ///< Content the format does not keep: ignored when read, or read but never written back.
    Error,            ///< The error that ended the load (the load returned false).
};

/// One finding: 1-based line and column in the text handed to the load, and a one-line message in plain words.
struct LoadFinding {
    LoadFindingKind kind;  ///< What was found.
    std::size_t line;      ///< 1-based line (lines end at LF) in the text handed to the load.
    std::size_t column;    ///< 1-based column in that line, in characters (a run of bytes that is not UTF-8 counts as one).
    std::string message;   ///< One line in plain words that names no operation (an Error's is the log's reason without it).
};

/// Every finding of one load, in the order of the text.
using LoadReport = std::vector<LoadFinding>;

}  // namespace orvane
