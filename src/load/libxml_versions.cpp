// Where libxml2 versions read one text apart, the loader reads it one way: what 2.9 drops (the text before a
// "]]>") is handed on, what 2.13 and later keep (characters XML does not allow, from references) is dropped,
// and an attribute value that the end of the text cuts off goes on every version.
#include "load/libxml_adapter.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace orvane::detail::loading {

// libxml2 since 2.13 passes on the character of a reference it reported as one XML does not allow (2.9
// drops it): it is dropped here too. Entity text may hold such characters from its declaration.
bool LibxmlAdapter::endsForbiddenReference(void* from) const noexcept {
    return from == main_ && !inEntityText() && forbiddenReferenceEnd_ >= 0 && inputPosition() == forbiddenReferenceEnd_;
}


// libxml2 2.9 drops the text before "]]>" (from where its text run began, and the first ']'), in the
// document's text and in entity text alike, and goes on with "]>..." as text. That text is kept: it is
// handed on when the piece after it arrives from the same input.
namespace {

// The offset in its input of a byte of the parser's current buffer, or -1.
long offsetInInput(const xmlParserInput* in, const xmlChar* p) noexcept {
    if (!in || !in->base || !in->end || p < in->base || p > in->end) return -1;
    return static_cast<long>(in->consumed) + static_cast<long>(p - in->base);
}

}  // namespace

void LibxmlAdapter::noteMisplacedCdataEnd(void* from) {
    const xmlParserInput* in = static_cast<xmlParserCtxtPtr>(from)->input;
    if (!in || !in->cur || !in->end) return;
    const std::string_view rest(reinterpret_cast<const char*>(in->cur), static_cast<std::size_t>(in->end - in->cur));
    const std::size_t end = rest.find("]]>");
    if (end == std::string_view::npos) return;
    lostText_.assign(rest.substr(0, end + 1));
    lostFrom_ = from;
    lostInput_ = in;
    lostTextTo_ = offsetInInput(in, in->cur + end + 1);
}

void LibxmlAdapter::restoreLostText(void* from, std::string_view text) {
    if (lostTextTo_ < 0) return;
    const long to = lostTextTo_;
    lostTextTo_ = -1;
    const xmlParserInput* in = static_cast<xmlParserCtxtPtr>(from)->input;
    const auto* piece = reinterpret_cast<const xmlChar*>(text.data());
    if (from != lostFrom_ || in != lostInput_ || offsetInInput(in, piece) != to) return;
    // Handed on from where it stands in the text, where the report finds its place: the parser's buffer when
    // it still holds it, else the text given to the load (2.9 moves its buffer's content when it nears the
    // end), else the copy.
    const std::size_t size = lostText_.size();
    std::string_view lost = lostText_;
    if (static_cast<std::size_t>(piece - in->base) >= size && std::string_view(text.data() - size, size) == lostText_)
        lost = std::string_view(text.data() - size, size);
    else if (from == main_ && static_cast<std::size_t>(to) >= size && static_cast<std::size_t>(to) <= input_.size() &&
             input_.substr(static_cast<std::size_t>(to) - size, size) == lostText_)
        lost = input_.substr(static_cast<std::size_t>(to) - size, size);
    builder_.characters(placeOf(from), lost, false);
}

namespace {

// The code point of the character reference body at the start of s ("#x110000;..."), and its length with
// "&" and ";" (0 when s holds none).
std::size_t characterReferenceAt(std::string_view s, std::uint64_t& cp) noexcept {
    if (s.size() < 4 || s[0] != '&' || s[1] != '#') return 0;
    const bool hex = s[2] == 'x';
    std::size_t i = hex ? 3 : 2;
    cp = 0;
    const std::size_t start = i;
    for (; i < s.size() && s[i] != ';'; ++i) {
        const char c = s[i];
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) return 0;
        if (cp < 0x1000000) cp = cp * (hex ? 16 : 10) + static_cast<std::uint64_t>(d);
    }
    return i < s.size() && i > start ? i + 1 : 0;
}

// For each U+FFFD that libxml2 puts into a value for the raw value text, whether it stands for a reference
// past U+10FFFF (true) or for a U+FFFD of the text (false).
std::vector<bool> replacementsOf(std::string_view raw) {
    std::vector<bool> out;
    for (std::size_t i = 0; i < raw.size();) {
        std::uint64_t cp = 0;
        if (const std::size_t n = characterReferenceAt(raw.substr(i), cp); n != 0) {
            if (cp > 0x10FFFF) out.push_back(true);
            i += n;
        } else if (raw.compare(i, 3, "\xEF\xBF\xBD") == 0) {
            out.push_back(false);
            i += 3;
        } else {
            ++i;
        }
    }
    return out;
}

}  // namespace

// libxml2 since 2.13 puts U+FFFD into an attribute value for a reference past U+10FFFF (2.9 drops it, and
// the loader drops it in text): the values of a start tag that held one are read without them. The raw
// values, in the order of the tag, tell which U+FFFD stands for such a reference.
const xmlChar** LibxmlAdapter::withoutOutOfRangeReferences(void* from, int count, const xmlChar** attributes) {
    const bool pending = outOfRangeInTag_;
    outOfRangeInTag_ = false;
    const xmlParserInputPtr in = main_->input;
    if (!pending || from != main_ || inEntityText() || count <= 0 || !in || !in->base || !in->cur) return attributes;
    const xmlChar* lt = in->cur;
    while (lt > in->base && *lt != '<') --lt;
    const std::string_view tag(reinterpret_cast<const char*>(lt), static_cast<std::size_t>(in->cur - lt));
    fixedAttributes_.assign(attributes, attributes + static_cast<std::ptrdiff_t>(5) * count);
    fixedValues_.assign(static_cast<std::size_t>(count), std::string());
    std::size_t searchFrom = 0;
    for (int i = 0; i < count; ++i) {
        const std::string_view value = view(attributes[static_cast<std::size_t>(5) * i + 3], attributes[static_cast<std::size_t>(5) * i + 4]);
        // The raw value: the next quoted text after this attribute's name and '='.
        const std::size_t name = tag.find(std::string(view(attributes[static_cast<std::size_t>(5) * i])) + "=", searchFrom);
        const std::size_t open = name == std::string_view::npos ? name : tag.find_first_of("\"'", name);
        const std::size_t close = open == std::string_view::npos ? open : tag.find(tag[open], open + 1);
        if (close == std::string_view::npos) break;
        searchFrom = close + 1;
        const std::vector<bool> marks = replacementsOf(tag.substr(open + 1, close - open - 1));
        std::size_t k = 0, found = 0;
        for (std::size_t at = value.find("\xEF\xBF\xBD"); at != std::string_view::npos; at = value.find("\xEF\xBF\xBD", at + 3)) ++found;
        if (found != marks.size() || std::find(marks.begin(), marks.end(), true) == marks.end()) continue;
        std::string& fixed = fixedValues_[static_cast<std::size_t>(i)];
        for (std::size_t at = 0; at < value.size();) {
            if (value.compare(at, 3, "\xEF\xBF\xBD") == 0) {
                if (!marks[k++]) fixed.append(value.substr(at, 3));
                at += 3;
            } else {
                fixed += value[at++];
            }
        }
        fixedAttributes_[5 * static_cast<std::size_t>(i) + 3] = reinterpret_cast<const xmlChar*>(fixed.data());
        fixedAttributes_[5 * static_cast<std::size_t>(i) + 4] = reinterpret_cast<const xmlChar*>(fixed.data() + fixed.size());
    }
    return fixedAttributes_.data();
}

// True when the last of a start tag's attributes is the one whose value the end of the text cut off (its
// name stands before the last quote of the text).
bool LibxmlAdapter::lastAttributeUnfinished(void* from, int count, const xmlChar** attributes) noexcept {
    const long at = unfinishedAttributeAt_;
    unfinishedAttributeAt_ = -1;
    if (at < 0 || from != main_ || count <= 0 || attributes[static_cast<std::size_t>(5) * (count - 1) + 1] != nullptr) return false;
    const std::string_view before = input_.substr(0, static_cast<std::size_t>(std::min<long>(at, static_cast<long>(input_.size()))));
    // The opening quote: the last one after an '=' that no quote of its kind closes.
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    std::size_t end = std::string_view::npos;
    for (std::size_t q = before.find_last_of("\"'"); q != std::string_view::npos && q > 0;
         q = before.find_last_of("\"'", q - 1)) {
        if (before.find(before[q], q + 1) != std::string_view::npos) break;
        std::size_t e = q;
        while (e > 0 && blank(before[e - 1])) --e;
        if (e > 0 && before[e - 1] == '=') {
            end = e - 1;
            break;
        }
    }
    if (end == std::string_view::npos) return false;
    while (end > 0 && (before[end - 1] == ' ' || before[end - 1] == '\t' || before[end - 1] == '\n' || before[end - 1] == '\r')) --end;
    const std::string_view name = view(attributes[static_cast<std::size_t>(5) * (count - 1)]);
    return end >= name.size() && before.substr(end - name.size(), name.size()) == name;
}

// libxml2 2.13 and later check the entities of an attribute value themselves while they read it (2.9
// leaves them to the loader's decoder): a loop, or nesting past their depth, is told in the loader's words.
bool LibxmlAdapter::stopsOnEntityOfAttribute(void* from, const xmlError& error, const ParserError& e) {
#if LIBXML_VERSION >= 21300
    if (error.domain == XML_FROM_PARSER && builder_.documentStarted() && !lastEntity_.empty() &&
        lastLookupAt_ == inputPosition()) {
        const auto line = static_cast<std::size_t>(e.line), column = static_cast<std::size_t>(e.column);
        if (error.code == XML_ERR_ENTITY_LOOP) {
            stop(from, Refusal{Refusal::Kind::Limit, line, column, "entity &" + lastEntity_ + "; refers to itself", {}});
            return true;
        }
        if (error.code == XML_ERR_RESOURCE_LIMIT && openElements() <= kParserDepth) {
            stop(from, Refusal{Refusal::Kind::Limit, line, column,
                               "entity references nest more than " + std::to_string(kMaxEntityNesting) + " levels deep", {}});
            return true;
        }
    }
#else
    (void)from, (void)error, (void)e;
#endif
    return false;
}

// Where the versions part at an error: the place of a "]]>" (versions stand at different places when they
// find one) and the text 2.9 drops before it, an attribute value cut off by the end of the text (2.9 passes
// the attribute on, later versions drop it; it is dropped on every version), a reference to a character
// XML does not allow (2.9 drops it, later versions pass it on).
void LibxmlAdapter::followOneWay(void* from, const xmlError& error, ParserError& e) {
    const bool inText = from == main_ && !inEntityText();
    if (error.code == XML_ERR_MISPLACED_CDATA_END) {
        const long at = inText ? inputPosition() : -1;
        const std::size_t end = at < 0 ? std::string_view::npos : input_.find("]]>", static_cast<std::size_t>(at));
        if (end != std::string_view::npos) std::tie(e.line, e.column) = positionOf(end);
        noteMisplacedCdataEnd(from);
    }
    if (error.code == XML_ERR_ATTRIBUTE_NOT_FINISHED && inText) unfinishedAttributeAt_ = inputPosition();
    if (error.domain == XML_FROM_PARSER && error.code == XML_ERR_INVALID_CHAR && inText) {
        forbiddenReferenceEnd_ = inputPosition();
        if (error.int1 > 0x10FFFF || error.int1 < 0) outOfRangeInTag_ = true;
    }
}

// libxml2 2.9 drops the references to predefined entities right after an error: where the parser stood
// then is where they are looked for (restoreDroppedReferences).
void LibxmlAdapter::noteErrorPlace(void* from) noexcept {
    if (from != main_ || inEntityText()) return;
    droppedReferencesFrom_ = inputPosition();
    eventsSinceError_ = 0;
}

// libxml2 2.9 drops a reference to a predefined entity (&amp;, &lt;, ...) that comes right after an error,
// before any other event gives the loader the chance to count the text as well-formed again; later
// versions keep it. When the first event after an error is text from the buffer, the references between
// the error and that text are handed on first.
void LibxmlAdapter::restoreDroppedReferences(void* from, std::string_view text) {
    const long gap = droppedReferencesFrom_;
    droppedReferencesFrom_ = -1;
    if (gap < 0 || eventsSinceError_ != 1 || from != main_ || inEntityText()) return;
    const long to = offsetInInput(static_cast<xmlParserCtxtPtr>(from)->input, reinterpret_cast<const xmlChar*>(text.data()));
    if (to <= gap || static_cast<std::size_t>(to) > input_.size()) return;
    static constexpr std::pair<std::string_view, std::string_view> kPredefined[] = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}};
    std::string_view rest = input_.substr(static_cast<std::size_t>(gap), static_cast<std::size_t>(to - gap));
    std::string dropped;
    while (!rest.empty()) {
        bool found = false;
        for (const auto& [reference, character] : kPredefined) {
            if (rest.substr(0, reference.size()) != reference) continue;
            dropped += character;
            rest.remove_prefix(reference.size());
            found = true;
            break;
        }
        if (!found) return;  // not only references: nothing was dropped there
    }
    if (!dropped.empty()) builder_.characters(placeOf(from), dropped, false);
}

}  // namespace orvane::detail::loading
