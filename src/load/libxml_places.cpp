// Where in the text the adapter's events and errors stand, counted in the text itself where libxml2's own
// line and column drift; and the facts the report's notes take from libxml2.
#include "load/libxml_adapter.h"

#include "common/utf8.h"

#include <libxml/entities.h>

#include <algorithm>
#include <functional>
#include <tuple>

namespace orvane::detail::loading {

// Line and column in the document's own text (where an entity reference stands, inside entity text).
// Since 2.13 libxml2's own column drifts after an entity declaration on the line, so it is counted from the
// byte offset; 2.9's column is right, and its byte offset lags behind the text being delivered.
Position LibxmlAdapter::here() const noexcept {
    int line = 0, column = 0;
#if LIBXML_VERSION >= 21400
    if (const long offset = inputPosition(); offset >= 0) return positionOf(static_cast<std::size_t>(offset));
#endif
    line = xmlSAX2GetLineNumber(main_);
    column = xmlSAX2GetColumnNumber(main_);
    return {line > 0 ? static_cast<std::size_t>(line) : 1, column > 0 ? static_cast<std::size_t>(column) : 1};
}

// Positions are asked for mostly in the order of the text: each one goes on from the last one asked.
Position LibxmlAdapter::positionOf(std::size_t offset) const noexcept {
    // A byte order mark is no character of the first line.
    const std::size_t start = input_.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    offset = std::clamp(offset, start, input_.size());
    if (offset < place_.offset || place_.offset < start) place_ = TextPlace{start, 1, 1};
    const auto [lines, column] = lineAndColumn(input_.substr(place_.offset), offset - place_.offset);
    if (lines == 1) {
        place_.column += column - 1;
    } else {
        place_.line += lines - 1;
        place_.column = column;
    }
    place_.offset = offset;
    return {place_.line, place_.column};
}

// Where the parser stands, counted from its byte offset in the text (libxml2's own columns drift: 2.9's
// after a "]]>" in text, later versions' after an entity declaration).
Position LibxmlAdapter::parserPlace() const noexcept {
    const long offset = inputPosition();
    if (offset < 0) return here();
    return positionOf(static_cast<std::size_t>(offset));
}

// The offset of the '&' of a character or predefined entity reference that ends just before offset (or
// whose ';' is at offset), or npos.
std::size_t LibxmlAdapter::referenceBefore(std::size_t offset) const noexcept {
    constexpr std::size_t kLongest = 12;  // "&#x0010FFFF;"
    if (offset > input_.size()) return std::string_view::npos;
    std::size_t end = offset;
    if (end < input_.size() && input_[end] == ';') ++end;
    if (end == 0 || input_[end - 1] != ';') return std::string_view::npos;
    const std::size_t from = end > kLongest ? end - kLongest : 0;
    const std::size_t amp = input_.substr(from, end - from).rfind('&');
    return amp == std::string_view::npos ? amp : from + amp;
}

bool LibxmlAdapter::inBuffer(const void* from, const xmlChar* at) const noexcept {
    const xmlParserInputPtr in = main_->input;
    return from == main_ && !inEntityText() && in && in->base && in->end && at >= in->base && at < in->end;
}

// The position of at, a byte of the parser's input buffer before where the parser stands; where the parser
// stands when the event came from entity text (or at is not in the buffer). Counted from the byte's offset in
// the text: where the parser stands (and its column) lags behind the text it delivers in some versions.
Position LibxmlAdapter::positionAt(const void* from, const xmlChar* at) const noexcept {
    const xmlParserInputPtr in = main_->input;
    if (inBuffer(from, at)) return positionOf(static_cast<std::size_t>(in->consumed) + static_cast<std::size_t>(at - in->base));
    if (const long offset = offsetInLoadText(from, at); offset >= 0) return positionOf(static_cast<std::size_t>(offset));
    // Entity text stands where its reference ends, which the byte offset tells on every version.
    return fromEntityText(from) ? parserPlace() : here();
}

// The offset of at in the text given to the load (which the adapter hands on where the parser's buffer no
// longer holds a piece), or -1.
long LibxmlAdapter::offsetInLoadText(const void* from, const xmlChar* at) const noexcept {
    const void* p = at;
    if (from != main_ || inEntityText() || std::less<const void*>()(p, input_.data()) ||
        !std::less<const void*>()(p, input_.data() + input_.size()))
        return -1;
    return static_cast<long>(reinterpret_cast<const char*>(at) - input_.data());
}

// A start tag is delivered when the parser stands on its closing '>' (or "/>"): it begins at the '<' before.
Position LibxmlAdapter::tagStart() const noexcept {
    const xmlParserInputPtr in = main_->input;
    if (tagFrom_ != main_ || inEntityText() || !in || !in->base || !in->cur) return here();
    const xmlChar* p = in->cur;
    while (p > in->base && *p != '<') --p;
    return *p == '<' ? positionAt(tagFrom_, p) : here();
}

Position LibxmlAdapter::textStart(const void* from, std::string_view text, std::size_t trailing) const noexcept {
    // Blanks before the text are formatting: the place is that of its first character.
    std::size_t blanks = 0;
    while (isBlank(text.substr(blanks, 1))) ++blanks;
    const auto* first = reinterpret_cast<const xmlChar*>(text.data() + blanks);
    Position at = positionAt(from, first);
    // A piece that the parser copied out of its buffer ends where the parser stands, but for trailing
    // characters of markup ("]]>" after a CDATA section).
    const long offset = inputPosition();
    if (inBuffer(from, first) || offsetInLoadText(from, first) >= 0 || from != main_ || inEntityText() || offset < 0 ||
        text.find('\n', blanks) != std::string_view::npos)
        return at;
    at = parserPlace();
    // The text of a reference (&amp;, &#60;): it stands at its '&', which versions stand before or after the
    // ';' of.
    if (const std::size_t reference = referenceBefore(static_cast<std::size_t>(offset)); reference != std::string_view::npos)
        return positionOf(reference);
    const std::size_t chars = utf8Characters(text.substr(blanks));
    at.second = at.second > chars + trailing ? at.second - chars - trailing : 1;
    return at;
}

namespace {

bool isDeclarationBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// How the DOCTYPE declares an entity of that name (a parameter entity when parameter) in its own text: the
// parser keeps only internal general entities, so the others are told apart here.
Declared declaredAs(std::string_view doctype, std::string_view name, bool parameter) {
    for (std::size_t at = doctype.find("<!ENTITY"); at != std::string_view::npos; at = doctype.find("<!ENTITY", at + 8)) {
        std::size_t i = at + 8;
        while (i < doctype.size() && isDeclarationBlank(doctype[i])) ++i;
        const bool isParameter = i < doctype.size() && doctype[i] == '%';
        if (isParameter) ++i;
        while (i < doctype.size() && isDeclarationBlank(doctype[i])) ++i;
        if (isParameter != parameter || doctype.compare(i, name.size(), name) != 0) continue;
        i += name.size();
        if (i >= doctype.size() || !isDeclarationBlank(doctype[i])) continue;
        while (i < doctype.size() && isDeclarationBlank(doctype[i])) ++i;
        if (parameter) return Declared::Parameter;
        if (doctype.compare(i, 6, "SYSTEM") == 0 || doctype.compare(i, 6, "PUBLIC") == 0) return Declared::External;
    }
    return Declared::No;
}

}  // namespace

void LibxmlAdapter::noteUndeclaredEntity(void* from, const xmlError& error) {
    const Position at = parserPlace();  // inside entity text: where the reference stands
    // The parser stands just past the reference: "%name;" is one of the document type.
    const std::string_view name = view(reinterpret_cast<const xmlChar*>(error.str1));
    const bool parameter = from == main_ && textHasBefore(name.size() + 2, '%');
    // libxml2 2.9 says so also of a declared entity whose text holds a reference to an undeclared one,
    // which has its own finding.
    if (!parameter && error.str1 && main_->myDoc &&
        xmlGetDocEntity(main_->myDoc, reinterpret_cast<const xmlChar*>(error.str1)) != nullptr)
        return;
    const auto [begin, end] = doctype();
    const Declared declared = begin != std::string_view::npos && !name.empty()
                                  ? declaredAs(input_.substr(begin, end - begin), name, parameter)
                                  : Declared::No;
    notes_->undefinedEntity(at, name, parameter, declared);
}

void LibxmlAdapter::noteNoDocument() {
    // A NUL byte where the document should begin: libxml2 calls the text empty.
    const std::size_t first = input_.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && input_[first] == '\0') {
        notes_->noDocument(positionOf(first), {}, true);
        return;
    }
    const Position at = errorCount_ ? Position{static_cast<std::size_t>(firstError_.line), static_cast<std::size_t>(firstError_.column)}
                                    : Position{1, 1};
    // An empty text, or one without '<': the words would only say again that there is no element.
    const bool plain = errorCount_ == 0 || firstError_.code == XML_ERR_DOCUMENT_EMPTY || firstError_.code == XML_ERR_LT_REQUIRED;
    notes_->noDocument(at, plain ? std::string() : firstError_.text, false);
}

}  // namespace orvane::detail::loading
