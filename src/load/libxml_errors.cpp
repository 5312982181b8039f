// The adapter's parser errors: what each means for the load (a repair, or where it stops), and how a load
// ends.
#include "load/libxml_adapter.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>

namespace orvane::detail::loading {

namespace {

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

// Words of our own for each error code: libxml2's messages change between versions (and some name its
// functions), its codes and their arguments do not.
std::string parserErrorWords(int domain, int code, const char* str1, const char* str2, int int1) {
    if (domain == XML_FROM_NAMESPACE) {
        if (!str1) return "a namespace declaration is malformed; the names are read as written";
        std::string prefix(str1);  // some versions give it with its ':'
        if (!prefix.empty() && prefix.back() == ':') prefix.pop_back();
        return "the namespace prefix " + prefix + " is declared nowhere; the name is read as written";
    }
    switch (code) {
    case XML_ERR_TAG_NAME_MISMATCH:
        if (str1 && str2)
            return "the end tag </" + std::string(str2) + "> does not match the start tag <" + std::string(str1) +
                   "> of line " + std::to_string(int1);
        return "an end tag does not match its start tag";
    case XML_ERR_TAG_NOT_FINISHED: return "the text ends inside an element";
    case XML_ERR_GT_REQUIRED: return "a tag is not closed by '>'";
    case XML_ERR_LTSLASH_REQUIRED: return "an end tag is missing";
    case XML_ERR_ATTRIBUTE_WITHOUT_VALUE: return "an attribute without a value";
    case XML_ERR_ATTRIBUTE_NOT_STARTED: return "an attribute value without quotes";
    case XML_ERR_ATTRIBUTE_NOT_FINISHED: return "an attribute value without its closing quote";
    case XML_ERR_ATTRIBUTE_REDEFINED: return "an attribute given twice in one start tag";
    case XML_ERR_LT_IN_ATTRIBUTE: return "a '<' in an attribute value (write &lt; for the character)";
    case XML_ERR_EQUAL_REQUIRED: return "an attribute name without '=' after it";
    case XML_ERR_SPACE_REQUIRED: return "a blank is missing between two attributes";
    case XML_ERR_NAME_REQUIRED: return "a '<' that starts no tag (write &lt; for the character)";
    case XML_ERR_ENTITYREF_SEMICOL_MISSING: return "an entity reference without its closing ';'";
    case XML_ERR_ENTITYREF_NO_NAME: return "a '&' that starts no reference (write &amp; for the character)";
    case XML_ERR_INVALID_HEX_CHARREF:
    case XML_ERR_INVALID_DEC_CHARREF:
    case XML_ERR_INVALID_CHARREF: return "a malformed character reference is dropped";
    case XML_ERR_INVALID_CHAR:
        if (int1 >= 0x110000 || int1 < 0) return "a character reference past U+10FFFF is dropped";
        return "a character reference to " + codePointName(static_cast<std::uint32_t>(int1)) +
               ", which XML does not allow, is dropped";
    case XML_ERR_MISPLACED_CDATA_END: return "the sequence ]]> in text (write ]]&gt;); it is kept as text";
    case XML_ERR_CDATA_NOT_FINISHED: return "the text ends inside a CDATA section";
    case XML_ERR_COMMENT_NOT_FINISHED: return "the text ends inside a comment";
    case XML_ERR_PI_NOT_FINISHED: return "the text ends inside a processing instruction";
    case XML_ERR_DOCUMENT_END: return "content after the document element";
    case XML_ERR_DOCUMENT_EMPTY: return "the text holds no element";
    case XML_ERR_LT_REQUIRED: return "the text does not start with an element";
    case XML_ERR_RESERVED_XML_NAME: return "a processing instruction named xml after the start of the text";
    case XML_ERR_HYPHEN_IN_COMMENT: return "a comment holds '--'";
    case XML_ERR_ENTITY_LOOP: return "an entity refers to itself";
    case XML_ERR_NOT_WELL_BALANCED: return "an entity's text does not close what it opens";
    default: break;
    }
    if (code >= XML_ERR_VERSION_MISSING || (code >= XML_ERR_XMLDECL_NOT_STARTED && code <= XML_ERR_XMLDECL_NOT_FINISHED) ||
        code == XML_ERR_UNKNOWN_ENCODING || code == XML_ERR_UNSUPPORTED_ENCODING || code == XML_ERR_STANDALONE_VALUE ||
        code == XML_ERR_ENCODING_NAME)
        return "a malformed XML declaration";
    return "malformed markup (the XML parser's error " + std::to_string(code) + ")";
}

bool isUndeclaredEntity(const xmlError& error) noexcept {
    return error.domain == XML_FROM_PARSER &&
           (error.code == XML_ERR_UNDECLARED_ENTITY || error.code == XML_WAR_UNDECLARED_ENTITY);
}

}  // namespace

void LibxmlAdapter::parserError(void* from, const xmlError& error) {
    // A reference to an undeclared entity is dropped: some versions call it an error, others (after a
    // parameter entity reference, or with an external subset) a warning. Either way it is a loss, and no
    // repair of the markup.
    if (isUndeclaredEntity(error)) {
        // An error all the same to libxml2 2.9, which drops the predefined references right after it.
        if (error.level >= XML_ERR_ERROR) noteErrorPlace(from);
        if (notes_) [[unlikely]] noteUndeclaredEntity(from, error);
        return;
    }
    if (error.level < XML_ERR_ERROR) return;
    // A system identifier that is no URI: libxml2 2.9 says so, later versions do not, and it is never read.
    if (error.domain == XML_FROM_PARSER && (error.code == XML_ERR_INVALID_URI || error.code == XML_ERR_URI_FRAGMENT)) return;
    noteErrorPlace(from);
    ParserError e;
    e.code = error.code;
    // Where the parser stands in the text (inside entity text: where the reference stands).
    {
        const auto [line, column] = parserPlace();
        e.line = static_cast<int>(line);
        e.column = static_cast<int>(column);
    }
    if (stopsOnEntityOfAttribute(from, error, e)) return;
    // Not repairs: the load ends here, and the note on earlier repairs must not repeat the error.
    const auto stopsHere = [&](Refusal::Kind kind, std::string what) {
        stop(from, Refusal{kind, static_cast<std::size_t>(e.line), static_cast<std::size_t>(e.column), std::move(what), {}});
    };
    switch (kindOf(from, error)) {
    case ErrorKind::Depth:
        stopsHere(Refusal::Kind::Stopped, "elements nested more than " + std::to_string(openElements() - 1) +
                                              " levels inside the document element");
        return;
    case ErrorKind::NulByte:
        stopsHere(Refusal::Kind::Stopped, "the text holds a NUL byte, which XML does not allow");
        return;
    case ErrorKind::Expansion:
        stopsHere(Refusal::Kind::Stopped, "entity references expand to more text than the XML parser allows");
        return;
    case ErrorKind::SizeLimit:
        stopsHere(Refusal::Kind::SizeLimit, sizeLimitText(error.code));
        return;
    case ErrorKind::Repair:
        break;
    }
    if (stopsOnDoctype(from)) return;
    e.text = parserErrorWords(error.domain, error.code, error.str1, error.str2, error.int1);
    followOneWay(from, error, e);
    // The first complaint about a spot names the cause; later ones there describe the fallout, and
    // libxml2 versions differ in how many they make (or repeat one for each open element).
    if (errorCount_ > 0) {
        const ParserError& last = lastErrors_[(errorCount_ - 1) % lastErrors_.size()];
        if (last.line == e.line && last.column == e.column) return;
    }
    if (notes_) [[unlikely]] {
        // A name missing right after '&' (the parser stands just past it): libxml2's words name its own step.
        const bool ampersand = error.code == XML_ERR_NAME_REQUIRED && textHasBefore(1, '&');
        notes_->findings().repaired(static_cast<std::size_t>(e.line), static_cast<std::size_t>(e.column), error.code,
                                    ampersand ? "a '&' that starts no reference (write &amp; for the character)" : e.text,
                                    error.domain == XML_FROM_NAMESPACE);
    }
    if (errorCount_ == 0) firstError_ = e;
    lastErrors_[errorCount_ % lastErrors_.size()] = std::move(e);
    ++errorCount_;
}

// libxml2 versions recover from a broken declaration differently (2.9 reads nothing after it, later
// versions the rest of the text; 2.9 also drops an entity whose value holds a reference to a character XML
// does not allow, later versions keep part of it): the load ends at it on every version.
bool LibxmlAdapter::stopsOnDoctype(void* from) {
    if (!inDoctypeDeclaration()) return false;
    const auto [line, column] = positionOf(doctype().first);
    stop(from, Refusal{Refusal::Kind::Declaration, line, column, {}, {}});
    return true;
}

const std::pair<std::size_t, std::size_t>& LibxmlAdapter::doctype() const noexcept {
    if (!doctypeKnown_) {
        doctype_ = doctypeSpan(input_);
        doctypeKnown_ = true;
    }
    return doctype_;
}

// True while the parser reads the document type declaration (before the document element starts).
bool LibxmlAdapter::inDoctypeDeclaration() const noexcept {
    if (builder_.documentStarted()) return false;
    const auto [from, to] = doctype();
    if (from == std::string_view::npos) return false;
    const long at = inputPosition();
    return at > static_cast<long>(from) && at <= static_cast<long>(to);
}

ErrorKind LibxmlAdapter::kindOf(void* from, const xmlError& error) const noexcept {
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
        return budget_.used() || !inText ? ErrorKind::Expansion : ErrorKind::SizeLimit;
    }
    return ErrorKind::Repair;
}

// The error that made the parser stop: the latest one, or an earlier one at the same place (the first
// complaint about a spot names the cause; later ones describe the fallout).
const ParserError* LibxmlAdapter::stoppingError() const noexcept {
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

std::string LibxmlAdapter::repairNote(const ParserError* stopping) const {
    const std::size_t repairs = errorCount_ - (stopping ? 1 : 0);
    if (repairs == 0) return {};
    if (stopping && firstError_.line == stopping->line && firstError_.column == stopping->column) return {};
    std::string note = "; the XML parser repaired the text " +
                       atPlace(static_cast<std::size_t>(firstError_.line), static_cast<std::size_t>(firstError_.column)) +
                       ": " + firstError_.text;
    if (repairs > 1) note += " (and " + std::to_string(repairs - 1) + " more)";
    return note;
}

// Why a load that the parser ended before the end of the text stopped, with the cause's findings let go
// from the report: the errors at the place where the parser stopped are the stop itself, not repairs.
Refusal LibxmlAdapter::earlyStop(const ParserError*& cause) {
    const long consumed = consumed_;
    const bool halted = halted_ || consumed < 0;
    cause = stoppingError();
    Refusal why{Refusal::Kind::Stopped, 1, 1, {}, {}};
    if (halted && cause) {
        why.line = static_cast<std::size_t>(cause->line);
        why.column = static_cast<std::size_t>(cause->column);
        why.reason = cause->text;
    } else {
        std::tie(why.line, why.column) = positionOf(consumed < 0 ? 0 : static_cast<std::size_t>(consumed));
        if (cause && (static_cast<std::size_t>(cause->line) != why.line || static_cast<std::size_t>(cause->column) != why.column))
            cause = nullptr;
        // The document element has ended (libxml2 holds no element open): libxml2 2.9 says so, later
        // versions stop without a word.
        if (cause && cause->code != XML_ERR_DOCUMENT_END) {
            why.reason = cause->text;
        } else if (openAtEnd_ == 0) {
            why.reason = "content after the document element";
        } else {
            why.reason = "the text after it was not read";
        }
    }
    if (notes_ && cause) [[unlikely]]
        notes_->findings().dropParserFindingsAt(static_cast<std::size_t>(cause->line), static_cast<std::size_t>(cause->column));
    return why;
}

LoadOutcome LibxmlAdapter::finish() {
    if (foreignError_) std::rethrow_exception(foreignError_);
    if (stopped_) return {LoadStatus::Failed, std::move(*refusal_), repairNote(nullptr)};
    if (!builder_.documentStarted()) {
        if (notes_) [[unlikely]] noteNoDocument();
        return {};
    }
    if (halted_ || consumed_ < static_cast<long>(input_.size())) {
        const ParserError* cause = nullptr;
        Refusal why = earlyStop(cause);
        return {LoadStatus::Failed, std::move(why), repairNote(cause)};
    }
    // Text that ends inside open elements: the parser's repair closes them, innermost first.
    if (notes_ && builder_.openElements() > 0) [[unlikely]] notes_->unclosedAtEnd(endOfText(), openElements());
    try {
        builder_.finish(Place{main_, 0, 0});
    } catch (const Refused& e) {
        const auto [line, column] = endOfText();
        return {LoadStatus::Failed, Refusal{e.kind, line, column, e.reason, {}}, repairNote(nullptr)};
    } catch (const InvalidArgument& e) {
        const auto [line, column] = endOfText();
        return {LoadStatus::Failed, itemRefusal(e, line, column), repairNote(nullptr)};
    }
    return {LoadStatus::Loaded, {}, {}};
}

}  // namespace orvane::detail::loading
