// Shared types: text that may be absent, the error the library raises, and the name-keyed map.
#pragma once

#include <orvane/export.h>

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
    InvalidArgument(const InvalidArgument&) = default;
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
    using key_type = std::string;
    using mapped_type = V;
    using value_type = std::pair<std::string, V>;

private:
    struct Slot {
        value_type kv;
        std::uint32_t hash;
        bool live;
    };

public:
    /// Forward iterator over the live entries, in insertion order; dereferences to a const pair.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = NameMap::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = const value_type*;
        using reference = const value_type&;

        const_iterator() = default;
        reference operator*() const noexcept { return cur_->kv; }
        pointer operator->() const noexcept { return &cur_->kv; }
        const_iterator& operator++() noexcept { ++cur_; skip(); return *this; }
        const_iterator operator++(int) noexcept { auto t = *this; ++*this; return t; }
        friend bool operator==(const const_iterator& a, const const_iterator& b) noexcept { return a.cur_ == b.cur_; }
        friend bool operator!=(const const_iterator& a, const const_iterator& b) noexcept { return a.cur_ != b.cur_; }

    private:
        friend class NameMap;
        const_iterator(const Slot* cur, const Slot* end) noexcept : cur_(cur), end_(end) { skip(); }
        void skip() noexcept { while (cur_ != end_ && !cur_->live) ++cur_; }
        const Slot* cur_ = nullptr;
        const Slot* end_ = nullptr;
    };
    using iterator = const_iterator;

    /// An empty map; allocates nothing.
    NameMap() noexcept = default;
    NameMap(const NameMap& other) { *this = other; }
    /// Takes other's entries; other is left empty and usable.
    NameMap(NameMap&& other) noexcept
        : slots_(std::move(other.slots_)),
          index_(std::move(other.index_)),
          indexMask_(std::exchange(other.indexMask_, 0)),
          dead_(std::exchange(other.dead_, 0)) {
        other.slots_.clear();
    }
    /// Replaces the entries with other's; other is left empty and usable.
    NameMap& operator=(NameMap&& other) noexcept {
        if (this == &other) return *this;
        slots_ = std::move(other.slots_);
        index_ = std::move(other.index_);
        indexMask_ = std::exchange(other.indexMask_, 0);
        dead_ = std::exchange(other.dead_, 0);
        other.slots_.clear();
        return *this;
    }
    NameMap& operator=(const NameMap& other) {
        if (this == &other) return *this;
        NameMap copy;
        copy.reserve(other.size());
        for (const Slot& s : other.slots_)
            if (s.live) copy.slots_.push_back(s);  // the stored hash comes along
        copy.rebuildIndex();
        *this = std::move(copy);
        return *this;
    }

    /// Number of entries.
    std::size_t size() const noexcept { return slots_.size() - dead_; }
    /// True when the map has no entries.
    bool empty() const noexcept { return size() == 0; }
    /// True when an entry stands under the key.
    bool contains(std::string_view key) const noexcept { return find(key, hashOf(key)) != npos; }
    /// The value under the key, or null when there is none.
    const V* get(std::string_view key) const noexcept {
        std::size_t i = find(key, hashOf(key));
        return i == npos ? nullptr : &slots_[i].kv.second;
    }
    /// The value under the key, or null when there is none (mutable).
    V* get(std::string_view key) noexcept {
        std::size_t i = find(key, hashOf(key));
        return i == npos ? nullptr : &slots_[i].kv.second;
    }
    /// Stores the value under the key; a taken key keeps its place and gets the new value. Returns the stored value.
    V& set(std::string_view key, V value) {
        const std::uint32_t h = hashOf(key);
        std::size_t i = find(key, h);
        if (i != npos) {
            slots_[i].kv.second = std::move(value);
            return slots_[i].kv.second;
        }
        return append(std::string(key), std::move(value), h);
    }
    /// Stores the value under a key that the caller knows is not taken (no lookup; undefined otherwise).
    V& setNew(std::string key, V value) {
        const std::uint32_t h = hashOf(key);
        return append(std::move(key), std::move(value), h);
    }
    /// Removes the entry under the key; returns false when there was none.
    bool erase(std::string_view key) {
        std::size_t i = find(key, hashOf(key));
        if (i == npos) return false;
        killSlot(i);
        return true;
    }
    /// Removes the entry under the key and hands its value out; empty optional when there was none.
    std::optional<V> take(std::string_view key) {
        std::size_t i = find(key, hashOf(key));
        if (i == npos) return std::nullopt;
        std::optional<V> out(std::move(slots_[i].kv.second));
        killSlot(i);
        return out;
    }
    /// Removes every entry and releases the storage.
    void clear() noexcept {
        slots_.clear();
        slots_.shrink_to_fit();
        index_.reset();
        indexMask_ = 0;
        dead_ = 0;
    }
    /// Moves every value out (in order) onto the end of out and leaves the map empty.
    template <class Out>
    void drainValuesInto(std::vector<Out>& out) {
        for (auto& s : slots_)
            if (s.live) out.push_back(std::move(s.kv.second));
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
    const_iterator begin() const noexcept { return const_iterator(slots_.data(), slots_.data() + slots_.size()); }
    /// Iterator past the last entry.
    const_iterator end() const noexcept {
        const Slot* e = slots_.data() + slots_.size();
        return const_iterator(e, e);
    }

private:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    static constexpr std::size_t kLinearMax = 8;  // up to this many slots a scan beats hashing

    static std::uint32_t hashOf(std::string_view key) noexcept {
        return static_cast<std::uint32_t>(std::hash<std::string_view>{}(key));
    }

    std::size_t find(std::string_view key, std::uint32_t h) const noexcept {
        if (!index_) {
            for (std::size_t i = 0; i < slots_.size(); ++i) {
                const Slot& s = slots_[i];
                if (s.live && s.hash == h && s.kv.first == key) return i;
            }
            return npos;
        }
        for (std::size_t p = h & indexMask_;; p = (p + 1) & indexMask_) {
            const std::uint32_t e = index_[p];
            if (e == 0) return npos;
            const Slot& s = slots_[e - 1];
            if (s.live && s.hash == h && s.kv.first == key) return e - 1;
        }
    }

    V& append(std::string key, V value, std::uint32_t h) {
        if (index_ && (slots_.size() + 1) * 2 > indexMask_ + 1) rebuildIndex(slots_.size() + 1);
        slots_.push_back(Slot{value_type(std::move(key), std::move(value)), h, true});
        const std::size_t i = slots_.size() - 1;
        if (index_) {
            insertIndex(i);
        } else if (slots_.size() > kLinearMax) {
            rebuildIndex(slots_.size());
        }
        return slots_[i].kv.second;
    }

    void killSlot(std::size_t i) {
        Slot& s = slots_[i];
        s.live = false;
        ++dead_;
        s.kv.first.clear();
        s.kv.first.shrink_to_fit();
        { [[maybe_unused]] V gone(std::move(s.kv.second)); }  // release the value now, whatever V is
        s.kv.second = V();
        if (i + 1 == slots_.size() && !index_) {
            // The newest entry went: its slot can simply be dropped.
            slots_.pop_back();
            --dead_;
        } else if (dead_ > kLinearMax && dead_ * 2 > slots_.size()) {
            compact();
        }
        if (slots_.empty()) clear();
    }

    void compact() {
        if (dead_ == 0) return;
        std::size_t w = 0;
        for (std::size_t r = 0; r < slots_.size(); ++r) {
            if (!slots_[r].live) continue;
            if (w != r) slots_[w] = std::move(slots_[r]);
            ++w;
        }
        slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(w), slots_.end());
        dead_ = 0;
        if (slots_.size() > kLinearMax) {
            rebuildIndex(slots_.size());
        } else {
            index_.reset();
            indexMask_ = 0;
        }
    }

    void rebuildIndex(std::size_t forSlots = 0) {
        if (forSlots < slots_.size()) forSlots = slots_.size();
        if (forSlots <= kLinearMax) {
            index_.reset();
            indexMask_ = 0;
            return;
        }
        std::size_t cap = 16;
        while (cap < forSlots * 2) cap <<= 1;
        index_ = std::make_unique<std::uint32_t[]>(cap);
        indexMask_ = cap - 1;
        for (std::size_t i = 0; i < slots_.size(); ++i)
            if (slots_[i].live) insertIndex(i);
    }

    void insertIndex(std::size_t i) noexcept {
        std::size_t p = slots_[i].hash & indexMask_;
        while (index_[p] != 0) p = (p + 1) & indexMask_;
        index_[p] = static_cast<std::uint32_t>(i + 1);
    }

    std::vector<Slot> slots_;
    std::unique_ptr<std::uint32_t[]> index_;  // open addressing: slot number + 1, 0 = free
    std::size_t indexMask_ = 0;
    std::size_t dead_ = 0;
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
