// The loader's diagnostics: what a parser error means for the load, and the one message of a load that
// failed or that the parser stopped early.
#include "load/load_walk.h"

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

bool isUndeclaredEntity(const xmlError& error) noexcept {
    return error.domain == XML_FROM_PARSER &&
           (error.code == XML_ERR_UNDECLARED_ENTITY || error.code == XML_WAR_UNDECLARED_ENTITY);
}

}  // namespace

void Loader::parserError(void* from, const xmlError& error) {
    // A reference to an undeclared entity is dropped: some versions call it an error, others (after a
    // parameter entity reference, or with an external subset) a warning. Either way it is a loss, and no
    // repair of the markup.
    if (isUndeclaredEntity(error)) {
        // An error all the same to libxml2 2.9, which drops the predefined references right after it.
        if (error.level >= XML_ERR_ERROR) noteErrorPlace(from);
        if (findings_) [[unlikely]] noteUndeclaredEntity(from, error);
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
    const std::string at = " at line " + std::to_string(e.line) + ", column " + std::to_string(e.column) + ": ";
    if (stopsOnEntityOfAttribute(from, error, e)) return;
    // Not repairs: the load ends here, and the note on earlier repairs must not repeat the error.
    switch (kindOf(from, error)) {
    case ErrorKind::Depth:
        stopParser(from, "loadXmlString: the XML parser stopped" + at + "elements nested more than " +
                       std::to_string(openElements() - 1) + " levels inside the document element");
        return;
    case ErrorKind::NulByte:
        stopParser(from, "loadXmlString: the XML parser stopped" + at + "the text holds a NUL byte, which XML does not allow");
        return;
    case ErrorKind::Expansion:
        stopParser(from, "loadXmlString: the XML parser stopped" + at +
                       "entity references expand to more text than the XML parser allows");
        return;
    case ErrorKind::SizeLimit:
        stopParser(from, "loadXmlString: the XML parser reached a size limit" + at + sizeLimitText(error.code));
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
    if (findings_) [[unlikely]] noteParserError(error, e);
    if (errorCount_ == 0) firstError_ = e;
    lastErrors_[errorCount_ % lastErrors_.size()] = std::move(e);
    ++errorCount_;
}

// libxml2 versions recover from a broken declaration differently (2.9 reads nothing after it, later
// versions the rest of the text; 2.9 also drops an entity whose value holds a reference to a character XML
// does not allow, later versions keep part of it): the load ends at it on every version.
bool Loader::stopsOnDoctype(void* from) {
    if (!inDoctypeDeclaration()) return false;
    const auto [line, column] = positionOf(doctype_.first);
    stopParser(from, "loadXmlString: the document type declaration at line " + std::to_string(line) + ", column " +
                         std::to_string(column) + " is malformed");
    reportedError_.line = line;
    reportedError_.column = column;
    return true;
}

// True while the parser reads the document type declaration (before the document element starts).
bool Loader::inDoctypeDeclaration() const noexcept {
    if (documentStarted_) return false;
    if (!doctypeKnown_) {
        doctype_ = doctypeSpan(input_);
        doctypeKnown_ = true;
    }
    if (doctype_.first == std::string_view::npos) return false;
    const long at = inputPosition();
    return at > static_cast<long>(doctype_.first) && at <= static_cast<long>(doctype_.second);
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
        return expansion_.used() || !inText ? ErrorKind::Expansion : ErrorKind::SizeLimit;
    }
    return ErrorKind::Repair;
}

// The error that made the parser stop: the latest one, or an earlier one at the same place (the first
// complaint about a spot names the cause; later ones describe the fallout).
const ParserError* Loader::stoppingError() const noexcept {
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

// Positions are asked for mostly in the order of the text: each one goes on from the last one asked.
std::pair<int, int> Loader::positionOf(std::size_t offset) const noexcept {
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
    return {static_cast<int>(place_.line), static_cast<int>(place_.column)};  // the input is at most INT_MAX bytes
}

std::string Loader::repairNote(const ParserError* stopping) const {
    const std::size_t repairs = errorCount_ - (stopping ? 1 : 0);
    if (repairs == 0) return {};
    if (stopping && firstError_.line == stopping->line && firstError_.column == stopping->column) return {};
    std::string note = "; the XML parser repaired the text at line " + std::to_string(firstError_.line) +
                       ", column " + std::to_string(firstError_.column) + ": " + firstError_.text;
    if (repairs > 1) note += " (and " + std::to_string(repairs - 1) + " more)";
    return note;
}

// Builds the message of a load that the parser ended before the end of the text (stopReason_), and
// its error in the report.
void Loader::describeEarlyStop() {
    const long consumed = consumed_;
    const bool halted = halted_ || consumed < 0;
    const ParserError* cause = stoppingError();
    int line = 0, column = 0;
    std::string what;
    if (halted && cause) {
        line = cause->line;
        column = cause->column;
        what = cause->text;
    } else {
        std::tie(line, column) = positionOf(consumed < 0 ? 0 : static_cast<std::size_t>(consumed));
        if (cause && (cause->line != line || cause->column != column)) cause = nullptr;
        // The document element has ended (libxml2 holds no element open): libxml2 2.9 says so, later
        // versions stop without a word.
        if (cause && cause->code != XML_ERR_DOCUMENT_END) {
            what = cause->text;
        } else if (openAtEnd_ == 0) {
            what = "content after the document element";
        } else {
            what = "the text after it was not read";
        }
    }
    const std::string where = "loadXmlString: the XML parser stopped at line " + std::to_string(line) +
                              ", column " + std::to_string(column) + ": ";
    stopReason_ = where + what + repairNote(cause);
    if (!findings_) return;
    // The errors at the place where the parser stopped are the stop itself, not repairs.
    if (cause) findings_->dropParserFindingsAt(static_cast<std::size_t>(cause->line), static_cast<std::size_t>(cause->column));
    noteStop(where + what, static_cast<std::size_t>(line), static_cast<std::size_t>(column));
}

LoadOutcome Loader::finish() {
    if (foreignError_) std::rethrow_exception(foreignError_);
    if (stopped_) return failed(stopReason_, repairNote(nullptr));
    if (!documentStarted_) {
        if (findings_) [[unlikely]] noteNoDocument();
        return {};
    }
    if (halted_ || consumed_ < static_cast<long>(input_.size())) {
        describeEarlyStop();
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

}  // namespace orvane::detail::loading
