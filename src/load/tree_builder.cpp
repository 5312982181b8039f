// The tree builder: a stack of frames in place of recursion (nesting costs heap, not native stack) that
// follows libxml2's element stack and builds items straight from the events, with no parser tree between.
#include "load/load_walk.h"
#include "common/text_limits.h"

#include <memory>
#include <string>
#include <utility>

namespace orvane::detail::loading {

Frame& Loader::push(Kind kind) {
    if (depth_ == frames_.size()) frames_.emplace_back();
    Frame& f = frames_[depth_++];
    f.kind = kind;
    f.sawBlank = false;
    f.valueDone = false;
    f.parent = at_;
    f.attributeCount = 0;
    return f;
}

void Loader::pop() noexcept {
    Frame& f = top();
    f.item.reset();
    f.name.reset();
    --depth_;
}

Text Loader::nameDefault(Text name, const OrvaneDocument* enclosing) const {
    if (name && !name->empty()) return name;
    return enclosing ? enclosing->name() : Text();
}

// Brings the frame stack to libxml2's place before an event: the elements that libxml2 no longer holds
// open were closed without an end event (a start tag it had to repair) and end here, before what follows.
void Loader::follow(const Place& at) {
    at_ = at;
    while (depth_ > 0) {
        const Place& p = top().parent;
        if (p.entityDepth > at.entityDepth || (p.entityDepth == at.entityDepth && p.context != at.context))
            refusePlacement("an element that entity text opened and did not close");
        if (p.entityDepth < at.entityDepth || p.openElements < at.openElements) return;
        closeUnended();
    }
}

// An element whose end event never came: libxml2's repaired tree closes it where the parser dropped it, so it
// ends with what it has read so far.
void Loader::closeUnended() { endFrame(); }

void Loader::startElement(const Place& at, const StartTag& tag) {
    spend(at.context, 0);
    if (findings_) [[unlikely]] {
        findings_->tag();
        tagFrom_ = at.context;
    }
    follow(at);
    if (depth_ == 0) {
        if (!documentStarted_) startDocumentElement(tag);
        return;
    }
    Frame& f = top();
    switch (f.kind) {
    case Kind::Skipped:
        return;
    case Kind::Plain:
        f.valueDone = true;
        if (findings_) [[unlikely]] noteElement(tag, "after the text of a Property element is not kept");
        push(Kind::Skipped);
        return;
    case Kind::Undecided:
        becomeComposite(f, enclosingOf(depth_ - 1));
        break;
    default:
        break;
    }
    startChild(top().item.get(), tag);
}

void Loader::startDocumentElement(const StartTag& tag) {
    documentStarted_ = true;
    push(Kind::Document).item = root_;
    if (!root_) return;
    if (findings_) {
        findings_->root(root_.get(), !root_->childeren().empty() || !root_->propertyEntries().empty());
        noteDocumentElement(tag);
    }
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

// Every attribute but name and type goes into the item's attribute map (through reused buffers).
void Loader::addItemAttributes(OrvaneDocument& item, const StartTag& tag) {
    if (findings_) [[unlikely]] noteItemAttributes(item, tag);
    for (std::size_t i = 0; i < tag.attributeCount(); ++i) {
        if (tag.attributeIs(i, "name") || tag.attributeIs(i, "type")) continue;
        tag.attributeName(i, *scratchName_);
        tag.attributeValue(i, *scratchValue_);
        item.addAttribueWithValue(scratchName_, scratchValue_);
    }
}

void Loader::startChild(OrvaneDocument* enclosing, const StartTag& tag) {
    if (tag.is("Object")) {
        startObject(enclosing, tag);
    } else if (tag.is("Property")) {
        startProperty(enclosing, tag);
    } else {
        if (findings_) [[unlikely]] noteElement(tag, "is not kept: only Object and Property elements are read");
        push(Kind::Skipped);
    }
}

void Loader::startObject(OrvaneDocument* enclosing, const StartTag& tag) {
    std::shared_ptr<OrvaneDocument> item;
    if (enclosing) {
        const Text type = tag.find("type");
        const Text name = nameDefault(tag.find("name"), enclosing);
        // Our items make items of their own class.
        item = std::static_pointer_cast<OrvaneDocument>(enclosing->taxItemDelegateName(type, name));
    }
    if (item) addItemAttributes(*item, tag);
    push(Kind::Item).item = std::move(item);
    if (findings_) [[unlikely]] noteStart(tag);
}

void Loader::startProperty(OrvaneDocument* enclosing, const StartTag& tag) {
    Text name = nameDefault(tag.find("name"), enclosing);
    Frame& f = push(Kind::Undecided);
    f.name = std::move(name);
    if (findings_) [[unlikely]] noteStart(tag);
    text_.clear();
    for (std::size_t i = 0; i < tag.attributeCount(); ++i) {
        if (tag.attributeIs(i, "name")) continue;
        if (f.attributeCount == f.attributes.size()) f.attributes.emplace_back();
        auto& [attributeName, attributeValue] = f.attributes[f.attributeCount++];
        tag.attributeName(i, attributeName);
        tag.attributeValue(i, attributeValue);
    }
}

void Loader::becomeComposite(Frame& f, OrvaneDocument* enclosing) {
    f.kind = Kind::Composite;
    text_.clear();  // the blank before the first element only separated elements
    if (enclosing)
        f.item = std::static_pointer_cast<OrvaneDocument>(enclosing->compositePropertyDelegateForNode(f.name));
}

void Loader::characters(const Place& at, std::string_view text, bool characterReference) {
    spend(at.context, text.size());
    if (text.empty()) return;
    follow(at);
    if (depth_ == 0) return;
    Frame& f = top();
    if (f.kind == Kind::Plain) {
        if (!f.valueDone) {
            text_.append(text);
        } else if (findings_) [[unlikely]] {
            noteText(at.context, f, text, 0);
        }
    } else if (f.kind == Kind::Undecided) {
        // Only literal whitespace separates elements; a reference to a blank character is content.
        if (isBlank(text) && !characterReference) {
            f.sawBlank = true;
        } else {
            f.kind = Kind::Plain;
        }
        text_.append(text);
    } else if (findings_) [[unlikely]] {
        noteText(at.context, f, text, 0);
    }
}

void Loader::cdata(const Place& at, std::string_view text) {
    spend(at.context, text.size());
    follow(at);
    if (depth_ == 0) return;
    Frame& f = top();
    if (f.kind == Kind::Undecided) f.kind = Kind::Plain;  // even an empty section is content
    if (f.kind == Kind::Plain && !f.valueDone) {
        text_.append(text);
    } else if (findings_) [[unlikely]] {
        noteText(at.context, f, text, 3);
    }
}

// libxml2 ends the innermost element it holds open, even for a mismatched end tag. The event comes while
// the element is still counted, so the frame that ends is the one that started one level further out.
void Loader::endElement(const Place& at) {
    spend(at.context, 0);
    if (findings_) [[unlikely]] findings_->tag();
    follow(at);
    if (depth_ == 0) return;
    const Place& p = top().parent;
    // An element without a frame of its own, inside an ignored one.
    if (p.context != at.context || p.openElements != at.openElements - 1) return;
    endFrame();
}

// After an entity reference: what its text opened must have been closed within it.
void Loader::entityEnded(const Place& at) {
    spend(at.context, 0);
    follow(at);
}

void Loader::endFrame() {
    Frame& f = top();
    switch (f.kind) {
    case Kind::Skipped:
        break;
    case Kind::Item:
        if (findings_) [[unlikely]] {
            endReported(f);
        } else if (f.item) {
            f.item->endTaxItem();
        }
        break;
    case Kind::Composite:
        if (findings_) [[unlikely]] {
            endReported(f);
        } else if (f.item) {
            f.item->endCompositeProperty();
        }
        applyPropertyAttributes(f, enclosingOf(depth_ - 1));
        break;
    case Kind::Undecided:
    case Kind::Plain:
        endProperty(f, enclosingOf(depth_ - 1));
        break;
    case Kind::Document:
        break;
    }
    pop();
}

void Loader::endProperty(Frame& f, OrvaneDocument* enclosing) {
    const bool hasText = f.kind == Kind::Plain || f.sawBlank;
    if (!hasText) {
        if (findings_) [[unlikely]] noteEmptyProperty(f);
        applyPropertyAttributes(f, enclosing);
        return;
    }
    if (!enclosing) return;
    if (findings_) [[unlikely]] noteProperty(f, *enclosing);
    // Lend the buffer to the value and take it back afterwards: the record keeps its own copy.
    Text value(std::move(text_));
    const std::shared_ptr<PropertyData> record = enclosing->addPropertyRecord(f.name, value);
    text_ = std::move(*value);
    text_.clear();
    // The attributes belong to the record this very element made, whichever holder keeps it.
    if (record) addAttributes(f, *record);
}

// Adds the element's attributes to record, as many as a record keeps: past that (a start tag of the record's
// name merging into it) the rest are not kept, so that what a load keeps always saves into text that loads.
void Loader::addAttributes(Frame& f, PropertyData& record) {
    std::size_t dropped = 0;
    for (std::size_t i = 0; i < f.attributeCount; ++i) {
        if (record.attributes().size() >= kMaxRecordAttributes && !record.attributes().contains(f.attributes[i].first)) {
            ++dropped;
            continue;
        }
        Text name(std::move(f.attributes[i].first)), attributeValue(std::move(f.attributes[i].second));
        record.addAttributeWithNameWithValue(name, attributeValue);
        f.attributes[i].first = std::move(*name);
        f.attributes[i].second = std::move(*attributeValue);
    }
    if (dropped > 0 && findings_) [[unlikely]] noteAttributesPastLimit(f, dropped);
}

// A composite or empty Property element made no record. The unique-name holder files its attributes under
// the property of its name; the repeated-entry holder has no entry that is this element's, so they go.
void Loader::applyPropertyAttributes(Frame& f, OrvaneDocument* enclosing) {
    if (findings_ && enclosing) [[unlikely]] noteDroppedAttributes(f, *enclosing);
    if (!enclosing || enclosing->handleRepeatedProperties() || !f.name) return;
    if (const auto* record = enclosing->propertyEntries().get(*f.name)) addAttributes(f, **record);
}

// endFrame of an Object or composite Property element, watching whether its item replaces another.
void Loader::endReported(Frame& f) {
    if (!f.item) return;
    OrvaneDocument* enclosing = enclosingOf(depth_ - 1);
    const std::size_t before = enclosing ? enclosing->childeren().size() : 0;
    if (f.kind == Kind::Item) {
        f.item->endTaxItem();
    } else {
        f.item->endCompositeProperty();
    }
    noteReplacedItem(f, enclosing, before);
}

}  // namespace orvane::detail::loading
