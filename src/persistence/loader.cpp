// The loader: libxml2's SAX2 events drive the walk over the document, with an explicit stack of frames in
// place of recursion, so nesting costs heap, not native stack.
#include "persistence/loader.h"

#include "persistence/load_attribute.h"
#include "persistence/load_findings.h"
#include "persistence/load_limits.h"
#include "persistence/load_utf8.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlversion.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <tuple>
#include <utility>
#include <vector>

namespace orvane::detail {
namespace {

// Recover mode repairs what it can; no option loads external content. The huge-document option lets every
// text the saver writes read back (deep trees, long names and values); Orvane's own limits
// (persistence/load_limits.h) take the place of the libxml2 limits it lifts.
// NOERROR and NOWARNING keep libxml2 2.9 from writing to standard error; since 2.13 they also keep the
// errors from the handler, which is then the only place they go anyway.
#if LIBXML_VERSION >= 21300
constexpr int kParseOptions =
    XML_PARSE_RECOVER | XML_PARSE_NOBLANKS | XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_HUGE;
#else
constexpr int kParseOptions = XML_PARSE_RECOVER | XML_PARSE_NOBLANKS | XML_PARSE_NONET | XML_PARSE_IGNORE_ENC |
                              XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE;
#endif
// The nesting libxml2 follows with XML_PARSE_HUGE since 2.11 (2.9 follows any): the document element and
// this many levels inside it. Orvane's own limit (kMaxNesting) ends a load before it.
constexpr std::size_t kParserDepth = 2048;

std::string_view view(const xmlChar* s) noexcept {
    return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

std::string_view view(const xmlChar* begin, const xmlChar* end) noexcept {
    return {reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin)};
}

bool isBlank(std::string_view s) noexcept {
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
    return true;
}

// libxml2's message without its line break.
std::string_view trimmed(std::string_view s) noexcept {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.remove_suffix(1);
    return s;
}

// The structured error callback takes a const error since libxml2 2.12.
#if LIBXML_VERSION >= 21200
using ErrorArgument = const xmlError*;
#else
using ErrorArgument = xmlErrorPtr;
#endif

// What a parser error means for the load, told by its domain and code: the message is libxml2's own
// wording, which changes between versions.
enum class ErrorKind : std::uint8_t {
    Repair,     // recover mode mends it and reading goes on
    Depth,      // elements nested past the parser's depth limit: the parser halts
    NulByte,    // a NUL byte in the text: libxml2 2.9 stops reading there, later versions skip it
    Expansion,  // entity references expand past the parser's own bound on expansion
    SizeLimit,  // a construct past a size limit: the parser gives up on it and would read the rest as text
};

// The codes under which libxml2 reports both a construct cut off by the end of the text and one that went
// past its size limit; only the second leaves text after it.
bool isUnfinishedConstruct(int code) noexcept {
    return code == XML_ERR_COMMENT_NOT_FINISHED || code == XML_ERR_PI_NOT_FINISHED ||
           code == XML_ERR_CDATA_NOT_FINISHED || code == XML_ERR_ATTRIBUTE_NOT_FINISHED;
}

// libxml2 2.9 reports the depth limit as an internal error; 2.11 brought a code for resource limits.
bool isResourceLimit(int code) noexcept {
#if LIBXML_VERSION >= 21100
    return code == XML_ERR_RESOURCE_LIMIT || code == XML_ERR_INTERNAL_ERROR;
#else
    return code == XML_ERR_INTERNAL_ERROR;
#endif
}

// Plain words for a construct that went past its size limit.
std::string sizeLimitText(int code) {
    const std::string longer = " longer than " + std::to_string(XML_MAX_TEXT_LENGTH) + " bytes";
    switch (code) {
    case XML_ERR_COMMENT_NOT_FINISHED:
        return "a comment" + longer;
    case XML_ERR_PI_NOT_FINISHED:
        return "a processing instruction" + longer;
    case XML_ERR_CDATA_NOT_FINISHED:
        return "a CDATA section" + longer;
    case XML_ERR_ATTRIBUTE_NOT_FINISHED:
        return "an attribute value" + longer;
    case XML_ERR_NAME_TOO_LONG:
        return "a name longer than " + std::to_string(XML_MAX_NAME_LENGTH) + " bytes";
    default:  // libxml2 gives these one code: the text it must hold at once, or the text entities expand to
        return "the text goes past a size limit of the XML parser (on text it holds at once, or on the expansion "
               "of entity references)";
    }
}

// One start tag as SAX2 delivers it: five pointers per attribute (local, prefix, URI, value, value end).
class StartTag {
public:
    StartTag(AttributeDecoder& decoder, const xmlChar* local, const xmlChar* prefix, int count,
             const xmlChar** attributes) noexcept
        : decoder_(decoder), local_(local), prefix_(prefix), count_(count > 0 ? static_cast<std::size_t>(count) : 0),
          attributes_(attributes) {}

    /// True for an element whose name as written is exactly name (a prefixed name never is).
    bool is(const char* name) const noexcept { return prefix_ == nullptr && equal(local_, name); }
    std::size_t attributeCount() const noexcept { return count_; }
    /// True when attribute i is named exactly name (no prefix).
    bool attributeIs(std::size_t i, const char* name) const noexcept {
        return attributes_[5 * i + 1] == nullptr && equal(attributes_[5 * i], name);
    }
    /// The element's name as written, prefix included.
    void elementName(std::string& out) const {
        out.clear();
        if (prefix_) (out += view(prefix_)) += ':';
        out += view(local_);
    }
    void attributeName(std::size_t i, std::string& out) const {
        out.clear();
        if (const xmlChar* p = attributes_[5 * i + 1]) {
            out += view(p);
            out += ':';
        }
        out += view(attributes_[5 * i]);
    }
    void attributeValue(std::size_t i, std::string& out) const {
        decoder_.decode(view(attributes_[5 * i + 3], attributes_[5 * i + 4]), out);
    }
    /// The value of the attribute named exactly name; absent when there is none.
    Text find(const char* name) const {
        for (std::size_t i = 0; i < count_; ++i) {
            if (!attributeIs(i, name)) continue;
            Text value(std::in_place);
            attributeValue(i, *value);
            return value;
        }
        return std::nullopt;
    }

private:
    static bool equal(const xmlChar* a, const char* b) noexcept {
        return std::strcmp(reinterpret_cast<const char*>(a), b) == 0;
    }

    AttributeDecoder& decoder_;
    const xmlChar* local_;
    const xmlChar* prefix_;
    std::size_t count_;
    const xmlChar** attributes_;
};

// What the walk is doing inside one open element.
enum class Kind : std::uint8_t {
    Document,   // the document element; item is the root
    Item,       // an Object element; item is its new item
    Undecided,  // a Property element whose first content has not come yet
    Plain,      // a Property element with text first: collecting its value
    Composite,  // a Property element with an element first; item is its composite item
    Skipped,    // an ignored element (or one inside an ignored place), with everything nested below it
};

// Where libxml2 stands: the parser context that delivers an event (an inner one for entity text), its
// entity nesting and the number of elements it holds open. A frame keeps the place of its element's parent,
// so that the stack follows libxml2's own element stack, which also closes elements without an end event.
struct Place {
    const void* context = nullptr;
    int entityDepth = 0;
    int openElements = 0;
};

// libxml2 2.14 marks these fields deprecated but keeps them, and has no function that reads them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
Place placeOf(void* from) noexcept {
    const auto* c = static_cast<const xmlParserCtxt*>(from);
    return {from, c->depth, c->nameNr};
}
#pragma GCC diagnostic pop

struct Frame {
    Kind kind = Kind::Skipped;
    bool sawBlank = false;   // Undecided: whitespace has come
    bool valueDone = false;  // Plain: a child element ended the value
    Place parent;            // libxml2's place when the element started
    std::shared_ptr<OrvaneDocument> item;
    Text name;  // Property: the property's name, default applied
    // Property: the attributes other than name, kept until the element ends. Only the first attributeCount
    // entries are in use; the rest keep their storage for the next element in this frame.
    std::vector<std::pair<std::string, std::string>> attributes;
    std::size_t attributeCount = 0;
    std::size_t line = 0, column = 0;  // report: where the start tag begins
};

struct ParserError {
    int line = 0;
    int column = 0;
    std::string text;
};

class Loader {
public:
    Loader(std::shared_ptr<OrvaneDocument> root, std::string_view input, LoadFindings* findings)
        : root_(std::move(root)), input_(input), findings_(findings), entityBudget_(input.size() + kEntityAllowance),
          decoder_(entityBytes_, entityBudget_), entities_(entityBudget_) {}

    void attach(xmlParserCtxtPtr main) noexcept {
        main_ = main;
        decoder_.attach(main);
    }
    AttributeDecoder& decoder() noexcept { return decoder_; }
    /// The entity a reference names, after Orvane's checks (InvalidArgument when it breaks one).
    xmlEntityPtr lookUpEntity(void* from, const xmlChar* name);
    /// Throws InvalidArgument when the start tag breaks one of Orvane's own limits.
    void checkStartTag(const xmlChar* local, const xmlChar* prefix, int count, const xmlChar** attributes) const;
    /// Throws InvalidArgument when a comment, processing instruction or CDATA section is too long.
    void checkMarkup(const char* what, std::size_t bytes) const;
    bool stopped() const noexcept { return stopped_; }
    bool documentStarted() const noexcept { return documentStarted_; }
    void* mainContext() const noexcept { return main_; }

    void startElement(void* from, const StartTag& tag);
    void endElement(void* from);
    void characters(void* from, std::string_view text);
    void cdata(void* from, std::string_view text);
    void entityEnded(void* from);
    void otherContent(void* from, std::size_t bytes) { spend(from, bytes); }
    void parserError(void* from, const xmlError& error);
    void keepReferencesAfterRepair(void* from) noexcept;
    void endDocument() noexcept;

    /// Ends the parse because of an error of the walk (or our own limits).
    void stop(void* from, std::string reason) noexcept;
    void stop(void* from, std::exception_ptr error) noexcept;

    LoadOutcome finish();

private:
    Frame& push(Kind kind);
    void pop() noexcept;
    void follow(const Place& at);
    void closeUnended();
    [[noreturn]] void refusePlacement(const char* what) const;
    Frame& top() noexcept { return frames_[depth_ - 1]; }
    OrvaneDocument* enclosingOf(std::size_t frame) const noexcept {
        return frame == 0 ? nullptr : frames_[frame - 1].item.get();
    }

    void startDocumentElement(const StartTag& tag);
    void startChild(OrvaneDocument* enclosing, const StartTag& tag);
    void addItemAttributes(OrvaneDocument& item, const StartTag& tag);
    void startObject(OrvaneDocument* enclosing, const StartTag& tag);
    void startProperty(OrvaneDocument* enclosing, const StartTag& tag);
    void becomeComposite(Frame& f, OrvaneDocument* enclosing);
    void endProperty(Frame& f, OrvaneDocument* enclosing);
    void applyPropertyAttributes(Frame& f, OrvaneDocument* enclosing);
    void endFrame();
    Text nameDefault(Text name, const OrvaneDocument* enclosing) const;

    void spend(void* from, std::size_t bytes);
    /// Throws InvalidArgument with why and the parser's place, unless why is empty.
    void refuseIf(const std::string& why) const;
    void failAtEarlyStop();
    ErrorKind kindOf(void* from, const xmlError& error) const noexcept;
    std::size_t openElements() const noexcept;
    long inputPosition() const noexcept;
    int byteAtPosition() const noexcept;
    bool inEntityText() const noexcept;
    std::pair<int, int> textPosition() const noexcept;
    std::string repairNote(const ParserError* stopError) const;
    std::pair<int, int> positionOf(std::size_t offset) const noexcept;
    const ParserError* stopError() const noexcept;
    LoadOutcome failed(const std::string& reason, const std::string& note);

    // The load report's side: called only when a report is asked for (findings_ is not null), and kept
    // out of the way of the hot paths, which stay as they are without a report.
    [[gnu::cold]] void endReported(Frame& f);
    std::pair<std::size_t, std::size_t> here() const noexcept;
    std::pair<std::size_t, std::size_t> positionAt(const void* from, const xmlChar* at) const noexcept;
    std::pair<std::size_t, std::size_t> tagStart() const noexcept;
    [[gnu::cold]] void noteDocumentElement(const StartTag& tag);
    [[gnu::cold]] void noteItemAttributes(const OrvaneDocument& item, const StartTag& tag);
    [[gnu::cold]] void noteElement(const StartTag& tag, const char* why);
    [[gnu::cold]] void noteStart(const StartTag& tag);
    [[gnu::cold]] void noteUntypedName(const StartTag& tag);
    [[gnu::cold]] void noteText(void* from, const Frame& f, std::string_view text, std::size_t trailing);
    [[gnu::cold]] void noteReplacedItem(const Frame& f, const OrvaneDocument* enclosing, std::size_t childrenBefore);
    [[gnu::cold]] void noteProperty(const Frame& f, const OrvaneDocument& enclosing);
    [[gnu::cold]] void noteEmptyProperty(const Frame& f);
    [[gnu::cold]] void noteDroppedAttributes(const Frame& f, const OrvaneDocument& enclosing);
    [[gnu::cold]] void noteParserError(const xmlError& error, const ParserError& e);
    [[gnu::cold]] void noteStop(std::string_view reason, std::size_t line, std::size_t column);
    [[gnu::cold]] void noteNoDocument();
    [[gnu::cold]] void noteUnclosed();
    std::pair<std::size_t, std::size_t> endOfText() const noexcept;

    std::shared_ptr<OrvaneDocument> root_;
    std::string_view input_;
    LoadFindings* findings_;  // null when no report is asked for
    const void* tagFrom_ = nullptr;  // report: the parser context of the start tag being read
    xmlParserCtxtPtr main_ = nullptr;
    std::vector<Frame> frames_;  // frames_[0, depth_) are open; the rest wait to be reused
    std::size_t depth_ = 0;
    Place at_;  // libxml2's place at the event being handled
    std::string text_;  // the value being collected (or the blank run of an undecided property)
    Text scratchName_{std::in_place};
    Text scratchValue_{std::in_place};

    std::size_t entityBytes_ = 0;
    std::size_t entityBudget_;
    AttributeDecoder decoder_;
    EntityGuard entities_;
    bool documentStarted_ = false;
    bool stopped_ = false;
    std::string stopReason_;
    std::exception_ptr foreignError_;

    bool halted_ = false;  // at the end of the document: the parser had stopped itself
    long consumed_ = -1;   // at the end of the document: the bytes of the text it had read, or -1

    std::size_t errorCount_ = 0;
    ParserError firstError_;
    std::array<ParserError, 4> lastErrors_;  // ring of the latest errors, for the one that stopped the parser
    ParserError reportedError_;  // the report's error: where the load stopped, in plain words
};

Frame& Loader::push(Kind kind) {
    if (depth_ == frames_.size()) frames_.emplace_back();
    Frame& f = frames_[depth_++];
    f.kind = kind;
    f.sawBlank = false;
    f.valueDone = false;
    f.parent = at_;
    f.attributeCount = 0;
    return f;
}

void Loader::pop() noexcept {
    Frame& f = top();
    f.item.reset();
    f.name.reset();
    --depth_;
}

Text Loader::nameDefault(Text name, const OrvaneDocument* enclosing) const {
    if (name && !name->empty()) return name;
    return enclosing ? enclosing->name() : Text();
}

// Brings the frame stack to libxml2's place before an event: the elements that libxml2 no longer holds
// open were closed without an end event (a start tag it had to repair) and end here, before what follows.
void Loader::follow(const Place& at) {
    at_ = at;
    while (depth_ > 0) {
        const Place& p = top().parent;
        if (p.entityDepth > at.entityDepth || (p.entityDepth == at.entityDepth && p.context != at.context))
            refusePlacement("an element that entity text opened and did not close");
        if (p.entityDepth < at.entityDepth || p.openElements < at.openElements) return;
        closeUnended();
    }
}

// An element whose end event never came: libxml2's repaired tree closes it where the parser dropped it, so it
// ends with what it has read so far.
void Loader::closeUnended() { endFrame(); }

// No place in the tree matches what libxml2 repaired: the load ends rather than build a moved or cut tree.
void Loader::refusePlacement(const char* what) const {
    throw InvalidArgument(std::string("loadXmlString: the XML parser repaired the text into a structure that cannot be "
                                      "loaded (") +
                          what + ") at line " + std::to_string(xmlSAX2GetLineNumber(main_)) + ", column " +
                          std::to_string(xmlSAX2GetColumnNumber(main_)));
}

void Loader::startElement(void* from, const StartTag& tag) {
    spend(from, 0);
    if (findings_) [[unlikely]] {
        findings_->tag();
        tagFrom_ = from;
    }
    follow(placeOf(from));
    if (depth_ == 0) {
        if (!documentStarted_) startDocumentElement(tag);
        return;
    }
    Frame& f = top();
    switch (f.kind) {
    case Kind::Skipped:
        return;
    case Kind::Plain:
        f.valueDone = true;
        if (findings_) [[unlikely]] noteElement(tag, "after the text of a Property element is not kept");
        push(Kind::Skipped);
        return;
    case Kind::Undecided:
        becomeComposite(f, enclosingOf(depth_ - 1));
        break;
    default:
        break;
    }
    startChild(top().item.get(), tag);
}

void Loader::startDocumentElement(const StartTag& tag) {
    documentStarted_ = true;
    push(Kind::Document).item = root_;
    if (!root_) return;
    if (findings_) {
        findings_->root(root_.get(), !root_->childeren().empty() || !root_->propertyEntries().empty());
        noteDocumentElement(tag);
    }
    root_->setType(tag.find("type"));
    if (tag.attributeCount() < 2) {
        root_->setName(std::string("Root"));
        return;
    }
    root_->setName(tag.find("name"));
    addItemAttributes(*root_, tag);
}

// Every attribute but name and type goes into the item's attribute map (through reused buffers).
void Loader::addItemAttributes(OrvaneDocument& item, const StartTag& tag) {
    if (findings_) [[unlikely]] noteItemAttributes(item, tag);
    for (std::size_t i = 0; i < tag.attributeCount(); ++i) {
        if (tag.attributeIs(i, "name") || tag.attributeIs(i, "type")) continue;
        tag.attributeName(i, *scratchName_);
        tag.attributeValue(i, *scratchValue_);
        item.addAttribueWithValue(scratchName_, scratchValue_);
    }
}

void Loader::startChild(OrvaneDocument* enclosing, const StartTag& tag) {
    if (tag.is("Object")) {
        startObject(enclosing, tag);
    } else if (tag.is("Property")) {
        startProperty(enclosing, tag);
    } else {
        if (findings_) [[unlikely]] noteElement(tag, "is not kept: only Object and Property elements are read");
        push(Kind::Skipped);
    }
}

void Loader::startObject(OrvaneDocument* enclosing, const StartTag& tag) {
    std::shared_ptr<OrvaneDocument> item;
    if (enclosing) {
        const Text type = tag.find("type");
        const Text name = nameDefault(tag.find("name"), enclosing);
        // Our items make items of their own class.
        item = std::static_pointer_cast<OrvaneDocument>(enclosing->taxItemDelegateName(type, name));
    }
    if (item) addItemAttributes(*item, tag);
    push(Kind::Item).item = std::move(item);
    if (findings_) [[unlikely]] noteStart(tag);
}

void Loader::startProperty(OrvaneDocument* enclosing, const StartTag& tag) {
    Text name = nameDefault(tag.find("name"), enclosing);
    Frame& f = push(Kind::Undecided);
    f.name = std::move(name);
    if (findings_) [[unlikely]] noteStart(tag);
    text_.clear();
    for (std::size_t i = 0; i < tag.attributeCount(); ++i) {
        if (tag.attributeIs(i, "name")) continue;
        if (f.attributeCount == f.attributes.size()) f.attributes.emplace_back();
        auto& [attributeName, attributeValue] = f.attributes[f.attributeCount++];
        tag.attributeName(i, attributeName);
        tag.attributeValue(i, attributeValue);
    }
}

void Loader::becomeComposite(Frame& f, OrvaneDocument* enclosing) {
    f.kind = Kind::Composite;
    text_.clear();  // the blank before the first element only separated elements
    if (enclosing)
        f.item = std::static_pointer_cast<OrvaneDocument>(enclosing->compositePropertyDelegateForNode(f.name));
}

// A character reference arrives from a buffer of the parser's own, with the input just past its ';'. Literal
// text comes from the input itself (or, converted, with the input just past its last character).
bool isCharacterReference(void* from, std::string_view text) noexcept {
    const xmlParserInputPtr in = static_cast<xmlParserCtxtPtr>(from)->input;
    if (in == nullptr || in->cur == nullptr || in->base == nullptr || in->cur <= in->base) return false;
    const auto* p = reinterpret_cast<const xmlChar*>(text.data());
    const bool fromInput = in->end != nullptr && p >= in->base && p < in->end;
    return !fromInput && in->cur[-1] == ';';
}

void Loader::characters(void* from, std::string_view text) {
    spend(from, text.size());
    if (text.empty()) return;
    follow(placeOf(from));
    if (depth_ == 0) return;
    Frame& f = top();
    if (f.kind == Kind::Plain) {
        if (!f.valueDone) {
            text_.append(text);
        } else if (findings_) [[unlikely]] {
            noteText(from, f, text, 0);
        }
    } else if (f.kind == Kind::Undecided) {
        // Only literal whitespace separates elements; a reference to a blank character is content.
        if (isBlank(text) && !isCharacterReference(from, text)) {
            f.sawBlank = true;
        } else {
            f.kind = Kind::Plain;
        }
        text_.append(text);
    } else if (findings_) [[unlikely]] {
        noteText(from, f, text, 0);
    }
}

void Loader::cdata(void* from, std::string_view text) {
    spend(from, text.size());
    follow(placeOf(from));
    if (depth_ == 0) return;
    Frame& f = top();
    if (f.kind == Kind::Undecided) f.kind = Kind::Plain;  // even an empty section is content
    if (f.kind == Kind::Plain && !f.valueDone) {
        text_.append(text);
    } else if (findings_) [[unlikely]] {
        noteText(from, f, text, 3);
    }
}

// libxml2 ends the innermost element it holds open, even for a mismatched end tag. The event comes while
// the element is still counted, so the frame that ends is the one that started one level further out.
void Loader::endElement(void* from) {
    spend(from, 0);
    if (findings_) [[unlikely]] findings_->tag();
    const Place at = placeOf(from);
    follow(at);
    if (depth_ == 0) return;
    const Place& p = top().parent;
    // An element without a frame of its own, inside an ignored one.
    if (p.context != at.context || p.openElements != at.openElements - 1) return;
    endFrame();
}

// After an entity reference: what its text opened must have been closed within it.
void Loader::entityEnded(void* from) {
    spend(from, 0);
    follow(placeOf(from));
}

void Loader::endFrame() {
    Frame& f = top();
    switch (f.kind) {
    case Kind::Skipped:
        break;
    case Kind::Item:
        if (findings_) [[unlikely]] {
            endReported(f);
        } else if (f.item) {
            f.item->endTaxItem();
        }
        break;
    case Kind::Composite:
        if (findings_) [[unlikely]] {
            endReported(f);
        } else if (f.item) {
            f.item->endCompositeProperty();
        }
        applyPropertyAttributes(f, enclosingOf(depth_ - 1));
        break;
    case Kind::Undecided:
    case Kind::Plain:
        endProperty(f, enclosingOf(depth_ - 1));
        break;
    case Kind::Document:
        break;
    }
    pop();
}

void Loader::endProperty(Frame& f, OrvaneDocument* enclosing) {
    const bool hasText = f.kind == Kind::Plain || f.sawBlank;
    if (!hasText) {
        if (findings_) [[unlikely]] noteEmptyProperty(f);
        applyPropertyAttributes(f, enclosing);
        return;
    }
    if (!enclosing) return;
    if (findings_) [[unlikely]] noteProperty(f, *enclosing);
    // libxml2 repairing a start tag that spans two input chunks can hand over half a character.
    if (const std::size_t bad = firstInvalidUtf8(text_); bad != text_.size()) text_ = repairUtf8(text_, bad);
    // Lend the buffer to the value and take it back afterwards: the record keeps its own copy.
    Text value(std::move(text_));
    const std::shared_ptr<PropertyData> record = enclosing->addPropertyRecord(f.name, value);
    text_ = std::move(*value);
    text_.clear();
    if (!record) return;
    // The attributes belong to the record this very element made, whichever holder keeps it.
    for (std::size_t i = 0; i < f.attributeCount; ++i) {
        Text name(std::move(f.attributes[i].first)), attributeValue(std::move(f.attributes[i].second));
        record->addAttributeWithNameWithValue(name, attributeValue);
        f.attributes[i].first = std::move(*name);
        f.attributes[i].second = std::move(*attributeValue);
    }
}

// A composite or empty Property element made no record. The unique-name holder files its attributes under
// the property of its name; the repeated-entry holder has no entry that is this element's, so they go.
void Loader::applyPropertyAttributes(Frame& f, OrvaneDocument* enclosing) {
    if (findings_ && enclosing) [[unlikely]] noteDroppedAttributes(f, *enclosing);
    if (!enclosing || enclosing->handleRepeatedProperties()) return;
    for (std::size_t i = 0; i < f.attributeCount; ++i) {
        Text name(std::move(f.attributes[i].first)), value(std::move(f.attributes[i].second));
        enclosing->setAttributeForPropertyAttributeNameAttributeValue(f.name, name, value);
        f.attributes[i].first = std::move(*name);
        f.attributes[i].second = std::move(*value);
    }
}

// Entity references re-parse their replacement text (through an inner parser context with libxml2 2.9, as
// a stacked input of the main one since 2.13): everything that arrives from it counts against the budget,
// so expansion bombs end early with bounded memory.
void Loader::spend(void* from, std::size_t bytes) {
    if (from == main_ && !inEntityText()) return;
    entityBytes_ += bytes + 1;
    if (entityBytes_ <= entityBudget_) return;
    const auto [line, column] = textPosition();
    throw InvalidArgument("loadXmlString: entity references expand to more than " + std::to_string(entityBudget_) +
                          " bytes at line " + std::to_string(line) + ", column " + std::to_string(column));
}

// libxml2 2.9 parses entity text through an inner context. Since 2.13 the main context reads it, as an
// input stacked on the document's, which only 2.14's xmlCtxtGetInputPosition lets us see; with 2.13 the
// budget does not see entity text, and libxml2's own bound on expansion is what holds.
bool Loader::inEntityText() const noexcept {
#if LIBXML_VERSION >= 21400
    return xmlCtxtGetInputPosition(main_, 1, nullptr, nullptr, nullptr, nullptr) == 0;
#else
    return false;
#endif
}

// Line and column in the document's own text (where an entity reference stands, inside entity text).
std::pair<int, int> Loader::textPosition() const noexcept {
#if LIBXML_VERSION >= 21400
    int line = 0, column = 0;
    if (xmlCtxtGetInputPosition(main_, 0, nullptr, &line, &column, nullptr) == 0) return {line, column};
#endif
    return {xmlSAX2GetLineNumber(main_), xmlSAX2GetColumnNumber(main_)};
}

// Its depth counts every open element, those from entity text included.
void Loader::checkStartTag(const xmlChar* local, const xmlChar* prefix, int count, const xmlChar** attributes) const {
    refuseIf(startTagRefusal(openElements(), local, prefix, count, attributes));
}

void Loader::checkMarkup(const char* what, std::size_t bytes) const { refuseIf(markupRefusal(what, bytes)); }

xmlEntityPtr Loader::lookUpEntity(void* from, const xmlChar* name) {
    std::string refusal;
    xmlEntityPtr entity = entities_.lookUp(static_cast<xmlParserCtxtPtr>(from), name, refusal);
    refuseIf(refusal);
    return entity;
}

void Loader::refuseIf(const std::string& why) const {
    if (why.empty()) return;
    const auto [line, column] = textPosition();
    throw InvalidArgument("loadXmlString: " + why + " at line " + std::to_string(line) + ", column " +
                          std::to_string(column));
}

void Loader::parserError(void* from, const xmlError& error) {
    if (error.level < XML_ERR_ERROR) return;
    ParserError e;
    if (from == main_ && !inEntityText()) {
        e.line = error.line;
        e.column = error.int2;
    } else {  // inside entity text: report where the reference stands
        std::tie(e.line, e.column) = textPosition();
    }
    const std::string at = " at line " + std::to_string(e.line) + ", column " + std::to_string(e.column) + ": ";
    // Not repairs: the load ends here, and the note on earlier repairs must not repeat the error.
    switch (kindOf(from, error)) {
    case ErrorKind::Depth:
        stop(from, "loadXmlString: the XML parser stopped" + at + "elements nested more than " +
                       std::to_string(openElements() - 1) + " levels inside the document element");
        return;
    case ErrorKind::NulByte:
        stop(from, "loadXmlString: the XML parser stopped" + at + "the text holds a NUL byte, which XML does not allow");
        return;
    case ErrorKind::Expansion:
        stop(from, "loadXmlString: the XML parser stopped" + at +
                       "entity references expand to more text than the XML parser allows");
        return;
    case ErrorKind::SizeLimit:
        stop(from, "loadXmlString: the XML parser reached a size limit" + at + sizeLimitText(error.code));
        return;
    case ErrorKind::Repair:
        break;
    }
    e.text = std::string(trimmed(view(reinterpret_cast<const xmlChar*>(error.message))));
    if (findings_) [[unlikely]] noteParserError(error, e);
    if (errorCount_ == 0) firstError_ = e;
    lastErrors_[errorCount_ % lastErrors_.size()] = std::move(e);
    ++errorCount_;
}

// Once the text is not well-formed, libxml2 drops every later entity reference in text (&amp; and
// declared entities alike) without a word. The parse goes on as a repair, so the text after it must keep
// its references: at each event after an error (libxml2 marks the text only after reporting the error),
// the context counts as well-formed again.
void Loader::keepReferencesAfterRepair(void* from) noexcept {
    if (from == main_ && !stopped_) main_->wellFormed = 1;
}

ErrorKind Loader::kindOf(void* from, const xmlError& error) const noexcept {
    if (error.domain != XML_FROM_PARSER) return ErrorKind::Repair;
    if (error.code == XML_ERR_NAME_TOO_LONG) return ErrorKind::SizeLimit;
    const bool inText = from == main_ && !inEntityText();
    if (error.code == XML_ERR_INVALID_CHAR && inText && byteAtPosition() == 0) return ErrorKind::NulByte;
    if (isUnfinishedConstruct(error.code)) {
        // Cut off by the end of the text, or by a NUL byte where reading ends anyway, it is a repair.
        const int next = inText ? byteAtPosition() : -1;
        return next > 0 ? ErrorKind::SizeLimit : ErrorKind::Repair;
    }
    if (isResourceLimit(error.code)) {
        if (openElements() > kParserDepth) return ErrorKind::Depth;
        if (error.code == XML_ERR_INTERNAL_ERROR) return ErrorKind::Repair;
        return entityBytes_ > 0 || !inText ? ErrorKind::Expansion : ErrorKind::SizeLimit;
    }
    return ErrorKind::Repair;
}

// Elements open in the main text, as libxml2 counts them.
std::size_t Loader::openElements() const noexcept {
    const int open = main_ ? placeOf(main_).openElements : 0;
    return open > 0 ? static_cast<std::size_t>(open) : 0;
}

// The byte of the text where the parser is, or -1 past its end.
int Loader::byteAtPosition() const noexcept {
    const long position = inputPosition();
    if (position < 0 || static_cast<std::size_t>(position) >= input_.size()) return -1;
    return static_cast<unsigned char>(input_[static_cast<std::size_t>(position)]);
}

long Loader::inputPosition() const noexcept {
#if LIBXML_VERSION >= 21400
    unsigned long position = 0;
    if (xmlCtxtGetInputPosition(main_, 0, nullptr, nullptr, nullptr, &position) != 0) return -1;
    return position > static_cast<unsigned long>(LONG_MAX) ? -1 : static_cast<long>(position);
#else
    return xmlByteConsumed(main_);
#endif
}

// Called once the parser is done with the text, while its input is still there to ask.
void Loader::endDocument() noexcept {
#if LIBXML_VERSION >= 21400
    halted_ = xmlCtxtIsStopped(main_) != 0;
#else
    halted_ = main_->disableSAX != 0;  // no public test before 2.14
#endif
    consumed_ = inputPosition();
}

void Loader::stop(void* from, std::string reason) noexcept {
    stopped_ = true;
    try {
        if (findings_) [[unlikely]] noteStop(reason, here().first, here().second);
        stopReason_ = std::move(reason);
    } catch (...) {
    }
    xmlStopParser(static_cast<xmlParserCtxtPtr>(from));
    if (from != main_) xmlStopParser(main_);
}

void Loader::stop(void* from, std::exception_ptr error) noexcept {
    foreignError_ = std::move(error);
    stop(from, std::string());
}

// The error that made the parser stop: the latest one, or an earlier one at the same place (the first
// complaint about a spot names the cause; later ones describe the fallout).
const ParserError* Loader::stopError() const noexcept {
    if (errorCount_ == 0) return nullptr;
    const std::size_t kept = std::min(errorCount_, lastErrors_.size());
    const ParserError* found = &lastErrors_[(errorCount_ - 1) % lastErrors_.size()];
    for (std::size_t back = 2; back <= kept; ++back) {
        const ParserError& e = lastErrors_[(errorCount_ - back) % lastErrors_.size()];
        if (e.line != found->line || e.column != found->column) break;
        found = &e;
    }
    return found;
}

std::pair<int, int> Loader::positionOf(std::size_t offset) const noexcept {
    int line = 1, column = 1;
    for (std::size_t i = 0; i < offset && i < input_.size(); ++i) {
        const auto c = static_cast<unsigned char>(input_[i]);
        if (c == '\n') {
            ++line;
            column = 1;
        } else if ((c & 0xC0) != 0x80) {
            ++column;
        }
    }
    return {line, column};
}

std::string Loader::repairNote(const ParserError* stopError) const {
    const std::size_t repairs = errorCount_ - (stopError ? 1 : 0);
    if (repairs == 0) return {};
    if (stopError && firstError_.line == stopError->line && firstError_.column == stopError->column) return {};
    std::string note = "; the XML parser repaired the text at line " + std::to_string(firstError_.line) +
                       ", column " + std::to_string(firstError_.column) + ": " + firstError_.text;
    if (repairs > 1) note += " (and " + std::to_string(repairs - 1) + " more)";
    return note;
}

void Loader::failAtEarlyStop() {
    const long consumed = consumed_;
    const bool halted = halted_ || consumed < 0;
    const ParserError* cause = stopError();
    int line = 0, column = 0;
    std::string what;
    if (halted && cause) {
        line = cause->line;
        column = cause->column;
        what = cause->text;
    } else {
        std::tie(line, column) = positionOf(consumed < 0 ? 0 : static_cast<std::size_t>(consumed));
        if (cause && cause->line == line) {
            what = cause->text;
        } else {
            what = "the text after it was not read";
            cause = nullptr;
        }
    }
    const std::string where = "loadXmlString: the XML parser stopped at line " + std::to_string(line) +
                              ", column " + std::to_string(column) + ": ";
    stopReason_ = where + what + repairNote(cause);
    if (!findings_) return;
    // The errors at the place where the parser stopped are the stop itself, not repairs.
    if (cause) findings_->dropParserFindingsAt(static_cast<std::size_t>(cause->line), static_cast<std::size_t>(cause->column));
    noteStop(where + std::string(plainParserMessage(what)), static_cast<std::size_t>(line),
             static_cast<std::size_t>(column));
}

LoadOutcome Loader::finish() {
    if (foreignError_) std::rethrow_exception(foreignError_);
    if (stopped_) return failed(stopReason_, repairNote(nullptr));
    if (!documentStarted_) {
        if (findings_) [[unlikely]] noteNoDocument();
        return {};
    }
    if (halted_ || consumed_ < static_cast<long>(input_.size())) {
        failAtEarlyStop();
        return failed(stopReason_, {});
    }
    // Text that ends inside open elements: the parser's repair closes them, innermost first.
    if (findings_ && depth_ > 0) [[unlikely]] noteUnclosed();
    try {
        follow(Place{main_, 0, 0});
    } catch (const InvalidArgument& e) {
        if (findings_) [[unlikely]] noteStop(e.what(), endOfText().first, endOfText().second);
        return failed(e.what(), repairNote(nullptr));
    }
    return {LoadStatus::Loaded, {}};
}

// The log receives the reason with the note on earlier repairs; the report has those as findings of their own.
LoadOutcome Loader::failed(const std::string& reason, const std::string& note) {
    if (findings_) findings_->error(static_cast<std::size_t>(reportedError_.line),
                                    static_cast<std::size_t>(reportedError_.column), reportedError_.text);
    return {LoadStatus::Failed, reason + note};
}

// endFrame of an Object or composite Property element, watching whether its item replaces another.
void Loader::endReported(Frame& f) {
    if (!f.item) return;
    OrvaneDocument* enclosing = enclosingOf(depth_ - 1);
    const std::size_t before = enclosing ? enclosing->childeren().size() : 0;
    if (f.kind == Kind::Item) {
        f.item->endTaxItem();
    } else {
        f.item->endCompositeProperty();
    }
    noteReplacedItem(f, enclosing, before);
}

std::pair<std::size_t, std::size_t> Loader::here() const noexcept {
    const auto [line, column] = textPosition();
    return {line > 0 ? static_cast<std::size_t>(line) : 1, column > 0 ? static_cast<std::size_t>(column) : 1};
}

// The position of at, a byte of the parser's input buffer before where the parser stands; where the parser
// stands when the event came from entity text (or at is not in the buffer).
std::pair<std::size_t, std::size_t> Loader::positionAt(const void* from, const xmlChar* at) const noexcept {
    auto [line, column] = here();
    const xmlParserInputPtr in = main_->input;
    if (from != main_ || inEntityText() || !in || !in->base || !in->cur || at < in->base || at > in->cur)
        return {line, column};
    std::size_t newlines = 0, chars = 0;
    for (const xmlChar* p = at; p < in->cur; ++p) {
        if (*p == '\n') {
            ++newlines;
            chars = 0;
        } else if ((*p & 0xC0) != 0x80) {
            ++chars;
        }
    }
    if (newlines == 0) return {line, column > chars ? column - chars : 1};
    if (newlines >= line) return {line, column};
    std::size_t before = 0;  // characters between the start of at's line and at
    const xmlChar* p = at;
    for (; p > in->base && p[-1] != '\n'; --p)
        if ((p[-1] & 0xC0) != 0x80) ++before;
    if (p == in->base && in->consumed != 0) return {line, column};  // the line starts before the buffer
    return {line - newlines, before + 1};
}

// A start tag is reported when the parser stands on its closing '>' (or "/>"): it begins at the '<' before.
std::pair<std::size_t, std::size_t> Loader::tagStart() const noexcept {
    const xmlParserInputPtr in = main_->input;
    if (tagFrom_ != main_ || inEntityText() || !in || !in->base || !in->cur) return here();
    const xmlChar* p = in->cur;
    while (p > in->base && *p != '<') --p;
    return *p == '<' ? positionAt(tagFrom_, p) : here();
}

// "a, b and c"
std::string listOf(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
        out += names[i];
    }
    return out;
}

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

void Loader::noteText(void* from, const Frame& f, std::string_view text, std::size_t trailing) {
    if (f.kind == Kind::Skipped || isBlank(text)) return;
    const char* where = f.kind == Kind::Document ? "directly inside the document element"
                        : f.kind == Kind::Item   ? "directly inside an Object element"
                        : f.kind == Kind::Plain  ? "after an element inside a Property element's text"
                                                 : "after the first element inside a Property element";
    // Blanks before the text are formatting: the finding points at its first character.
    std::size_t blanks = 0;
    while (isBlank(text.substr(blanks, 1))) ++blanks;
    auto [line, column] = positionAt(from, reinterpret_cast<const xmlChar*>(text.data() + blanks));
    const auto [endLine, endColumn] = here();
    // A piece that the parser copied out of its buffer ends where the parser stands, but for trailing
    // characters of markup ("]]>" after a CDATA section).
    if (line == endLine && column == endColumn && from == main_ && !inEntityText() && text.find('\n', blanks) == std::string_view::npos) {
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

void Loader::noteParserError(const xmlError& error, const ParserError& e) {
    const auto line = static_cast<std::size_t>(e.line), column = static_cast<std::size_t>(e.column);
    if (error.code == XML_ERR_UNDECLARED_ENTITY || error.code == XML_WAR_UNDECLARED_ENTITY) {
        const bool parameter = e.text.rfind("PEReference", 0) == 0;  // "%name;" in the document type
        findings_->undefinedEntity(line, column, view(reinterpret_cast<const xmlChar*>(error.str1)), parameter);
        return;
    }
    findings_->repaired(line, column, error.code, e.text);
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
    findings_->error(line, column, errorCount_ ? "the text holds no document element: " + firstError_.text
                                               : std::string("the text holds no document element"));
}

// SAX2 entry points. userData is the parser context (an inner one for entity text); _private leads to the
// loader. No exception may cross libxml2's C frames: each is caught here and ends the parse.
Loader* loaderOf(void* ctx) noexcept {
    return ctx ? static_cast<Loader*>(static_cast<xmlParserCtxtPtr>(ctx)->_private) : nullptr;
}

template <class Fn>
void guarded(void* ctx, Fn&& fn) noexcept {
    Loader* found = loaderOf(ctx);
    if (!found || found->stopped()) return;
    Loader& loader = *found;
    loader.keepReferencesAfterRepair(ctx);
    try {
        fn(loader);
    } catch (const InvalidArgument& e) {
        loader.stop(ctx, e.what());
    } catch (...) {
        loader.stop(ctx, std::current_exception());
    }
}

void onStartElement(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar*, int, const xmlChar**,
                    int attributeCount, int, const xmlChar** attributes) {
    guarded(ctx, [&](Loader& l) {
        l.checkStartTag(local, prefix, attributeCount, attributes);
        l.startElement(ctx, StartTag(l.decoder(), local, prefix, attributeCount, attributes));
    });
}

void onEndElement(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    guarded(ctx, [&](Loader& l) { l.endElement(ctx); });
}

void onCharacters(void* ctx, const xmlChar* text, int length) {
    guarded(ctx, [&](Loader& l) { l.characters(ctx, view(text, text + length)); });
}

void onCdata(void* ctx, const xmlChar* text, int length) {
    guarded(ctx, [&](Loader& l) {
        l.checkMarkup("a CDATA section", static_cast<std::size_t>(length));
        l.cdata(ctx, view(text, text + length));
    });
}

void onReference(void* ctx, const xmlChar*) {
    guarded(ctx, [&](Loader& l) { l.entityEnded(ctx); });
}

void onComment(void* ctx, const xmlChar* text) {
    guarded(ctx, [&](Loader& l) {
        l.checkMarkup("a comment", view(text).size());
        l.otherContent(ctx, view(text).size());
    });
}

void onProcessingInstruction(void* ctx, const xmlChar* target, const xmlChar* data) {
    guarded(ctx, [&](Loader& l) {
        l.checkMarkup("a processing instruction", view(target).size() + view(data).size());
        l.otherContent(ctx, view(target).size() + view(data).size());
    });
}

// Every reference to a declared entity that the parser expands is looked up here first.
xmlEntityPtr onGetEntity(void* ctx, const xmlChar* name) {
    xmlEntityPtr entity = nullptr;
    guarded(ctx, [&](Loader& l) { entity = l.lookUpEntity(ctx, name); });
    // Once the load has stopped, no reference may expand, in whichever entity text the parser still reads:
    // its own fallback lookup runs only while the context counts as well-formed.
    if (const Loader* l = loaderOf(ctx); l && l->stopped()) static_cast<xmlParserCtxtPtr>(ctx)->wellFormed = 0;
    return entity;
}

void onError(void* ctx, ErrorArgument error) {
    if (error == nullptr) return;
    guarded(ctx, [&](Loader& l) { l.parserError(ctx, *error); });
}

void onEndDocument(void* ctx) {
    if (Loader* loader = loaderOf(ctx); loader && ctx == loader->mainContext()) loader->endDocument();
}

xmlSAXHandler makeHandler() noexcept {
    xmlSAXHandler h;
    std::memset(&h, 0, sizeof h);
    h.initialized = XML_SAX2_MAGIC;
    h.startElementNs = onStartElement;
    h.endElementNs = onEndElement;
    h.characters = onCharacters;
    h.cdataBlock = onCdata;
    h.reference = onReference;
    h.comment = onComment;
    h.processingInstruction = onProcessingInstruction;
    h.serror = onError;
    h.endDocument = onEndDocument;
    h.getEntity = onGetEntity;
    return h;
}

struct ContextDeleter {
    void operator()(xmlParserCtxtPtr c) const noexcept { xmlFreeParserCtxt(c); }
};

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

// A load refused before parsing: the error is at the start of the text.
LoadOutcome refused(std::string reason, LoadFindings* findings) {
    if (findings) findings->error(1, 1, reason);
    return {LoadStatus::Failed, std::move(reason)};
}

// libxml2 sets itself up lazily on first use, and that set-up races when threads make their first parse at
// once. It runs here once, before any parse (a function-local static is initialised exactly once); it only
// does what libxml2's own first use would do, so it changes nothing a host's use of libxml2 could notice.
void initialiseLibxml2Once() {
    static const bool initialised = [] {
        xmlInitParser();
        return true;
    }();
    (void)initialised;
}

LoadOutcome parse(std::string_view input, const std::shared_ptr<OrvaneDocument>& root, LoadFindings* findings) {
    if (input.size() > static_cast<std::size_t>(INT_MAX))
        return refused("loadXmlString: text of " + std::to_string(input.size()) + " bytes is too long", findings);
    if (const std::size_t at = firstCrowdedStartTag(input); at != std::string_view::npos) {
        std::string reason = crowdedStartTagRefusal(input, at);
        if (findings) {
            const auto [line, column] = lineAndColumn(input, at);
            findings->error(line, column, reason);
        }
        return {LoadStatus::Failed, std::move(reason)};
    }
    initialiseLibxml2Once();
    std::unique_ptr<xmlParserCtxt, ContextDeleter> context(xmlNewParserCtxt());
    if (!context) throw std::bad_alloc();
    Loader loader(root, input, findings);
    loader.attach(context.get());
    // Options rewrite parts of the handler, so it is set afresh for this parse.
    *context->sax = makeHandler();
    context->_private = &loader;
    // Handed over whole: libxml2 2.9 misreads a long non-ASCII name that a chunk boundary splits.
    if (xmlDocPtr doc = xmlCtxtReadMemory(context.get(), input.data(), static_cast<int>(input.size()), nullptr,
                                          nullptr, kParseOptions))
        xmlFreeDoc(doc);
    return loader.finish();
}

}  // namespace

LoadOutcome loadXmlText(std::string_view text, const std::shared_ptr<OrvaneDocument>& root, LoadFindings* findings) {
    if (hasUtf16Bom(text)) return refused("loadXmlString: UTF-16 text is refused; the text must be UTF-8", findings);
    if (hasWideSignature(text))
        return refused("loadXmlString: UTF-16 or UCS-4 text is refused; the text must be UTF-8", findings);
    const std::size_t bad = firstInvalidUtf8(text);
    if (bad == text.size()) return parse(text, root, findings);
    // Invalid sequences become U+FFFD, so that every value in the tree is valid UTF-8.
    std::vector<Utf8Repair> repairs;
    const std::string repaired = repairUtf8(text, bad, findings ? &repairs : nullptr);
    if (findings) findings->invalidUtf8(repaired, repairs);
    return parse(repaired, root, findings);
}

}  // namespace orvane::detail
