// Attribute values as the SAX2 parser hands them over, decoded into their text.
#pragma once

#include "load/load_limits.h"

#include <libxml/parser.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::detail {

/// Without entity substitution, SAX2 hands every '&' of an attribute value over as "&#38;" and a reference
/// to a declared entity as "&name;", with everything else decoded. decode() expands those references by the
/// XML rules for attribute values (whitespace of replacement text becomes a space), counting what they add
/// against the loader's entity budget; past the budget, or nested too deep, it throws InvalidArgument.
class AttributeDecoder {
public:
    /// budget is the loader's: entity text anywhere in the document counts against one budget.
    explicit AttributeDecoder(EntityBudget& budget) noexcept : budget_(budget) {}
    /// The parser context whose declared entities are looked up.
    void attach(xmlParserCtxtPtr main) noexcept { main_ = main; }
    /// The character that stands for '<' in raw values (none when empty).
    void standInForLessThan(std::string_view standIn) noexcept { lessThan_ = standIn; }
    /// Replaces out with the text of the raw value.
    void decode(std::string_view raw, std::string& out);

private:
    void reference(std::string_view body, std::string& out, int nesting);
    void replacement(std::string_view text, std::string& out, int nesting);
    void spend(std::size_t bytes);

    EntityBudget& budget_;
    xmlParserCtxtPtr main_ = nullptr;
    std::string name_;
    std::string_view lessThan_;
};

}  // namespace orvane::detail
