// The loader's diagnostics: what a parser error means for the load, and the one message of a load that
// failed or that the parser stopped early.
#include "persistence/load_walk.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>

namespace orvane::detail::loading {

namespace {

// The nesting libxml2 follows with XML_PARSE_HUGE since 2.11 (2.9 follows any): the document element and
// this many levels inside it. Orvane's own limit (kMaxNesting) ends a load before it.
constexpr std::size_t kParserDepth = 2048;

// libxml2's message without its line break.
std::string_view withoutLineBreak(std::string_view s) noexcept {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.remove_suffix(1);
    return s;
}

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

}  // namespace

void Loader::parserError(void* from, const xmlError& error) {
    if (error.level < XML_ERR_ERROR) return;
    ParserError e;
    e.code = error.code;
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
    e.text = std::string(withoutLineBreak(view(reinterpret_cast<const xmlChar*>(error.message))));
    if (findings_) [[unlikely]] noteParserError(error, e);
    if (errorCount_ == 0) firstError_ = e;
    lastErrors_[errorCount_ % lastErrors_.size()] = std::move(e);
    ++errorCount_;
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

std::pair<int, int> Loader::positionOf(std::size_t offset) const noexcept {
    const auto [line, column] = lineAndColumn(input_, offset);  // the input is at most INT_MAX bytes
    return {static_cast<int>(line), static_cast<int>(column)};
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
    noteStop(where + std::string(plainParserMessage(cause ? cause->code : 0, what)), static_cast<std::size_t>(line),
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
