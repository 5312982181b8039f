// The loader's walk over one text, shared by its parts: the libxml2 driver (libxml_driver.cpp: set-up,
// SAX2 trampolines, stopping, the entity budget), its diagnostics (load_errors.cpp), the tree builder
// (tree_builder.cpp: the frame state machine that follows libxml2's element stack), the load report's
// notes (load_notes.cpp) and the one way through where libxml2 versions part (load_versions.cpp). The
// input gate (load_input.cpp) hands them XML text only: well-formed UTF-8 of characters XML allows.
#pragma once

#include "load/load_attribute.h"
#include "load/load_findings.h"
#include "load/load_limits.h"
#include "load/loader.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlversion.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::detail::loading {

inline bool isBlank(std::string_view s) noexcept {
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
    return true;
}

// The nesting libxml2 follows with XML_PARSE_HUGE since 2.11 (2.9 follows any): the document element and
// this many levels inside it. Orvane's own limit (kMaxNesting) ends a load before it.
inline constexpr std::size_t kParserDepth = 2048;

// What a parser error means for the load, told by its domain and code: the message is libxml2's own
// wording, which changes between versions.
enum class ErrorKind : std::uint8_t {
    Repair,     // recover mode mends it and reading goes on
    Depth,      // elements nested past the parser's depth limit: the parser halts
    NulByte,    // a NUL byte in the text: libxml2 2.9 stops reading there, later versions skip it
    Expansion,  // entity references expand past the parser's own bound on expansion
    SizeLimit,  // a construct past a size limit: the parser gives up on it and would read the rest as text
};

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
inline Place placeOf(void* from) noexcept {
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
    int code = 0;  // libxml2's error code
    std::string text;
};

class Loader {
public:
    Loader(std::shared_ptr<OrvaneDocument> root, std::string_view input, LoadFindings* findings)
        : root_(std::move(root)), input_(input), findings_(findings), expansion_(input.size() + kEntityAllowance),
          decoder_(expansion_), entities_(input.size() + kEntityAllowance) {}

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

    // The tree builder's events (tree_builder.cpp). at is libxml2's place at the event (placeOf its
    // context), in plain numbers, so that the builder can be played scripted events.
    void startElement(const Place& at, const StartTag& tag);
    void endElement(const Place& at);
    /// characterReference: the text is a character reference's, not literal (only literal blanks separate).
    void characters(const Place& at, std::string_view text, bool characterReference);
    void cdata(const Place& at, std::string_view text);
    void entityEnded(const Place& at);
    /// A comment or processing instruction: not kept, but its bytes count against the entity budget.
    void countSkippedMarkup(const void* from, std::size_t bytes) { spend(from, bytes); }
    void parserError(void* from, const xmlError& error);
    void keepReferencesAfterRepair(void* from) noexcept;
    /// True when a character reference's text from the parser is that of a reference it reported as naming a
    /// character XML does not allow.
    bool endsForbiddenReference(void* from) const noexcept;
    /// The attributes of a start tag without the U+FFFD that libxml2 put in for references past U+10FFFF.
    const xmlChar** withoutOutOfRangeReferences(void* from, int count, const xmlChar** attributes);
    /// True when the last of the attributes is one whose value the end of the text cut off.
    bool lastAttributeUnfinished(void* from, int count, const xmlChar** attributes) noexcept;
    /// Hands on the references to predefined entities that libxml2 2.9 dropped right after an error, when
    /// text is the piece after them.
    void restoreDroppedReferences(void* from, std::string_view text);
    /// Hands on the text libxml2 2.9 dropped before a "]]>" in text, when text is the piece after it.
    void restoreLostText(void* from, std::string_view text);
    /// True when an event comes from the replacement text of an entity.
    bool fromEntityText(void* from) const noexcept;
    void endDocument() noexcept;

    /// Stops libxml2 (the inner context and the main one) because of an error of the walk (or our own
    /// limits), keeping reason (or the foreign exception, rethrown by finish) as the load's error.
    void stopParser(void* from, std::string reason) noexcept;
    void stopParser(void* from, std::exception_ptr error) noexcept;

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
    void addAttributes(Frame& f, PropertyData& record);
    void endFrame();
    Text nameDefault(Text name, const OrvaneDocument* enclosing) const;

    void spend(const void* from, std::size_t bytes);
    /// Throws InvalidArgument with why and the parser's place, unless why is empty.
    void refuseIf(const std::string& why) const;
    /// Sets stopReason_ (and the report's error) for a parse that ended before the end of the text.
    void describeEarlyStop();
    ErrorKind kindOf(void* from, const xmlError& error) const noexcept;
    bool inDoctypeDeclaration() const noexcept;
    bool stopsOnDoctype(void* from);
    bool stopsOnEntityOfAttribute(void* from, const xmlError& error, const ParserError& e);
    void followOneWay(void* from, const xmlError& error, ParserError& e);
    void noteErrorPlace(void* from) noexcept;
    void noteMisplacedCdataEnd(void* from);
    std::size_t openElements() const noexcept;
    long inputPosition() const noexcept;
    /// True when the main text has c just `back` bytes before where the parser stands.
    bool textHasBefore(std::size_t back, char c) const noexcept;
    int byteAtPosition() const noexcept;
    bool inEntityText() const noexcept;
    std::pair<int, int> textPosition() const noexcept;
    std::string repairNote(const ParserError* stopping) const;
    std::pair<int, int> positionOf(std::size_t offset) const noexcept;
    /// The parser error that made the parser stop (null when none was reported).
    const ParserError* stoppingError() const noexcept;
    LoadOutcome failed(const std::string& reason, const std::string& note);

    // The load report's side: called only when a report is asked for (findings_ is not null), and kept
    // out of the way of the hot paths, which stay as they are without a report.
    [[gnu::cold]] void endReported(Frame& f);
    std::pair<std::size_t, std::size_t> here() const noexcept;
    std::pair<std::size_t, std::size_t> parserPlace() const noexcept;
    bool inBuffer(const void* from, const xmlChar* at) const noexcept;
    std::size_t referenceBefore(std::size_t offset) const noexcept;
    std::pair<std::size_t, std::size_t> positionAt(const void* from, const xmlChar* at) const noexcept;
    std::pair<std::size_t, std::size_t> tagStart() const noexcept;
    [[gnu::cold]] void noteDocumentElement(const StartTag& tag);
    [[gnu::cold]] void noteItemAttributes(const OrvaneDocument& item, const StartTag& tag);
    [[gnu::cold]] void noteElement(const StartTag& tag, const char* why);
    [[gnu::cold]] void noteStart(const StartTag& tag);
    [[gnu::cold]] void noteUntypedName(const StartTag& tag);
    [[gnu::cold]] void noteText(const void* from, const Frame& f, std::string_view text, std::size_t trailing);
    [[gnu::cold]] void noteReplacedItem(const Frame& f, const OrvaneDocument* enclosing, std::size_t childrenBefore);
    [[gnu::cold]] void noteProperty(const Frame& f, const OrvaneDocument& enclosing);
    [[gnu::cold]] void noteEmptyProperty(const Frame& f);
    [[gnu::cold]] void noteDroppedAttributes(const Frame& f, const OrvaneDocument& enclosing);
    [[gnu::cold]] void noteAttributesPastLimit(const Frame& f, std::size_t dropped);
    [[gnu::cold]] void noteParserError(const xmlError& error, const ParserError& e);
    [[gnu::cold]] void noteUndeclaredEntity(void* from, const xmlError& error);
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

    EntityBudget expansion_;  // shared with decoder_: entity text anywhere in the document counts against it
    AttributeDecoder decoder_;
    EntityGuard entities_;
    bool documentStarted_ = false;
    bool stopped_ = false;
    std::string stopReason_;
    std::exception_ptr foreignError_;

    long forbiddenReferenceEnd_ = -1;
    // Text before a "]]>" that libxml2 2.9 dropped: its parser context and input, and where it ends there.
    std::string lostText_;
    const void* lostFrom_ = nullptr;
    const void* lostInput_ = nullptr;
    long lostTextTo_ = -1;
    long unfinishedAttributeAt_ = -1;
    long droppedReferencesFrom_ = -1;  // where the parser stood at the latest error
    std::size_t eventsSinceError_ = 0;  // parser events (the error's own included) since then
    bool outOfRangeInTag_ = false;  // a reference past U+10FFFF since the last start tag
    std::vector<const xmlChar*> fixedAttributes_;
    std::vector<std::string> fixedValues_;  // where the parser reported an attribute value cut off by the end
    std::string lastEntity_;  // the name of the entity looked up last, and where the parser stood then
    long lastLookupAt_ = -1;
    struct TextPlace {
        std::size_t offset = 0, line = 1, column = 1;
    };
    mutable TextPlace place_;  // the latest position asked for, from which the next one is counted
    mutable std::pair<std::size_t, std::size_t> doctype_;  // the DOCTYPE's span, once asked for
    mutable bool doctypeKnown_ = false;
    bool doctypeErrorNoted_ = false;  // where the latest character reference to a forbidden character ends

    bool halted_ = false;  // at the end of the document: the parser had stopped itself
    long consumed_ = -1;   // at the end of the document: the bytes of the text it had read, or -1
    std::size_t openAtEnd_ = 0;  // at the end of the document: the elements libxml2 held open

    std::size_t errorCount_ = 0;
    ParserError firstError_;
    std::array<ParserError, 4> lastErrors_;  // ring of the latest errors, for the one that stopped the parser
    ParserError reportedError_;  // the report's error: where the load stopped, in plain words
};

/// Parses input, valid UTF-8 that passed the input gate, into root through libxml2. lessThanStandIn, when
/// not empty, is the character that stands for '<' in attribute values.
LoadOutcome runParser(std::string_view input, const std::shared_ptr<OrvaneDocument>& root, LoadFindings* findings,
                      std::string_view lessThanStandIn);

}  // namespace orvane::detail::loading
