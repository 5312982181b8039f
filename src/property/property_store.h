// The one store of an item's or a holder's properties, and every property operation, written once for
// both holder kinds. Items embed a store; PropertyHolderImpl and RepeatedPropertyHolder are its public faces.
#pragma once

#include "common/text_view.h"
#include "property/free_number_bitmap.h"

#include <orvane/property.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace orvane::detail {

// Which rule a store follows: one record per name, or one entry per addition under "Text<n>".
enum class HolderKind : bool { Unique, Repeated };

// What few stores need, in a block of its own made on first need, so that a store is two words.
struct StoreExtras {
    using Snapshot = std::shared_ptr<const PropertyMap>;
    // The unique kind's handed-out map: a copy of the entries (the same records), made on the first ask and
    // let go at the next change, which then goes on in the store's own map. A reader may make it, so it is
    // set by compare-and-swap.
    std::atomic<const Snapshot*> snapshot{nullptr};
    // The repeated kind's key numbers in use; null while the keys are exactly 0..size-1.
    std::unique_ptr<FreeNumberBitmap> usedNumbers;
    // For the item that owns the store: every n in [itemRunFirst, itemRunEnd) has an "Item<n>" child. It
    // sits here rather than in the item, which would otherwise need a heap chunk size larger.
    std::uint32_t itemRunFirst = 0;
    std::uint32_t itemRunEnd = 0;

    StoreExtras() = default;
    StoreExtras(const StoreExtras&) = delete;
    StoreExtras& operator=(const StoreExtras&) = delete;
    ~StoreExtras();
    void dropSnapshot() noexcept;
};

// Readers (safe on many threads at once while nothing changes the store): every const operation.
class PropertyStore {
public:
    PropertyStore() noexcept = default;
    PropertyStore(const PropertyStore&) = delete;
    PropertyStore& operator=(const PropertyStore&) = delete;
    ~PropertyStore();

    // ---- reads, the same for both kinds ----
    // The entries; once the unique kind has handed its map out, that map (the same entries), so that the
    // live entries and the handed-out map are one until they change.
    const PropertyMap& entries() const noexcept {
        if (const StoreExtras* e = extrasIfAny())
            if (const auto* handedOut = e->snapshot.load(std::memory_order_acquire)) return **handedOut;
        return live_;
    }
    // Inline: the lookups are the hot path of every face.
    std::shared_ptr<PropertyData> recordForKey(const Text& key) const {
        const auto* r = find(key);
        return r ? *r : nullptr;
    }
    Text valueForName(const Text& key) const {
        const auto* r = find(key);
        return r ? (*r)->value() : std::nullopt;
    }
    bool containsProperty(const Text& key) const noexcept { return find(key) != nullptr; }
    // The value of every entry in map order; throws InvalidArgument when a value is absent.
    std::vector<std::string> multiPropertyEnteries() const;
    // The attribute value of the record under key, whatever its value; null when there is none.
    const std::string* attributeOfRecord(const Text& key, const Text& attributeName) const noexcept;

    // ---- reads that follow the kind ----
    std::shared_ptr<const PropertyMap> properties(HolderKind kind) const;
    std::shared_ptr<const AttributeMap> extraAttributesForNameAndValue(HolderKind kind, const Text& name,
                                                                       const Text& value) const;

    // ---- writes ----
    // The entry that now holds the value, valid until the entries change.
    const std::shared_ptr<PropertyData>& addProperty(HolderKind kind, const Text& name, const Text& value) {
        return addProperty(kind, viewOf(name), viewOf(value));
    }
    // The same from text the caller holds: each text is copied once, into the record. A store without
    // entries makes room for firstRoom of them at the first.
    const std::shared_ptr<PropertyData>& addProperty(HolderKind kind, const std::optional<std::string_view>& name,
                                                     const std::optional<std::string_view>& value, std::size_t firstRoom = 1) {
        return kind == HolderKind::Unique ? addUnique(name, value, firstRoom) : addRepeated(name, value, firstRoom);
    }
    // Throws InvalidArgument(absentKey) for an absent key; nothing when none is held.
    void removePropertyForName(HolderKind kind, const Text& key, const char* absentKey);
    void addAttribute(const Text& key, const Text& attributeName, const Text& attributeValue);
    void shrinkToFit() { live_.shrinkToFit(); }
    // The extras block, made when missing (a change, or the owner's own use).
    StoreExtras& extras() const;
    const StoreExtras* extrasIfAny() const noexcept { return extras_.load(std::memory_order_acquire); }
    StoreExtras* extrasIfAny() noexcept { return extras_.load(std::memory_order_acquire); }

    // The check removePropertyForName makes first, for a face that has no store yet.
    static void requireKey(const Text& key, const char* absentKey);

private:
    const std::shared_ptr<PropertyData>* find(const Text& key) const noexcept {
        return key ? live_.get(*key) : nullptr;
    }
    const std::shared_ptr<PropertyData>& addUnique(const std::optional<std::string_view>& name,
                                                   const std::optional<std::string_view>& value, std::size_t firstRoom);
    const std::shared_ptr<PropertyData>& addRepeated(const std::optional<std::string_view>& name,
                                                     const std::optional<std::string_view>& value, std::size_t firstRoom);
    void removeRepeated(const std::string& key);
    void entriesChanged() noexcept;

    PropertyMap live_;
    mutable std::atomic<StoreExtras*> extras_{nullptr};
};

}  // namespace orvane::detail
