#include "property/holder_common.h"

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

std::shared_ptr<RepeatedPropertyHolder> RepeatedPropertyHolder::init() {
    return std::make_shared<RepeatedPropertyHolder>();
}

RepeatedPropertyHolder::~RepeatedPropertyHolder() = default;

std::shared_ptr<const PropertyMap> RepeatedPropertyHolder::properties() { return std::make_shared<PropertyMap>(live_); }

std::vector<std::string> RepeatedPropertyHolder::multiPropertyEnteries() const {
    return detail::valuesOf(live_, "multiPropertyEnteries");
}

std::shared_ptr<PropertyData> RepeatedPropertyHolder::addProperty(const Text& name, const Text& value) {
    auto record = PropertyData::initWithNameWithValue(name, std::string());
    record->setValue(value);
    // The key is "Text<n>" for the first n at or above the entry count that no entry uses.
    std::size_t n = live_.size();
    if (!usedRuns_.empty()) {
        auto run = usedRuns_.upper_bound(n);
        if (run != usedRuns_.begin()) {
            --run;
            if (n < run->second) n = run->second;
        }
        // Mark n used: extend the run that ends at n, and join the run that starts at n + 1.
        auto next = usedRuns_.find(n + 1);
        std::size_t end = next != usedRuns_.end() ? next->second : n + 1;
        if (next != usedRuns_.end()) usedRuns_.erase(next);
        auto before = usedRuns_.lower_bound(n);
        if (before != usedRuns_.begin() && std::prev(before)->second == n) {
            std::prev(before)->second = end;
        } else {
            usedRuns_.emplace(n, end);
        }
    }
    live_.setNew(keyFor(n), record);
    return record;
}

void RepeatedPropertyHolder::addPropertyForNameWithValue(const Text& name, const Text& value) {
    addProperty(name, value);
}

std::shared_ptr<PropertyData> RepeatedPropertyHolder::recordForKey(const Text& key) const {
    const auto* r = detail::find(live_, key);
    return r ? *r : nullptr;
}

Text RepeatedPropertyHolder::valueForName(const Text& key) const {
    const auto* r = detail::find(live_, key);
    return r ? (*r)->value() : std::nullopt;
}

bool RepeatedPropertyHolder::containsProperty(const Text& key) const { return detail::find(live_, key) != nullptr; }

void RepeatedPropertyHolder::removePropertyForName(const Text& key) {
    if (!key) throw InvalidArgument("removePropertyForName: absent key");
    const std::size_t count = live_.size();
    if (!live_.erase(*key)) return;
    const std::size_t n = numberOf(*key);
    if (usedRuns_.empty()) {
        // Until the first removal the keys in use are exactly 0..count-1.
        if (n > 0) usedRuns_.emplace(0, n);
        if (n + 1 < count) usedRuns_.emplace(n + 1, count);
        return;
    }
    auto run = std::prev(usedRuns_.upper_bound(n));
    const std::size_t first = run->first, last = run->second;
    usedRuns_.erase(run);
    if (first < n) usedRuns_.emplace(first, n);
    if (n + 1 < last) usedRuns_.emplace(n + 1, last);
    if (live_.empty()) usedRuns_.clear();
}

void RepeatedPropertyHolder::addAttributeForPropertyForAttributeNameAndValue(const Text& key,
                                                                             const Text& attributeName,
                                                                             const Text& attributeValue) {
    if (const auto* r = detail::find(live_, key)) (*r)->addAttributeWithNameWithValue(attributeName, attributeValue);
}

std::shared_ptr<const AttributeMap> RepeatedPropertyHolder::extraAttributesForNameAndValue(const Text& name,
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

}  // namespace orvane
