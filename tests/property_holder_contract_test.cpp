// What both holder kinds promise alike, run once over each. Where they differ (keys, which record an
// attribute lookup picks, when properties() hands out a new map) the Kind below says how, and the
// tests of that behaviour stay in the holder's own file.
#include <orvane/property.h>

#include <gtest/gtest.h>

#include "test_support.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using orvane::PropertyData;
using orvane::PropertyHolder;
using orvane::PropertyHolderImpl;
using orvane::PropertyMap;
using orvane::RepeatedPropertyHolder;
using orvane::Text;

using orvane::testing::describe;
using orvane::testing::invalidReason;

// A misuse of a holder: the call, given the key of a held record, and how its reason must start.
struct Misuse {
    const char* name;
    std::function<void(PropertyHolder&, const std::string& key)> call;
    std::string reasonStart;
};

template <class H>
struct Kind;

template <>
struct Kind<PropertyHolderImpl> {
    static constexpr const char* kName = "UniqueHolder";
    // The key of a property added under name to a holder that had `index` entries and no removals.
    static std::string keyFor(const std::string& name, std::size_t /*index*/) { return name; }
    // The arguments of extraAttributesForNameAndValue that pick the record under key, whose value is value.
    static std::pair<Text, Text> picking(const std::string& key, const Text& value) { return {key, value}; }
    static constexpr const char* kRemoveAbsentReason = "removePropertyForName: absent name";
    // Misuses that only this kind refuses: it files records by name, so a record needs one.
    static std::vector<Misuse> ownMisuses() {
        return {{"add with absent name", [](PropertyHolder& h, const std::string&) { h.addPropertyForNameWithValue(std::nullopt, "1"); },
                 "addPropertyForNameWithValue: absent name"}};
    }
    // What a misuse must leave as it was beyond the entries: the map that properties() handed out.
    struct Kept {
        std::shared_ptr<const PropertyMap> snapshot;
    };
    static Kept keep(PropertyHolderImpl& h) { return {h.properties()}; }
    static void expectKept(PropertyHolderImpl& h, const Kept& kept) {
        EXPECT_EQ(h.properties(), kept.snapshot) << "the handed-out map was replaced";
    }
};

template <>
struct Kind<RepeatedPropertyHolder> {
    static constexpr const char* kName = "RepeatedHolder";
    static std::string keyFor(const std::string& /*name*/, std::size_t index) { return "Text" + std::to_string(index); }
    // The value Text makes the name a key; any other value searches the entries by value.
    static std::pair<Text, Text> picking(const std::string& key, const Text& /*value*/) { return {key, "Text"}; }
    static constexpr const char* kRemoveAbsentReason = "removePropertyForName: absent key";
    static std::vector<Misuse> ownMisuses() { return {}; }
    // The key rule's state: the next addition gets the first free number from the entry count upward.
    struct Kept {
        std::string nextKey;
    };
    static Kept keep(RepeatedPropertyHolder& h) {
        std::size_t n = h.entries().size();
        while (h.entries().contains("Text" + std::to_string(n))) ++n;
        return {"Text" + std::to_string(n)};
    }
    static void expectKept(RepeatedPropertyHolder& h, const Kept& kept) {
        const auto record = h.addProperty("P", "v");
        EXPECT_EQ(h.recordForKey(kept.nextKey), record) << "the next key is not " << kept.nextKey;
    }
};

// The key under which holder stores record; empty when it does not.
template <class H>
std::string keyOf(const H& holder, const std::shared_ptr<PropertyData>& record) {
    for (const auto& [key, r] : holder.entries())
        if (r == record) return key;
    return {};
}

template <class H>
std::shared_ptr<H> holderWith(const std::vector<std::pair<Text, Text>>& properties) {
    auto holder = H::init();
    for (const auto& [name, value] : properties) holder->addPropertyForNameWithValue(name, value);
    return holder;
}

template <class H>
class HolderContract : public ::testing::Test {};

using Holders = ::testing::Types<PropertyHolderImpl, RepeatedPropertyHolder>;

struct HolderName {
    template <class H>
    static std::string GetName(int /*index*/) {
        return Kind<H>::kName;
    }
};

TYPED_TEST_SUITE(HolderContract, Holders, HolderName);

TYPED_TEST(HolderContract, EmptyHolderGivesPresentEmptyMapAndEmptyList) {
    auto holder = TypeParam::init();
    const auto map = holder->properties();
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(map->empty());
    EXPECT_TRUE(holder->multiPropertyEnteries().empty());
}

// The map that extraAttributesForNameAndValue returns is the record's own: it shows attributes added later
// and keeps the record alive after the record left the holder and the holder went.
TYPED_TEST(HolderContract, ExtraAttributesMapKeepsItsRecordAliveAndShowsLaterAdditions) {
    using K = Kind<TypeParam>;
    auto holder = holderWith<TypeParam>({{"Amount", "20"}});
    const std::string key = K::keyFor("Amount", 0);
    const auto [name, value] = K::picking(key, "20");
    const auto attributes = holder->extraAttributesForNameAndValue(name, value);
    ASSERT_NE(attributes, nullptr);
    holder->addAttributeForPropertyForAttributeNameAndValue(key, "currency", "EUR");
    EXPECT_TRUE(attributes->contains("currency"));
    ASSERT_NE(attributes->get("currency"), nullptr);
    EXPECT_EQ(*attributes->get("currency"), "EUR");
    std::weak_ptr<PropertyData> record = holder->recordForKey(key);
    holder->removePropertyForName(key);
    holder.reset();
    EXPECT_FALSE(record.expired());
    EXPECT_EQ(attributes->size(), 1u);
    ASSERT_NE(attributes->get("currency"), nullptr);
    EXPECT_EQ(*attributes->get("currency"), "EUR");
}

// Every misuse throws InvalidArgument whose reason starts with the failing operation, and the holder's
// entries, its records and what else its kind keeps (a handed-out map, the key rule) are as before. The
// holder has had a removal, so that the key rule has numbers to track.
TYPED_TEST(HolderContract, MisuseThrowsNamingTheOperationAndLeavesHolderUnchanged) {
    using K = Kind<TypeParam>;
    std::vector<Misuse> cases = {
        {"remove with absent key", [](PropertyHolder& h, const std::string&) { h.removePropertyForName(std::nullopt); },
         K::kRemoveAbsentReason},
        {"attribute with absent name on a held record",
         [](PropertyHolder& h, const std::string& key) {
             h.addAttributeForPropertyForAttributeNameAndValue(key, std::nullopt, "x");
         },
         "addAttributeWithNameWithValue: absent attribute name"},
        {"attribute with absent value on a held record",
         [](PropertyHolder& h, const std::string& key) {
             h.addAttributeForPropertyForAttributeNameAndValue(key, "currency", std::nullopt);
         },
         "addAttributeWithNameWithValue: absent value"},
        {"value list with an absent value", [](PropertyHolder& h, const std::string&) { (void)h.multiPropertyEnteries(); },
         "multiPropertyEnteries: absent value"},
    };
    for (auto& own : K::ownMisuses()) cases.push_back(std::move(own));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto holder = holderWith<TypeParam>({{"Amount", "10"}, {"Note", std::nullopt}});
        holder->removePropertyForName(K::keyFor("Amount", 0));
        const std::string key = keyOf(*holder, holder->addProperty("Amount", "10"));
        ASSERT_FALSE(key.empty());
        holder->addAttributeForPropertyForAttributeNameAndValue(key, "currency", "EUR");
        holder->addPropertyForNameWithValue("Memo", "");
        const auto kept = K::keep(*holder);
        const auto before = describe(holder->entries());
        const std::string reason = invalidReason([&] { c.call(*holder, key); });
        EXPECT_EQ(reason.rfind(c.reasonStart, 0), 0u) << "reason: " << reason;
        EXPECT_EQ(describe(holder->entries()), before);
        K::expectKept(*holder, kept);
    }
}

// A map that properties() handed out and the caller still holds keeps its records alive after the holder
// went, even one removed since; a record that only the holder (or a map already dropped) held goes with it.
TYPED_TEST(HolderContract, RecordsGoWithTheHolderUnlessAHandedOutMapHoldsThem) {
    using K = Kind<TypeParam>;
    auto holder = holderWith<TypeParam>({{"A", "1"}, {"B", "2"}});
    const std::string keyA = K::keyFor("A", 0);
    const std::string keyB = K::keyFor("B", 1);
    std::weak_ptr<PropertyData> a = holder->recordForKey(keyA);
    std::weak_ptr<PropertyData> b = holder->recordForKey(keyB);
    const auto held = holder->properties();
    holder->removePropertyForName(keyB);
    std::weak_ptr<PropertyData> unheld = holder->addProperty("C", "3");
    (void)holder->properties();  // handed out and dropped at once
    holder.reset();
    EXPECT_FALSE(a.expired());
    EXPECT_FALSE(b.expired());
    EXPECT_TRUE(unheld.expired());
    EXPECT_EQ(describe(*held), (std::vector<std::string>{keyA + ": \"A\" = \"1\"", keyB + ": \"B\" = \"2\""}));
}

}  // namespace
