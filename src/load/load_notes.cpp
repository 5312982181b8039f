// The load report's notes: what the walk found lost or repaired, and where in the text it stands.
#include "load/load_walk.h"

#include <libxml/entities.h>

#include <string>
#include <tuple>
#include <vector>

namespace orvane::detail::loading {

std::pair<std::size_t, std::size_t> Loader::here() const noexcept {
    const auto [line, column] = textPosition();
    return {line > 0 ? static_cast<std::size_t>(line) : 1, column > 0 ? static_cast<std::size_t>(column) : 1};
}

// The position of at, a byte of the parser's input buffer before where the parser stands; where the parser
// stands when the event came from entity text (or at is not in the buffer). Counted from the byte's offset in
// the text: where the parser stands (and its column) lags behind the text it delivers in some versions.
// The offset of the '&' of a character or predefined entity reference that ends just before offset (or
// whose ';' is at offset), or npos.
std::size_t Loader::referenceBefore(std::size_t offset) const noexcept {
    constexpr std::size_t kLongest = 12;  // "&#x0010FFFF;"
    if (offset > input_.size()) return std::string_view::npos;
    std::size_t end = offset;
    if (end < input_.size() && input_[end] == ';') ++end;
    if (end == 0 || input_[end - 1] != ';') return std::string_view::npos;
    const std::size_t from = end > kLongest ? end - kLongest : 0;
    const std::size_t amp = input_.substr(from, end - from).rfind('&');
    return amp == std::string_view::npos ? amp : from + amp;
}

bool Loader::inBuffer(const void* from, const xmlChar* at) const noexcept {
    const xmlParserInputPtr in = main_->input;
    return from == main_ && !inEntityText() && in && in->base && in->end && at >= in->base && at < in->end;
}

// Where the parser stands, counted from its byte offset in the text (libxml2's own columns drift: 2.9's
// after a "]]>" in text, later versions' after an entity declaration).
std::pair<std::size_t, std::size_t> Loader::parserPlace() const noexcept {
    const long offset = inputPosition();
    if (offset < 0) return here();
    const auto [line, column] = positionOf(static_cast<std::size_t>(offset));
    return {static_cast<std::size_t>(line), static_cast<std::size_t>(column)};
}

std::pair<std::size_t, std::size_t> Loader::positionAt(const void* from, const xmlChar* at) const noexcept {
    const xmlParserInputPtr in = main_->input;
    // Entity text stands where its reference ends, which the byte offset tells on every version.
    if (!inBuffer(from, at)) return fromEntityText(const_cast<void*>(from)) ? parserPlace() : here();
    const auto offset = static_cast<std::size_t>(in->consumed) + static_cast<std::size_t>(at - in->base);
    const auto [line, column] = positionOf(offset);
    return {static_cast<std::size_t>(line), static_cast<std::size_t>(column)};
}

// A start tag is reported when the parser stands on its closing '>' (or "/>"): it begins at the '<' before.
std::pair<std::size_t, std::size_t> Loader::tagStart() const noexcept {
    const xmlParserInputPtr in = main_->input;
    if (tagFrom_ != main_ || inEntityText() || !in || !in->base || !in->cur) return here();
    const xmlChar* p = in->cur;
    while (p > in->base && *p != '<') --p;
    return *p == '<' ? positionAt(tagFrom_, p) : here();
}

namespace {

// "a, b and c"
std::string listOf(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
        out += names[i];
    }
    return out;
}

}  // namespace

void Loader::noteDocumentElement(const StartTag& tag) {
    const auto [line, column] = tagStart();
    if (!tag.is("Object")) {
        std::string name;
        tag.elementName(name);
        findings_->add(LoadFindingKind::NotKept, line, column,
                       "the document element <" + name + "> is written back as <Object>");
    }
    if (tag.attributeCount() != 1 || tag.attributeIs(0, "type")) return;
    std::string attribute;
    tag.attributeName(0, attribute);
    findings_->add(LoadFindingKind::NotKept, line, column,
                   attribute == "name"
                       ? std::string("the document element's name is not read: with fewer than two attributes the "
                                     "root is named Root")
                       : "the attribute " + attribute +
                             " of the document element is not read: with fewer than two attributes only type is");
}

void Loader::noteItemAttributes(const OrvaneDocument& item, const StartTag& tag) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < tag.attributeCount(); ++i) {
        if (tag.attributeIs(i, "name") || tag.attributeIs(i, "type")) continue;
        tag.attributeName(i, names.emplace_back());
    }
    if (names.empty()) return;
    const std::string element = &item == root_.get() ? std::string("the document element")
                                                     : "the Object element " + quoted(item.name());
    const auto [line, column] = tagStart();
    findings_->add(LoadFindingKind::NotKept, line, column,
                   (names.size() == 1 ? "the attribute " : "the attributes ") + listOf(names) + " of " + element +
                       (names.size() == 1 ? " is" : " are") + " read into the item but never written back");
}

void Loader::noteElement(const StartTag& tag, const char* why) {
    std::string name;
    tag.elementName(name);
    const auto [line, column] = tagStart();
    findings_->add(LoadFindingKind::NotKept, line, column, "the element <" + name + "> " + why);
}

// The start of an Object or Property element: where its findings point.
void Loader::noteStart(const StartTag& tag) {
    Frame& f = top();
    std::tie(f.line, f.column) = tagStart();
    if (f.kind == Kind::Item && f.item) noteUntypedName(tag);
}

void Loader::noteUntypedName(const StartTag& tag) {
    // Not through find(): a call of its own here would keep it from being inlined where it is hot.
    Text name, type;
    for (std::size_t i = 0; i < tag.attributeCount(); ++i) {
        if (tag.attributeIs(i, "name")) tag.attributeValue(i, name.emplace());
        if (tag.attributeIs(i, "type")) tag.attributeValue(i, type.emplace());
    }
    if ((type && !type->empty()) || !name || name->empty()) return;
    const auto [line, column] = tagStart();
    findings_->add(LoadFindingKind::NotKept, line, column,
                   "the Object element " + quoted(name) +
                       " has no type, so it takes a numbered name (Item1, Item2, ...) in place of its name");
}

void Loader::noteText(const void* from, const Frame& f, std::string_view text, std::size_t trailing) {
    if (f.kind == Kind::Skipped || isBlank(text)) return;
    const char* where = f.kind == Kind::Document ? "directly inside the document element"
                        : f.kind == Kind::Item   ? "directly inside an Object element"
                        : f.kind == Kind::Plain  ? "after an element inside a Property element's text"
                                                 : "after the first element inside a Property element";
    // Blanks before the text are formatting: the finding points at its first character.
    std::size_t blanks = 0;
    while (isBlank(text.substr(blanks, 1))) ++blanks;
    const auto* first = reinterpret_cast<const xmlChar*>(text.data() + blanks);
    auto [line, column] = positionAt(from, first);
    // A piece that the parser copied out of its buffer ends where the parser stands, but for trailing
    // characters of markup ("]]>" after a CDATA section).
    const long offset = inputPosition();
    if (!inBuffer(from, first) && from == main_ && !inEntityText() && offset >= 0 &&
        text.find('\n', blanks) == std::string_view::npos) {
        std::tie(line, column) = parserPlace();
        // The text of a reference (&amp;, &#60;): it stands at its '&', which versions stand before or after
        // the ';' of.
        const std::size_t reference = referenceBefore(static_cast<std::size_t>(offset));
        if (reference != std::string_view::npos) {
            const auto [referenceLine, referenceColumn] = positionOf(reference);
            findings_->textNotKept(static_cast<std::size_t>(referenceLine), static_cast<std::size_t>(referenceColumn), where);
            return;
        }
        std::size_t chars = 0;
        for (std::size_t i = blanks; i < text.size(); ++i) chars += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        column = column > chars + trailing ? column - chars - trailing : 1;
    }
    findings_->textNotKept(line, column, where);
}

// An item enters its enclosing item's child map at its end; a map that did not grow means an earlier item of
// this load (not one the tree held before) under the same name has just been replaced.
void Loader::noteReplacedItem(const Frame& f, const OrvaneDocument* enclosing, std::size_t childrenBefore) {
    const OrvaneDocument& item = *f.item;
    const Text name = item.name();
    if (!enclosing || !name) return;
    const auto* entry = enclosing->childeren().get(*name);
    const bool replaced = entry && entry->get() == &item && enclosing->childeren().size() == childrenBefore;
    if (!replaced) {
        findings_->itemEnded(enclosing, *name);
        return;
    }
    if (!findings_->itemSeen(enclosing, *name)) return;
    findings_->add(LoadFindingKind::Replaced, f.line, f.column,
                   std::string(item.isCompositePropertyNode() ? "the Property element " : "the Object element ") +
                       quoted(name) + " replaces an earlier item of that name: child items are kept by name");
}

// Called before the property is added: with the unique-name holder a name held from earlier in this load
// means the earlier value is about to be replaced.
void Loader::noteProperty(const Frame& f, const OrvaneDocument& enclosing) {
    if (enclosing.handleRepeatedProperties() || !f.name) return;
    if (!enclosing.propertyEntries().contains(*f.name)) {
        findings_->propertyRead(&enclosing, *f.name);
        return;
    }
    if (!findings_->propertySeen(&enclosing, *f.name)) return;
    findings_->add(LoadFindingKind::Replaced, f.line, f.column,
                   "the property " + quoted(f.name) + " replaces the value of an earlier property of that name");
}

void Loader::noteEmptyProperty(const Frame& f) {
    findings_->add(LoadFindingKind::NotKept, f.line, f.column,
                   "the Property element " + quoted(f.name) + " has no content, so no property is made");
}

// The attributes of a composite or empty Property element go to the enclosing item's property of that name,
// and are dropped when there is none (always, with the repeated-entry holder).
void Loader::noteDroppedAttributes(const Frame& f, const OrvaneDocument& enclosing) {
    if (f.attributeCount == 0) return;
    if (!enclosing.handleRepeatedProperties() && f.name && enclosing.propertyEntries().contains(*f.name)) return;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < f.attributeCount; ++i) names.push_back(f.attributes[i].first);
    findings_->add(LoadFindingKind::NotKept, f.line, f.column,
                   (names.size() == 1 ? "the attribute " : "the attributes ") + listOf(names) +
                       " of the Property element " + quoted(f.name) + (names.size() == 1 ? " is" : " are") +
                       " dropped: no property of that name holds " + (names.size() == 1 ? "it" : "them"));
}

void Loader::noteAttributesPastLimit(const Frame& f, std::size_t dropped) {
    findings_->add(LoadFindingKind::NotKept, f.line, f.column,
                   std::to_string(dropped) + (dropped == 1 ? " attribute" : " attributes") + " of the Property element " +
                       quoted(f.name) + " are not kept: the property already holds " +
                       std::to_string(kMaxRecordAttributes) + ", as many as a property keeps");
}

void Loader::noteParserError(const xmlError& error, const ParserError& e) {
    const auto line = static_cast<std::size_t>(e.line), column = static_cast<std::size_t>(e.column);
    // A name missing right after '&': the parser stands just past it.
    findings_->repaired(line, column, error.code, e.text, textHasBefore(1, '&'), error.domain == XML_FROM_NAMESPACE);
}

namespace {

bool isDeclarationBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// How the DOCTYPE declares an entity of that name (a parameter entity when parameter) in its own text: the
// parser keeps only internal general entities, so the others are told apart here.
enum class Declared { No, External, Parameter };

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

void Loader::noteUndeclaredEntity(void* from, const xmlError& error) {
    (void)from;
    const auto [line, column] = parserPlace();  // inside entity text: where the reference stands
    // The parser stands just past the reference: "%name;" is one of the document type.
    const std::string_view name = view(reinterpret_cast<const xmlChar*>(error.str1));
    const bool parameter = from == main_ && textHasBefore(name.size() + 2, '%');
    // libxml2 2.9 says so also of a declared entity whose text holds a reference to an undeclared one,
    // which has its own finding.
    if (!parameter && error.str1 && main_->myDoc &&
        xmlGetDocEntity(main_->myDoc, reinterpret_cast<const xmlChar*>(error.str1)) != nullptr)
        return;
    if (!doctypeKnown_) {
        doctype_ = doctypeSpan(input_);
        doctypeKnown_ = true;
    }
    if (doctype_.first != std::string_view::npos && !name.empty()) {
        const std::string_view doctype = input_.substr(doctype_.first, doctype_.second - doctype_.first);
        const std::string shown = (parameter ? "%" : "&") + std::string(name) + ";";
        switch (declaredAs(doctype, name, parameter)) {
        case Declared::External:
            findings_->add(LoadFindingKind::UndefinedEntity, line, column,
                           "the reference " + shown + " names an external entity, which is never read; it is dropped");
            return;
        case Declared::Parameter:
            findings_->add(LoadFindingKind::UndefinedEntity, line, column,
                           "the reference " + shown +
                               " to a parameter entity is not read: the declarations it holds are not made");
            return;
        case Declared::No:
            break;
        }
    }
    findings_->undefinedEntity(line, column, name, parameter);
}

// The error for the report: the log's reason without the operation in front; an item or property that
// cannot be stored (its name is absent) is described by the element that ends.
void Loader::noteStop(std::string_view reason, std::size_t line, std::size_t column) {
    reportedError_.line = static_cast<int>(line);
    reportedError_.column = static_cast<int>(column);
    constexpr std::string_view kOwn = "loadXmlString: ";
    if (reason.substr(0, kOwn.size()) == kOwn || depth_ == 0) {
        reportedError_.text = reason;
        return;
    }
    // At the element's end, where the load ends: what was found inside it comes before.
    reportedError_.text = top().kind == Kind::Item ? "the Object element" : "the Property element";
    reportedError_.text += " that ends here has no name, and the element around it has none to lend";
}

// Once the parse is over the parser stands nowhere: the end of the text is found in the text itself.
std::pair<std::size_t, std::size_t> Loader::endOfText() const noexcept {
    const auto [line, column] = positionOf(input_.size());
    return {static_cast<std::size_t>(line), static_cast<std::size_t>(column)};
}

// Some libxml2 versions report the elements that the end of the text leaves open, others do not.
void Loader::noteUnclosed() {
    const auto [line, column] = endOfText();
    const std::size_t open = openElements();
    findings_->repairedUnlessNoted(line, column,
                                   open == 1 ? std::string("the text ends inside an element; it is closed here")
                                             : "the text ends inside " + std::to_string(open) +
                                                   " elements; they are closed here");
}

void Loader::noteNoDocument() {
    findings_->dropParserFindings();
    const auto line = errorCount_ ? static_cast<std::size_t>(firstError_.line) : 1;
    const auto column = errorCount_ ? static_cast<std::size_t>(firstError_.column) : 1;
    // A NUL byte where the document should begin: libxml2 calls the text empty.
    const std::size_t first = input_.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && input_[first] == '\0') {
        const auto [nulLine, nulColumn] = positionOf(first);
        findings_->error(static_cast<std::size_t>(nulLine), static_cast<std::size_t>(nulColumn),
                         "the text holds no document element: it holds a NUL byte, which XML does not allow");
        return;
    }
    // An empty text, or one without '<': the words would only say again that there is no element.
    const bool plain = errorCount_ == 0 || firstError_.code == XML_ERR_DOCUMENT_EMPTY || firstError_.code == XML_ERR_LT_REQUIRED;
    findings_->error(line, column, plain ? std::string("the text holds no document element")
                                         : "the text holds no document element: " + firstError_.text);
}

}  // namespace orvane::detail::loading
