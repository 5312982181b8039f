/*
 * Turns what a save observed into findings appended to the caller's report. The saver reports each
 * step as it writes: it enters a child, describes its start tag and extra attributes, then its
 * records, and leaves it again. path_ is the state these calls share: note() stamps its current
 * keys on the finding, so enter() and leave() must pair up exactly. The functions work from flags
 * and reload names the saver has already settled, and mostly just choose the kind and the wording.
 */
#include "save/save_notes.h"

#include "common/numbered_name.h"

#include "save/xml_writer.h"

#include <algorithm>
#include <memory>

namespace orvane::detail {

namespace {

// A text for a message: as the text carries it, cut to a readable length, in quotes.
std::string quoted(std::string_view text) {
    // Counted in bytes of the original text: 60 are shown whole, while 61 are cut and get the
    // dots.
    constexpr std::size_t kShown = 60;
    std::string shown = carriedText(text.substr(0, kShown));
    // Line breaks and tabs become spaces so that a message stays on one line.
    for (char& c : shown)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    // Tests the original text, not shown, which carriedText may have made shorter without any cut.
    return "\"" + shown + (text.size() > kShown ? "...\"" : "\"");
}


// Null children and null records do not count, just as the saver skips them when writing: a map
// that holds only null entries is empty here.
bool hasContent(OrvaneItem& item) {
    for (const auto& entry : item.childeren())
        if (entry.second) return true;
    // Owns the map that properties() returns while records points into it; it stays null for an
    // OrvaneDocument, whose live entries are read in place.
    std::shared_ptr<const PropertyMap> keep;
    const PropertyMap* records = nullptr;
    if (const auto* own = dynamic_cast<const OrvaneDocument*>(&item)) {
        records = &own->propertyEntries();
    } else {
        keep = item.properties();
        records = keep.get();
    }
    if (records)
        for (const auto& entry : *records)
            if (entry.second) return true;
    return false;
}

}  // namespace

void SaveNotes::note(SaveFindingKind kind, Key property, Key attribute, std::string message) {
    SaveFinding f{kind, {}, property ? Text(*property) : Text(), attribute ? Text(*attribute) : Text(), std::move(message)};
    // Taken now, because path_ changes with the next enter() or leave().
    f.path.assign(path_.begin(), path_.end());
    report_.push_back(std::move(f));
}

// loadsAs is the fallback name "Root" unless both name and type are present. A root named "a"
// without a type is therefore reported as loading back as "Root". Presence alone counts: an empty
// type is still a type.
void SaveNotes::root(const OrvaneItem& root, const Text& name, const Text& type, bool typeDropped,
                     const std::string& loadsAs) {
    // Without both, a load does not read the root's name, even one that it would give back the same.
    if (!type || !name) {
        note(SaveFindingKind::Changed, {}, {},
             "the root has " + std::string(!type ? "no type" : "no name") +
                 ", so a load does not read its name: it loads back named " + quoted(loadsAs));
    } else if (*name != loadsAs) {
        note(SaveFindingKind::Changed, {}, {},
             "the root's name loses characters that XML cannot hold: it loads back as " + quoted(loadsAs));
    }
    if (typeDropped) note(SaveFindingKind::Changed, {}, {}, "the root's type loses characters that XML cannot hold");
    if (root.isCompositePropertyNode())
        note(SaveFindingKind::Changed, {}, {}, "the root is a composite property: it loads back as a plain item");
}

void SaveNotes::item(OrvaneItem& item, const ItemSeen& seen) {
    const std::string what = item.isCompositePropertyNode() ? "the composite property" : "the item";
    // At most one finding about the name comes out of this chain. The untyped case goes first
    // because such an item loads under a number, and the saver then passes an empty loadsAs.
    if (seen.untyped) {
        note(SaveFindingKind::Changed, {}, {},
             "the item has " +
                 std::string(seen.type && !seen.type->empty() ? "a type of characters XML cannot hold" : "no type") +
                 ": it loads back under a numbered name (Item1, Item2, ...)");
    } else if (!seen.name || seen.name->empty() || seen.nameDropped) {
        // loadsAs is what is left of the name or, if nothing is, the name of the nearest ancestor
        // that has one: a nameless item under "A" loads as "A".
        note(SaveFindingKind::Changed, {}, {},
             what + (seen.nameDropped ? "'s name loses characters that XML cannot hold" : " has no name") +
                 ": it loads back named " + quoted(seen.loadsAs));
    } else if (seen.loadsAs != seen.key) {
        note(SaveFindingKind::Changed, {}, {},
             what + " stands under " + quoted(seen.key) + " but is named " + quoted(seen.loadsAs) +
                 ": it loads back under its name");
    } else if (seen.untypedBefore && isNumberedName("Item", seen.loadsAs)) {
        // Depends on the order written: an item named Item1 is reported only when an untyped
        // sibling came before it.
        note(SaveFindingKind::Changed, {}, {},
             what + " is named like the numbered names of untyped items: on reload it may take the place of an untyped sibling");
    }
    // For an untyped item the finding above already covers the type.
    if (seen.typeDropped && !seen.untyped)
        note(SaveFindingKind::Changed, {}, {}, "the item's type loses characters that XML cannot hold");
    if (item.isCompositePropertyNode()) {
        // Asks the item itself, since seen.type is absent for a composite property.
        if (item.type()) note(SaveFindingKind::Changed, {}, {}, "the composite property's type is not written");
        if (!hasContent(item)) note(SaveFindingKind::NotKept, {}, {}, "the composite property is empty: it loads back as nothing");
    }
}

void SaveNotes::itemAttributes(const OrvaneItem& item) {
    const auto* own = dynamic_cast<const OrvaneDocument*>(&item);
    if (!own || own->attributes().empty()) return;
    // Named by its first attribute: a finding about the item alone would say the item is left out.
    const std::size_t n = own->attributes().size();
    // One finding covers them all: with three attributes a, b and c it names a and counts 3.
    note(SaveFindingKind::NotKept, {}, Key(own->attributes().begin()->first),
         "the item's " + (n == 1 ? std::string("extra attribute is") : std::to_string(n) + " extra attributes are") +
             " not written");
}

// The saver calls this once per save, for the first item past the limit, after entering it, so the
// path ends at that item.
void SaveNotes::tooDeep(std::size_t levels) {
    note(SaveFindingKind::TooDeep, {}, {},
         "the item lies deeper than a load reads (" + std::to_string(levels) +
             " levels inside the root): the text is written whole, but it will not load");
}

void SaveNotes::childLeftOut(std::string_view key, const std::string& loadsAs) {
    // The saver rejects the child before entering it, so its key is added just for this finding;
    // otherwise the path would stop at the parent.
    path_.push_back(key);
    note(SaveFindingKind::NotKept, {}, {},
         "the item is left out: another item of its parent is saved under the same name " + quoted(loadsAs));
    path_.pop_back();
}

void SaveNotes::recordLeftOut(std::string_view key, const std::string& loadsAs) {
    note(SaveFindingKind::NotKept, key, {},
         "the property is left out: another property of the item is saved under the same name " + quoted(loadsAs));
}

void SaveNotes::unwrittenKey(std::string_view key, std::string_view attribute, const char* why) {
    // why completes the sentence, so it must read as a clause after the colon.
    note(SaveFindingKind::NotKept, key, attribute, "the attribute " + quoted(attribute) + " is left out: " + why);
}

void SaveNotes::attributeValueChanged(std::string_view key, std::string_view attribute) {
    // Changed rather than NotKept: the attribute is still written, with the characters that
    // remain.
    note(SaveFindingKind::Changed, key, attribute, "the attribute " + quoted(attribute) + " loses characters that XML cannot hold");
}

// Name, value and attributes are judged separately, so one record can give up to three findings.
void SaveNotes::record(const RecordSeen& seen) {
    if (!seen.name || seen.name->empty() || seen.nameDropped) {
        note(SaveFindingKind::Changed, seen.key, {},
             std::string(seen.nameDropped ? "the property's name loses characters that XML cannot hold"
                                          : "the property has no name") +
                 ": it loads back named " + quoted(seen.loadsAs));
    } else if (uniqueNames_ && seen.loadsAs != seen.key) {
        // Reported only when the tree keeps one record per name; otherwise a key that differs from
        // the name passes without a finding.
        note(SaveFindingKind::Changed, seen.key, {},
             "the property stands under " + quoted(seen.key) + " but is named " + quoted(seen.loadsAs) +
                 ": it loads back under its name");
    }
    // Tested before valueDropped alone: a value made up only of dropped characters sets both
    // flags, and would otherwise be reported as merely changed.
    if (seen.valueEmpty) {
        note(SaveFindingKind::NotKept, seen.key, {},
             seen.valueDropped ? "the property's value holds only characters that XML cannot hold: it loads back as no property"
                               : "the property has an empty value: it loads back as no property");
    } else if (seen.valueDropped) {
        note(SaveFindingKind::Changed, seen.key, {}, "the property's value loses characters that XML cannot hold");
    }
    // The saver starts counting attributesPast once the limit is reached, so attributesWritten
    // equals that limit here and can be quoted as the most a load reads.
    if (seen.attributesPast > 0)
        note(SaveFindingKind::NotKept, seen.key, seen.firstPast,
             std::to_string(seen.attributesPast) + " of the property's attributes are left out, from " +
                 quoted(seen.firstPast) + " on: a load reads " + std::to_string(seen.attributesWritten) + " at most");
}

}  // namespace orvane::detail
