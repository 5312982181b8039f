/*
 * Exercises the holder that accepts repeated property names by filing each addition under a
 * generated key, "Text" followed by a number. That number is the first unused one at or above the
 * current entry count, so it depends on earlier removals; table cases and a random run against a
 * simple model check this. Lookups, removals and attribute additions then take the generated key,
 * not the property name. The remaining tests cover the two ways of selecting attributes, the
 * separate map that each properties() call returns, and the entry order.
 */
#include <orvane/property.h>

#include <gtest/gtest.h>

#include "test_support.h"

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using orvane::RepeatedPropertyHolder;
using orvane::Text;

using orvane::testing::describe;
using orvane::testing::keysOf;
using orvane::testing::show;

// Adds a property and returns the key the holder stored it under.
std::string addAndGetKey(RepeatedPropertyHolder& holder, const Text& name = "P", const Text& value = "v") {
    // The returned record is searched for by pointer, because names and values may repeat and
    // would not identify the entry.
    const auto record = holder.addProperty(name, value);
    for (const auto& [key, r] : holder.entries())
        if (r == record) return key;
    // Matches no expected key, so a record that was not stored shows up as an ordinary failed
    // comparison.
    return "<not stored>";
}

// Unlike a holder keyed by name, this one gains an entry for every pair, even when names are
// equal.
std::shared_ptr<RepeatedPropertyHolder> holderWith(const std::vector<std::pair<Text, Text>>& properties) {
    auto holder = RepeatedPropertyHolder::init();
    for (const auto& [name, value] : properties) holder->addPropertyForNameWithValue(name, value);
    return holder;
}

TEST(RepeatedHolder, AdditionsWithoutRemovalsGetTextZeroOneTwoAndRepeatNamesFreely) {
    auto holder = holderWith({{"Amount", "10"}, {"Amount", "20"}, {"Memo", ""}});
    EXPECT_EQ(describe(holder->entries()),
              (std::vector<std::string>{"Text0: \"Amount\" = \"10\"", "Text1: \"Amount\" = \"20\"", "Text2: \"Memo\" = \"\""}));
    EXPECT_EQ(holder->multiPropertyEnteries(), (std::vector<std::string>{"10", "20", ""}));
}

TEST(RepeatedHolder, KeyAfterRemovalsIsFirstFreeAtOrAboveCount) {
    struct Case {
        const char* name;
        int initial;                       // entries Text0 .. Text<initial-1>
        std::vector<std::string> removes;  // then these keys are removed
        std::vector<std::string> keys;     // keys of the following additions
    };
    // Example with six entries: removing Text0 to Text3 leaves a count of 2, so the next keys are
    // Text2 and Text3. Then the count is 4, but Text4 and Text5 are in use, which gives Text6.
    // Removing only Text1 of three leaves a count of 2 with Text2 in use, so Text3 comes next and
    // Text1 stays free.
    const std::vector<Case> cases = {
        {"removing Text0 gives Text3", 3, {"Text0"}, {"Text3", "Text4"}},
        {"removing the newest gives its key back", 3, {"Text2"}, {"Text2", "Text3"}},
        {"a free key below the count waits until the count falls to it", 3, {"Text1"}, {"Text3", "Text4"}},
        {"removing every entry starts again at Text0", 3, {"Text0", "Text1", "Text2"}, {"Text0", "Text1", "Text2"}},
        {"a run of free keys from the count upward", 6, {"Text0", "Text1", "Text2", "Text3"}, {"Text2", "Text3", "Text6"}},
        {"only a high key left", 5, {"Text0", "Text1", "Text2", "Text3"}, {"Text1", "Text2", "Text3", "Text5"}},
        {"removing a missing key changes nothing", 2, {"Text7", "Name"}, {"Text2"}},
        {"from an indexed map down to a small one", 12, {"Text0", "Text1", "Text2", "Text3", "Text4", "Text5", "Text6"},
         {"Text5", "Text6", "Text12"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RepeatedPropertyHolder holder;
        // Checks the starting keys too, since the removals below rely on exactly these being in
        // use.
        for (int i = 0; i < c.initial; ++i) ASSERT_EQ(addAndGetKey(holder), "Text" + std::to_string(i));
        for (const auto& key : c.removes) holder.removePropertyForName(key);
        std::vector<std::string> got;
        // Each addition raises the count from which the next search starts, so the keys must be
        // read as a sequence.
        for (std::size_t i = 0; i < c.keys.size(); ++i) got.push_back(addAndGetKey(holder));
        EXPECT_EQ(got, c.keys);
    }
}

TEST(RepeatedHolder, KeyAfterRemovingTextZeroThenTextOneIsTextFour) {
    RepeatedPropertyHolder holder;
    for (int i = 0; i < 3; ++i) holder.addPropertyForNameWithValue("P", std::to_string(i));
    // Two entries remain, and the search from 2 finds Text2 in use, hence Text3.
    holder.removePropertyForName("Text0");
    EXPECT_EQ(addAndGetKey(holder), "Text3");
    // The count is 2 again, but now Text2 and Text3 are both in use, hence Text4. The freed lower
    // numbers are not considered.
    holder.removePropertyForName("Text1");
    EXPECT_EQ(addAndGetKey(holder), "Text4");
    EXPECT_EQ(keysOf(holder.entries()), (std::vector<std::string>{"Text2", "Text3", "Text4"}));
}

// The rule, applied the slow way: from the entry count upward, the first number no entry uses.
// Phases of mostly adding and mostly removing take the size from empty past 5,000 and back, with
// short swings in between, so that keys in use are scattered at every scale.
TEST(RepeatedHolder, KeysFollowTheFirstFreeNumberRuleUnderRandomOperations) {
    struct Phase {
        int steps;
        unsigned addPercent;
    };
    // The third phase does the main growth: 7000 steps at 90 percent additions give a net gain of
    // roughly 5600 entries. The sixth brings the holder back down to nearly empty.
    const std::vector<Phase> phases = {{300, 70}, {300, 30}, {7000, 90}, {3000, 20}, {2000, 60},
                                       {6000, 10}, {500, 80}, {800, 25}};
    for (unsigned seed : {11u, 12u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        RepeatedPropertyHolder holder;
        std::vector<std::size_t> inUse;  // the numbers in use, to pick removals from
        std::vector<char> used;          // used[n]: an entry stands under Text<n>
        // Equals the size of inUse after each step and is the number from which the model starts
        // its search.
        std::size_t count = 0;
        // A number beyond the end of the vector has not been used so far and counts as free.
        auto isUsed = [&](std::size_t n) { return n < used.size() && used[n] != 0; };
        auto setUsed = [&](std::size_t n, bool on) {
            if (n >= used.size()) used.resize(n + 1);
            used[n] = on ? 1 : 0;
        };
        std::size_t largest = 0;
        int step = 0;
        for (const auto& phase : phases) {
            for (int i = 0; i < phase.steps; ++i, ++step) {
                // An empty holder must add, which also guarantees that inUse has an element to
                // pick from when the removal part is reached.
                if (count == 0 || rng() % 100 < phase.addPercent) {
                    // The expected number is worked out before the addition, because the addition
                    // itself changes the count.
                    std::size_t n = count;
                    while (isUsed(n)) ++n;
                    const auto record = holder.addProperty("P", "v");
                    // Looking up the predicted key must give the very record just added; a wrong
                    // key would give nothing or another record.
                    ASSERT_EQ(holder.recordForKey("Text" + std::to_string(n)), record) << "step " << step;
                    setUsed(n, true);
                    inUse.push_back(n);
                    largest = std::max(largest, ++count);
                    continue;
                }
                std::size_t at = rng() % inUse.size();
                std::size_t n = inUse[at];
                // About one removal in twenty draws a number from 0 to twice the count plus one,
                // so that removing keys not in use is tried as well.
                if (rng() % 20 == 0) {
                    n = rng() % (2 * count + 2);  // often not in use
                    // If the number is not in use, find returns the end and the index equals the
                    // size, which the check below takes as a miss.
                    at = static_cast<std::size_t>(std::find(inUse.begin(), inUse.end(), n) - inUse.begin());
                }
                holder.removePropertyForName("Text" + std::to_string(n));
                // The model changes only on a hit; after a miss the size check expects the holder
                // to be as it was.
                if (at < inUse.size()) {
                    setUsed(n, false);
                    --count;
                    // The last element fills the gap, which avoids shifting thousands of numbers.
                    // The order of inUse has no meaning, so this is harmless.
                    inUse[at] = inUse.back();
                    inUse.pop_back();
                }
                ASSERT_EQ(holder.entries().size(), count) << "step " << step;
            }
        }
        // 64 times 64 is 4096, so only a larger count goes beyond what two levels of 64 can cover.
        // This guards the test itself against phases that have become too short.
        EXPECT_GT(largest, 4096u) << "the walk should reach a third level of 64-fold grouping";
    }
}

TEST(RepeatedHolder, AddingANameThatEqualsAKeyInUseMakesANewEntry) {
    auto holder = holderWith({{"Amount", "10"}});
    holder->addAttributeForPropertyForAttributeNameAndValue("Text0", "currency", "EUR");
    // Here "Text0" is a property name that happens to equal a key. The addition does not look it
    // up, so the first entry keeps its value and attribute.
    holder->addPropertyForNameWithValue("Text0", "20");
    EXPECT_EQ(describe(holder->entries()),
              (std::vector<std::string>{"Text0: \"Amount\" = \"10\" [currency=EUR]", "Text1: \"Text0\" = \"20\""}));
}

TEST(RepeatedHolder, AbsentNameAndValueAreStoredUnderGeneratedKeys) {
    auto holder = holderWith({{std::nullopt, "1"}, {"Note", std::nullopt}});
    EXPECT_EQ(describe(holder->entries()),
              (std::vector<std::string>{"Text0: <absent> = \"1\"", "Text1: \"Note\" = <absent>"}));
    // Checked together with the value, since an absent result from valueForName alone could also
    // mean that the key is not held.
    EXPECT_TRUE(holder->containsProperty("Text1"));
    EXPECT_EQ(holder->valueForName("Text1"), std::nullopt);
}

// Lookups, removal and attribute additions take the generated key; a property's name finds nothing.
TEST(RepeatedHolder, LookupsAndChangesTakeTheGeneratedKeyNotThePropertyName) {
    struct Case {
        Text key;
        bool held;
        Text value;
    };
    const std::vector<Case> cases = {
        {"Text1", true, "20"},          {"Amount", false, std::nullopt}, {"text1", false, std::nullopt},
        {"Text01", false, std::nullopt}, {"Text", false, std::nullopt},   {"Text9", false, std::nullopt},
        {"", false, std::nullopt},       {std::nullopt, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("key " + show(c.key));
        // Built anew for each case, because the loop body adds an attribute and removes an entry.
        auto holder = holderWith({{"Amount", "10"}, {"Amount", "20"}});
        EXPECT_EQ(holder->containsProperty(c.key), c.held);
        EXPECT_EQ(holder->valueForName(c.key), c.value);
        // For a key that is not held, this must neither throw nor touch either entry, so the
        // expected attribute text is empty.
        holder->addAttributeForPropertyForAttributeNameAndValue(c.key, "currency", "EUR");
        const std::string attribute = c.held ? " [currency=EUR]" : "";
        EXPECT_EQ(describe(holder->entries()),
                  (std::vector<std::string>{"Text0: \"Amount\" = \"10\"", "Text1: \"Amount\" = \"20\"" + attribute}));
        // An absent key is left out of the removal check; the calls above accept it.
        if (!c.key) continue;
        holder->removePropertyForName(c.key);
        EXPECT_EQ(holder->entries().size(), c.held ? 1u : 2u);
        EXPECT_FALSE(holder->containsProperty(c.key));
    }
}

TEST(RepeatedHolder, ExtraAttributesSelectsByKeyWithValueTextOtherwiseByFirstMatchingValue) {
    // The keys run from Text0 for A to Text5 for F. Text0 and Text2 share the value "10", and
    // Text1 holds the special word "Text" as its value.
    auto holder = holderWith({{"A", "10"}, {"B", "Text"}, {"C", "10"}, {"D", ""}, {"E", std::nullopt}, {"F", "text"}});
    const auto& entries = holder->entries();
    struct Case {
        const char* name;
        Text argName;
        Text value;
        const char* key;  // whose attributes come back; null for none
    };
    // The exact value "Text" switches to lookup by key. So "B" with "Text" finds nothing: Text1
    // has that value, but no entry has the key "B". With other values the name is ignored and the
    // first match in entry order wins.
    const std::vector<Case> cases = {
        {"value Text takes the name as a key", "Text2", "Text", "Text2"},
        {"value Text with a property name", "A", "Text", nullptr},
        {"value Text with a key not in use", "Text9", "Text", nullptr},
        {"value Text with an absent name", std::nullopt, "Text", nullptr},
        {"a shared value gives the first entry, whatever the name", "C", "10", "Text0"},
        {"the name plays no part in a search by value", std::nullopt, "10", "Text0"},
        {"an entry whose value is Text is not found by value", "B", "Text", nullptr},
        {"lower-case text is searched by value", "anything", "text", "Text5"},
        {"the empty value matches the first empty value", "A", "", "Text3"},
        {"an absent value matches nothing, not even an absent value", "E", std::nullopt, nullptr},
        {"no entry with that value", "A", "11", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto attributes = holder->extraAttributesForNameAndValue(c.argName, c.value);
        if (!c.key) {
            EXPECT_EQ(attributes, nullptr);
            continue;
        }
        ASSERT_NE(attributes, nullptr);
        // Compares addresses, because none of these entries has attributes and their contents
        // could not show which record was chosen.
        EXPECT_EQ(attributes.get(), &(*entries.get(c.key))->attributes());
    }
}

TEST(RepeatedHolder, ExtraAttributesOfAnEmptyHolderIsAbsentEvenWithValueText) {
    auto holder = RepeatedPropertyHolder::init();
    EXPECT_EQ(holder->extraAttributesForNameAndValue("Text0", "Text"), nullptr);
    EXPECT_EQ(holder->extraAttributesForNameAndValue("Text0", ""), nullptr);
    // Goes through one addition and removal, so a holder that has become empty is checked as well
    // as a new one.
    holder->addPropertyForNameWithValue("A", "");
    holder->removePropertyForName("Text0");
    EXPECT_EQ(holder->extraAttributesForNameAndValue("Text0", "Text"), nullptr);
}

TEST(RepeatedHolder, PropertiesGivesANewMapPerCallHoldingTheSameRecords) {
    auto holder = holderWith({{"A", "1"}, {"B", "2"}});
    const auto first = holder->properties();
    const auto second = holder->properties();
    // Both maps are alive at this point, so different pointers really mean two separate maps.
    EXPECT_NE(first, second);
    EXPECT_EQ(describe(*first), describe(*second));
    for (const auto& [key, record] : holder->entries()) {
        EXPECT_EQ(*first->get(key), record);
        EXPECT_EQ(*second->get(key), record);
    }
    holder->addPropertyForNameWithValue("C", "3");
    // The record is shared with both earlier maps, so they show "9", while the addition of C and
    // the removal of Text1 reach only the holder.
    holder->recordForKey("Text0")->setValue("9");
    holder->removePropertyForName("Text1");
    for (const auto* map : {first.get(), second.get()}) {
        EXPECT_EQ(describe(*map), (std::vector<std::string>{"Text0: \"A\" = \"9\"", "Text1: \"B\" = \"2\""}));
    }
    // C was added while two entries were present, so its key is Text2, and it keeps that key after
    // Text1 is removed.
    EXPECT_EQ(describe(*holder->properties()), (std::vector<std::string>{"Text0: \"A\" = \"9\"", "Text2: \"C\" = \"3\""}));
}

TEST(RepeatedHolder, MapsAndValueListFollowEntryOrderNotKeyNumbers) {
    RepeatedPropertyHolder holder;
    for (int i = 0; i < 5; ++i) holder.addPropertyForNameWithValue("P", std::to_string(i));
    for (const char* key : {"Text0", "Text1", "Text2", "Text3"}) holder.removePropertyForName(key);
    holder.addPropertyForNameWithValue("P", "late");  // the count is 1, so this entry is Text1
    // Text4 is the older entry and comes first although its number is higher; sorting by key would
    // reverse the two.
    EXPECT_EQ(keysOf(*holder.properties()), (std::vector<std::string>{"Text4", "Text1"}));
    EXPECT_EQ(holder.multiPropertyEnteries(), (std::vector<std::string>{"4", "late"}));
}

}  // namespace
