// The sink of a load report: the loader calls it where it finds a repair or a loss. A load that asks for
// no report has no sink, so the loader's only cost is a null test at each of those places.
#pragma once

#include <orvane/load_report.h>
#include <orvane/types.h>

#include "common/utf8.h"
#include "load/counted_places.h"
#include "load/load_utf8.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace orvane::detail {

/// Collects the findings of one load into a report, in plain words.
class LoadFindings {
public:
    /// Findings go into report, which is emptied first.
    explicit LoadFindings(LoadReport& report) : report_(report) { report_.clear(); }

    /// A run of replaced sequences at line and column of the text the parser reads (positions are the same
    /// in the original, since each sequence became one character).
    void invalidUtf8(std::size_t line, std::size_t column, const Utf8Repair& run);
    /// A recovery error of the XML parser: its error code and our words for it; a namespace error is no
    /// repair of malformed text (the names are read as written).
    void repaired(std::size_t line, std::size_t column, int code, std::string_view what, bool namespaceError = false);
    /// A repair of the loader's own, unless the parser reported one at the same place.
    void repairedUnlessNoted(std::size_t line, std::size_t column, const std::string& message);
    /// A reference to an undefined entity (name may be empty when the parser did not give it); parameter for
    /// a parameter entity reference (%name;).
    void undefinedEntity(std::size_t line, std::size_t column, std::string_view name, bool parameter);
    /// Drops the parser's findings at one place: they are the error that ended the load, not repairs.
    void dropParserFindingsAt(std::size_t line, std::size_t column);
    /// Drops every finding of the parser: a text that holds no document was not repaired.
    void dropParserFindings();

    /// The root of the load, and whether it held children or properties before the load. Every other
    /// enclosing item is made by the load, so whatever it holds comes from the text.
    void root(const void* root, bool heldContent) noexcept {
        root_ = root;
        rootHeldContent_ = heldContent;
    }
    /// True when an item has already ended under key in enclosing during this load (and remembers it);
    /// asked only when an entry stands under key.
    bool itemSeen(const void* enclosing, const std::string& key);
    /// True when a property has already been read under name in enclosing during this load (and remembers
    /// it); asked only when a property stands under name.
    bool propertySeen(const void* enclosing, const std::string& name);
    /// Remembers that an item ended under key in enclosing during this load.
    void itemEnded(const void* enclosing, const std::string& key);
    /// Remembers that a property was read under name in enclosing during this load.
    void propertyRead(const void* enclosing, const std::string& name);

    /// Adds a finding with a message already in plain words. Past kMaxPerKind findings of one kind only
    /// their place is kept, and finish() sums them up in one finding.
    void add(LoadFindingKind kind, std::size_t line, std::size_t column, std::string message);
    /// False once a finding of kind would only be counted: its words need not be made.
    bool wants(LoadFindingKind kind) const noexcept { return kept_[index(kind)] < kMaxPerKind || kind == LoadFindingKind::Error; }
    /// Counts a finding of kind at the place without its words (for callers that asked wants()).
    void count(LoadFindingKind kind, std::size_t line, std::size_t column);

    /// Findings of one kind kept whole in one load; the rest are counted and summed up.
    static constexpr std::size_t kMaxPerKind = 100;
    /// Ignored text in an element; one finding per run of text between two tags.
    void textNotKept(std::size_t line, std::size_t column, std::string_view where);
    /// A start or end tag: the next ignored text is a new run.
    void tag() noexcept { textNoted_ = false; }
    /// True when the run of text since the last tag has had its finding.
    bool textNoted() const noexcept { return textNoted_; }
    /// The error that ended the load, in the words of the report (without the operation).
    void error(std::size_t line, std::size_t column, std::string_view reason);

    /// Puts the findings in the order of the text, and drops those after the error that ended the load.
    void finish();

private:
    // Names under the root that this load has stored: needed only when the root held content before.
    bool remember(const void* enclosing) const noexcept { return enclosing == root_ && rootHeldContent_; }

    using Place = FindingPlace;
    static constexpr std::size_t kKinds = 6;
    static std::size_t index(LoadFindingKind kind) noexcept { return static_cast<std::size_t>(kind); }
    void sumUpOverflow();

    LoadReport& report_;
    std::size_t kept_[kKinds] = {};
    // Where the findings past kMaxPerKind of each kind stand, in the order they came.
    CountedPlaces overflow_[kKinds];
    // The place of the error that ended the load, whose own findings from the parser are not repairs.
    std::vector<Place> droppedAt_;
    const void* root_ = nullptr;
    bool rootHeldContent_ = false;
    std::unordered_set<std::string> rootItems_, rootProperties_;
    bool textNoted_ = false;
    // The parser's latest repair: it says the same thing once for every element open at one place.
    int lastRepairCode_ = 0;
    std::size_t lastRepairLine_ = 0, lastRepairColumn_ = 0;
};

/// Takes the findings of the input gate's repair as it goes (repairXmlText), counting lines and columns
/// in the repaired text from one run to the next.
class Utf8Findings final : public Utf8RepairSink {
public:
    explicit Utf8Findings(LoadFindings& findings) noexcept : findings_(findings) {}
    void repaired(const Utf8Repair& run, std::string_view repairedSoFar) override;

private:
    LoadFindings& findings_;
    TextPlace place_;  // of offset_ in the repaired text
    std::size_t offset_ = 0;
};

/// A code point as U+XXXX (at least four hex digits).
std::string codePointName(std::uint32_t cp);

/// "name" in quotes, or the words "without a name" for an absent name.
std::string quoted(const Text& name);



}  // namespace orvane::detail
