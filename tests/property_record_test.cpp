/*
 * Exercises the single property record: an optional name, an optional value and an ordered set of
 * attributes. The early tests work on one record alone, covering the setters, attribute additions
 * and the additions that must fail without a trace. Later ones show that a record is shared, so a
 * change made through one pointer is seen in each map holding it. The last test reads name and
 * value on one side while they are being replaced on the other.
 */
#include <orvane/property.h>

#include <gtest/gtest.h>

#include "test_support.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using orvane::AttributeMap;
using orvane::InvalidArgument;
using orvane::PropertyData;
using orvane::Text;
using orvane::testing::show;
using Attributes = std::vector<std::pair<std::string, std::string>>;

// Copies the pairs in iteration order, so comparing the result checks the place of each attribute
// as well as its text.
Attributes attributesOf(const AttributeMap& map) {
    Attributes out;
    for (const auto& e : map) out.emplace_back(e.first, e.second);
    return out;
}

TEST(PropertyRecord, NewRecordHoldsItsNameAndValueAndNoAttributes) {
    const std::vector<std::pair<Text, Text>> cases = {
        {"Amount", "10"}, {"Memo", ""}, {"Memo", std::nullopt}, {std::nullopt, "x"}, {"", ""}, {std::nullopt, std::nullopt},
    };
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE("name " + show(name) + ", value " + show(value));
        auto record = PropertyData::initWithNameWithValue(name, value);
        // Fatal on failure, because the checks after it dereference the record.
        ASSERT_NE(record, nullptr);
        // Name and value are optional texts, so an absent one and an empty one compare as
        // different.
        EXPECT_EQ(record->name(), name);
        EXPECT_EQ(record->value(), value);
        EXPECT_TRUE(record->attributes().empty());
    }
}

TEST(PropertyRecord, SettersReplaceNameAndValueKeepingEmptyApartFromAbsent) {
    auto record = PropertyData::initWithNameWithValue("Amount", "");
    EXPECT_EQ(record->value(), Text(""));
    record->setValue(std::nullopt);
    EXPECT_EQ(record->value(), std::nullopt);
    record->setValue("20");
    EXPECT_EQ(record->value(), Text("20"));
    record->setName(std::nullopt);
    EXPECT_EQ(record->name(), std::nullopt);
    record->setName("Total");
    EXPECT_EQ(record->name(), Text("Total"));
}

TEST(PropertyRecord, AddingAttributeStoresOneValuePerExactName) {
    struct Case {
        const char* name;
        // The additions are made in this order, which decides where each attribute ends up in the
        // expected list.
        std::vector<std::pair<const char*, const char*>> adds;
        Attributes expected;
    };
    // In the first case "role" is stored, then "unit", then "role" again: the value becomes
    // "secondary" but "role" stays ahead of "unit".
    const std::vector<Case> cases = {
        {"a later value replaces the earlier one and keeps its place",
         {{"role", "primary"}, {"unit", "EUR"}, {"role", "secondary"}},
         {{"role", "secondary"}, {"unit", "EUR"}}},
        {"names differing in case are two attributes", {{"Role", "a"}, {"role", "b"}}, {{"Role", "a"}, {"role", "b"}}},
        {"an attribute called name is stored like any other", {{"name", "x"}}, {{"name", "x"}}},
        {"empty name and empty value are present texts", {{"", ""}}, {{"", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = PropertyData::initWithNameWithValue("Amount", "10");
        for (const auto& [n, v] : c.adds) record->addAttributeWithNameWithValue(n, v);
        EXPECT_EQ(attributesOf(record->attributes()), c.expected);
        // Attribute additions must not spill over into the property's own value.
        EXPECT_EQ(record->value(), Text("10"));
    }
}

TEST(PropertyRecord, AttributesReferenceShowsLaterAdditions) {
    auto record = PropertyData::initWithNameWithValue("Amount", "10");
    // Bound as a reference, not copied, so the later checks see the record's live map. It may be
    // used only while the record exists.
    const AttributeMap& attributes = record->attributes();
    EXPECT_TRUE(attributes.empty());
    record->addAttributeWithNameWithValue("currency", "EUR");
    ASSERT_NE(attributes.get("currency"), nullptr);
    EXPECT_EQ(*attributes.get("currency"), "EUR");
    // The addition must grow the map in place; exchanging it for another would leave earlier
    // references behind.
    EXPECT_EQ(&attributes, &record->attributes());
}

TEST(PropertyRecord, AbsentAttributeNameOrValueThrowsNamingTheOperationAndLeavesAttributesUnchanged) {
    struct Case {
        const char* name;
        Text attributeName;
        Text attributeValue;
        const char* reasonPart;
    };
    // With both arguments absent the reason speaks of the name, so the name is checked first.
    const std::vector<Case> cases = {
        {"absent name", std::nullopt, "x", "absent attribute name"},
        {"absent value for a new name", "unit", std::nullopt, "absent value"},
        {"absent value for a held name", "role", std::nullopt, "absent value"},
        {"both absent", std::nullopt, std::nullopt, "absent attribute name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = PropertyData::initWithNameWithValue("Amount", "10");
        // Gives each case something to lose: in the held name case, "primary" must survive the
        // failed attempt to replace it.
        record->addAttributeWithNameWithValue("role", "primary");
        try {
            record->addAttributeWithNameWithValue(c.attributeName, c.attributeValue);
            // Reports a call that returns normally; otherwise the checks on the reason would
            // simply be skipped.
            ADD_FAILURE() << "no InvalidArgument";
        } catch (const InvalidArgument& e) {
            const std::string reason = e.what();
            EXPECT_EQ(reason.rfind("addAttributeWithNameWithValue: ", 0), 0u) << reason;
            EXPECT_NE(reason.find(c.reasonPart), std::string::npos) << reason;
        }
        EXPECT_EQ(attributesOf(record->attributes()), (Attributes{{"role", "primary"}}));
        EXPECT_EQ(record->value(), Text("10"));
    }
}

TEST(PropertyRecord, ChangesShowThroughEveryMapThatHoldsTheRecord) {
    auto record = PropertyData::initWithNameWithValue("Amount", "10");
    orvane::PropertyMap first;
    orvane::PropertyMap second;
    first.set("Amount", record);
    // The second map files the same record under an unrelated key, since a key belongs to the map
    // and not to the record.
    second.set("Text0", record);
    record->setValue("20");
    record->addAttributeWithNameWithValue("currency", "EUR");
    for (const auto* map : {&first, &second}) {
        ASSERT_EQ(map->size(), 1u);
        const auto& held = map->begin()->second;
        // Compares pointers, so a map that had stored a copy would fail here even with equal
        // content.
        EXPECT_EQ(held, record);
        EXPECT_EQ(held->value(), Text("20"));
        EXPECT_TRUE(held->attributes().contains("currency"));
    }
}

// Readers on one thread must see a whole old or whole new name and value while another thread replaces them.
TEST(PropertyRecordThreads, ReadersSeeWholeNamesAndValuesWhileAnotherThreadReplacesThem) {
    // Each text repeats one letter, so a mixture of old and new content equals neither. At 64
    // characters they also exceed the inline buffer of the common string implementations.
    const std::string longA(64, 'a');
    const std::string longB(64, 'b');
    auto record = PropertyData::initWithNameWithValue(longA, longA);
    // Incremented only in the reading callback and examined after the run has returned.
    int torn = 0;
    orvane::testing::readWhileWriting(
        20000,
        [&](std::size_t i) {
            const std::string& next = i % 2 ? longA : longB;
            record->setName(next);
            // Every third step sets an absent value: step 0 gives the b name without a value, step
            // 1 gives a for both, step 2 gives b for both, step 3 gives the a name without a
            // value.
            record->setValue(i % 3 ? Text(next) : std::nullopt);
        },
        [&] {
            // Two separate calls, so name and value may stem from different steps. Each is
            // therefore checked on its own and never against the other.
            const Text name = record->name();
            const Text value = record->value();
            // The writer never sets an absent name, so an absent one counts as an error here,
            // while an absent value is legitimate.
            if (!name || (*name != longA && *name != longB)) ++torn;
            if (value && *value != longA && *value != longB) ++torn;
        });
    EXPECT_EQ(torn, 0);
}

}  // namespace
