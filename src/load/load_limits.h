// Orvane's own limits on one load. The parser runs with libxml2's huge-document option, so that every text
// the saver writes reads back; that option lifts libxml2's own limits on depth, names, sizes and entity
// expansion, and these checks take their place.
#pragma once

#include "common/text_limits.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::detail {

/// Bytes of one comment, processing instruction or CDATA section.
inline constexpr std::size_t kMaxMarkupBytes = 10000000;
/// Offset of the '<' of the first start tag with more than kMaxAttributes attributes (or of the DOCTYPE
/// whose attribute-list declarations give more defaults than that), or npos. A cheap scan before the
/// parse: text, comments, CDATA sections, processing instructions and quoted values are skipped, and
/// every '=' outside quotes in a start tag counts as an attribute.
std::size_t firstCrowdedStartTag(std::string_view text) noexcept;
/// Where attribute values hold what libxml2 versions read apart, in start tags (a name, then name="value"
/// pairs) outside comments, CDATA sections, processing instructions and the DOCTYPE.
struct AttributeValueSpots {
    std::vector<std::size_t> lessThan;        // a '<' inside a quoted value: 2.9 ends the value there
    std::vector<std::size_t> unclosedQuotes;  // an opening quote that nothing closes: 2.9 ends the value at
                                              // the next '<', later versions read on to the end of the text
};
AttributeValueSpots attributeValueSpots(std::string_view text);
/// What the scans before a parse find: the first crowded start tag (as firstCrowdedStartTag) and, when there
/// is none, the attribute value spots (as attributeValueSpots; empty when there is one).
struct StartTagFindings {
    std::size_t crowded;
    AttributeValueSpots spots;
};
/// firstCrowdedStartTag and attributeValueSpots at once, with one pass over the text where both need one.
StartTagFindings scanStartTags(std::string_view text);
/// The '<' of attributeValueSpots alone.
inline std::vector<std::size_t> lessThanInAttributeValues(std::string_view text) { return attributeValueSpots(text).lessThan; }

/// Where the document type declaration stands: the offset of its "<!DOCTYPE" and just past its closing '>'
/// (the end of the text when it has none); {npos, npos} when the prolog holds none.
std::pair<std::size_t, std::size_t> doctypeSpan(std::string_view text) noexcept;
/// Line and column (from 1, columns in characters) of the byte at offset in text.
std::pair<std::size_t, std::size_t> lineAndColumn(std::string_view text, std::size_t offset) noexcept;
/// Why a load is refused for the crowded start tag (or DOCTYPE) at offset at of text, without its place.
std::string crowdedStartTagRefusal(std::string_view text, std::size_t at);

/// The reason a start tag nested deeper than kMaxNesting inside the document element is refused.
std::string nestingRefusal();
/// The reason a name (what it is: "an element name", "an attribute name") of that many bytes, past
/// kMaxNameBytes, is refused.
std::string nameRefusal(const char* what, std::size_t bytes);

/// The reason one comment, processing instruction or CDATA section of that many bytes is refused, or empty.
std::string markupRefusal(const char* what, std::size_t bytes);

}  // namespace orvane::detail
