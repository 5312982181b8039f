// What the two public holders share: a state that is made on the first change and reads as empty before.
#pragma once

#include "property/property_store.h"

#include <memory>

namespace orvane::detail {

// A holder that was never changed has no state yet; it reads as this empty store.
template <class State>
const PropertyStore& readOf(const std::unique_ptr<State>& state) noexcept {
    static const PropertyStore empty;
    return state ? *state : empty;
}

template <class State>
PropertyStore& writeOf(std::unique_ptr<State>& state) {
    if (!state) state = std::make_unique<State>();
    return *state;
}

}  // namespace orvane::detail
