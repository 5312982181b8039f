/*
 * Words a stored refusal by its kind: the log's text builds on the report's, and both take the
 * place's wording from one helper.
 */
#include "load/refusal.h"

namespace orvane::detail {

std::string atPlace(std::size_t line, std::size_t column) {
    return "at line " + std::to_string(line) + ", column " + std::to_string(column);
}

std::string Refusal::reportText() const {
    switch (kind) {
    case Kind::Input:
    case Kind::Item:
        return reason;
    case Kind::Limit:
        return reason + " " + atPlace(line, column);
    case Kind::Declaration:
        return "the document type declaration " + atPlace(line, column) + " is malformed";
    case Kind::Stopped:
        return "the XML parser stopped " + atPlace(line, column) + ": " + reason;
    case Kind::SizeLimit:
        return "the XML parser reached a size limit " + atPlace(line, column) + ": " + reason;
    }
    // Reached only when kind holds none of the listed values; every enumerator returns inside the
    // switch.
    return reason;
}

std::string Refusal::logText() const { return kind == Kind::Item ? itemWords : "loadXmlString: " + reportText(); }

}  // namespace orvane::detail
