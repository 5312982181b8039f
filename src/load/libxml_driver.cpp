// The libxml2 driver: parser options, the SAX2 trampolines into the walk, stopping the parser, and the
// entity budget that bounds what entity references expand to.
#include "load/load_walk.h"

#include "load/load_utf8.h"

#include <climits>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <utility>

namespace orvane::detail::loading {

// Recover mode repairs what it can; no option loads external content. The huge-document option lets every
// text the saver writes read back (deep trees, long names and values); Orvane's own limits
// (load/load_limits.h) take the place of the libxml2 limits it lifts.
// NOERROR and NOWARNING keep libxml2 2.9 from writing to standard error; since 2.13 they also keep the
// errors from the handler, which is then the only place they go anyway.
#if LIBXML_VERSION >= 21300
constexpr int kParseOptions =
    XML_PARSE_RECOVER | XML_PARSE_NOBLANKS | XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_HUGE;
#else
constexpr int kParseOptions = XML_PARSE_RECOVER | XML_PARSE_NOBLANKS | XML_PARSE_NONET | XML_PARSE_IGNORE_ENC |
                              XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE;
#endif

// The structured error callback takes a const error since libxml2 2.12.
#if LIBXML_VERSION >= 21200
using ErrorArgument = const xmlError*;
#else
using ErrorArgument = xmlErrorPtr;
#endif

// Entity references re-parse their replacement text (through an inner parser context with libxml2 2.9, as
// a stacked input of the main one since 2.13): everything that arrives from it counts against the budget,
// so expansion bombs end early with bounded memory.
void Loader::spend(const void* from, std::size_t bytes) {
    if (from == main_ && !inEntityText()) return;
    if (expansion_.spend(bytes + 1)) return;
    const auto [line, column] = textPosition();
    throw InvalidArgument("loadXmlString: " + expansion_.refusal() + " at line " + std::to_string(line) + ", column " +
                          std::to_string(column));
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
// Since 2.13 libxml2's own column drifts after an entity declaration on the line, so it is counted from the
// byte offset; 2.9's column is right, and its byte offset lags behind the text being delivered.
std::pair<int, int> Loader::textPosition() const noexcept {
#if LIBXML_VERSION >= 21400
    if (const long offset = inputPosition(); offset >= 0) return positionOf(static_cast<std::size_t>(offset));
#endif
    return {xmlSAX2GetLineNumber(main_), xmlSAX2GetColumnNumber(main_)};
}

// Its depth counts every open element, those from entity text included.
void Loader::checkStartTag(const xmlChar* local, const xmlChar* prefix, int count, const xmlChar** attributes) const {
    refuseIf(startTagRefusal(openElements(), local, prefix, count, attributes));
}

void Loader::checkMarkup(const char* what, std::size_t bytes) const { refuseIf(markupRefusal(what, bytes)); }

xmlEntityPtr Loader::lookUpEntity(void* from, const xmlChar* name) {
    lastEntity_.assign(reinterpret_cast<const char*>(name));
    lastLookupAt_ = inputPosition();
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

// Once the text is not well-formed, libxml2 drops every later entity reference in text (&amp; and
// declared entities alike) without a word. The parse goes on as a repair, so the text after it must keep
// its references: at each event after an error (libxml2 marks the text only after reporting the error),
// the context counts as well-formed again.
void Loader::keepReferencesAfterRepair(void* from) noexcept {
    ++eventsSinceError_;
    if (from == main_ && !stopped_) main_->wellFormed = 1;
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

bool Loader::textHasBefore(std::size_t back, char c) const noexcept {
    const long position = inputPosition();
    if (position < 0 || static_cast<std::size_t>(position) < back || static_cast<std::size_t>(position) > input_.size())
        return false;
    return input_[static_cast<std::size_t>(position) - back] == c;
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
    openAtEnd_ = openElements();
}

void Loader::stopParser(void* from, std::string reason) noexcept {
    stopped_ = true;
    try {
        if (findings_) [[unlikely]] noteStop(reason, here().first, here().second);
        stopReason_ = std::move(reason);
    } catch (...) {
    }
    xmlStopParser(static_cast<xmlParserCtxtPtr>(from));
    if (from != main_) xmlStopParser(main_);
}

void Loader::stopParser(void* from, std::exception_ptr error) noexcept {
    foreignError_ = std::move(error);
    stopParser(from, std::string());
}

// No place in the tree matches what libxml2 repaired: the load ends rather than build a moved or cut tree.
void Loader::refusePlacement(const char* what) const {
    throw InvalidArgument(std::string("loadXmlString: the XML parser repaired the text into a structure that cannot be "
                                      "loaded (") +
                          what + ") at line " + std::to_string(textPosition().first) + ", column " +
                          std::to_string(textPosition().second));
}

namespace {

// A character reference arrives from a buffer of the parser's own, with the input just past its ';'. Literal
// text comes from the input itself (or, converted, with the input just past its last character).
bool isCharacterReference(void* from, std::string_view text) noexcept {
    const xmlParserInputPtr in = static_cast<xmlParserCtxtPtr>(from)->input;
    if (in == nullptr || in->cur == nullptr || in->base == nullptr || in->cur <= in->base) return false;
    const auto* p = reinterpret_cast<const xmlChar*>(text.data());
    const bool fromInput = in->end != nullptr && p >= in->base && p < in->end;
    return !fromInput && in->cur[-1] == ';';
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
        loader.stopParser(ctx, e.what());
    } catch (...) {
        loader.stopParser(ctx, std::current_exception());
    }
}

void onStartElement(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar*, int, const xmlChar**,
                    int attributeCount, int, const xmlChar** attributes) {
    guarded(ctx, [&](Loader& l) {
        if (l.lastAttributeUnfinished(ctx, attributeCount, attributes)) --attributeCount;
        attributes = l.withoutOutOfRangeReferences(ctx, attributeCount, attributes);
        l.checkStartTag(local, prefix, attributeCount, attributes);
        l.startElement(placeOf(ctx), StartTag(l.decoder(), local, prefix, attributeCount, attributes));
    });
}

void onEndElement(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    guarded(ctx, [&](Loader& l) { l.endElement(placeOf(ctx)); });
}

void onCharacters(void* ctx, const xmlChar* text, int length) {
    guarded(ctx, [&](Loader& l) {
        const std::string_view t = view(text, text + length);
        l.restoreDroppedReferences(ctx, t);
        l.restoreLostText(ctx, t);
        const bool reference = isCharacterReference(ctx, t);
        if (reference && l.endsForbiddenReference(ctx)) return;
        if (l.fromEntityText(ctx) && firstNotXmlText(t) != t.size()) {
            std::string kept(t);
            dropNotXmlText(kept);
            l.characters(placeOf(ctx), kept, reference);
            return;
        }
        l.characters(placeOf(ctx), t, reference);
    });
}

void onCdata(void* ctx, const xmlChar* text, int length) {
    guarded(ctx, [&](Loader& l) {
        l.checkMarkup("a CDATA section", static_cast<std::size_t>(length));
        const std::string_view t = view(text, text + length);
        if (l.fromEntityText(ctx) && firstNotXmlText(t) != t.size()) {
            std::string kept(t);
            dropNotXmlText(kept);
            l.cdata(placeOf(ctx), kept);
            return;
        }
        l.cdata(placeOf(ctx), t);
    });
}

void onReference(void* ctx, const xmlChar*) {
    guarded(ctx, [&](Loader& l) { l.entityEnded(placeOf(ctx)); });
}

void onComment(void* ctx, const xmlChar* text) {
    guarded(ctx, [&](Loader& l) {
        l.checkMarkup("a comment", view(text).size());
        l.countSkippedMarkup(ctx, view(text).size());
    });
}

void onProcessingInstruction(void* ctx, const xmlChar* target, const xmlChar* data) {
    guarded(ctx, [&](Loader& l) {
        l.checkMarkup("a processing instruction", view(target).size() + view(data).size());
        l.countSkippedMarkup(ctx, view(target).size() + view(data).size());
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

#if LIBXML_VERSION >= 21400
constexpr unsigned kUnboundedAmplification = 1000000000U;
#endif

struct ContextDeleter {
    void operator()(xmlParserCtxtPtr c) const noexcept { xmlFreeParserCtxt(c); }
};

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

#if LIBXML_VERSION < 21300
extern "C" void ignoreLibxml2Message(void*, const char*, ...) {}
extern "C" void ignoreLibxml2Error(void*, xmlErrorPtr) {}

// libxml2 2.9 reports some errors of its tree functions (an entity declaration that redeclares a
// predefined one) to no parser context but to its error handlers of the thread, which write to standard
// error. Those handlers are the thread's own: they are silenced for the parse and given back after it.
class QuietLibxml2 {
public:
    QuietLibxml2() noexcept
        : generic_(xmlGenericError), genericContext_(xmlGenericErrorContext), structured_(xmlStructuredError),
          structuredContext_(xmlStructuredErrorContext) {
        xmlSetGenericErrorFunc(nullptr, ignoreLibxml2Message);
        xmlSetStructuredErrorFunc(nullptr, ignoreLibxml2Error);
    }
    ~QuietLibxml2() {
        xmlSetGenericErrorFunc(genericContext_, generic_);
        xmlSetStructuredErrorFunc(structuredContext_, structured_);
    }
    QuietLibxml2(const QuietLibxml2&) = delete;
    QuietLibxml2& operator=(const QuietLibxml2&) = delete;

private:
    xmlGenericErrorFunc generic_;
    void* genericContext_;
    xmlStructuredErrorFunc structured_;
    void* structuredContext_;
};
#else
// Since 2.13 every error goes to the parser context's handler.
struct QuietLibxml2 {
    QuietLibxml2() noexcept {}  // a constructor of its own: the guard below is no unused variable
};
#endif

}  // namespace

LoadOutcome runParser(std::string_view input, const std::shared_ptr<OrvaneDocument>& root, LoadFindings* findings,
                      std::string_view lessThanStandIn) {
    initialiseLibxml2Once();
    std::unique_ptr<xmlParserCtxt, ContextDeleter> context(xmlNewParserCtxt());
    if (!context) throw std::bad_alloc();
    Loader loader(root, input, findings);
    loader.attach(context.get());
    loader.decoder().standInForLessThan(lessThanStandIn);
#if LIBXML_VERSION >= 21400
    // libxml2's own bound on entity expansion, relative to the text read so far, would refuse texts that
    // 2.9 reads; the loader's budget (which sees entity text since 2.14) bounds expansion on every version.
    xmlCtxtSetMaxAmplification(context.get(), kUnboundedAmplification);
#endif
    // Options rewrite parts of the handler, so it is set afresh for this parse.
    *context->sax = makeHandler();
    context->_private = &loader;
    const QuietLibxml2 quiet;
    // Handed over whole: libxml2 2.9 misreads a long non-ASCII name that a chunk boundary splits.
    if (xmlDocPtr doc = xmlCtxtReadMemory(context.get(), input.data(), static_cast<int>(input.size()), nullptr,
                                          nullptr, kParseOptions))
        xmlFreeDoc(doc);
    return loader.finish();
}

}  // namespace orvane::detail::loading
