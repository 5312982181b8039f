#include "load/load_notes.h"

#include "common/text_limits.h"

#include <string>
#include <vector>

namespace orvane::detail::loading {
namespace {

// "a, b and c"
std::string listOf(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
        out += names[i];
    }
    return out;
}

}  // namespace

void LoadNotes::documentElement(const OrvaneDocument& root, const StartTag& tag) {
    root_ = &root;
    findings_.root(&root, !root.childeren().empty() || !root.propertyEntries().empty());
    const auto [line, column] = places_.tagStart();
    if (!tag.is("Object")) {
        std::string name;
        tag.elementName(name);
        findings_.add(LoadFindingKind::NotKept, line, column, "the document element <" + name + "> is written back as <Object>");
    }
    if (tag.attributeCount() != 1 || tag.attributeIs(0, "type")) return;
    std::string attribute;
    tag.attributeName(0, attribute);
    findings_.add(LoadFindingKind::NotKept, line, column,
                  attribute == "name"
                      ? std::string("the document element's name is not read: with fewer than two attributes the "
                                    "root is named Root")
                      : "the attribute " + attribute +
                            " of the document element is not read: with fewer than two attributes only type is");
}

void LoadNotes::itemAttributes(const OrvaneDocument& item, const StartTag& tag) {
    bool any = false;
    for (std::size_t i = 0; i < tag.attributeCount() && !any; ++i)
        any = !tag.attributeIs(i, "name") && !tag.attributeIs(i, "type");
    if (!any) return;
    note(LoadFindingKind::NotKept, places_.tagStart(), [&] {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < tag.attributeCount(); ++i) {
            if (tag.attributeIs(i, "name") || tag.attributeIs(i, "type")) continue;
            tag.attributeName(i, names.emplace_back());
        }
        const std::string element =
            &item == root_ ? std::string("the document element") : "the Object element " + quoted(item.name());
        return (names.size() == 1 ? "the attribute " : "the attributes ") + listOf(names) + " of " + element +
               (names.size() == 1 ? " is" : " are") + " read into the item but never written back";
    });
}

void LoadNotes::elementNotKept(const StartTag& tag, const char* why) {
    note(LoadFindingKind::NotKept, places_.tagStart(), [&] {
        std::string name;
        tag.elementName(name);
        return "the element <" + name + "> " + why;
    });
}

void LoadNotes::elementStarts(Frame& f, const StartTag& tag) {
    std::tie(f.line, f.column) = places_.tagStart();
    if (f.kind == Kind::Item && f.item) untypedName(tag);
}

void LoadNotes::untypedName(const StartTag& tag) {
    const Text name = tag.find("name"), type = tag.find("type");
    if ((type && !type->empty()) || !name || name->empty()) return;
    note(LoadFindingKind::NotKept, places_.tagStart(), [&] {
        return "the Object element " + quoted(name) +
               " has no type, so it takes a numbered name (Item1, Item2, ...) in place of its name";
    });
}

void LoadNotes::textNotKept(const void* from, Kind inside, std::string_view text, std::size_t trailing) {
    if (inside == Kind::Skipped || isBlank(text)) return;
    const char* where = inside == Kind::Document ? "directly inside the document element"
                        : inside == Kind::Item   ? "directly inside an Object element"
                        : inside == Kind::Plain  ? "after an element inside a Property element's text"
                                                 : "after the first element inside a Property element";
    if (findings_.textNoted()) return;  // one finding per run of text between two tags
    const auto [line, column] = places_.textStart(from, text, trailing);
    findings_.textNotKept(line, column, where);
}

// An item enters its enclosing item's child map at its end; a map that did not grow means an earlier item of
// this load (not one the tree held before) under the same name has just been replaced.
void LoadNotes::itemEnded(const Frame& f, const OrvaneDocument* enclosing, std::size_t childrenBefore) {
    const OrvaneDocument& item = *f.item;
    const Text name = item.name();
    if (!enclosing || !name) return;
    const auto* entry = enclosing->childeren().get(*name);
    const bool replaced = entry && entry->get() == &item && enclosing->childeren().size() == childrenBefore;
    if (!replaced) {
        findings_.itemEnded(enclosing, *name);
        return;
    }
    if (!findings_.itemSeen(enclosing, *name)) return;
    note(LoadFindingKind::Replaced, {f.line, f.column}, [&] {
        return std::string(item.isCompositePropertyNode() ? "the Property element " : "the Object element ") + quoted(name) +
               " replaces an earlier item of that name: child items are kept by name";
    });
}

// With the unique-name holder a name held from earlier in this load means the earlier value is about to
// be replaced.
void LoadNotes::propertyRead(const Frame& f, const OrvaneDocument& enclosing) {
    if (enclosing.handleRepeatedProperties() || !f.name) return;
    if (!enclosing.propertyEntries().contains(*f.name)) {
        findings_.propertyRead(&enclosing, *f.name);
        return;
    }
    if (!findings_.propertySeen(&enclosing, *f.name)) return;
    note(LoadFindingKind::Replaced, {f.line, f.column}, [&] {
        return "the property " + quoted(f.name) + " replaces the value of an earlier property of that name";
    });
}

void LoadNotes::emptyProperty(const Frame& f) {
    note(LoadFindingKind::NotKept, {f.line, f.column},
         [&] { return "the Property element " + quoted(f.name) + " has no content, so no property is made"; });
}

// The attributes of a composite or empty Property element go to the enclosing item's property of that name,
// and are dropped when there is none (always, with the repeated-entry holder).
void LoadNotes::attributesDropped(const Frame& f, const OrvaneDocument& enclosing) {
    if (f.attributeCount == 0) return;
    if (!enclosing.handleRepeatedProperties() && f.name && enclosing.propertyEntries().contains(*f.name)) return;
    note(LoadFindingKind::NotKept, {f.line, f.column}, [&] {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < f.attributeCount; ++i) names.push_back(f.attributes[i].first);
        return (names.size() == 1 ? "the attribute " : "the attributes ") + listOf(names) + " of the Property element " +
               quoted(f.name) + (names.size() == 1 ? " is" : " are") + " dropped: no property of that name holds " +
               (names.size() == 1 ? "it" : "them");
    });
}

void LoadNotes::attributesPastLimit(const Frame& f, std::size_t dropped) {
    note(LoadFindingKind::NotKept, {f.line, f.column}, [&] {
        return std::to_string(dropped) + (dropped == 1 ? " attribute" : " attributes") + " of the Property element " +
               quoted(f.name) + " are not kept: the property already holds " + std::to_string(kMaxRecordAttributes) +
               ", as many as a property keeps";
    });
}

void LoadNotes::undefinedEntity(Position at, std::string_view name, bool parameter, Declared declared) {
    const auto [line, column] = at;
    const std::string shown = (parameter ? "%" : "&") + std::string(name) + ";";
    switch (declared) {
    case Declared::External:
        findings_.add(LoadFindingKind::UndefinedEntity, line, column,
                      "the reference " + shown + " names an external entity, which is never read; it is dropped");
        return;
    case Declared::Parameter:
        findings_.add(LoadFindingKind::UndefinedEntity, line, column,
                      "the reference " + shown + " to a parameter entity is not read: the declarations it holds are not made");
        return;
    case Declared::No:
        findings_.undefinedEntity(line, column, name, parameter);
        return;
    }
}

// Some libxml2 versions report the elements that the end of the text leaves open, others do not.
void LoadNotes::unclosedAtEnd(Position end, std::size_t open) {
    findings_.repairedUnlessNoted(end.first, end.second,
                                  open == 1 ? std::string("the text ends inside an element; it is closed here")
                                            : "the text ends inside " + std::to_string(open) +
                                                  " elements; they are closed here");
}

void LoadNotes::noDocument(Position at, const std::string& why, bool nulByte) {
    findings_.dropParserFindings();
    findings_.error(at.first, at.second,
                    nulByte ? std::string("the text holds no document element: it holds a NUL byte, which XML does not allow")
                    : why.empty() ? std::string("the text holds no document element")
                                  : "the text holds no document element: " + why);
}

}  // namespace orvane::detail::loading
