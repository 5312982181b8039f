// The libxml2 adapter: the one part of the loader that speaks to libxml2. It owns every libxml2 call,
// option, limit and budget, reads one text with libxml2's SAX2 parser and hands the tree builder plain
// events (start, end, text, reference), each at libxml2's place; where libxml2 versions read a text apart
// it reads it one way (libxml_versions.cpp), and it words nothing but where a load stops (Refusal).
// Its parts: set-up and the SAX2 entry points (libxml_adapter.cpp), parser errors, their words and how a
// load ends (libxml_errors.cpp), positions in the text (libxml_places.cpp), where versions part
// (libxml_versions.cpp), and the entity budget, guard and attribute decoder (libxml_entities.*).
#pragma once

#include "load/libxml_entities.h"
#include "load/load_events.h"
#include "load/load_findings.h"
#include "load/load_limits.h"
#include "load/load_notes.h"
#include "load/libxml_parse.h"
#include "load/loader.h"
#include "load/refusal.h"
#include "load/tree_builder.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlversion.h>

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::detail::loading {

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

// libxml2 2.14 marks these fields deprecated but keeps them, and has no function that reads them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
inline Place placeOf(void* from) noexcept {
    const auto* c = static_cast<const xmlParserCtxt*>(from);
    return {from, c->depth, c->nameNr};
}
#pragma GCC diagnostic pop

struct ParserError {
    int line = 0;
    int column = 0;
    int code = 0;  // libxml2's error code
    std::string text;
};

class LibxmlAdapter final : public TextPlaces {
public:
    /// Reads input (valid UTF-8 that passed the input gate) into root; findings, when not null, take the
    /// report's findings. lessThanStandIn, when not empty, stands for '<' in attribute values.
    LibxmlAdapter(std::shared_ptr<OrvaneDocument> root, std::string_view input, LoadFindings* findings,
                  std::string_view lessThanStandIn);
    LibxmlAdapter(const LibxmlAdapter&) = delete;
    LibxmlAdapter& operator=(const LibxmlAdapter&) = delete;

    /// Parses the whole text; rethrows what the items threw other than InvalidArgument.
    LoadOutcome run();

    // The SAX2 entry points' side (libxml_adapter.cpp), each with the parser context that delivers it.
    void startElement(void* from, const xmlChar* local, const xmlChar* prefix, int count, int defaulted,
                      const xmlChar** attributes);
    void characters(void* from, std::string_view text);
    void cdata(void* from, std::string_view text);
    /// A comment or processing instruction: not kept, but bounded in size.
    void markup(const char* what, std::size_t bytes) const { refuseIf(markupRefusal(what, bytes)); }
    /// The entity a reference names, after Orvane's checks (Refused when it breaks one).
    xmlEntityPtr lookUpEntity(void* from, const xmlChar* name);
    void parserError(void* from, const xmlError& error);
    void endDocument() noexcept;
    TreeBuilder& builder() noexcept { return builder_; }
    void keepReferencesAfterRepair(void* from) noexcept;
    bool stopped() const noexcept { return stopped_; }
    void* mainContext() const noexcept { return main_; }
    /// Stops libxml2 (the inner context and the main one) because of an error of the walk or of our own
    /// limits, keeping why (or the foreign exception, rethrown by run) as the load's error.
    void stop(void* from, Refusal why) noexcept;
    void stop(void* from, const Refused& why) noexcept;
    void stop(void* from, const InvalidArgument& items) noexcept;
    void stop(void* from, std::exception_ptr error) noexcept;

    // TextPlaces (libxml_places.cpp).
    Position tagStart() const noexcept override;
    Position textStart(const void* from, std::string_view text, std::size_t trailing) const noexcept override;

private:
    LoadOutcome finish();
    void refuseIf(const std::string& why) const;
    /// Throws Refused when a name of the start tag (what it is) is longer than a load reads.
    void refuseLongName(const char* what, std::string_view prefix, std::string_view local) const;
    /// The Refusal for a parse that ended before the end of the text, and the parser error that caused it.
    Refusal earlyStop(const ParserError*& cause);
    /// The Refusal for the items' own InvalidArgument, at line and column.
    Refusal itemRefusal(const InvalidArgument& items, std::size_t line, std::size_t column) const;
    ErrorKind kindOf(void* from, const xmlError& error) const noexcept;
    bool inDoctypeDeclaration() const noexcept;
    const std::pair<std::size_t, std::size_t>& doctype() const noexcept;
    bool stopsOnDoctype(void* from);
    bool stopsOnEntityOfAttribute(void* from, const xmlError& error, const ParserError& e);
    void followOneWay(void* from, const xmlError& error, ParserError& e);
    void noteErrorPlace(void* from) noexcept;
    void noteMisplacedCdataEnd(void* from);
    [[gnu::cold]] void noteUndeclaredEntity(void* from, const xmlError& error);
    [[gnu::cold]] void noteNoDocument();
    std::size_t openElements() const noexcept;
    long inputPosition() const noexcept;
    /// True when the main text has c just `back` bytes before where the parser stands.
    bool textHasBefore(std::size_t back, char c) const noexcept;
    int byteAtPosition() const noexcept;
    bool inEntityText() const noexcept;
    /// True when an event comes from the replacement text of an entity.
    bool fromEntityText(const void* from) const noexcept;
    std::string repairNote(const ParserError* stopping) const;
    /// The parser error that made the parser stop (null when none was reported).
    const ParserError* stoppingError() const noexcept;
    bool endsForbiddenReference(void* from) const noexcept;
    const xmlChar** withoutOutOfRangeReferences(void* from, int count, const xmlChar** attributes);
    bool lastAttributeUnfinished(void* from, int count, const xmlChar** attributes) noexcept;
    void restoreDroppedReferences(void* from, std::string_view text);
    void restoreLostText(void* from, std::string_view text);

    // Positions (libxml_places.cpp).
    /// Where the parser stands: in the document's own text (where an entity reference stands, inside
    /// entity text), never before line 1, column 1.
    Position here() const noexcept;
    /// Where the parser stands, counted from its byte offset in the text.
    Position parserPlace() const noexcept;
    Position positionOf(std::size_t offset) const noexcept;
    Position endOfText() const noexcept { return positionOf(input_.size()); }
    bool inBuffer(const void* from, const xmlChar* at) const noexcept;
    long offsetInLoadText(const void* from, const xmlChar* at) const noexcept;
    std::size_t referenceBefore(std::size_t offset) const noexcept;
    Position positionAt(const void* from, const xmlChar* at) const noexcept;

    std::string_view input_;
    xmlParserCtxtPtr main_ = nullptr;
    std::optional<LoadNotes> notes_;  // only when a report is asked for
    TreeBuilder builder_;
    const void* tagFrom_ = nullptr;   // the parser context of the start tag being delivered

    EntityBudget budget_;  // the one budget of entity text: the guard and the decoder count against it
    AttributeDecoder decoder_;
    EntityGuard entities_;
    std::vector<Attribute> attributes_;  // the start tag being delivered, its values decoded
    std::vector<std::string> decoded_;   // values that held references, decoded
    bool stopped_ = false;
    std::optional<Refusal> refusal_;
    std::exception_ptr foreignError_;

    long forbiddenReferenceEnd_ = -1;  // where the latest character reference to a forbidden character ends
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

    bool halted_ = false;  // at the end of the document: the parser had stopped itself
    long consumed_ = -1;   // at the end of the document: the bytes of the text it had read, or -1
    std::size_t openAtEnd_ = 0;  // at the end of the document: the elements libxml2 held open

    std::size_t errorCount_ = 0;
    ParserError firstError_;
    std::array<ParserError, 4> lastErrors_;  // ring of the latest errors, for the one that stopped the parser
};

}  // namespace orvane::detail::loading
