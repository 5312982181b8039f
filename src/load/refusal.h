// Why and where a load stops: one value, made where the load stops and worded only at the edges (the
// diagnostic log, the load report's error, and through the log the C and Python errors).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvane::detail {

struct Refusal {
    enum class Kind : std::uint8_t {
        Input,        // the text as a whole (not UTF-8, too long): it stands at the start of the text
        Limit,        // one of the loader's own limits, the entity budget, or a repair no tree matches
        Declaration,  // a malformed document type declaration, which stands at line and column
        Stopped,      // the XML parser stopped before the end of the text
        SizeLimit,    // a construct past a size limit of the XML parser
        Item,         // the items refused what was read: their own message goes to the log
    };
    Kind kind = Kind::Limit;
    std::size_t line = 1, column = 1;
    std::string reason;     // what stopped the load, without the operation or the place
    std::string itemWords;  // Item: the items' own message

    /// The words of the report's error: the reason with its place, without the operation.
    std::string reportText() const;
    /// The log's words: the operation, then reportText() (Item: the items' own message).
    std::string logText() const;
};

/// "at line L, column C": how every message of a load names a place.
std::string atPlace(std::size_t line, std::size_t column);

/// Thrown inside the walk where a rule of the loader breaks; the adapter gives it its place and ends the load.
struct Refused {
    Refusal::Kind kind = Refusal::Kind::Limit;
    std::string reason;
};

}  // namespace orvane::detail
