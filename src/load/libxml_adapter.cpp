// The libxml2 adapter's set-up and its SAX2 entry points: parser options, the trampolines into the
// builder, the entity budget, and stopping the parser.
#include "load/libxml_adapter.h"

#include "load/load_utf8.h"

#include <climits>
#include <cstdint>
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


LibxmlAdapter::LibxmlAdapter(std::shared_ptr<OrvaneDocument> root, std::string_view input, LoadFindings* findings,
                             std::string_view lessThanStandIn)
    : input_(input), builder_(std::move(root), findings ? &notes_.emplace(*findings, *this) : nullptr),
      budget_(input.size() + kEntityAllowance), decoder_(budget_), entities_(budget_) {
    decoder_.standInForLessThan(lessThanStandIn);
}

// libxml2 2.9 parses entity text through an inner context. Since 2.13 the main context reads it, as an
// input stacked on the document's, which only 2.14's xmlCtxtGetInputPosition lets us see.
bool LibxmlAdapter::inEntityText() const noexcept {
#if LIBXML_VERSION >= 21400
    return xmlCtxtGetInputPosition(main_, 1, nullptr, nullptr, nullptr, nullptr) == 0;
#else
    return false;
#endif
}

bool LibxmlAdapter::fromEntityText(const void* from) const noexcept { return from != main_ || inEntityText(); }

void LibxmlAdapter::refuseIf(const std::string& why) const {
    if (!why.empty()) throw Refused{Refusal::Kind::Limit, why};
}

// Every reference the parser expands is looked up here first, and its entity's text counts against the
// budget then, once (lookups that expand nothing do not count: see EntityGuard).
xmlEntityPtr LibxmlAdapter::lookUpEntity(void* from, const xmlChar* name) {
    lastEntity_.assign(reinterpret_cast<const char*>(name));
    lastLookupAt_ = inputPosition();
    std::string refusal;
    // Before the document element the parser looks entities up only for their declarations.
    xmlEntityPtr entity = entities_.lookUp(static_cast<xmlParserCtxtPtr>(from), name, builder_.documentStarted(), refusal);
    refuseIf(refusal);
    return entity;
}

// Once the text is not well-formed, libxml2 drops every later entity reference in text (&amp; and
// declared entities alike) without a word. The parse goes on as a repair, so the text after it must keep
// its references: at each event after an error (libxml2 marks the text only after reporting the error),
// the context counts as well-formed again.
void LibxmlAdapter::keepReferencesAfterRepair(void* from) noexcept {
    ++eventsSinceError_;
    if (from == main_ && !stopped_) main_->wellFormed = 1;
}

// Elements open in the main text, as libxml2 counts them.
std::size_t LibxmlAdapter::openElements() const noexcept {
    const int open = main_ ? placeOf(main_).openElements : 0;
    return open > 0 ? static_cast<std::size_t>(open) : 0;
}

// The byte of the text where the parser is, or -1 past its end.
int LibxmlAdapter::byteAtPosition() const noexcept {
    const long position = inputPosition();
    if (position < 0 || static_cast<std::size_t>(position) >= input_.size()) return -1;
    return static_cast<unsigned char>(input_[static_cast<std::size_t>(position)]);
}

bool LibxmlAdapter::textHasBefore(std::size_t back, char c) const noexcept {
    const long position = inputPosition();
    if (position < 0 || static_cast<std::size_t>(position) < back || static_cast<std::size_t>(position) > input_.size())
        return false;
    return input_[static_cast<std::size_t>(position) - back] == c;
}

long LibxmlAdapter::inputPosition() const noexcept {
#if LIBXML_VERSION >= 21400
    unsigned long position = 0;
    if (xmlCtxtGetInputPosition(main_, 0, nullptr, nullptr, nullptr, &position) != 0) return -1;
    return position > static_cast<unsigned long>(LONG_MAX) ? -1 : static_cast<long>(position);
#else
    return xmlByteConsumed(main_);
#endif
}

// Called once the parser is done with the text, while its input is still there to ask.
void LibxmlAdapter::endDocument() noexcept {
#if LIBXML_VERSION >= 21400
    halted_ = xmlCtxtIsStopped(main_) != 0;
#else
    halted_ = main_->disableSAX != 0;  // no public test before 2.14
#endif
    consumed_ = inputPosition();
    openAtEnd_ = openElements();
}

void LibxmlAdapter::stop(void* from, Refusal why) noexcept {
    stopped_ = true;
    try {
        refusal_ = std::move(why);
    } catch (...) {
    }
    xmlStopParser(static_cast<xmlParserCtxtPtr>(from));
    if (from != main_) xmlStopParser(main_);
}

void LibxmlAdapter::stop(void* from, const Refused& why) noexcept {
    const auto [line, column] = here();
    try {
        stop(from, Refusal{why.kind, line, column, why.reason, {}});
    } catch (...) {
        stop(from, std::current_exception());
    }
}

// The items' own refusal goes to the log as they worded it; the report describes the element that ends
// (an item or property that cannot be stored has no name), or without one the reason alone.
Refusal LibxmlAdapter::itemRefusal(const InvalidArgument& items, std::size_t line, std::size_t column) const {
    std::string reason;
    if (builder_.openElements() > 0) {
        reason = builder_.innermost() == Kind::Item ? "the Object element" : "the Property element";
        reason += " that ends here has no name, and the element around it has none to lend";
    } else {
        const std::string_view words = items.what();
        const std::size_t colon = words.find(": ");
        const bool operation = colon != std::string_view::npos && words.substr(0, colon).find(' ') == std::string_view::npos;
        reason = operation ? words.substr(colon + 2) : words;
    }
    return Refusal{Refusal::Kind::Item, line, column, std::move(reason), items.what()};
}

void LibxmlAdapter::stop(void* from, const InvalidArgument& items) noexcept {
    const auto [line, column] = here();
    try {
        stop(from, itemRefusal(items, line, column));
    } catch (...) {
        stop(from, std::current_exception());
    }
}

void LibxmlAdapter::stop(void* from, std::exception_ptr error) noexcept {
    foreignError_ = std::move(error);
    stopped_ = true;
    xmlStopParser(static_cast<xmlParserCtxtPtr>(from));
    if (from != main_) xmlStopParser(main_);
}

// A start tag as the builder takes it: names and values as views, each value decoded once (a value
// without references is the parser's own text). The tag's own limits are checked on the way: its depth
// (every open element counts, those from entity text included), then its names in the order of the tag.
// Inlined into its one caller, the start-tag trampoline.
[[gnu::always_inline]] inline void LibxmlAdapter::startElement(void* from, const xmlChar* local, const xmlChar* prefix,
                                                               int count, int defaulted, const xmlChar** attributes) {
    if (unfinishedAttributeAt_ >= 0 && lastAttributeUnfinished(from, count, attributes)) --count;
    if (outOfRangeInTag_) attributes = withoutOutOfRangeReferences(from, count, attributes);
    if (openElements() > kMaxNesting) throw Refused{Refusal::Kind::Limit, nestingRefusal()};
    const std::string_view elementPrefix = view(prefix), elementLocal = view(local);
    refuseLongName("an element name", elementPrefix, elementLocal);
    const auto n = static_cast<std::size_t>(count > 0 ? count : 0);
    // Defaulted attributes come last; their references were never looked up in the text.
    const std::size_t firstDefaulted = n - std::min(n, static_cast<std::size_t>(defaulted > 0 ? defaulted : 0));
    if (attributes_.size() < n) {  // the two grow together
        attributes_.resize(n);
        decoded_.resize(n);
    }
    const xmlParserInput* in = static_cast<xmlParserCtxtPtr>(from)->input;
    const auto inputFrom = in && in->base ? reinterpret_cast<std::uintptr_t>(in->base) : 1;
    const auto inputTo = in && in->base ? reinterpret_cast<std::uintptr_t>(in->end) : 0;
    for (std::size_t i = 0; i < n; ++i) {
        const xmlChar** a = attributes + 5 * i;
        Attribute& out = attributes_[i];
        out.local = view(a[0]);
        out.prefix = view(a[1]);
        refuseLongName("an attribute name", out.prefix, out.local);
        const std::string_view raw = view(a[3], a[4]);
        const bool inInput = reinterpret_cast<std::uintptr_t>(a[3]) >= inputFrom && reinterpret_cast<std::uintptr_t>(a[4]) <= inputTo;
        if (decoder_.plain(raw, inInput)) {
            out.value = raw;
        } else {
            decoder_.decode(raw, decoded_[i], i >= firstDefaulted);
            out.value = decoded_[i];
        }
    }
    tagFrom_ = from;
    builder_.startElement(placeOf(from), StartTag(elementPrefix, elementLocal, attributes_.data(), n));
}

void LibxmlAdapter::refuseLongName(const char* what, std::string_view prefix, std::string_view local) const {
    const std::size_t bytes = local.size() + (prefix.empty() ? 0 : prefix.size() + 1);
    if (bytes > kMaxNameBytes) [[unlikely]]
        throw Refused{Refusal::Kind::Limit, nameRefusal(what, bytes)};
}

namespace {

// A character reference arrives from a buffer of the parser's own, with the input just past its ';'. Literal
// text comes from the input itself (or, converted, with the input just past its last character).
bool isCharacterReference(void* from, std::string_view text) noexcept {
    const xmlParserInputPtr in = static_cast<xmlParserCtxtPtr>(from)->input;
    if (in == nullptr || in->cur == nullptr || in->base == nullptr || in->cur <= in->base) return false;
    const auto* p = reinterpret_cast<const xmlChar*>(text.data());
    if (p >= in->base && p < in->end) return false;  // literal text, from the input itself
    return in->cur[-1] == ';';
}

}  // namespace

// Inlined into its one caller, the text trampoline: text pieces are the most frequent event.
[[gnu::always_inline]] inline void LibxmlAdapter::characters(void* from, std::string_view text) {
    if (droppedReferencesFrom_ >= 0) [[unlikely]] restoreDroppedReferences(from, text);
    if (lostTextTo_ >= 0) [[unlikely]] restoreLostText(from, text);
    // Whether the text is a character reference's matters while a forbidden reference waits, and for blank
    // text that may become a value, which the builder asks about: most text skips the look at the parser's
    // input.
    const bool entityText = fromEntityText(from);
    if (entityText || forbiddenReferenceEnd_ >= 0) [[unlikely]] {
        const bool reference = isCharacterReference(from, text);
        if (reference && endsForbiddenReference(from)) return;
        if (entityText && firstNotXmlText(text) != text.size()) {
            std::string kept(text);
            dropNotXmlText(kept);
            builder_.characters(placeOf(from), kept, reference);
            return;
        }
        builder_.characters(placeOf(from), text, reference);
        return;
    }
    builder_.characters(placeOf(from), text, [from, text] { return isCharacterReference(from, text); });
}

void LibxmlAdapter::cdata(void* from, std::string_view text) {
    markup("a CDATA section", text.size());
    if (fromEntityText(from) && firstNotXmlText(text) != text.size()) {
        std::string kept(text);
        dropNotXmlText(kept);
        builder_.cdata(placeOf(from), kept);
        return;
    }
    builder_.cdata(placeOf(from), text);
}

namespace {

// SAX2 entry points. userData is the parser context (an inner one for entity text); _private leads to the
// adapter. No exception may cross libxml2's C frames: each is caught here and ends the parse.
LibxmlAdapter* adapterOf(void* ctx) noexcept {
    return ctx ? static_cast<LibxmlAdapter*>(static_cast<xmlParserCtxtPtr>(ctx)->_private) : nullptr;
}

template <class Fn>
void guarded(void* ctx, Fn&& fn) noexcept {
    LibxmlAdapter* found = adapterOf(ctx);
    if (!found || found->stopped()) return;
    LibxmlAdapter& adapter = *found;
    adapter.keepReferencesAfterRepair(ctx);
    try {
        fn(adapter);
    } catch (const Refused& e) {
        adapter.stop(ctx, e);
    } catch (const InvalidArgument& e) {
        adapter.stop(ctx, e);
    } catch (...) {
        adapter.stop(ctx, std::current_exception());
    }
}

void onStartElement(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar*, int, const xmlChar**,
                    int attributeCount, int defaulted, const xmlChar** attributes) {
    guarded(ctx, [&](LibxmlAdapter& a) { a.startElement(ctx, local, prefix, attributeCount, defaulted, attributes); });
}

void onEndElement(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    guarded(ctx, [&](LibxmlAdapter& a) { a.builder().endElement(placeOf(ctx)); });
}

void onCharacters(void* ctx, const xmlChar* text, int length) {
    guarded(ctx, [&](LibxmlAdapter& a) { a.characters(ctx, view(text, text + length)); });
}

void onCdata(void* ctx, const xmlChar* text, int length) {
    guarded(ctx, [&](LibxmlAdapter& a) { a.cdata(ctx, view(text, text + length)); });
}

void onReference(void* ctx, const xmlChar*) {
    guarded(ctx, [&](LibxmlAdapter& a) { a.builder().entityEnded(placeOf(ctx)); });
}

void onComment(void* ctx, const xmlChar* text) {
    guarded(ctx, [&](LibxmlAdapter& a) { a.markup("a comment", view(text).size()); });
}

void onProcessingInstruction(void* ctx, const xmlChar* target, const xmlChar* data) {
    guarded(ctx, [&](LibxmlAdapter& a) { a.markup("a processing instruction", view(target).size() + view(data).size()); });
}

// Every reference to a declared entity that the parser expands is looked up here first.
xmlEntityPtr onGetEntity(void* ctx, const xmlChar* name) {
    xmlEntityPtr entity = nullptr;
    guarded(ctx, [&](LibxmlAdapter& a) { entity = a.lookUpEntity(ctx, name); });
    // Once the load has stopped, no reference may expand, in whichever entity text the parser still reads:
    // its own fallback lookup runs only while the context counts as well-formed.
    if (const LibxmlAdapter* a = adapterOf(ctx); a && a->stopped()) static_cast<xmlParserCtxtPtr>(ctx)->wellFormed = 0;
    return entity;
}

void onError(void* ctx, ErrorArgument error) {
    if (error == nullptr) return;
    guarded(ctx, [&](LibxmlAdapter& a) { a.parserError(ctx, *error); });
}

void onEndDocument(void* ctx) {
    if (LibxmlAdapter* a = adapterOf(ctx); a && ctx == a->mainContext()) a->endDocument();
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

LoadOutcome parseWithLibxml2(std::string_view input, const std::shared_ptr<OrvaneDocument>& root,
                             LoadFindings* findings, std::string_view lessThanStandIn) {
    return LibxmlAdapter(root, input, findings, lessThanStandIn).run();
}

LoadOutcome LibxmlAdapter::run() {
    initialiseLibxml2Once();
    std::unique_ptr<xmlParserCtxt, ContextDeleter> context(xmlNewParserCtxt());
    if (!context) throw std::bad_alloc();
    main_ = context.get();
    decoder_.attach(main_);
#if LIBXML_VERSION >= 21400
    // libxml2's own bound on entity expansion, relative to the text read so far, would refuse texts that
    // 2.9 reads; the adapter's budget bounds expansion on every version.
    xmlCtxtSetMaxAmplification(main_, kUnboundedAmplification);
#endif
    // Options rewrite parts of the handler, so it is set afresh for this parse.
    *main_->sax = makeHandler();
    main_->_private = this;
    const QuietLibxml2 quiet;
    // Handed over whole: libxml2 2.9 misreads a long non-ASCII name that a chunk boundary splits.
    if (xmlDocPtr doc = xmlCtxtReadMemory(main_, input_.data(), static_cast<int>(input_.size()), nullptr, nullptr,
                                          kParseOptions))
        xmlFreeDoc(doc);
    return finish();
}

}  // namespace orvane::detail::loading
