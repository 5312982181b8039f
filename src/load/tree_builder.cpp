#include "load/tree_builder.h"

#include "common/text_limits.h"
#include "document/document_access.h"
#include "document/document_state.h"
#include "load/load_notes.h"
#include "load/refusal.h"
#include "property/property_state.h"

#include <algorithm>

#include <memory>
#include <string>
#include <utility>

namespace orvane::detail::loading {

// Frames are reused: a new one is made only when the walk goes deeper than ever before.
void TreeBuilder::growFrames() { frames_.emplace_back(); }

inline Frame& TreeBuilder::push(Kind kind) {
    if (depth_ == frames_.size()) [[unlikely]] growFrames();
    Frame& f = frames_[depth_++];
    f.kind = kind;
    f.sawBlank = false;
    f.valueDone = false;
    f.parent = at_;
    f.attributeCount = 0;
    return f;
}

void TreeBuilder::pop() noexcept {
    Frame& f = top();
    f.item.reset();
    f.name.reset();
    --depth_;
}

// An element without a name takes its enclosing item's: read under the item's lock, since the root is the
// host's, which another thread may rename meanwhile.
std::optional<std::string_view> TreeBuilder::enclosingName(const OrvaneDocument* enclosing) {
    Text held = enclosing ? enclosing->name() : Text();
    if (!held) return std::nullopt;
    inheritedName_ = std::move(*held);
    return inheritedName_;
}

// No place in the tree matches what libxml2 repaired: the load ends rather than build a moved or cut tree.
void TreeBuilder::refusePlacement(const char* what) {
    throw Refused{Refusal::Kind::Limit,
                  std::string("the XML parser repaired the text into a structure that cannot be loaded (") + what + ")"};
}

// Brings the frame stack to libxml2's place before an event: the elements that libxml2 no longer holds
// open were closed without an end event (a start tag it had to repair) and end here, with what they have
// read so far, before what follows.
void TreeBuilder::closeUnfinished(const Place& at) {
    while (depth_ > 0) {
        const Place& p = top().parent;
        if (p.entityDepth > at.entityDepth || (p.entityDepth == at.entityDepth && p.context != at.context))
            refusePlacement("an element that entity text opened and did not close");
        if (p.entityDepth < at.entityDepth || p.openElements < at.openElements) return;
        endFrame();
    }
}

// The starts that are not a child of an item (startElement takes those): the document element, and elements
// inside a Property element or inside an element that is not read.
void TreeBuilder::startElementElsewhere(const StartTag& tag) {
    if (depth_ == 0) {
        if (!documentStarted_) startDocumentElement(tag);
        return;
    }
    Frame& f = top();
    if (f.kind == Kind::Undecided) {
        becomeComposite(f, enclosingOf(depth_ - 1));
        startChild(f.item.get(), tag);
    } else if (f.kind == Kind::Plain) {
        f.valueDone = true;
        if (notes_) [[unlikely]] notes_->elementNotKept(tag, "after the text of a Property element is not kept");
        push(Kind::Skipped);
    }
    // Inside a skipped element nothing starts.
}

void TreeBuilder::startDocumentElement(const StartTag& tag) {
    documentStarted_ = true;
    push(Kind::Document).item = root_;
    if (!root_) return;
    if (notes_) [[unlikely]] notes_->documentElement(*root_, tag);
    root_->setType(tag.find("type"));
    // The format's rule for a root written with only one of name and type: it is named Root, and only its
    // type is read.
    if (tag.attributeCount() < 2) {
        root_->setName(std::string("Root"));
        return;
    }
    root_->setName(tag.find("name"));
    addItemAttributes(*root_, tag);
}

// Every attribute but name and type goes into the item's attribute map, as addAttribueWithValue would put
// it there, in room made for all of them at once.
void TreeBuilder::addItemAttributes(OrvaneDocument& item, const StartTag& tag) {
    if (notes_) [[unlikely]] notes_->itemAttributes(item, tag);
    const auto kept = [&](std::size_t i) { return !tag.attributeIs(i, "name") && !tag.attributeIs(i, "type"); };
    std::size_t count = 0;
    for (std::size_t i = 0; i < tag.attributeCount(); ++i) count += kept(i);
    if (count == 0) return;
    AttributeMap& attributes = DocumentAccess::attributes(item);
    attributes.reserve(attributes.size() + count);
    for (std::size_t i = 0; i < tag.attributeCount(); ++i)
        if (kept(i)) attributes.set(tag.attributeNameView(i, scratchName_), std::string(tag.attributeValue(i)));
}

void TreeBuilder::skipElement(const StartTag& tag) {
    if (notes_) [[unlikely]] notes_->elementNotKept(tag, "is not kept: only Object and Property elements are read");
    push(Kind::Skipped);
}

void TreeBuilder::startObject(OrvaneDocument* enclosing, const StartTag& tag) {
    std::shared_ptr<OrvaneDocument> item;
    if (enclosing) {
        item = DocumentAccess::newChild(*enclosing, false, tag.findView("type"), nameDefault(tag.findView("name"), enclosing));
        addItemAttributes(*item, tag);
    }
    Frame& f = push(Kind::Item);
    f.item = std::move(item);
    if (notes_) [[unlikely]] notes_->elementStarts(f, tag);
}

void TreeBuilder::startProperty(OrvaneDocument* enclosing, const StartTag& tag) {
    const auto name = nameDefault(tag.findView("name"), enclosing);
    Frame& f = push(Kind::Undecided);
    if (name) f.name.emplace(*name);
    if (notes_) [[unlikely]] notes_->elementStarts(f, tag);
    text_.clear();
    for (std::size_t i = 0; i < tag.attributeCount(); ++i) {
        if (tag.attributeIs(i, "name")) continue;
        if (f.attributeCount == f.attributes.size()) f.attributes.emplace_back();
        auto& [attributeName, attributeValue] = f.attributes[f.attributeCount++];
        tag.attributeName(i, attributeName);
        attributeValue.assign(tag.attributeValue(i));
    }
}

void TreeBuilder::becomeComposite(Frame& f, OrvaneDocument* enclosing) {
    f.kind = Kind::Composite;
    text_.clear();  // the blank before the first element only separated elements
    if (enclosing) f.item = DocumentAccess::newChild(*enclosing, true, std::nullopt, f.name);
}

void TreeBuilder::noteTextNotKept(const Place& at, Kind inside, std::string_view text) {
    notes_->textNotKept(at.context, inside, text, 0);
}

void TreeBuilder::cdata(const Place& at, std::string_view text) {
    follow(at);
    if (depth_ == 0) return;
    Frame& f = top();
    if (f.kind == Kind::Undecided) f.kind = Kind::Plain;  // even an empty section is content
    if (f.kind == Kind::Plain && !f.valueDone) {
        text_.append(text);
    } else if (notes_) [[unlikely]] {
        notes_->textNotKept(at.context, f.kind, text, 3);
    }
}

void TreeBuilder::noteTag() { notes_->tagSeen(); }

void TreeBuilder::endFrame() {
    Frame& f = top();
    switch (f.kind) {
    case Kind::Skipped:
    case Kind::Document:
        break;
    case Kind::Item:
        endItem(f);
        break;
    case Kind::Composite:
        endItem(f);
        applyPropertyAttributes(f, enclosingOf(depth_ - 1));
        break;
    case Kind::Undecided:
    case Kind::Plain:
        endProperty(f, enclosingOf(depth_ - 1));
        break;
    }
    pop();
}

// The item of an Object or composite Property element goes into its enclosing item.
void TreeBuilder::endItem(Frame& f) {
    if (!f.item) return;
    learnPropertyRoom(*f.item);
    if (notes_) [[unlikely]] {
        endNoted(f);
    } else {
        DocumentAccess::endChild(std::move(f.item), *enclosingOf(depth_ - 1));
    }
}

void TreeBuilder::learnPropertyRoom(const OrvaneDocument& item) noexcept {
    const auto& state = DocumentAccess::stateOf(item);
    propertyRoom_[state.composite] = std::max<std::size_t>(1, state.properties.entries().size());
}

void TreeBuilder::endProperty(Frame& f, OrvaneDocument* enclosing) {
    const bool hasText = f.kind == Kind::Plain || f.sawBlank;
    if (!hasText) {
        if (notes_) [[unlikely]] notes_->emptyProperty(f);
        applyPropertyAttributes(f, enclosing);
        return;
    }
    if (!enclosing) return;
    if (notes_) [[unlikely]] notes_->propertyRead(f, *enclosing);
    PropertyData* const record = DocumentAccess::addProperty(*enclosing, detail::viewOf(f.name), text_,
                                                             propertyRoom_[DocumentAccess::stateOf(*enclosing).composite]);
    text_.clear();
    // The attributes belong to the record this very element made, whichever holder keeps it.
    if (record && f.attributeCount != 0) addAttributes(f, *record);
}

// Adds the element's attributes to record, as many as a record keeps: past that (a start tag of the record's
// name merging into it) the rest are not kept, so that what a load keeps always saves into text that loads.
// The values move from the frame into the record's map, which a new record makes room in for all of them.
void TreeBuilder::addAttributes(Frame& f, PropertyData& record) {
    if (f.attributeCount == 0) return;
    AttributeMap& attributes = attributesOf(record);
    if (attributes.empty()) attributes.reserve(std::min(f.attributeCount, kMaxRecordAttributes));
    std::size_t dropped = 0;
    for (std::size_t i = 0; i < f.attributeCount; ++i) {
        auto& [name, value] = f.attributes[i];
        if (attributes.size() >= kMaxRecordAttributes && !attributes.contains(name)) {
            ++dropped;
            continue;
        }
        attributes.set(name, std::move(value));
    }
    if (dropped > 0 && notes_) [[unlikely]] notes_->attributesPastLimit(f, dropped);
}

// A composite or empty Property element made no record. The unique-name holder files its attributes under
// the property of its name; the repeated-entry holder has no entry that is this element's, so they go.
void TreeBuilder::applyPropertyAttributes(Frame& f, OrvaneDocument* enclosing) {
    if (notes_ && enclosing) [[unlikely]] notes_->attributesDropped(f, *enclosing);
    if (!enclosing || enclosing->handleRepeatedProperties() || !f.name) return;
    if (const auto* record = enclosing->propertyEntries().get(*f.name)) addAttributes(f, **record);
}

// endItem, watching whether the item replaces another. An item exists only inside an enclosing one.
void TreeBuilder::endNoted(Frame& f) {
    OrvaneDocument* enclosing = enclosingOf(depth_ - 1);
    const std::size_t before = enclosing->childeren().size();
    DocumentAccess::endChild(f.item, *enclosing);
    notes_->itemEnded(f, enclosing, before);
}

}  // namespace orvane::detail::loading
