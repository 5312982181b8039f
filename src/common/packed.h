// An object made together with its private state, in one block with the shared_ptr's control block.
#pragma once

#include <memory>
#include <utility>

namespace orvane::detail {

// The state comes first, so that it is still whole while the object's destructor runs.
template <class Object, class State>
struct Packed {
    State state;
    Object object;

    // Key is the object's passkey: it hands the state's address to the object's constructor.
    template <class Key, class... Args>
    explicit Packed(Key /*tag*/, Args&&... args) : object(Key{&state}, std::forward<Args>(args)...) {}
};

// Makes the object and its state in one allocation; the pointer shares the block's ownership.
template <class Object, class State, class Key, class... Args>
std::shared_ptr<Object> makePacked(Key key, Args&&... args) {
    auto block = std::make_shared<Packed<Object, State>>(key, std::forward<Args>(args)...);
    Object* const object = &block->object;
    return std::shared_ptr<Object>(std::move(block), object);  // moved: no count to raise and drop again
}

}  // namespace orvane::detail
