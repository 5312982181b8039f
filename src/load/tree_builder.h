// The tree builder: consumes the adapter's events and builds items straight from them, with a stack of
// frames in place of recursion (nesting costs heap, not native stack) that follows libxml2's element stack.
// It knows items only; the load report, when one is asked for, watches its decisions (LoadNotes).
#pragma once

#include "load/load_events.h"

#include <orvane/document.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::detail::loading {

class LoadNotes;

// What the walk is doing inside one open element.
enum class Kind : std::uint8_t {
    Document,   // the document element; item is the root
    Item,       // an Object element; item is its new item
    Undecided,  // a Property element whose first content has not come yet
    Plain,      // a Property element with text first: collecting its value
    Composite,  // a Property element with an element first; item is its composite item
    Skipped,    // an ignored element (or one inside an ignored place), with everything nested below it
};

struct Frame {
    Kind kind = Kind::Skipped;
    bool sawBlank = false;   // Undecided: whitespace has come
    bool valueDone = false;  // Plain: a child element ended the value
    Place parent;            // libxml2's place when the element started
    std::shared_ptr<OrvaneDocument> item;
    Text name;  // Property: the property's name, default applied
    // Property: the attributes other than name, kept until the element ends. Only the first attributeCount
    // entries are in use; the rest keep their storage for the next element in this frame.
    std::vector<std::pair<std::string, std::string>> attributes;
    std::size_t attributeCount = 0;
    std::size_t line = 0, column = 0;  // report: where the start tag begins
};

class TreeBuilder {
public:
    /// Builds into root (null: reads and builds nothing); notes, when not null, watch for the report.
    TreeBuilder(std::shared_ptr<OrvaneDocument> root, LoadNotes* notes) noexcept
        : root_(std::move(root)), notes_(notes) {}

    // The events, each at libxml2's place (in plain numbers, so that the builder can be played scripted
    // events). Each throws Refused when libxml2's repair leaves a structure no tree matches, and passes on
    // the items' InvalidArgument.
    /// Inline as the other events are: the common start, a child of an item, takes no call of its own.
    void startElement(const Place& at, const StartTag& tag) {
        if (notes_) [[unlikely]] noteTag();
        follow(at);
        if (depth_ != 0) {
            const Kind kind = top().kind;
            if (kind == Kind::Item || kind == Kind::Composite || kind == Kind::Document) [[likely]] {
                startChild(top().item.get(), tag);
                return;
            }
        }
        startElementElsewhere(tag);
    }
    /// libxml2 ends the innermost element it holds open, even for a mismatched end tag. The event comes
    /// while the element is still counted, so the frame that ends is the one that started one level further
    /// out. Inline, as the text pieces are: one comes for every element.
    void endElement(const Place& at) {
        if (notes_) [[unlikely]] noteTag();
        follow(at);
        if (depth_ == 0) return;
        const Place& p = top().parent;
        // An element without a frame of its own, inside an ignored one.
        if (p.context != at.context || p.openElements != at.openElements - 1) return;
        endFrame();
    }
    /// characterReference: the text is a character reference's, not literal (only literal blanks separate).
    /// Inline: a text piece is the most frequent event, and most pieces only add to the value.
    void characters(const Place& at, std::string_view text, bool characterReference) {
        characters(at, text, [characterReference] { return characterReference; });
    }
    /// The same, where isReference() tells whether the text is a character reference's: it is asked only
    /// of blank text that may become a value, which is the one place the answer matters.
    template <class IsReference>
    void characters(const Place& at, std::string_view text, IsReference&& isReference) {
        if (text.empty()) return;
        follow(at);
        if (depth_ == 0) return;
        Frame& f = top();
        if (f.kind == Kind::Plain && !f.valueDone) {
            text_.append(text);
        } else if (f.kind == Kind::Undecided) {
            // Only literal whitespace separates elements; a reference to a blank character is content.
            if (isBlank(text) && !isReference()) {
                f.sawBlank = true;
            } else {
                f.kind = Kind::Plain;
            }
            text_.append(text);
        } else if (notes_) [[unlikely]] {
            noteTextNotKept(at, f.kind, text);
        }
    }
    void cdata(const Place& at, std::string_view text);
    /// After an entity reference: what its text opened must have been closed within it.
    void entityEnded(const Place& at) { follow(at); }
    /// At the end of the text: the parser's repair closes what is still open, innermost first.
    void finish(const Place& end) { follow(end); }

    bool documentStarted() const noexcept { return documentStarted_; }
    /// The elements the builder holds open.
    std::size_t openElements() const noexcept { return depth_; }
    /// The innermost open element's kind; Document when none is open.
    Kind innermost() const noexcept { return depth_ == 0 ? Kind::Document : frames_[depth_ - 1].kind; }

private:
    Frame& push(Kind kind);
    void growFrames();
    void pop() noexcept;
    void follow(const Place& at) {
        at_ = at;
        // The common event: the innermost frame's element is still open where libxml2 stands.
        if (depth_ == 0) return;
        if (const Place& p = top().parent;
            p.entityDepth == at.entityDepth && p.context == at.context && p.openElements < at.openElements)
            return;
        closeUnfinished(at);
    }
    void closeUnfinished(const Place& at);
    [[gnu::cold]] void noteTag();
    [[gnu::cold]] void noteTextNotKept(const Place& at, Kind inside, std::string_view text);
    [[noreturn]] static void refusePlacement(const char* what);
    Frame& top() noexcept { return frames_[depth_ - 1]; }
    OrvaneDocument* enclosingOf(std::size_t frame) const noexcept {
        return frame == 0 ? nullptr : frames_[frame - 1].item.get();
    }

    void startDocumentElement(const StartTag& tag);
    void startElementElsewhere(const StartTag& tag);
    void startChild(OrvaneDocument* enclosing, const StartTag& tag) {
        if (tag.is("Object")) {
            startObject(enclosing, tag);
        } else if (tag.is("Property")) {
            startProperty(enclosing, tag);
        } else {
            skipElement(tag);
        }
    }
    void skipElement(const StartTag& tag);
    void addItemAttributes(OrvaneDocument& item, const StartTag& tag);
    void startObject(OrvaneDocument* enclosing, const StartTag& tag);
    void startProperty(OrvaneDocument* enclosing, const StartTag& tag);
    void becomeComposite(Frame& f, OrvaneDocument* enclosing);
    void endProperty(Frame& f, OrvaneDocument* enclosing);
    void applyPropertyAttributes(Frame& f, OrvaneDocument* enclosing);
    void addAttributes(Frame& f, PropertyData& record);
    void endFrame();
    void endItem(Frame& f);
    [[gnu::cold]] void endNoted(Frame& f);
    // The name to use, valid until the next call.
    std::optional<std::string_view> nameDefault(std::optional<std::string_view> name, const OrvaneDocument* enclosing) {
        if (name && !name->empty()) return name;
        return enclosingName(enclosing);
    }
    std::optional<std::string_view> enclosingName(const OrvaneDocument* enclosing);
    // An item about to end tells what room the next item of its kind gets for its properties.
    void learnPropertyRoom(const OrvaneDocument& item) noexcept;

    std::shared_ptr<OrvaneDocument> root_;
    LoadNotes* notes_;  // null when no report is asked for
    std::vector<Frame> frames_;  // frames_[0, depth_) are open; the rest wait to be reused
    std::size_t depth_ = 0;
    Place at_;  // libxml2's place at the event being handled
    std::string text_;  // the value being collected (or the blank run of an undecided property)
    std::string scratchName_;  // a prefixed attribute's name, joined
    std::string inheritedName_;  // what nameDefault hands out from an enclosing item
    bool documentStarted_ = false;
    // The room a new property map starts with, per kind of item (plain, composite): as many entries as the
    // last item of that kind ended with, since siblings tend to be alike; a wrong guess costs the one
    // growth or trimming step that a fixed room would cost anyway.
    std::size_t propertyRoom_[2] = {2, 2};
};

}  // namespace orvane::detail::loading
