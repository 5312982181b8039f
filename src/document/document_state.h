// An item's fields.
#pragma once

#include "common/compact_text.h"
#include "common/name_map.h"
#include "common/spin_lock.h"
#include "property/holders.h"

#include <orvane/document.h>

#include <cstdint>
#include <string>
#include <new>

namespace orvane {

struct OrvaneDocument::State {
    mutable detail::SpinLock lock;  // guards name, type and parent
    bool composite = false;
    bool repeated = false;
    bool stored = false;  // has been stored in an item's child map, so may stand in a parent's item run
    // Every n in [itemRunFirst, itemRunEnd) has an "Item<n>" entry in innerItems: untyped siblings that
    // end one after another skip the run instead of probing it, so N of them cost O(N).
    std::uint32_t itemRunFirst = 0;
    std::uint32_t itemRunEnd = 0;
    detail::CompactText name;
    detail::CompactText type;
    std::weak_ptr<OrvaneItem> parent;
    std::weak_ptr<OrvaneDocument> self;  // lets the item hand itself to its children as their parent
    // The property holder: repeated says which of the two kinds (a union, not a variant, to spare the
    // variant's tag word).
    union Holder {
        detail::UniqueHolder unique;
        detail::RepeatedHolder multi;
        Holder() noexcept : unique() {}
        Holder(const Holder&) = delete;
        Holder& operator=(const Holder&) = delete;
        ~Holder() {}  // NOLINT(modernize-use-equals-default): a defaulted one would be deleted; State destroys the member in use
    } holder;
    ItemMap innerItems;
    AttributeMap attributes;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        if (repeated) {
            holder.multi.~RepeatedHolder();
        } else {
            holder.unique.~UniqueHolder();
        }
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

    void makeRepeated() noexcept {
        holder.unique.~UniqueHolder();
        ::new (static_cast<void*>(&holder.multi)) detail::RepeatedHolder();
        repeated = true;
    }
    template <class F>
    decltype(auto) withHolder(F&& f) {
        if (repeated) return f(holder.multi);
        return f(holder.unique);
    }
    template <class F>
    decltype(auto) withHolder(F&& f) const {
        if (repeated) return f(holder.multi);
        return f(holder.unique);
    }
};

}  // namespace orvane
