// Shared types: text that may be absent, the error the library raises, and the name-keyed map.
#pragma once

#include <orvane/export.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane {

/// UTF-8 text that may be absent: std::nullopt is absent, "" is empty.
using Text = std::optional<std::string>;

/// The one error the library raises; what() names the operation and the bad argument.
class ORVANE_API InvalidArgument : public std::invalid_argument {
public:
    /// Makes the error with its reason, e.g. "removeItem: absent name".
    explicit InvalidArgument(const std::string& reason);
    /// Makes the error with its reason.
    explicit InvalidArgument(const char* reason);
    /// A copy of the error with the same reason.
    InvalidArgument(const InvalidArgument&) = default;
    /// Takes other's reason.
    InvalidArgument& operator=(const InvalidArgument&) = default;
    ~InvalidArgument() override;
};

/// True when both texts are present and hold the same bytes; an absent text equals nothing.
inline bool textEquals(const Text& a, const Text& b) noexcept { return a && b && *a == *b; }

/// A map from name to value that yields its entries in insertion order.
/// Replacing a value keeps the entry's place; erasing drops it. Lookup, insert, replace and erase are
/// O(1) on average; an empty map allocates nothing and a small one is searched without a hash table.
/// Pointers and iterators are invalidated by any change to the map.
template <class V>
class NameMap {
public:
    /// The key: a name.
    using key_type = std::string;
    /// The value stored under a key.
    using mapped_type = V;
    /// An entry: .first is the key, .second the value.
    using value_type = std::pair<std::string, V>;

private:
    using Slot = value_type;  // a dead slot (only while the map has an index) is marked in the index block

public:
    /// Forward iterator over the live entries, in insertion order; dereferences to a const pair.
    class const_iterator {
    public:
        ///@{
        /// The standard iterator types: a forward iterator over const entries.
        using iterator_category = std::forward_iterator_tag;
        using value_type = NameMap::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = const value_type*;
        using reference = const value_type&;
        ///@}

        /// An iterator that points at no map; only assign to it or compare it with another such.
        const_iterator() = default;
        /// The entry it points at.
        reference operator*() const noexcept { return *cur_; }
        /// The entry it points at.
        pointer operator->() const noexcept { return cur_; }
        /// Steps to the next entry; returns this iterator.
        const_iterator& operator++() noexcept { ++cur_; skip(); return *this; }
        /// Steps to the next entry; returns the iterator as it was.
        const_iterator operator++(int) noexcept { auto t = *this; ++*this; return t; }
        /// True when both point at the same entry, or both past the last.
        friend bool operator==(const const_iterator& a, const const_iterator& b) noexcept { return a.cur_ == b.cur_; }
        /// True when they point at different entries.
        friend bool operator!=(const const_iterator& a, const const_iterator& b) noexcept { return a.cur_ != b.cur_; }

    private:
        friend class NameMap;
        const_iterator(const Slot* cur, const Slot* end, const Slot* base, const std::uint32_t* deadBits) noexcept
            : cur_(cur), end_(end), base_(base), deadBits_(deadBits) { skip(); }
        void skip() noexcept {
            if (!deadBits_) return;
            while (cur_ != end_ && isSet(deadBits_, static_cast<std::size_t>(cur_ - base_))) ++cur_;
        }
        const Slot* cur_ = nullptr;
        const Slot* end_ = nullptr;
        const Slot* base_ = nullptr;
        const std::uint32_t* deadBits_ = nullptr;  // null while the map has no dead slot
    };
    /// The map changes only through its own operations, so its one iterator is const.
    using iterator = const_iterator;

    /// An empty map; allocates nothing.
    NameMap() noexcept = default;
    /// A copy of every entry of other, in the same order.
    NameMap(const NameMap& other) { *this = other; }
    /// Takes other's entries; other is left empty and usable.
    NameMap(NameMap&& other) noexcept : slots_(std::move(other.slots_)), index_(std::move(other.index_)) {
        other.slots_.clear();
    }
    /// Replaces the entries with other's; other is left empty and usable.
    NameMap& operator=(NameMap&& other) noexcept {
        if (this == &other) return *this;
        slots_ = std::move(other.slots_);
        index_ = std::move(other.index_);
        other.slots_.clear();
        return *this;
    }
    /// Replaces the entries with a copy of other's, in the same order.
    NameMap& operator=(const NameMap& other) {
        if (this == &other) return *this;
        NameMap copy;
        copy.slots_.reserve(other.size());
        for (std::size_t i = 0; i < other.slots_.size(); ++i)
            if (other.isLive(i)) copy.slots_.push_back(other.slots_[i]);
        copy.rebuildIndex();
        *this = std::move(copy);
        return *this;
    }

    /// Number of entries.
    std::size_t size() const noexcept { return slots_.size() - dead(); }
    /// True when the map has no entries.
    bool empty() const noexcept { return size() == 0; }
    /// True when an entry stands under the key.
    bool contains(std::string_view key) const noexcept { return find(key) != npos; }
    /// The value under the key, or null when there is none.
    const V* get(std::string_view key) const noexcept {
        std::size_t i = find(key);
        return i == npos ? nullptr : &slots_[i].second;
    }
    /// The value under the key, or null when there is none (mutable).
    V* get(std::string_view key) noexcept {
        std::size_t i = find(key);
        return i == npos ? nullptr : &slots_[i].second;
    }
    /// Stores the value under the key; a taken key keeps its place and gets the new value. Returns the stored value.
    V& set(std::string_view key, V value) {
        std::size_t i = find(key);
        if (i != npos) {
            slots_[i].second = std::move(value);
            return slots_[i].second;
        }
        return append(std::string(key), std::move(value));
    }
    /// Stores the value under a key that the caller knows is not taken (no lookup; undefined otherwise).
    V& setNew(std::string key, V value) { return append(std::move(key), std::move(value)); }
    /// Removes the entry under the key; returns false when there was none.
    bool erase(std::string_view key) {
        std::size_t i = find(key);
        if (i == npos) return false;
        killSlot(i);
        return true;
    }
    /// Removes the entry under the key and hands its value out; empty optional when there was none.
    std::optional<V> take(std::string_view key) {
        std::size_t i = find(key);
        if (i == npos) return std::nullopt;
        std::optional<V> out(std::move(slots_[i].second));
        killSlot(i);
        return out;
    }
    /// Removes every entry and releases the storage.
    void clear() noexcept {
        slots_.clear();
        slots_.shrink_to_fit();
        index_.reset();
    }
    /// Moves every value out (in order) onto the end of out and leaves the map empty.
    template <class Out>
    void drainValuesInto(std::vector<Out>& out) {
        for (std::size_t i = 0; i < slots_.size(); ++i)
            if (isLive(i)) out.push_back(std::move(slots_[i].second));
        clear();
    }
    /// Prepares room for n entries.
    void reserve(std::size_t n) {
        if (n <= slots_.capacity()) return;
        slots_.reserve(n);
        if (n > kLinearMax) rebuildIndex(n);
    }
    /// Releases spare capacity (for maps that will not grow again).
    void shrinkToFit() {
        compact();
        slots_.shrink_to_fit();
    }

    /// Iterator to the first entry in insertion order.
    const_iterator begin() const noexcept {
        return const_iterator(slots_.data(), slots_.data() + slots_.size(), slots_.data(), deadBits());
    }
    /// Iterator past the last entry.
    const_iterator end() const noexcept {
        const Slot* e = slots_.data() + slots_.size();
        return const_iterator(e, e, slots_.data(), nullptr);
    }

private:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    static constexpr std::size_t kLinearMax = 8;  // up to this many slots a scan beats hashing
    // The index block: the probe mask, the number of dead slots, the table (slot number + 1, 0 = free) and a
    // bitmap of the dead slots.
    static constexpr std::size_t kMaskAt = 0, kDeadAt = 1, kHeader = 2;

    static std::size_t hashOf(std::string_view key) noexcept { return std::hash<std::string_view>{}(key); }
    static bool isSet(const std::uint32_t* bits, std::size_t i) noexcept { return (bits[i / 32] >> (i % 32)) & 1u; }

    // Dead slots exist only while there is an index: without one an erased slot is removed at once.
    std::size_t dead() const noexcept { return index_ ? index_[kDeadAt] : 0; }
    std::size_t mask() const noexcept { return index_[kMaskAt]; }
    std::uint32_t* table() const noexcept { return index_.get() + kHeader; }
    std::uint32_t* bitsOf() const noexcept { return table() + mask() + 1; }
    const std::uint32_t* deadBits() const noexcept { return dead() != 0 ? bitsOf() : nullptr; }
    bool isLive(std::size_t i) const noexcept { return dead() == 0 || !isSet(bitsOf(), i); }

    std::size_t find(std::string_view key) const noexcept {
        if (!index_) {
            for (std::size_t i = 0; i < slots_.size(); ++i)
                if (slots_[i].first == key) return i;
            return npos;
        }
        const std::size_t m = mask();
        const std::uint32_t* t = table();
        for (std::size_t p = hashOf(key) & m;; p = (p + 1) & m) {
            const std::uint32_t e = t[p];
            if (e == 0) return npos;
            if (slots_[e - 1].first == key && isLive(e - 1)) return e - 1;
        }
    }

    V& append(std::string key, V value) {
        if (index_ && (slots_.size() + 1) * 2 > mask() + 1) rebuildIndex(slots_.size() + 1);
        if (slots_.size() == slots_.capacity()) grow();
        slots_.emplace_back(std::move(key), std::move(value));
        const std::size_t i = slots_.size() - 1;
        if (index_) {
            insertIndex(i, hashOf(slots_[i].first));
        } else if (slots_.size() > kLinearMax) {
            rebuildIndex(slots_.size());
        }
        return slots_[i].second;
    }

    // Most maps stay small: past four slots they grow by half, not double, so less room stands empty.
    void grow() {
        const std::size_t c = slots_.capacity();
        slots_.reserve(c < 4 ? (c == 0 ? 1 : 2 * c) : c + c / 2);
    }

    void killSlot(std::size_t i) {
        if (!index_) {
            // A small map has no index to keep in step: the slot simply goes.
            slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(i));
            if (slots_.empty()) clear();
            return;
        }
        Slot& s = slots_[i];
        bitsOf()[i / 32] |= std::uint32_t{1} << (i % 32);
        ++index_[kDeadAt];
        s.first.clear();
        s.first.shrink_to_fit();
        { [[maybe_unused]] V gone(std::move(s.second)); }  // release the value now, whatever V is
        s.second = V();
        const std::size_t d = dead();
        if (d == slots_.size()) {
            clear();
        } else if (d > kLinearMax && d * 2 > slots_.size()) {
            compact();
        }
    }

    void compact() {
        if (dead() == 0) return;
        std::size_t w = 0;
        for (std::size_t r = 0; r < slots_.size(); ++r) {
            if (!isLive(r)) continue;
            if (w != r) slots_[w] = std::move(slots_[r]);
            ++w;
        }
        slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(w), slots_.end());
        index_.reset();  // no dead slot is left to remember
        rebuildIndex(slots_.size());
    }

    // Builds the index afresh for room of forSlots slots (dropping it for a small map without dead slots);
    // dead slots stay marked.
    void rebuildIndex(std::size_t forSlots = 0) {
        if (forSlots < slots_.size()) forSlots = slots_.size();
        const std::size_t deadSlots = dead();
        if (forSlots <= kLinearMax && deadSlots == 0) {
            index_.reset();
            return;
        }
        std::size_t cap = 16;
        while (cap < forSlots * 2) cap <<= 1;
        const std::size_t bitWords = (cap / 2 + 31) / 32;  // the table keeps slots at or below half its size
        auto block = std::make_unique<std::uint32_t[]>(kHeader + cap + bitWords);
        block[kMaskAt] = static_cast<std::uint32_t>(cap - 1);
        block[kDeadAt] = static_cast<std::uint32_t>(deadSlots);
        if (deadSlots != 0) {
            const std::uint32_t* old = bitsOf();
            std::copy(old, old + (slots_.size() + 31) / 32, block.get() + kHeader + cap);
        }
        index_ = std::move(block);
        for (std::size_t i = 0; i < slots_.size(); ++i)
            if (isLive(i)) insertIndex(i, hashOf(slots_[i].first));
    }

    void insertIndex(std::size_t i, std::size_t hash) noexcept {
        const std::size_t m = mask();
        std::uint32_t* t = table();
        std::size_t p = hash & m;
        while (t[p] != 0) p = (p + 1) & m;
        t[p] = static_cast<std::uint32_t>(i + 1);
    }

    std::vector<Slot> slots_;
    // Null for a small map (searched by a scan); else the index block described above.
    std::unique_ptr<std::uint32_t[]> index_;
};

/// A record's or an item's extra attributes: attribute name to attribute value.
using AttributeMap = NameMap<std::string>;

namespace detail {
// Guards the few fields that may be read on one thread while another replaces them; held only for a copy.
class SpinLock {
public:
    void lock() noexcept {
        while (flag_.exchange(true, std::memory_order_acquire))
            while (flag_.load(std::memory_order_relaxed)) {
            }
    }
    void unlock() noexcept { flag_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> flag_{false};
};
}  // namespace detail

}  // namespace orvane
