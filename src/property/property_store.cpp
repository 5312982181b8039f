#include "property/property_store.h"

#include "common/name_map_access.h"
#include "common/numbered_name.h"
#include "property/property_state.h"

#include <charconv>
#include <string_view>

namespace orvane::detail {

namespace {

constexpr std::string_view kKeyPrefix = "Text";

// The repeated kind's keys: "Text0", "Text1", ...
std::string keyFor(std::size_t n) {
    NumberedName key(kKeyPrefix);
    return std::string(key(n));
}

// The number in a generated key; keys in a repeated store always have this form.
std::size_t numberOf(std::string_view key) {
    std::size_t n = 0;
    std::from_chars(key.data() + kKeyPrefix.size(), key.data() + key.size(), n);
    return n;
}

// The record's own attribute map, sharing the record's lifetime.
std::shared_ptr<const AttributeMap> attributesOf(const std::shared_ptr<PropertyData>& record) {
    return std::shared_ptr<const AttributeMap>(record, &record->attributes());
}

}  // namespace

// ---- the extras ----

StoreExtras::~StoreExtras() { dropSnapshot(); }

// Only a change or the teardown comes here, and no reader runs beside either.
void StoreExtras::dropSnapshot() noexcept {
    std::unique_ptr<const Snapshot> old(snapshot.exchange(nullptr, std::memory_order_acq_rel));
}

PropertyStore::~PropertyStore() { std::unique_ptr<StoreExtras> owned(extras_.load(std::memory_order_acquire)); }

// Readers may race to make it: one block wins, the others are freed.
StoreExtras& PropertyStore::extras() const {
    if (StoreExtras* held = extras_.load(std::memory_order_acquire)) return *held;
    auto made = std::make_unique<StoreExtras>();
    StoreExtras* expected = nullptr;
    if (extras_.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel)) return *made.release();
    return *expected;
}

void PropertyStore::entriesChanged() noexcept {
    if (StoreExtras* e = extras_.load(std::memory_order_acquire)) e->dropSnapshot();
}

// ---- reads ----

// A list holds no absent item.
std::vector<std::string> PropertyStore::multiPropertyEnteries() const {
    std::vector<std::string> out;
    out.reserve(live_.size());
    for (const auto& entry : live_) {
        Text v = entry.second->value();
        if (!v) throw InvalidArgument("multiPropertyEnteries: absent value of property under \"" + entry.first + "\"");
        out.push_back(std::move(*v));
    }
    return out;
}

const std::string* PropertyStore::attributeOfRecord(const Text& key, const Text& attributeName) const noexcept {
    const auto* r = find(key);
    return r && attributeName ? (*r)->attributes().get(*attributeName) : nullptr;
}

// The unique kind hands out one copy until the entries change (a value set through a record shows in it,
// the records being shared); the repeated kind a new map per call. Every store without entries hands out
// one empty map.
std::shared_ptr<const PropertyMap> PropertyStore::properties(HolderKind kind) const {
    static const auto noEntries = std::make_shared<const PropertyMap>();
    if (live_.empty()) return noEntries;
    if (kind == HolderKind::Repeated) return std::make_shared<const PropertyMap>(live_);
    StoreExtras& e = extras();
    if (const auto* held = e.snapshot.load(std::memory_order_acquire)) return *held;
    auto made = std::make_unique<const StoreExtras::Snapshot>(std::make_shared<const PropertyMap>(live_));
    const StoreExtras::Snapshot* expected = nullptr;
    if (e.snapshot.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel)) return *made.release();
    return *expected;
}

// Unique: the record under name when its value equals value exactly. Repeated: with value "Text", the
// record under the key name; otherwise the first record whose value equals value.
std::shared_ptr<const AttributeMap> PropertyStore::extraAttributesForNameAndValue(HolderKind kind, const Text& name,
                                                                                  const Text& value) const {
    if (kind == HolderKind::Unique) {
        const auto* r = find(name);
        if (!r || !textEquals(value, (*r)->value())) return nullptr;
        return attributesOf(*r);
    }
    if (live_.empty()) return nullptr;
    if (value && *value == kKeyPrefix) {
        const auto* r = find(name);
        return r ? attributesOf(*r) : nullptr;
    }
    for (const auto& entry : live_)
        if (textEquals(value, entry.second->value())) return attributesOf(entry.second);
    return nullptr;
}

// ---- writes ----

const std::shared_ptr<PropertyData>& PropertyStore::addUnique(const std::optional<std::string_view>& name,
                                                              const std::optional<std::string_view>& value,
                                                              std::size_t firstRoom) {
    if (!name) throw InvalidArgument("addPropertyForNameWithValue: absent name");
    if (auto* held = NameMapAccess::find(live_, *name)) {
        // Same entry, new value: a handed-out map shows it without a copy.
        RecordAccess::setValue(**held, value);
        return *held;
    }
    auto& stored = NameMapAccess::setNew(live_, std::string(*name), RecordAccess::make(name, value), firstRoom);
    entriesChanged();
    return stored;
}

// The key is "Text<n>" for the first n at or above the entry count that no entry uses.
const std::shared_ptr<PropertyData>& PropertyStore::addRepeated(const std::optional<std::string_view>& name,
                                                                const std::optional<std::string_view>& value,
                                                                std::size_t firstRoom) {
    auto record = RecordAccess::make(name, value);
    std::size_t n = live_.size();
    const StoreExtras* e = extrasIfAny();
    FreeNumberBitmap* used = e ? e->usedNumbers.get() : nullptr;
    if (used) {
        n = used->firstFreeFrom(n);
        used->makeRoomFor(n);
    }
    auto& stored = NameMapAccess::setNew(live_, keyFor(n), std::move(record), firstRoom);
    if (used) used->markUsed(n);
    return stored;
}

void PropertyStore::requireKey(const Text& key, const char* absentKey) {
    if (!key) throw InvalidArgument(absentKey);
}

void PropertyStore::removePropertyForName(HolderKind kind, const Text& key, const char* absentKey) {
    requireKey(key, absentKey);
    if (!live_.contains(*key)) return;
    if (kind == HolderKind::Repeated) {
        removeRepeated(*key);
    } else {
        live_.erase(*key);
    }
    entriesChanged();
}

void PropertyStore::removeRepeated(const std::string& key) {
    const std::size_t count = live_.size();
    const std::size_t n = numberOf(key);
    StoreExtras* e = extrasIfAny();
    // Until the first removal the keys are exactly 0..count-1, and without the newest they still are.
    if ((!e || !e->usedNumbers) && n + 1 != count) {
        e = &extras();
        e->usedNumbers = std::make_unique<FreeNumberBitmap>(count);
    }
    live_.erase(key);
    if (!e || !e->usedNumbers) return;
    if (live_.empty()) {
        e->usedNumbers.reset();
    } else {
        e->usedNumbers->markFree(n);
    }
}

// NOLINTNEXTLINE(readability-make-member-function-const): it changes a record that the store keeps
void PropertyStore::addAttribute(const Text& key, const Text& attributeName, const Text& attributeValue) {
    if (const auto* r = find(key)) (*r)->addAttributeWithNameWithValue(attributeName, attributeValue);
}

}  // namespace orvane::detail
