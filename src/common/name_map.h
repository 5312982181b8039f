// NameMap's storage and operations. The library instantiates them for its own maps (name_map.cpp); code
// inside the library that includes this header may inline them.
//
// One block holds a small header and the slots, in insertion order. A map of more than a few slots also
// has an index block: the table's size, the number of dead slots, how many bits of a table entry hold the
// slot number, an open-addressing table (slot number + 1 and a hash tag, 0 = free) and a bitmap of the dead
// slots. A growing map's table is a power of two at most half full; a map trimmed to fit gets one of any
// size, four fifths full, since it will most likely only be read. Dead slots exist only while there is an
// index: without one an erased slot is removed at once.
#pragma once

#include <orvane/types.h>

#include "common/name_map_access.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <new>
#include <stdexcept>
#include <type_traits>

// The storage is the library's own: none of it is exported.
#if defined(__GNUC__) || defined(__clang__)
#  define ORVANE_LOCAL __attribute__((visibility("hidden")))
#else
#  define ORVANE_LOCAL
#endif

namespace orvane {

template <class V>
struct ORVANE_LOCAL NameMap<V>::Rep {
    using Slot = value_type;

    // The block: this header, the slots, and after them, only in a block of more than kLinearMax slots, the
    // pointer to the index (null while the map is searched by a scan). A small map thus spends 8 bytes on
    // its header.
    std::uint32_t size;      // slots in use, dead ones included
    std::uint32_t capacity;  // slots the block has room for

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    static constexpr std::size_t kLinearMax = 8;  // up to this many slots a scan beats hashing
    static constexpr std::size_t kTableSizeAt = 0, kDeadAt = 1, kBitsAt = 2, kHeader = 3;

    static_assert(alignof(Slot) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "slots need no over-aligned block");
    static_assert(std::is_nothrow_move_constructible_v<Slot>, "slots move when the block grows");

    static std::size_t bytesFor(std::size_t capacity) noexcept {
        return slotsOffset() + capacity * sizeof(Slot) + (capacity > kLinearMax ? sizeof(std::uint32_t*) : 0);
    }
    static_assert(sizeof(Slot) % alignof(std::uint32_t*) == 0, "the index pointer follows the slots");
    static constexpr std::size_t slotsOffset() noexcept {
        return (sizeof(Rep) + alignof(Slot) - 1) / alignof(Slot) * alignof(Slot);
    }

    static Rep* make(std::size_t capacity) {
        if (capacity > UINT32_MAX / 2) throw std::length_error("NameMap: too many entries");
        void* raw = ::operator new(bytesFor(capacity));
        Rep* rep = ::new (raw) Rep{0, static_cast<std::uint32_t>(capacity)};
        if (capacity > kLinearMax) ::new (static_cast<void*>(rep->indexSlot())) std::uint32_t*(nullptr);
        return rep;
    }
    // Destroys every slot and the index, and frees the block.
    static void destroy(Rep* rep) noexcept {
        std::destroy_n(rep->slots(), rep->size);
        rep->setIndex(nullptr);
        rep->~Rep();
        ::operator delete(static_cast<void*>(rep));
    }

    std::uint32_t** indexSlot() const noexcept {
        char* end = reinterpret_cast<char*>(const_cast<Rep*>(this)) + slotsOffset() + capacity * sizeof(Slot);
        return std::launder(reinterpret_cast<std::uint32_t**>(end));
    }
    std::uint32_t* index() const noexcept { return capacity > kLinearMax ? *indexSlot() : nullptr; }
    // Replaces the index (a block of more than kLinearMax slots only, unless block is null).
    void setIndex(std::unique_ptr<std::uint32_t[]> block) noexcept {
        if (capacity <= kLinearMax) return;
        std::unique_ptr<std::uint32_t[]> old(*indexSlot());
        *indexSlot() = block.release();
    }
    std::unique_ptr<std::uint32_t[]> takeIndex() noexcept {
        if (capacity <= kLinearMax) return nullptr;
        return std::unique_ptr<std::uint32_t[]>(std::exchange(*indexSlot(), nullptr));
    }

    Slot* slots() noexcept { return std::launder(reinterpret_cast<Slot*>(reinterpret_cast<char*>(this) + slotsOffset())); }
    const Slot* slots() const noexcept { return const_cast<Rep*>(this)->slots(); }

    static std::size_t hashOf(std::string_view key) noexcept { return std::hash<std::string_view>{}(key); }
    static bool isSet(const std::uint32_t* bits, std::size_t i) noexcept { return (bits[i / 32] >> (i % 32)) & 1u; }

    std::size_t dead() const noexcept {
        const std::uint32_t* i = index();
        return i ? i[kDeadAt] : 0;
    }
    std::size_t tableSize() const noexcept { return index()[kTableSizeAt]; }
    std::uint32_t* table() const noexcept { return index() + kHeader; }
    std::uint32_t* bitsOf() const noexcept { return table() + tableSize(); }
    bool isLive(std::size_t i) const noexcept { return dead() == 0 || !isSet(bitsOf(), i); }
    std::size_t live() const noexcept { return size - dead(); }

    // A table entry holds the slot number + 1 in its low bits (as many as the table's size needs) and, in
    // the bits above, a tag from the key's hash, so that a probe passes other keys without reading their slot.
    static std::uint32_t tagOf(std::size_t hash, std::uint32_t slotBits) noexcept {
        if (slotBits >= 32) return 0;
        const auto high = static_cast<std::uint64_t>(hash) >> 32 | static_cast<std::uint64_t>(hash) << 32;
        return static_cast<std::uint32_t>(high) >> slotBits << slotBits;
    }

    static std::uint32_t lowMask(std::uint32_t slotBits) noexcept {
        return slotBits >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << slotBits) - 1;
    }

    // Where a probe starts in a table of n entries: the low half of the hash scaled to n (the tag takes
    // the high half), which needs no power of two.
    static std::size_t homeOf(std::size_t hash, std::size_t n) noexcept {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(hash)) * n) >> 32);
    }

    // Each step reads the index block once: the lookup is the map's hot path.
    std::size_t find(std::string_view key) const noexcept {
        const Slot* s = slots();
        const std::uint32_t* ix = index();
        if (!ix) {
            for (std::size_t i = 0; i < size; ++i)
                if (s[i].first == key) return i;
            return npos;
        }
        const std::size_t n = ix[kTableSizeAt];
        const std::uint32_t* t = ix + kHeader;
        const std::uint32_t* deadBits = ix[kDeadAt] != 0 ? t + n : nullptr;
        const std::uint32_t bits = ix[kBitsAt];
        const std::size_t hash = hashOf(key);
        const std::uint32_t tag = tagOf(hash, bits);
        const std::uint32_t low = lowMask(bits);
        for (std::size_t p = homeOf(hash, n);; p = p + 1 == n ? 0 : p + 1) {
            const std::uint32_t e = t[p];
            if (e == 0) return npos;
            if ((e & ~low) != tag) continue;
            const std::size_t i = (e & low) - 1;
            if (s[i].first == key && (!deadBits || !isSet(deadBits, i))) return i;
        }
    }

    static void insertInto(std::uint32_t* ix, std::size_t i, std::size_t hash) noexcept {
        const std::size_t n = ix[kTableSizeAt];
        std::uint32_t* t = ix + kHeader;
        std::size_t p = homeOf(hash, n);
        while (t[p] != 0) p = p + 1 == n ? 0 : p + 1;
        t[p] = static_cast<std::uint32_t>(i + 1) | tagOf(hash, ix[kBitsAt]);
    }
    void insertIndex(std::size_t i, std::size_t hash) noexcept { insertInto(index(), i, hash); }

    // Moves the live slots to the front of the block, in order, and builds the index afresh for them.
    void compact() {
        Slot* s = slots();
        std::size_t w = 0;
        for (std::size_t r = 0; r < size; ++r) {
            if (!isLive(r)) continue;
            if (w != r) s[w] = std::move(s[r]);
            ++w;
        }
        std::destroy(s + w, s + size);
        size = static_cast<std::uint32_t>(w);
        setIndex(nullptr);  // no dead slot is left to remember; should the rebuild throw, a scan still finds all
        rebuildIndex(size);
    }

    // The table's size for forSlots slots: for a map that grows, the power of two that keeps them at or
    // below half of it; for one trimmed to fit, a quarter more than them.
    static std::size_t tableSizeFor(std::size_t forSlots, bool trimmed = false) noexcept {
        if (trimmed) return std::max<std::size_t>(16, forSlots + forSlots / 4 + 1);
        std::size_t cap = 16;
        while (cap < forSlots * 2) cap <<= 1;
        return cap;
    }

    // Builds the index afresh for room of forSlots slots (dropping it for a small map without dead slots);
    // dead slots stay marked.
    void rebuildIndex(std::size_t forSlots, bool trimmed = false) {
        forSlots = std::max<std::size_t>(forSlots, size);
        const std::size_t deadSlots = dead();
        if (forSlots <= kLinearMax && deadSlots == 0) {
            setIndex(nullptr);
            return;
        }
        const std::size_t cap = tableSizeFor(forSlots, trimmed);
        // A growing table holds at most half its size in slots; a trimmed one only the slots it was made for.
        const std::size_t bitWords = ((trimmed ? cap : cap / 2) + 31) / 32;
        auto block = std::make_unique<std::uint32_t[]>(kHeader + cap + bitWords);
        block[kTableSizeAt] = static_cast<std::uint32_t>(cap);
        block[kDeadAt] = static_cast<std::uint32_t>(deadSlots);
        block[kBitsAt] = static_cast<std::uint32_t>(std::bit_width(cap - 1));  // slot numbers + 1 stay below cap
        if (deadSlots != 0) {
            const std::uint32_t* old = bitsOf();
            std::copy(old, old + (size + 31) / 32, block.get() + kHeader + cap);
        }
        std::uint32_t* ix = block.get();
        setIndex(std::move(block));
        const Slot* s = slots();
        const std::uint32_t* deadBits = deadSlots != 0 ? ix + kHeader + cap : nullptr;
        for (std::size_t i = 0; i < size; ++i)
            if (!deadBits || !isSet(deadBits, i)) insertInto(ix, i, hashOf(s[i].first));
    }
};

namespace detail {

// Moves the live slots of rep into a new block with room for capacity slots (at least the live ones) and
// frees rep; the new block has no dead slot. A capacity of 0 with no live slot frees rep and gives null.
template <class Rep>
ORVANE_LOCAL Rep* moveToBlock(Rep* rep, std::size_t capacity) {
    const std::size_t live = rep->live();
    capacity = std::max(capacity, live);
    if (capacity == 0) {
        Rep::destroy(rep);
        return nullptr;
    }
    Rep* out = Rep::make(capacity);  // the only step that may throw: rep is still whole then
    auto* from = rep->slots();
    auto* to = out->slots();
    const bool anyDead = rep->dead() != 0;
    const std::uint32_t* deadBits = anyDead ? rep->bitsOf() : nullptr;
    std::size_t n = 0;
    for (std::size_t i = 0; i < rep->size; ++i) {
        if (deadBits && Rep::isSet(deadBits, i)) continue;
        std::construct_at(to + n, std::move(from[i]));
        out->size = static_cast<std::uint32_t>(++n);
    }
    if (!anyDead && out->size > Rep::kLinearMax) {
        out->setIndex(rep->takeIndex());  // slot numbers are unchanged without dead slots
    }
    Rep::destroy(rep);
    return out;
}

}  // namespace detail

template <class V>
inline NameMap<V>::NameMap(const NameMap& other) {
    if (other.empty()) return;
    const Rep* from = other.rep_;
    NameMap copy;  // owns what is built so far, should a copy throw
    copy.rep_ = Rep::make(from->live());
    for (std::size_t i = 0; i < from->size; ++i) {
        if (!from->isLive(i)) continue;
        std::construct_at(copy.rep_->slots() + copy.rep_->size, from->slots()[i]);
        ++copy.rep_->size;
    }
    copy.rep_->rebuildIndex(copy.rep_->size);
    rep_ = std::exchange(copy.rep_, nullptr);
}

template <class V>
inline NameMap<V>::NameMap(NameMap&& other) noexcept : rep_(std::exchange(other.rep_, nullptr)) {}

template <class V>
inline NameMap<V>& NameMap<V>::operator=(NameMap&& other) noexcept {
    if (this == &other) return *this;
    clear();
    rep_ = std::exchange(other.rep_, nullptr);
    return *this;
}

template <class V>
inline NameMap<V>& NameMap<V>::operator=(const NameMap& other) {
    if (this == &other) return *this;
    NameMap copy(other);
    *this = std::move(copy);
    return *this;
}

template <class V>
inline NameMap<V>::~NameMap() {
    clear();
}

template <class V>
inline std::size_t NameMap<V>::size() const noexcept {
    return rep_ ? rep_->live() : 0;
}

template <class V>
inline const V* NameMap<V>::get(std::string_view key) const noexcept {
    if (!rep_) return nullptr;
    const std::size_t i = rep_->find(key);
    return i == Rep::npos ? nullptr : &rep_->slots()[i].second;
}

template <class V>
inline V* NameMap<V>::get(std::string_view key) noexcept {
    if (!rep_) return nullptr;
    const std::size_t i = rep_->find(key);
    return i == Rep::npos ? nullptr : &rep_->slots()[i].second;
}

template <class V>
inline V& NameMap<V>::set(std::string_view key, V value) {
    if (V* held = get(key)) {
        *held = std::move(value);
        return *held;
    }
    return setNew(std::string(key), std::move(value));
}

// Most maps stay small: past four slots they grow by half, not double, so less room stands empty.
template <class V>
inline V& NameMap<V>::setNew(std::string key, V value) {
    if (!rep_) rep_ = Rep::make(1);
    if (const std::uint32_t* ix = rep_->index(); ix && (rep_->size + 1) * 2 > std::size_t{ix[Rep::kTableSizeAt]})
        rep_->rebuildIndex(rep_->size + 1);
    if (rep_->size == rep_->capacity) {
        const std::size_t c = rep_->capacity;
        const std::size_t grown = c < 4 ? 2 * c : c + c / 2;
        if (rep_->dead() == 0) {
            rep_ = detail::moveToBlock(rep_, grown);
        } else {
            // Dead slots keep their numbers (the index refers to them), so the block is copied whole.
            Rep* out = Rep::make(grown);
            for (std::size_t i = 0; i < rep_->size; ++i) std::construct_at(out->slots() + i, std::move(rep_->slots()[i]));
            out->size = rep_->size;
            out->setIndex(rep_->takeIndex());
            Rep::destroy(rep_);
            rep_ = out;
        }
    }
    typename Rep::Slot* slot = std::construct_at(rep_->slots() + rep_->size, std::move(key), std::move(value));
    const std::size_t i = rep_->size++;
    if (std::uint32_t* ix = rep_->index()) {
        Rep::insertInto(ix, i, Rep::hashOf(slot->first));
    } else if (rep_->size > Rep::kLinearMax) {
        try {
            rep_->rebuildIndex(rep_->size);
        } catch (...) {
            std::destroy_at(slot);  // the map stays as it was
            --rep_->size;
            throw;
        }
    }
    return slot->second;
}

template <class V>
inline bool NameMap<V>::erase(std::string_view key) {
    return take(key).has_value();
}

template <class V>
inline std::optional<V> NameMap<V>::take(std::string_view key) {
    if (!rep_) return std::nullopt;
    const std::size_t i = rep_->find(key);
    if (i == Rep::npos) return std::nullopt;
    auto* s = rep_->slots();
    std::optional<V> out(std::move(s[i].second));
    if (!rep_->index()) {
        // A small map has no index to keep in step: the slot simply goes.
        std::move(s + i + 1, s + rep_->size, s + i);
        std::destroy_at(s + rep_->size - 1);
        if (--rep_->size == 0) clear();
        return out;
    }
    rep_->bitsOf()[i / 32] |= std::uint32_t{1} << (i % 32);
    ++rep_->index()[Rep::kDeadAt];
    s[i].first.clear();
    s[i].first.shrink_to_fit();
    s[i].second = V();
    const std::size_t d = rep_->dead();
    if (d == rep_->size) {
        clear();
    } else if (d > Rep::kLinearMax && d * 2 > rep_->size) {
        rep_->compact();
    }
    return out;
}

template <class V>
inline void NameMap<V>::clear() noexcept {
    if (!rep_) return;
    Rep::destroy(rep_);
    rep_ = nullptr;
}

template <class V>
inline void NameMap<V>::reserve(std::size_t n) {
    if (n == 0 || (rep_ && n <= rep_->capacity)) return;
    if (!rep_) {
        rep_ = Rep::make(n);
    } else {
        rep_ = detail::moveToBlock(rep_, n);
    }
    if (n > Rep::kLinearMax) rep_->rebuildIndex(n);
}

template <class V>
inline void NameMap<V>::shrinkToFit() {
    if (!rep_) return;
    const bool anyDead = rep_->dead() != 0;
    if (anyDead || rep_->size != rep_->capacity) {
        rep_ = detail::moveToBlock(rep_, 0);
        if (!rep_) return;
    }
    // Without dead slots the slot numbers stay, and so does an index of the size a trimmed map needs (a
    // block that was full keeps its slots but gets that index too).
    const std::uint32_t* ix = rep_->index();
    if (!anyDead && (!ix || std::size_t{ix[Rep::kTableSizeAt]} == Rep::tableSizeFor(rep_->size, true))) return;
    rep_->rebuildIndex(rep_->size, true);
}

template <class V>
inline typename NameMap<V>::const_iterator NameMap<V>::begin() const noexcept {
    if (!rep_ || rep_->size == 0) return end();
    const value_type* first = rep_->slots();
    if (!rep_->isLive(0)) first = nextAfter(first);
    return const_iterator(this, first);
}

template <class V>
inline typename NameMap<V>::const_iterator NameMap<V>::end() const noexcept {
    return const_iterator(this, rep_ ? rep_->slots() + rep_->size : nullptr);
}

template <class V>
inline const typename NameMap<V>::value_type* NameMap<V>::nextAfter(const value_type* entry) const noexcept {
    const value_type* base = rep_->slots();
    const value_type* end = base + rep_->size;
    ++entry;
    if (rep_->dead() == 0) return entry;
    while (entry != end && !rep_->isLive(static_cast<std::size_t>(entry - base))) ++entry;
    return entry;
}

template <class V>
inline typename NameMap<V>::value_type* NameMap<V>::firstLive() noexcept {
    if (!rep_ || rep_->size == 0) return nullptr;
    value_type* first = rep_->slots();
    return rep_->isLive(0) ? first : nextLive(first);
}

template <class V>
inline typename NameMap<V>::value_type* NameMap<V>::nextLive(value_type* entry) noexcept {
    const value_type* next = nextAfter(entry);
    value_type* base = rep_->slots();
    const auto at = static_cast<std::size_t>(next - base);
    return at == rep_->size ? nullptr : base + at;
}

}  // namespace orvane
