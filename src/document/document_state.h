// An item's fields.
#pragma once

#include "common/compact_text.h"
#include "common/name_map.h"
#include "common/spin_lock.h"
#include "property/property_store.h"

#include <orvane/document.h>

#include <cstdint>
#include <string>

namespace orvane {

// 88 bytes, so that an item with its control block and public part takes a 144-byte heap chunk: the texts
// are sized to what names and types usually hold, and what few items need lives in the store's extras.
struct OrvaneDocument::State {
    using NameText = detail::CompactText<13>;
    using TypeText = detail::CompactText<9>;

    mutable detail::SpinLock lock;  // guards name, type and parent
    bool composite : 1 = false;
    bool repeated : 1 = false;
    bool stored : 1 = false;  // has been stored in an item's child map, so may stand in a parent's item run
    std::uint8_t shortRunEnd : 5 = 0;  // see itemRun()
    static constexpr std::uint32_t kShortRunMax = 31;
    NameText name;
    TypeText type;
    std::weak_ptr<OrvaneItem> parent;
    std::weak_ptr<OrvaneDocument> self;  // lets the item hand itself to its children as their parent
    detail::PropertyStore properties;
    ItemMap innerItems;
    AttributeMap attributes;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() = default;

    // No type, or an empty one: a plain item so made is numbered when it ends. The caller holds the lock
    // where another thread may change the type.
    bool untyped() const noexcept { return !type.present() || type.view().empty(); }

    detail::HolderKind kind() const noexcept {
        return repeated ? detail::HolderKind::Repeated : detail::HolderKind::Unique;
    }

    // The one step by which an item enters this item's child map, under key; childState is the item's own
    // state when it is one of ours, and is then marked as stored. keyIsFree says that key was just looked up
    // and found absent, which spares the map a second lookup.
    void storeChild(std::string key, std::shared_ptr<OrvaneItem> child, State* childState, bool keyIsFree) {
        if (childState) childState->stored = true;
        if (!keyIsFree) {
            if (auto* held = innerItems.get(key)) {
                *held = std::move(child);
                return;
            }
        }
        detail::NameMapAccess::setNew(innerItems, std::move(key), std::move(child));
    }

    // Every n in [first, end) has an "Item<n>" entry in innerItems: untyped siblings that end one after
    // another skip the run instead of probing it, so N of them cost O(N). A short run from Item1, what an
    // item with a few untyped children has, fits in shortRunEnd; a longer one goes to the store's extras.
    struct ItemRun {
        std::uint32_t first = 0, end = 0;
    };
    ItemRun itemRun() const noexcept {
        if (shortRunEnd != 0) return {1, shortRunEnd};
        const auto* e = properties.extrasIfAny();
        return e ? ItemRun{e->itemRunFirst, e->itemRunEnd} : ItemRun{};
    }
    void setItemRun(ItemRun run) {
        if (run.first == 1 && run.end <= kShortRunMax && !properties.extrasIfAny()) {
            shortRunEnd = static_cast<std::uint8_t>(run.end);
            return;
        }
        auto& e = properties.extras();
        e.itemRunFirst = run.first;
        e.itemRunEnd = run.end;
        shortRunEnd = 0;
    }
    void forgetItemRun() noexcept {
        shortRunEnd = 0;
        if (auto* e = properties.extrasIfAny()) e->itemRunFirst = e->itemRunEnd = 0;
    }
};

}  // namespace orvane
