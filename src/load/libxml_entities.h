// The adapter's entities: the one budget of entity text in a load, the guard that watches every lookup the
// parser makes, and the decoder of attribute values, which expands their references itself.
#pragma once

#include "load/load_limits.h"
#include "load/load_utf8.h"

#include <libxml/parser.h>
#include <libxml/xmlversion.h>

#include <cstddef>
#include <unordered_set>
#include <vector>
#include <string>
#include <string_view>

namespace orvane::detail {

/// The text of a string from libxml2 (empty for null).
inline std::string_view view(const xmlChar* s) noexcept {
    return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

/// The text between two pointers into a buffer of libxml2's.
inline std::string_view view(const xmlChar* begin, const xmlChar* end) noexcept {
    return {reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin)};
}

/// Entity references expanding inside each other: libxml2 2.13 and later hold at most 40 inputs open, the
/// document's among them, so 39 is the depth that every version reads.
inline constexpr std::size_t kMaxEntityNesting = 39;
/// Replacement text that entity references may add beyond the size of the input itself.
inline constexpr std::size_t kEntityAllowance = std::size_t{1} << 20;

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


/// Without entity substitution, SAX2 hands every '&' of an attribute value over as "&#38;" and a reference
/// to a declared entity as "&name;", with everything else decoded. decode() expands those references by the
/// XML rules for attribute values (whitespace of replacement text becomes a space), counting what the
/// parser's lookups did not against the load's entity budget; past the budget, or nested too deep, it
/// throws Refused.
class AttributeDecoder {
public:
    /// budget is the loader's: entity text anywhere in the document counts against one budget.
    explicit AttributeDecoder(EntityBudget& budget) noexcept : budget_(budget) {}
    /// The parser context whose declared entities are looked up.
    void attach(xmlParserCtxtPtr main) noexcept { main_ = main; }
    /// The character that stands for '<' in raw values (none when empty).
    void standInForLessThan(std::string_view standIn) noexcept { lessThan_ = standIn; }
    /// True when raw is its own text: it holds no reference and no stand-in (and, since libxml2 2.13, which
    /// passes on the character of a reference to one XML does not allow, no such character). inInput: raw
    /// lies in the parser's input, which it hands over only for a value without a reference (every one with
    /// an '&' it copies to expand), so there is no '&' to look for.
    bool plain(std::string_view raw, bool inInput) const noexcept {
        return (inInput || raw.find('&') == std::string_view::npos) &&
               (lessThan_.empty() || raw.find(lessThan_) == std::string_view::npos)
#if LIBXML_VERSION >= 21300
               && firstNotXmlText(raw) == raw.size()
#endif
            ;
    }
    /// Replaces out with the text of the raw value. The text of a reference nested in another's counts
    /// against the budget; so does a top-level one's when defaulted (a value from the DOCTYPE's defaults,
    /// whose references the parser never looked up at this tag).
    void decode(std::string_view raw, std::string& out, bool defaulted = false);

private:
    void reference(std::string_view body, std::string& out, int nesting);
    void replacement(std::string_view text, std::string& out, int nesting);
    void spend(std::size_t bytes);

    EntityBudget& budget_;
    xmlParserCtxtPtr main_ = nullptr;
    std::string name_;
    std::string_view lessThan_;
    bool defaulted_ = false;  // the value being decoded is a default of the DOCTYPE's
};

}  // namespace orvane::detail
