#include "property/holder_common.h"
#include "property/holders.h"

#include "common/name_map_access.h"

#include <charconv>

namespace orvane {

namespace {

constexpr std::string_view kKeyPrefix = "Text";

std::string keyFor(std::size_t n) {
    char digits[24];
    auto res = std::to_chars(digits, digits + sizeof digits, n);
    std::string key;
    key.reserve(kKeyPrefix.size() + static_cast<std::size_t>(res.ptr - digits));
    key.append(kKeyPrefix).append(digits, res.ptr);
    return key;
}

// The number in a generated key; keys in the live map always have this form.
std::size_t numberOf(std::string_view key) {
    std::size_t n = 0;
    std::from_chars(key.data() + kKeyPrefix.size(), key.data() + key.size(), n);
    return n;
}

}  // namespace

namespace detail {

std::shared_ptr<const PropertyMap> RepeatedHolder::properties() const { return std::make_shared<PropertyMap>(live_); }

std::vector<std::string> RepeatedHolder::multiPropertyEnteries() const {
    return detail::valuesOf(live_, "multiPropertyEnteries");
}

std::shared_ptr<PropertyData> RepeatedHolder::addProperty(const Text& name, const Text& value) {
    auto record = PropertyData::initWithNameWithValue(name, value);
    // The key is "Text<n>" for the first n at or above the entry count that no entry uses.
    std::size_t n = live_.size();
    const bool tracked = usedNumbers_ != nullptr;
    if (tracked) {
        n = usedNumbers_->firstFreeFrom(n);
        usedNumbers_->makeRoomFor(n);
    }
    NameMapAccess::setNew(live_, keyFor(n), record);
    if (tracked) usedNumbers_->markUsed(n);
    return record;
}

std::shared_ptr<PropertyData> RepeatedHolder::recordForKey(const Text& key) const {
    const auto* r = detail::find(live_, key);
    return r ? *r : nullptr;
}

Text RepeatedHolder::valueForName(const Text& key) const {
    const auto* r = detail::find(live_, key);
    return r ? (*r)->value() : std::nullopt;
}

bool RepeatedHolder::containsProperty(const Text& key) const { return detail::find(live_, key) != nullptr; }

void RepeatedHolder::removePropertyForName(const Text& key) {
    if (!key) throw InvalidArgument("removePropertyForName: absent key");
    if (!live_.contains(*key)) return;
    const std::size_t count = live_.size();
    const std::size_t n = numberOf(*key);
    // Until the first removal the keys are exactly 0..count-1, and without the newest they still are.
    if (!usedNumbers_ && n + 1 != count) usedNumbers_ = std::make_unique<FreeNumberBitmap>(count);
    live_.erase(*key);
    if (live_.empty()) {
        usedNumbers_.reset();
    } else if (usedNumbers_) {
        usedNumbers_->markFree(n);
    }
}

void RepeatedHolder::addAttribute(const Text& key, const Text& attributeName, const Text& attributeValue) {
    if (const auto* r = detail::find(live_, key)) (*r)->addAttributeWithNameWithValue(attributeName, attributeValue);
}

std::shared_ptr<const AttributeMap> RepeatedHolder::extraAttributesForNameAndValue(const Text& name,
                                                                                   const Text& value) const {
    if (live_.empty()) return nullptr;
    if (value && *value == kKeyPrefix) {
        const auto* r = detail::find(live_, name);
        return r ? detail::attributesOf(*r) : nullptr;
    }
    for (const auto& entry : live_)
        if (textEquals(value, entry.second->value())) return detail::attributesOf(entry.second);
    return nullptr;
}

}  // namespace detail

// ---- the public face ----

struct RepeatedPropertyHolder::State : detail::RepeatedHolder {};

namespace {

// A holder that was never changed has no state yet; it reads as this empty one.
template <class State>
const detail::RepeatedHolder& readOf(const std::unique_ptr<State>& state) noexcept {
    static const detail::RepeatedHolder empty;
    return state ? *state : empty;
}

template <class State>
detail::RepeatedHolder& writeOf(std::unique_ptr<State>& state) {
    if (!state) state = std::make_unique<State>();
    return *state;
}

}  // namespace

std::shared_ptr<RepeatedPropertyHolder> RepeatedPropertyHolder::init() {
    return std::make_shared<RepeatedPropertyHolder>();
}

RepeatedPropertyHolder::RepeatedPropertyHolder() noexcept = default;
RepeatedPropertyHolder::RepeatedPropertyHolder(RepeatedPropertyHolder&&) noexcept = default;
RepeatedPropertyHolder& RepeatedPropertyHolder::operator=(RepeatedPropertyHolder&&) noexcept = default;
RepeatedPropertyHolder::~RepeatedPropertyHolder() = default;

std::shared_ptr<const PropertyMap> RepeatedPropertyHolder::properties() { return readOf(state_).properties(); }
std::vector<std::string> RepeatedPropertyHolder::multiPropertyEnteries() const {
    return readOf(state_).multiPropertyEnteries();
}
void RepeatedPropertyHolder::addPropertyForNameWithValue(const Text& name, const Text& value) { addProperty(name, value); }
std::shared_ptr<PropertyData> RepeatedPropertyHolder::addProperty(const Text& name, const Text& value) {
    return writeOf(state_).addProperty(name, value);
}
Text RepeatedPropertyHolder::valueForName(const Text& key) const { return readOf(state_).valueForName(key); }
bool RepeatedPropertyHolder::containsProperty(const Text& key) const { return readOf(state_).containsProperty(key); }
void RepeatedPropertyHolder::removePropertyForName(const Text& key) {
    if (!key) throw InvalidArgument("removePropertyForName: absent key");
    if (state_) state_->removePropertyForName(key);
}
void RepeatedPropertyHolder::addAttributeForPropertyForAttributeNameAndValue(const Text& key,
                                                                             const Text& attributeName,
                                                                             const Text& attributeValue) {
    if (state_) state_->addAttribute(key, attributeName, attributeValue);
}
std::shared_ptr<const AttributeMap> RepeatedPropertyHolder::extraAttributesForNameAndValue(const Text& name,
                                                                                           const Text& value) const {
    return readOf(state_).extraAttributesForNameAndValue(name, value);
}
std::shared_ptr<PropertyData> RepeatedPropertyHolder::recordForKey(const Text& key) const {
    return readOf(state_).recordForKey(key);
}
const PropertyMap& RepeatedPropertyHolder::entries() const noexcept { return readOf(state_).entries(); }
void RepeatedPropertyHolder::shrinkToFit() {
    if (state_) state_->shrinkToFit();
}

}  // namespace orvane
