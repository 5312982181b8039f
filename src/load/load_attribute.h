// Attribute values as the SAX2 parser hands them over, decoded into their text.
#pragma once

#include "load/load_limits.h"
#include "load/load_utf8.h"

#include <libxml/parser.h>
#include <libxml/xmlversion.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::detail {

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
    /// passes on the character of a reference to one XML does not allow, no such character).
    bool plain(std::string_view raw) const noexcept {
        return raw.find('&') == std::string_view::npos && (lessThan_.empty() || raw.find(lessThan_) == std::string_view::npos)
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
