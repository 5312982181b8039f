#include "load/libxml_entities.h"

#include "load/load_limits.h"
#include "load/load_utf8.h"
#include "load/refusal.h"
#include "common/utf8.h"
#include "common/xml_chars.h"

#include <orvane/types.h>

#include <libxml/SAX2.h>
#include <libxml/entities.h>
#include <libxml/xmlversion.h>

#include <algorithm>
#include <cstdint>

namespace orvane::detail {
namespace {

// How deep in entity expansions a lookup stands. libxml2 2.9 parses entity text through inner contexts and
// counts the levels in depth (by two in text, by one in attribute values); since 2.13 entity text is an
// input stacked on the document's, one per level.
std::size_t expansionLevel(xmlParserCtxtPtr context) noexcept {
#if LIBXML_VERSION >= 21400
    std::size_t level = 0;
    while (xmlCtxtGetInputPosition(context, static_cast<int>(level) + 1, nullptr, nullptr, nullptr, nullptr) == 0) ++level;
    return level;
#elif LIBXML_VERSION >= 21300
    return static_cast<std::size_t>(std::max(context->inputNr - 1, 0));
#else
    return static_cast<std::size_t>(std::max(context->depth, 0));
#endif
}

// The code point of a character reference body ("#38", "#x26"); false when it is not one.
bool parseCharReference(std::string_view body, std::uint32_t& cp) noexcept {
    if (body.size() < 2 || body[0] != '#') return false;
    const bool hex = body[1] == 'x';
    std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty() || digits.size() > 8) return false;
    cp = 0;
    for (char c : digits) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) return false;
        cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
    }
    return true;
}

}  // namespace

void AttributeDecoder::decode(std::string_view raw, std::string& out, bool defaulted) {
    defaulted_ = defaulted;
    out.clear();
    std::size_t from = 0;
    for (std::size_t at = raw.find('&'); at != std::string_view::npos; at = raw.find('&', from)) {
        out.append(raw.substr(from, at - from));
        const std::size_t end = raw.find(';', at);
        if (end == std::string_view::npos) {
            from = at;
            break;
        }
        reference(raw.substr(at + 1, end - at - 1), out, 0);
        from = end + 1;
    }
    out.append(raw.substr(from));
    // Since 2.13 libxml2 passes on a reference to a character XML does not allow (2.9 drops it, with the
    // same error); raw ones never reach it.
    dropNotXmlText(out);
    if (lessThan_.empty()) return;
    for (std::size_t at = out.find(lessThan_); at != std::string::npos; at = out.find(lessThan_, at + 1))
        out.replace(at, lessThan_.size(), "<");
}

// One reference, "&" and ";" stripped: a character reference, a predefined or a declared internal entity.
void AttributeDecoder::reference(std::string_view body, std::string& out, int nesting) {
    std::uint32_t cp = 0;
    if (parseCharReference(body, cp)) {
        if (isXmlChar(cp)) appendUtf8(out, cp);  // nothing for one that XML does not allow
        return;
    }
    name_.assign(body);
    const xmlChar* name = reinterpret_cast<const xmlChar*>(name_.c_str());
    xmlEntityPtr entity = xmlGetPredefinedEntity(name);
    if (!entity && main_ && main_->myDoc) entity = xmlGetDocEntity(main_->myDoc, name);
    // Unknown and external entities give nothing, as the parser gives nothing for them.
    if (!entity || entity->content == nullptr) return;
    if (entity->etype == XML_INTERNAL_PREDEFINED_ENTITY) {
        out += view(entity->content);
    } else if (entity->etype == XML_INTERNAL_GENERAL_ENTITY) {
        // The parser refused loops and deep nesting when it first met the entity; this only guards the walk.
        if (static_cast<std::size_t>(nesting) >= kMaxEntityNesting)
            throw Refused{Refusal::Kind::Limit, "entity references nest more than " + std::to_string(kMaxEntityNesting) +
                                                    " levels deep in an attribute"};
        replacement(view(entity->content), out, nesting + 1);
    }
}

// An entity's replacement text, read as attribute text: references expand, whitespace becomes a space.
void AttributeDecoder::replacement(std::string_view text, std::string& out, int nesting) {
    // The parser's lookup counted the text of a reference written in the value itself.
    if (nesting > 1 || defaulted_) spend(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        const std::size_t end = c == '&' ? text.find(';', i) : std::string_view::npos;
        if (end != std::string_view::npos) {
            reference(text.substr(i + 1, end - i - 1), out, nesting);
            i = end + 1;
            continue;
        }
        out += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
        ++i;
    }
}

void AttributeDecoder::spend(std::size_t bytes) {
    if (!budget_.spend(bytes)) throw Refused{Refusal::Kind::Limit, budget_.refusal() + " in an attribute"};
}

xmlEntityPtr EntityGuard::lookUp(xmlParserCtxtPtr context, const xmlChar* name, bool expands, std::string& refusal) {
    xmlEntityPtr entity = xmlSAX2GetEntity(context, name);
    // Predefined entities expand to one character; external ones are never read.
    if (entity == nullptr || entity->etype != XML_INTERNAL_GENERAL_ENTITY) return entity;
    const std::size_t depth = expansionLevel(context);
    chain_.resize(std::min(depth, chain_.size()));
    const auto nesting = static_cast<std::size_t>(std::count_if(chain_.begin(), chain_.end(), [](xmlEntityPtr e) {
        return e != nullptr;
    }));
    const std::string shown = "&" + std::string(reinterpret_cast<const char*>(name)) + ";";
    auto refuse = [&refusal](std::string why) {
        refusal = std::move(why);
        return nullptr;
    };
    if (std::find(chain_.begin(), chain_.end(), entity) != chain_.end())
        return refuse("entity " + shown + " refers to itself");
    if (nesting >= kMaxEntityNesting)
        return refuse("entity references nest more than " + std::to_string(kMaxEntityNesting) + " levels deep");
    chain_.resize(depth, nullptr);
    chain_.push_back(entity);
    const std::string_view text = view(entity->content);
    if (expands && !budget_.spend(text.size() + 1)) return refuse(budget_.refusal());
    if (scanned_.count(entity) == 0) {
        if (firstCrowdedStartTag(text) != std::string_view::npos)
            return refuse("entity " + shown + " holds a start tag with more than " + std::to_string(kMaxAttributes) +
                          " attributes");
        scanned_.insert(entity);
    }
    return entity;
}


}  // namespace orvane::detail
