// What the library itself does to items beyond their public face.
#pragma once

#include <orvane/document.h>

#include <memory>
#include <optional>
#include <string_view>

namespace orvane::detail {

struct DocumentAccess {
    // Gives back the room the item's maps keep for growth (every item a load ends gets this; the root,
    // which no load ends, gets it from the manager once the load is over).
    static void releaseSpareRoom(OrvaneDocument& item) { item.releaseSpareRoom(); }

    // A new item with parent as its parent, not yet in any child map: what taxItemDelegateName and
    // compositePropertyDelegateForNode give, made from text the caller holds (the loader: the start tag's
    // own), without a copy of each text into a Text first.
    static std::shared_ptr<OrvaneDocument> newChild(OrvaneDocument& parent, bool composite,
                                                    std::optional<std::string_view> type,
                                                    std::optional<std::string_view> name);
    // What endTaxItem and endCompositeProperty do for an item that newChild made under parent: the parent
    // is known, so it is not looked up through the item, nor the item's name copied out and cast back.
    static void endChild(std::shared_ptr<OrvaneDocument> item, OrvaneDocument& parent);
    // endTaxItem's last step for an untyped plain item under one of ours: names it "Item<n>" by the first
    // number from its own child count plus one that no sibling takes (or that is already its own entry) and
    // stores self, the item, under that name.
    static void storeNumbered(OrvaneDocument& item, OrvaneDocument& parent, std::shared_ptr<OrvaneItem> self);
    // The item's own attribute map, which the loader fills in place.
    static AttributeMap& attributes(OrvaneDocument& item) noexcept;
    // As addPropertyRecord, without a count of its own on the record (the item keeps it), and from text the
    // loader holds, copied once into the record; an item's first property makes room for firstRoom.
    static PropertyData* addProperty(OrvaneDocument& item, const std::optional<std::string_view>& name, std::string_view value,
                                     std::size_t firstRoom);
    // The item's fields, for the saver, which reads them in place instead of copying them out.
    static const auto& stateOf(const OrvaneDocument& item) noexcept { return *item.state_; }
};

}  // namespace orvane::detail
