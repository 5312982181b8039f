// Orvane's own limits on one load. The parser runs with libxml2's huge-document option, so that every text
// the saver writes reads back; that option lifts libxml2's own limits on depth, names, sizes and entity
// expansion, and these checks take their place.
#pragma once

#include "common/text_limits.h"

#include <libxml/parser.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace orvane::detail {

/// The text of a string from libxml2 (empty for null).
inline std::string_view view(const xmlChar* s) noexcept {
    return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

/// The text between two pointers into a buffer of libxml2's.
inline std::string_view view(const xmlChar* begin, const xmlChar* end) noexcept {
    return {reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin)};
}

/// Bytes of one comment, processing instruction or CDATA section.
inline constexpr std::size_t kMaxMarkupBytes = 10000000;
/// Entity references expanding inside each other: libxml2 2.13 and later hold at most 40 inputs open, the
/// document's among them, so 39 is the depth that every version reads.
inline constexpr std::size_t kMaxEntityNesting = 39;
/// Replacement text that entity references may add beyond the size of the input itself.
inline constexpr std::size_t kEntityAllowance = std::size_t{1} << 20;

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

/// The bytes that entity references add to a load, against a limit.
class EntityBudget {
public:
    explicit EntityBudget(std::size_t limit) noexcept : limit_(limit) {}
    /// Counts bytes more; false once the total is past the limit.
    bool spend(std::size_t bytes) noexcept {
        spent_ += bytes;
        return spent_ <= limit_;
    }
    /// True once anything has been spent.
    bool used() const noexcept { return spent_ > 0; }
    /// The reason a load past the budget ends, without the operation in front or the place after.
    std::string refusal() const { return "entity references expand to more than " + std::to_string(limit_) + " bytes"; }

private:
    std::size_t limit_;
    std::size_t spent_ = 0;
};

/// Watches the lookups of declared entities, which the parser makes for every reference it expands (in
/// text, in attribute values and inside other entities, and inside an entity's text the first time an
/// attribute value names it, which the parser expands to check it): each lookup's replacement text counts
/// against the load's budget, a reference inside its own expansion is a loop, and nesting and crowded start
/// tags are bounded.
class EntityGuard {
public:
    explicit EntityGuard(EntityBudget& budget) noexcept : budget_(budget) {}
    /// The entity a reference in context names (null when none is declared); null with the reason in
    /// refusal when the reference breaks a limit. expands is false for the parser's lookups while it reads
    /// the declarations, which expand nothing.
    xmlEntityPtr lookUp(xmlParserCtxtPtr context, const xmlChar* name, bool expands, std::string& refusal);

private:
    EntityBudget& budget_;
    // The entities being expanded around a lookup, by the context depth at which each was looked up.
    std::vector<xmlEntityPtr> chain_;
    std::unordered_set<xmlEntityPtr> scanned_;  // entities whose text passed the start-tag scan
};

}  // namespace orvane::detail
