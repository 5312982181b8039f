// The loader's entry and its input gate: the loader reads UTF-8 only, of a size libxml2 takes, without
// crowded start tags; invalid UTF-8 is repaired here, once, before the libxml2 adapter parses the text.
#include "load/loader.h"

#include "common/utf8.h"
#include "load/libxml_parse.h"
#include "load/load_findings.h"
#include "load/load_limits.h"
#include "load/load_utf8.h"

#include <climits>
#include <string>
#include <utility>
#include <vector>

namespace orvane::detail {
namespace {

bool hasUtf16Bom(std::string_view text) noexcept {
    return text.size() >= 2 && ((text[0] == '\xFE' && text[1] == '\xFF') || (text[0] == '\xFF' && text[1] == '\xFE'));
}

// libxml2 decodes a text that begins like UCS-4 or like UTF-16 without a byte order mark ("<" or "<?" with
// NUL bytes) in that encoding, and writes its conversion errors to standard error.
bool hasWideSignature(std::string_view text) noexcept {
    using namespace std::string_view_literals;
    constexpr std::string_view kSignatures[] = {"\0\0\0<"sv, "<\0\0\0"sv, "\0\0<\0"sv, "\0<\0\0"sv, "\0<\0?"sv, "<\0?\0"sv};
    for (std::string_view s : kSignatures)
        if (text.substr(0, 4) == s) return true;
    return false;
}

// A load refused before parsing, for what stands at a place of the text.
LoadOutcome refusedAt(Refusal::Kind kind, std::size_t offset, std::string_view input, std::string reason = {}) {
    const auto [line, column] = lineAndColumn(input, offset);
    return {LoadStatus::Failed, Refusal{kind, line, column, std::move(reason), {}}, {}};
}

// A load refused before parsing, for the text as a whole.
LoadOutcome refused(std::string reason) {
    return {LoadStatus::Failed, Refusal{Refusal::Kind::Input, 1, 1, std::move(reason), {}}, {}};
}

// A character of the private use area that the text does not hold (empty when it holds the first 256).
std::string unusedCharacter(std::string_view text) {
    for (char32_t cp = 0xE000; cp < 0xE100; ++cp) {
        std::string utf8;
        appendUtf8(utf8, cp);
        if (text.find(utf8) == std::string_view::npos) return utf8;
    }
    return {};
}

// The places of the gate's repairs, which come in the order of the text: each is counted on from the last.
class RepairPlaces {
public:
    explicit RepairPlaces(std::string_view input) noexcept : input_(input) {}
    std::pair<std::size_t, std::size_t> at(std::size_t offset) noexcept {
        place_.advance(input_.substr(offset_, offset - offset_));
        offset_ = offset;
        return {place_.line, place_.column};
    }

private:
    std::string_view input_;
    std::size_t offset_ = 0;
    TextPlace place_;
};

// Copies input from `from` up to the quote at `at`, which becomes a blank; returns where copying goes on.
std::size_t dropQuote(std::string_view input, std::size_t at, std::size_t from, std::string& text, LoadFindings* findings,
                      RepairPlaces& places) {
    text.append(input.substr(from, at - from));
    text += ' ';
    if (findings) {
        const auto [line, column] = places.at(at);
        findings->add(LoadFindingKind::Repaired, line, column,
                      "malformed text repaired: an attribute value whose quote nothing closes; it is read without it");
    }
    return at + 1;
}

LoadOutcome parse(std::string_view input, const std::shared_ptr<OrvaneDocument>& root, LoadFindings* findings) {
    const StartTagFindings tags = scanStartTags(input);
    if (tags.crowded != std::string_view::npos)
        return refusedAt(Refusal::Kind::Limit, tags.crowded, input, crowdedStartTagRefusal(input, tags.crowded));
    // "<!DOCTYPE" without a blank after it: libxml2 2.9 reads on, later versions call it malformed, and a
    // malformed declaration ends a load.
    if (const std::size_t doctype = doctypeSpan(input).first;
        doctype != std::string_view::npos && doctype + 9 < input.size() && std::string_view(" \t\r\n").find(input[doctype + 9]) == std::string_view::npos)
        return refusedAt(Refusal::Kind::Declaration, doctype, input);
    // libxml2 2.9 ends an attribute value (and its start tag) at a '<', later versions keep the '<' in the
    // value. Kept on every version: the parser reads a stand-in of one character, which the attribute
    // decoder turns back into '<', so that every position stays. An opening quote that nothing closes is
    // read as a blank: 2.9 would end its value at the next '<', later versions read the rest of the text
    // into it; both read an unquoted value alike, and the rest of the text is read.
    const AttributeValueSpots& spots = tags.spots;
    if (spots.lessThan.empty() && spots.unclosedQuotes.empty()) return loading::parseWithLibxml2(input, root, findings, {});
    const std::string standIn = spots.lessThan.empty() ? std::string() : unusedCharacter(input);
    const std::size_t grows = spots.lessThan.size() * (standIn.empty() ? 0 : standIn.size() - 1);
    if ((!spots.lessThan.empty() && standIn.empty()) || input.size() + grows > static_cast<std::size_t>(INT_MAX))
        return loading::parseWithLibxml2(input, root, findings, {});
    std::string text;
    text.reserve(input.size() + grows);
    std::size_t from = 0;
    std::size_t nextQuote = 0;
    RepairPlaces places(input);
    for (const std::size_t at : spots.lessThan) {
        for (; nextQuote < spots.unclosedQuotes.size() && spots.unclosedQuotes[nextQuote] < at; ++nextQuote)
            from = dropQuote(input, spots.unclosedQuotes[nextQuote], from, text, findings, places);
        text.append(input.substr(from, at - from));
        text.append(standIn);
        from = at + 1;
        if (findings) {
            const auto [line, column] = places.at(at);
            findings->add(LoadFindingKind::Repaired, line, column,
                          "malformed text repaired: a '<' in an attribute value (write &lt; for the character); it is "
                          "kept as the character");
        }
    }
    for (; nextQuote < spots.unclosedQuotes.size(); ++nextQuote)
        from = dropQuote(input, spots.unclosedQuotes[nextQuote], from, text, findings, places);
    text.append(input.substr(from));
    return loading::parseWithLibxml2(text, root, findings, standIn);
}

LoadOutcome gate(std::string_view text, const std::shared_ptr<OrvaneDocument>& root, LoadFindings* findings) {
    if (hasUtf16Bom(text)) return refused("UTF-16 text is refused; the text must be UTF-8");
    if (hasWideSignature(text)) return refused("UTF-16 or UCS-4 text is refused; the text must be UTF-8");
    // libxml2 takes at most INT_MAX bytes; the limit is told in the bytes handed over.
    constexpr auto kMaxBytes = static_cast<std::size_t>(INT_MAX);
    if (text.size() > kMaxBytes)
        return refused("text of " + std::to_string(text.size()) + " bytes is too long (at most " +
                       std::to_string(kMaxBytes) + ")");
    const std::size_t bad = firstNotXmlText(text);
    if (bad == text.size()) return parse(text, root, findings);
    if (const std::size_t size = repairedXmlTextSize(text, bad); size > kMaxBytes)
        return refused("text of " + std::to_string(text.size()) +
                       " bytes is too long once its bytes that are not UTF-8 become U+FFFD (at most " +
                       std::to_string(kMaxBytes) + " bytes)");
    // Invalid sequences and characters XML does not allow become U+FFFD, so that every value in the tree is
    // XML text, whichever libxml2 reads it.
    std::string repaired;
    if (findings) {
        Utf8Findings sink(*findings);  // the findings as the repair goes: no list as long as the text
        repaired = repairXmlText(text, bad, sink);
    } else {
        repaired = repairXmlText(text, bad);
    }
    return parse(repaired, root, findings);
}

}  // namespace

LoadOutcome loadXmlText(std::string_view text, const std::shared_ptr<OrvaneDocument>& root, LoadFindings* findings) {
    LoadOutcome outcome = gate(text, root, findings);
    // The report's error is the refusal's own words, at its place.
    if (findings && outcome.status == LoadStatus::Failed)
        findings->error(outcome.refusal.line, outcome.refusal.column, outcome.refusal.reportText());
    return outcome;
}

}  // namespace orvane::detail
