/*
 * Turns what a load repairs, drops or fails on into report entries with a place and a message.
 * Most findings go through add, which keeps the first hundred of a kind whole and passes later
 * ones to count, which stores just their place. The methods that drop findings must run before
 * finish, because finish sorts the report, cuts it after the error and then turns the stored
 * places into summaries. The names kept for the root serve another question: whether a duplicate
 * comes from this text or stood there before the load.
 */
#include "load/load_findings.h"


#include <algorithm>
#include <utility>

namespace orvane::detail {
namespace {

// The high four bits pick the first digit and the low four the second, so 191 gives "0xBF".
std::string hexByte(unsigned char b) {
    constexpr const char* kDigits = "0123456789ABCDEF";
    return {'0', 'x', kDigits[b >> 4], kDigits[b & 0xF]};
}

}  // namespace

std::string codePointName(std::uint32_t cp) {
    constexpr const char* kDigits = "0123456789ABCDEF";
    std::string hex;
    // Digits come out lowest first, so each goes in at the front; 0xB gives "B", padded below to
    // "000B". Zero skips this loop and becomes "0000" by padding alone.
    for (; cp != 0; cp >>= 4) hex.insert(hex.begin(), kDigits[cp & 0xF]);
    while (hex.size() < 4) hex.insert(hex.begin(), '0');
    return "U+" + hex;
}


std::string quoted(const Text& name) { return name ? "\"" + *name + "\"" : std::string("without a name"); }

void Utf8Findings::repaired(const Utf8Repair& run, std::string_view repairedSoFar) {
    // Just the stretch since the previous run is counted, so runs must come in ascending order and
    // repairedSoFar must still begin at the start of the text.
    place_.advance(repairedSoFar.substr(offset_, run.at - offset_));
    offset_ = run.at;
    findings_.invalidUtf8(place_.line, place_.column, run);
}

void LoadFindings::invalidUtf8(std::size_t line, std::size_t column, const Utf8Repair& r) {
    const LoadFindingKind kind = r.character != 0 ? LoadFindingKind::Repaired : LoadFindingKind::InvalidUtf8;
    // Past the limit the place is enough, so no message is built.
    if (!wants(kind)) return count(kind, line, column);
    if (r.character != 0) {
        add(LoadFindingKind::Repaired, line, column,
            "the character " + codePointName(r.character) + ", which XML does not allow, is replaced by U+FFFD");
        return;
    }
    // With length 3, first byte 0xE2 and count 2 this reads "the 3 bytes from 0xE2 on are not
    // UTF-8; replaced by U+FFFD, one for each of their 2 ill-formed sequences".
    std::string message = r.length == 1 ? "the byte " + hexByte(r.first) + " is not UTF-8"
                                        : "the " + std::to_string(r.length) + " bytes from " + hexByte(r.first) +
                                              " on are not UTF-8";
    message += r.count == 1 ? "; replaced by U+FFFD"
                            : "; replaced by U+FFFD, one for each of their " + std::to_string(r.count) + " ill-formed sequences";
    add(LoadFindingKind::InvalidUtf8, line, column, std::move(message));
}

void LoadFindings::repaired(std::size_t line, std::size_t column, int code, std::string_view what, bool namespaceError) {
    // Compares with the latest repair alone: the same code at another place, or another code at
    // the same place, is a new finding.
    if (code == lastRepairCode_ && line == lastRepairLine_ && column == lastRepairColumn_) return;
    lastRepairCode_ = code;
    lastRepairLine_ = line;
    lastRepairColumn_ = column;
    add(LoadFindingKind::Repaired, line, column, (namespaceError ? "" : "malformed text repaired: ") + std::string(what));
}

// Replaced characters noted by invalidUtf8 are of kind Repaired too, so one of them at this place
// also suppresses the message.
void LoadFindings::repairedUnlessNoted(std::size_t line, std::size_t column, const std::string& message) {
    for (const LoadFinding& f : report_)
        if (f.kind == LoadFindingKind::Repaired && f.line == line && f.column == column) return;
    add(LoadFindingKind::Repaired, line, column, "malformed text repaired: " + message);
}

void LoadFindings::undefinedEntity(std::size_t line, std::size_t column, std::string_view name, bool parameter) {
    add(LoadFindingKind::UndefinedEntity, line, column,
        name.empty() ? std::string("a reference to an undefined entity is dropped")
                     : "the reference " + std::string(parameter ? "%" : "&") + std::string(name) +
                           "; names no defined entity and is dropped");
}

namespace {

bool isParsers(LoadFindingKind kind) noexcept {
    return kind == LoadFindingKind::Repaired || kind == LoadFindingKind::UndefinedEntity;
}

}  // namespace

void LoadFindings::dropParserFindingsAt(std::size_t line, std::size_t column) {
    const auto at = [&](const LoadFinding& f) { return isParsers(f.kind) && f.line == line && f.column == column; };
    // The counts go down before the erase, while the matching entries are still intact; each one
    // dropped makes room for another finding of its kind.
    for (const LoadFinding& f : report_)
        if (at(f)) --kept_[index(f.kind)];
    report_.erase(std::remove_if(report_.begin(), report_.end(), at), report_.end());
    // Those only counted are left out when they are summed up: the error ends the load, nothing comes after.
    droppedAt_.emplace_back(static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(column));
}

void LoadFindings::dropParserFindings() {
    report_.erase(std::remove_if(report_.begin(), report_.end(), [](const LoadFinding& f) { return isParsers(f.kind); }),
                  report_.end());
    // These must be the kinds isParsers accepts, or the counts would no longer match the report.
    for (const LoadFindingKind kind : {LoadFindingKind::Repaired, LoadFindingKind::UndefinedEntity}) {
        kept_[index(kind)] = 0;
        overflow_[index(kind)].clear();
    }
}

bool LoadFindings::itemSeen(const void* enclosing, const std::string& key) {
    // Where nothing needs remembering, the existing entry can only come from this text, so the
    // answer is true. Under a root that held content, the first call for a key inserts it and
    // returns false, and the next returns true.
    return !remember(enclosing) || !rootItems_.insert(key).second;
}

bool LoadFindings::propertySeen(const void* enclosing, const std::string& name) {
    return !remember(enclosing) || !rootProperties_.insert(name).second;
}

void LoadFindings::itemEnded(const void* enclosing, const std::string& key) {
    if (remember(enclosing)) rootItems_.insert(key);
}

void LoadFindings::propertyRead(const void* enclosing, const std::string& name) {
    if (remember(enclosing)) rootProperties_.insert(name);
}

void LoadFindings::count(LoadFindingKind kind, std::size_t line, std::size_t column) {
    // Places count from 1, so an unknown 0 becomes 1, as in add.
    overflow_[index(kind)].add({static_cast<std::uint32_t>(line == 0 ? 1 : line), static_cast<std::uint32_t>(column == 0 ? 1 : column)});
}

void LoadFindings::add(LoadFindingKind kind, std::size_t line, std::size_t column, std::string message) {
    if (!wants(kind)) return count(kind, line, column);
    ++kept_[index(kind)];
    // Some of the parser's messages run over two lines ("...\nBytes: 0xBF 0xBD"): a finding is one.
    std::replace(message.begin(), message.end(), '\n', ' ');
    // and may quote half a character where the parser split one.
    if (const std::size_t bad = firstInvalidUtf8(message); bad != message.size()) message = repairUtf8(message, bad);
    report_.push_back(LoadFinding{kind, line == 0 ? 1 : line, column == 0 ? 1 : column, std::move(message)});
}

void LoadFindings::textNotKept(std::size_t line, std::size_t column, std::string_view where) {
    if (textNoted_) return;
    // Set before the limit is checked, so that a run past the limit is also counted just once
    // until tag() resets it.
    textNoted_ = true;
    if (!wants(LoadFindingKind::NotKept)) return count(LoadFindingKind::NotKept, line, column);
    add(LoadFindingKind::NotKept, line, column, "text " + std::string(where) + " is not kept");
}

void LoadFindings::error(std::size_t line, std::size_t column, std::string_view reason) {
    add(LoadFindingKind::Error, line, column, std::string(reason));
}

// Each kind that overflowed gets one finding more, where the first of those not kept stands, with their
// count and span; those past the error that ended the load were not read and do not count.
void LoadFindings::sumUpOverflow() {
    // Relies on finish having erased everything behind the error, which leaves it last.
    const bool ended = !report_.empty() && report_.back().kind == LoadFindingKind::Error;
    const Place end = ended ? Place{static_cast<std::uint32_t>(report_.back().line), static_cast<std::uint32_t>(report_.back().column)}
                            : Place{UINT32_MAX, UINT32_MAX};
    bool added = false;
    for (std::size_t k = 0; k < kKinds; ++k) {
        const bool parsers = isParsers(static_cast<LoadFindingKind>(k));
        std::size_t count = 0;
        Place first{UINT32_MAX, UINT32_MAX}, last{0, 0};
        overflow_[k].forEach([&](const Place& p) {
            if (p > end || (parsers && std::find(droppedAt_.begin(), droppedAt_.end(), p) != droppedAt_.end())) return;
            ++count;
            first = std::min(first, p);
            last = std::max(last, p);
        });
        overflow_[k].clear();
        if (count == 0) continue;
        report_.push_back(LoadFinding{static_cast<LoadFindingKind>(k), first.first, first.second,
                                      "and " + std::to_string(count) + " more findings of this kind, from here to line " +
                                          std::to_string(last.first) + ", column " + std::to_string(last.second) +
                                          " (only the first " + std::to_string(kMaxPerKind) + " of each kind are told one by one)"});
        added = true;
    }
    droppedAt_.clear();
    if (!added) return;
    std::stable_sort(report_.begin(), report_.end(), [](const LoadFinding& a, const LoadFinding& b) {
        // The error stays last even when a summary starts at its very place; without this rule
        // position alone would decide.
        if (a.kind == LoadFindingKind::Error || b.kind == LoadFindingKind::Error) return b.kind == LoadFindingKind::Error && a.kind != LoadFindingKind::Error;
        return a.line != b.line ? a.line < b.line : a.column < b.column;
    });
}

void LoadFindings::finish() {
    // A stable sort keeps findings at one place in the order they came, so those added there
    // before the error survive the cut below.
    std::stable_sort(report_.begin(), report_.end(), [](const LoadFinding& a, const LoadFinding& b) {
        return a.line != b.line ? a.line < b.line : a.column < b.column;
    });
    // The text after the error that ended the load was not read: what the check before parsing found there
    // is not part of this load.
    const auto error = std::find_if(report_.begin(), report_.end(),
                                    [](const LoadFinding& f) { return f.kind == LoadFindingKind::Error; });
    if (error != report_.end()) report_.erase(error + 1, report_.end());
    // Must follow the erase, since it takes the last entry to tell whether an error ended the
    // load.
    sumUpOverflow();
    rootItems_.clear();
    rootProperties_.clear();
}

}  // namespace orvane::detail
