// Shared types: text that may be absent, the error the library raises, and the name-keyed map.
#pragma once

#include <orvane/export.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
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

namespace detail {
struct NameMapAccess;  // the library's own way into NameMap (src/common/name_map_access.h)
struct RecordAccess;   // the library's own way into PropertyData (src/property/property_state.h)
}  // namespace detail

/// A map from name to value that yields its entries in insertion order.
/// Replacing a value keeps the entry's place; erasing drops it. Lookup, insert, replace and erase are
/// O(1) on average; an empty map allocates nothing. Pointers and iterators are invalidated by any change
/// to the map. The library instantiates it for AttributeMap, PropertyMap and ItemMap. Readers (safe on
/// many threads at once while nothing changes the map): every const operation and the iterators.
template <class V>
class ORVANE_API NameMap {
public:
    /// The key: a name.
    using key_type = std::string;
    /// The value stored under a key.
    using mapped_type = V;
    /// An entry: .first is the key, .second the value.
    using value_type = std::pair<std::string, V>;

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
        const_iterator& operator++() noexcept {
            cur_ = map_->nextAfter(cur_);
            return *this;
        }
        /// Steps to the next entry; returns the iterator as it was.
        const_iterator operator++(int) noexcept { auto t = *this; ++*this; return t; }
        /// True when both point at the same entry, or both past the last.
        friend bool operator==(const const_iterator& a, const const_iterator& b) noexcept { return a.cur_ == b.cur_; }
        /// True when they point at different entries.
        friend bool operator!=(const const_iterator& a, const const_iterator& b) noexcept { return a.cur_ != b.cur_; }

    private:
        friend class NameMap;
        const_iterator(const NameMap* map, const value_type* cur) noexcept : map_(map), cur_(cur) {}
        const NameMap* map_ = nullptr;
        const value_type* cur_ = nullptr;
    };
    /// The map changes only through its own operations, so its one iterator is const.
    using iterator = const_iterator;

    /// An empty map; allocates nothing.
    NameMap() noexcept = default;
    /// A copy of every entry of other, in the same order.
    NameMap(const NameMap& other);
    /// Takes other's entries; other is left empty and usable.
    NameMap(NameMap&& other) noexcept;
    /// Replaces the entries with other's; other is left empty and usable.
    NameMap& operator=(NameMap&& other) noexcept;
    /// Replaces the entries with a copy of other's, in the same order.
    NameMap& operator=(const NameMap& other);
    /// Lets every value go.
    ~NameMap();

    /// Number of entries.
    std::size_t size() const noexcept;
    /// True when the map has no entries.
    bool empty() const noexcept { return size() == 0; }
    /// True when an entry stands under the key.
    bool contains(std::string_view key) const noexcept { return get(key) != nullptr; }
    /// The value under the key, or null when there is none.
    const V* get(std::string_view key) const noexcept;
    /// The value under the key, or null when there is none (mutable).
    V* get(std::string_view key) noexcept;
    /// Stores the value under the key; a taken key keeps its place and gets the new value. Returns the stored value.
    V& set(std::string_view key, V value);
    /// Removes the entry under the key; returns false when there was none.
    bool erase(std::string_view key);
    /// Removes the entry under the key and hands its value out; empty optional when there was none.
    std::optional<V> take(std::string_view key);
    /// Removes every entry and releases the storage.
    void clear() noexcept;
    /// Prepares room for n entries.
    void reserve(std::size_t n);
    /// Releases spare capacity (for maps that will not grow again).
    void shrinkToFit();

    /// Iterator to the first entry in insertion order.
    const_iterator begin() const noexcept;
    /// Iterator past the last entry.
    const_iterator end() const noexcept;

private:
    // The library's own fast paths below are reached through detail::NameMapAccess only.
    friend struct detail::NameMapAccess;
    struct Rep;  // the entries and their index, defined inside the library
    // Stores the value under a key that the caller knows is not taken (no lookup; undefined otherwise).
    V& setNew(std::string key, V value);
    // Moves every value out (in order) onto the end of out and leaves the map empty.
    template <class Out>
    void drainValuesInto(std::vector<Out>& out) {
        for (value_type* e = firstLive(); e != nullptr; e = nextLive(e)) out.push_back(std::move(e->second));
        clear();
    }
    const value_type* nextAfter(const value_type* entry) const noexcept;
    value_type* firstLive() noexcept;              // null when there is none
    value_type* nextLive(value_type* entry) noexcept;  // null after the last

    Rep* rep_ = nullptr;  // null while the map is empty
};

/// A record's or an item's extra attributes: attribute name to attribute value.
using AttributeMap = NameMap<std::string>;

extern template class NameMap<std::string>;

}  // namespace orvane
