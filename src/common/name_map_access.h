// The library's own fast paths into NameMap, which its public face leaves out: a caller that already
// knows a key is free spares the map a lookup, a hot path may inline the lookup, and a destructor empties a map without copying.
#pragma once

#include <orvane/types.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::detail {

struct NameMapAccess {
    // Stores value under key, which the caller knows is not taken (no lookup; undefined otherwise).
    template <class V>
    static V& setNew(NameMap<V>& map, std::string key, V value) {
        return map.setNew(std::move(key), std::move(value));
    }
    // The same; a map without room first gets room for firstRoom entries (a small map's room: no index).
    // Compiled into the caller, which must include common/name_map.h.
    template <class V>
    static V& setNew(NameMap<V>& map, std::string key, V value, std::size_t firstRoom) {
        if (!map.rep_) map.rep_ = NameMap<V>::Rep::make(std::min(firstRoom, NameMap<V>::Rep::kLinearMax));
        return map.setNew(std::move(key), std::move(value));
    }
    // As get, compiled into the caller, which must include common/name_map.h.
    template <class V>
    static V* find(NameMap<V>& map, std::string_view key) noexcept {
        if (!map.rep_) return nullptr;
        const std::size_t i = map.rep_->find(key);
        return i == NameMap<V>::Rep::npos ? nullptr : &map.rep_->slots()[i].second;
    }
    // The map's block (header and slots), or null; for a walk that asks memory for it ahead of the first read.
    template <class V>
    static const void* block(const NameMap<V>& map) noexcept {
        return map.rep_;
    }
    // Moves every value of map out (in order) onto the end of out and leaves map empty.
    template <class V, class Out>
    static void drainValuesInto(NameMap<V>& map, std::vector<Out>& out) {
        map.drainValuesInto(out);
    }
};

}  // namespace orvane::detail
