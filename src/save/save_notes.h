// The save report's notes: the saver tells them what it met, and they make the findings, in the order of
// the text. Only a save that asks for a report has notes; the saver's own work does not depend on them.
#pragma once

#include <orvane/document.h>
#include <orvane/save_report.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::detail {

/// What the saver knows of an item it has just opened.
struct ItemSeen {
    const Text& name;
    const Text& type;        // absent for a composite property, whose type is never written
    std::string_view key;    // under which it stands in its parent's child map
    std::string loadsAs;     // the name a load gives it while its content is read
    bool untyped;            // a plain item that loads without a type, under a number
    bool untypedBefore;      // an untyped sibling was written before it
    bool nameDropped;        // its name lost characters XML cannot hold
    bool typeDropped;
};

/// What the saver knows of a record it has just written.
struct RecordSeen {
    std::string_view key;
    const Text& name;
    std::string loadsAs;
    bool nameDropped;
    bool valueDropped;
    bool valueEmpty;              // it loads as no property
    std::size_t attributesWritten;
    std::size_t attributesPast;   // left out past the limit, from firstPast on
    std::string_view firstPast;
};

class SaveNotes {
public:
    explicit SaveNotes(SaveReport& report, bool uniqueNames) : report_(report), uniqueNames_(uniqueNames) {}

    /// The saver goes into the child under key, and out of it again.
    void enter(std::string_view key) { path_.push_back(key); }
    void leave() { path_.pop_back(); }

    void root(const OrvaneItem& root, const Text& name, const Text& type, bool typeDropped, const std::string& loadsAs);
    void item(OrvaneItem& item, const ItemSeen& seen);
    void itemAttributes(const OrvaneItem& item);
    void tooDeep(std::size_t levels);
    /// The child under key is left out: another child loads under loadsAs.
    void childLeftOut(std::string_view key, const std::string& loadsAs);
    void recordLeftOut(std::string_view key, const std::string& loadsAs);
    void unwrittenKey(std::string_view key, std::string_view attribute, const char* why);
    void attributeValueChanged(std::string_view key, std::string_view attribute);
    void record(const RecordSeen& seen);

private:
    using Key = std::optional<std::string_view>;  // absent: the finding is about the item (or the whole property)
    void note(SaveFindingKind kind, Key property, Key attribute, std::string message);

    SaveReport& report_;
    bool uniqueNames_;
    std::vector<std::string_view> path_;  // the keys from the root's child down to the item being written
};

}  // namespace orvane::detail
