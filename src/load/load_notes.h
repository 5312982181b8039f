// The load report's notes: they watch the builder's decisions and the adapter's findings, and put what was
// lost or repaired into the report in plain words. Made only when a report is asked for, so a plain load
// pays a null test at each place a note could be made.
#pragma once

#include "load/load_events.h"
#include "load/load_findings.h"
#include "load/tree_builder.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace orvane::detail::loading {

using Position = std::pair<std::size_t, std::size_t>;  // line and column, from 1

/// Where in the text an event stands, as only the adapter can tell.
class TextPlaces {
public:
    /// The '<' of the start tag being delivered.
    virtual Position tagStart() const noexcept = 0;
    /// The first character of text that is not blank (the '&' of a reference whose text it is), with
    /// trailing characters of markup after it; from is the parser context that delivered it.
    virtual Position textStart(const void* from, std::string_view text, std::size_t trailing) const noexcept = 0;

protected:
    ~TextPlaces() = default;
};

/// How the document type declaration declares an entity that a reference names without a definition.
enum class Declared { No, External, Parameter };

class LoadNotes {
public:
    LoadNotes(LoadFindings& findings, const TextPlaces& places) noexcept : findings_(findings), places_(places) {}
    LoadFindings& findings() noexcept { return findings_; }

    // The builder's decisions.
    /// A start or end tag: the next ignored text is a new run.
    void tagSeen() noexcept { findings_.tag(); }
    void documentElement(const OrvaneDocument& root, const StartTag& tag);
    void itemAttributes(const OrvaneDocument& item, const StartTag& tag);
    void elementNotKept(const StartTag& tag, const char* why);
    /// An Object or Property element's frame has just been pushed: where its findings will point.
    void elementStarts(Frame& f, const StartTag& tag);
    void textNotKept(const void* from, Kind inside, std::string_view text, std::size_t trailing);
    /// An Object or composite element ended; enclosing held childrenBefore children before it did.
    void itemEnded(const Frame& f, const OrvaneDocument* enclosing, std::size_t childrenBefore);
    /// Called before the property is added to enclosing.
    void propertyRead(const Frame& f, const OrvaneDocument& enclosing);
    void emptyProperty(const Frame& f);
    void attributesDropped(const Frame& f, const OrvaneDocument& enclosing);
    void attributesPastLimit(const Frame& f, std::size_t dropped);

    // The adapter's findings, in plain facts.
    void undefinedEntity(Position at, std::string_view name, bool parameter, Declared declared);
    /// The text ended inside open elements, which the parser's repair closes.
    void unclosedAtEnd(Position end, std::size_t open);
    /// The text holds no document element; why is the parser's first complaint in plain words (or empty).
    void noDocument(Position at, const std::string& why, bool nulByte);

private:
    void untypedName(const StartTag& tag);
    // A finding whose words are made only while the report still tells findings of its kind one by one.
    template <class Words>
    void note(LoadFindingKind kind, Position at, Words&& words) {
        if (!findings_.wants(kind)) return findings_.count(kind, at.first, at.second);
        findings_.add(kind, at.first, at.second, words());
    }

    LoadFindings& findings_;
    const TextPlaces& places_;
    const OrvaneDocument* root_ = nullptr;
};

}  // namespace orvane::detail::loading
