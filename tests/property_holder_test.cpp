/*
 * Exercises the holder that files each property under its own name, so a second addition under a
 * held name changes the existing record instead of adding one. The tests build a holder, change it
 * through calls that take a name, and then compare both the text form of its entries and the
 * identity of the records. Much of the code concerns properties(), which hands out a shared map
 * that stays the same object until an entry comes or goes. A map still held by a caller then keeps
 * its old entries, yet it shares its records with the holder, so new values and attributes show
 * through it. The last test checks these rules against a long random run.
 */
#include <orvane/property.h>

#include <gtest/gtest.h>

#include "test_support.h"

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using orvane::PropertyData;
using orvane::PropertyHolderImpl;
using orvane::PropertyMap;
using orvane::Text;

using orvane::testing::describe;
using orvane::testing::invalidReason;
using orvane::testing::show;

// Keys and record objects, to check that a map holds the holder's records and not copies.
std::vector<std::pair<std::string, const PropertyData*>> recordsOf(const PropertyMap& map) {
    // The raw pointers own nothing, so a result may be compared only while some map or holder
    // keeps the records alive. Comparing two results checks keys, record identity and order
    // together.
    std::vector<std::pair<std::string, const PropertyData*>> out;
    for (const auto& [key, record] : map) out.emplace_back(key, record.get());
    return out;
}

// Pairs are added one by one, so their order becomes the entry order that the expected lists rely
// on.
std::shared_ptr<PropertyHolderImpl> holderWith(const std::vector<std::pair<Text, Text>>& properties) {
    auto holder = PropertyHolderImpl::init();
    for (const auto& [name, value] : properties) holder->addPropertyForNameWithValue(name, value);
    return holder;
}

TEST(UniqueHolder, AddingUnderHeldNameUpdatesTheValueAndKeepsTheRecordWithItsAttributes) {
    auto holder = PropertyHolderImpl::init();
    holder->addPropertyForNameWithValue("Amount", "10");
    // Taken before the second addition, so the last check can tell an updated record from a
    // replacement with equal content.
    const auto record = holder->recordForKey("Amount");
    holder->addAttributeForPropertyForAttributeNameAndValue("Amount", "currency", "EUR");
    // Had this made a fresh record, the currency attribute would be missing from the description
    // below.
    holder->addPropertyForNameWithValue("Amount", "20");
    EXPECT_EQ(describe(holder->entries()), (std::vector<std::string>{"Amount: \"Amount\" = \"20\" [currency=EUR]"}));
    EXPECT_EQ(holder->recordForKey("Amount"), record);
}

TEST(UniqueHolder, KeepsOneEntryPerExactNameWithEmptyAndAbsentValuesApart) {
    // Five distinct names: case matters, and the empty string is a name like the others.
    auto holder = holderWith({{"Amount", "1"}, {"amount", "2"}, {"Memo", ""}, {"Note", std::nullopt}, {"", "e"}});
    struct Case {
        Text name;
        bool contained;
        Text value;
    };
    const std::vector<Case> cases = {
        {"Amount", true, "1"}, {"amount", true, "2"}, {"AMOUNT", false, std::nullopt}, {"Memo", true, ""},
        {"Note", true, std::nullopt}, {"", true, "e"}, {"Missing", false, std::nullopt}, {std::nullopt, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("name " + show(c.name));
        // Both calls are needed, because valueForName gives an absent result for "Note", which is
        // held without a value, and for "Missing", which is not held. Only containsProperty tells
        // them apart.
        EXPECT_EQ(holder->containsProperty(c.name), c.contained);
        EXPECT_EQ(holder->valueForName(c.name), c.value);
    }
    // Also shows that looking up names that are not held created no entries.
    EXPECT_EQ(holder->entries().size(), 5u);
}

TEST(UniqueHolder, NamesWithoutRecordFindNothingAndChangeNothing) {
    auto holder = holderWith({{"Amount", "10"}});
    holder->addAttributeForPropertyForAttributeNameAndValue("Amount", "currency", "EUR");
    const auto before = describe(holder->entries());
    // Kept as a pointer so that the loop can check for the very same map, which proves that none
    // of these calls counted as a change of entries.
    const auto snapshot = holder->properties();
    for (const Text& name : {Text("Missing"), Text("amount"), Text(""), Text(std::nullopt)}) {
        SCOPED_TRACE("name " + show(name));
        // "10" is the value held by "Amount", so a search that ignored the name would wrongly
        // return its attributes.
        EXPECT_EQ(holder->extraAttributesForNameAndValue(name, "10"), nullptr);
        if (name) holder->removePropertyForName(name);  // an absent one is misuse, tested below
        // Without a record even absent attribute arguments are no error: there is nothing to store them in.
        holder->addAttributeForPropertyForAttributeNameAndValue(name, "unit", "x");
        holder->addAttributeForPropertyForAttributeNameAndValue(name, std::nullopt, std::nullopt);
        EXPECT_EQ(describe(holder->entries()), before);
        EXPECT_EQ(holder->properties(), snapshot);
    }
}

TEST(UniqueHolder, MultiPropertyEnteriesListsEveryValueInMapOrder) {
    auto holder = holderWith({{"B", "2"}, {"A", "1"}, {"C", "2"}, {"D", ""}});
    EXPECT_EQ(holder->multiPropertyEnteries(), (std::vector<std::string>{"2", "1", "2", ""}));
    // Removal and re-addition send B to the end, while setting A anew leaves it in place: A, C, D,
    // B give "4", "2", "", "3".
    holder->removePropertyForName("B");
    holder->addPropertyForNameWithValue("B", "3");
    holder->addPropertyForNameWithValue("A", "4");
    EXPECT_EQ(holder->multiPropertyEnteries(), (std::vector<std::string>{"4", "2", "", "3"}));
}

// A list holds no absent item, so a record with an absent value makes the whole list fail.
TEST(UniqueHolder, MultiPropertyEnteriesWithAbsentValueThrowsAndLeavesHolderUnchanged) {
    auto holder = holderWith({{"Amount", "10"}, {"Note", std::nullopt}, {"Memo", ""}});
    const auto snapshot = holder->properties();
    const auto before = describe(holder->entries());
    const std::string reason = invalidReason([&] { (void)holder->multiPropertyEnteries(); });
    // rfind with start position 0 can match only at the beginning, so this is a prefix test.
    EXPECT_EQ(reason.rfind("multiPropertyEnteries: absent value", 0), 0u) << "reason: " << reason;
    // The reason must also say which entry has no value, as the caller sees no partial list.
    EXPECT_NE(reason.find("Note"), std::string::npos) << "reason: " << reason;
    EXPECT_EQ(describe(holder->entries()), before);
    EXPECT_EQ(holder->properties(), snapshot);
    // Giving the entry a value is enough to make the list available again, and the empty "Memo"
    // value is listed as a normal item.
    holder->addPropertyForNameWithValue("Note", "n");
    EXPECT_EQ(holder->multiPropertyEnteries(), (std::vector<std::string>{"10", "n", ""}));
}

TEST(UniqueHolder, PropertiesIsTheSameMapUntilAnEntryIsAddedOrRemoved) {
    struct Case {
        const char* name;
        std::function<void(PropertyHolderImpl&)> change;
        // True only where an entry is added or removed; changes inside a record must leave the map
        // pointer as it was.
        bool entriesChange;
        std::vector<std::string> expected;  // the holder's entries afterwards
    };
    const std::vector<Case> cases = {
        {"nothing", [](PropertyHolderImpl&) {}, false, {"A: \"A\" = \"1\"", "B: \"B\" = \"2\""}},
        {"adding under a held name", [](PropertyHolderImpl& h) { h.addPropertyForNameWithValue("A", "9"); }, false,
         {"A: \"A\" = \"9\"", "B: \"B\" = \"2\""}},
        {"setting a value through the record", [](PropertyHolderImpl& h) { h.recordForKey("B")->setValue("7"); }, false,
         {"A: \"A\" = \"1\"", "B: \"B\" = \"7\""}},
        {"adding an attribute", [](PropertyHolderImpl& h) { h.addAttributeForPropertyForAttributeNameAndValue("A", "u", "x"); },
         false, {"A: \"A\" = \"1\" [u=x]", "B: \"B\" = \"2\""}},
        {"removing a name that is not held", [](PropertyHolderImpl& h) { h.removePropertyForName("Z"); }, false,
         {"A: \"A\" = \"1\"", "B: \"B\" = \"2\""}},
        {"adding a new name", [](PropertyHolderImpl& h) { h.addPropertyForNameWithValue("C", "3"); }, true,
         {"A: \"A\" = \"1\"", "B: \"B\" = \"2\"", "C: \"C\" = \"3\""}},
        {"removing a held name", [](PropertyHolderImpl& h) { h.removePropertyForName("A"); }, true, {"B: \"B\" = \"2\""}},
        {"removing A and adding B again", [](PropertyHolderImpl& h) {
             // B leaves and returns, so keys, order and count end as they began. The map must
             // still be a new one, because B now stands for another record.
             h.removePropertyForName("B");
             h.addPropertyForNameWithValue("B", "5");
         },
         true, {"A: \"A\" = \"1\"", "B: \"B\" = \"5\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto holder = holderWith({{"A", "1"}, {"B", "2"}});
        // Holding this pointer matters twice: the map cannot be altered unnoticed, and its address
        // cannot be reused, so comparing it with the next pointer is meaningful.
        const auto held = holder->properties();
        const auto heldRecords = recordsOf(*held);
        c.change(*holder);
        const auto next = holder->properties();
        EXPECT_EQ(describe(*next), c.expected);
        // Equal text is not enough; the map must point to the holder's live records in the same
        // order.
        EXPECT_EQ(recordsOf(*next), recordsOf(holder->entries()));
        if (c.entriesChange) {
            EXPECT_NE(next, held);
            EXPECT_EQ(recordsOf(*held), heldRecords) << "the map a caller holds keeps its entries";
        } else {
            EXPECT_EQ(next, held);
        }
        EXPECT_EQ(holder->properties(), next) << "asked again with nothing changed";
    }
}

TEST(UniqueHolder, RemovingAndAddingAgainLeavesNewRecordWithoutAttributes) {
    auto holder = holderWith({{"A", "1"}, {"B", "2"}});
    holder->addAttributeForPropertyForAttributeNameAndValue("A", "currency", "EUR");
    const auto held = holder->properties();
    // Keeps the old record alive, so the new one cannot happen to get the same address and spoil
    // the inequality check.
    const auto oldRecord = holder->recordForKey("A");
    holder->removePropertyForName("A");
    holder->addPropertyForNameWithValue("A", "1");
    const auto next = holder->properties();
    EXPECT_EQ(describe(*next), (std::vector<std::string>{"B: \"B\" = \"2\"", "A: \"A\" = \"1\""}));
    EXPECT_NE(next->get("A")->get(), oldRecord.get());
    // The earlier map still lists A first, with the removed record and its attribute.
    EXPECT_EQ(describe(*held), (std::vector<std::string>{"A: \"A\" = \"1\" [currency=EUR]", "B: \"B\" = \"2\""}));
}

TEST(UniqueHolder, AddingSameNewNameTwiceAfterPropertiesKeepsOneRecordWithItsAttributes) {
    auto holder = holderWith({{"A", "1"}});
    // With this map held, the next addition has to leave it alone. The second addition of N must
    // still find the record made by the first, or the role attribute would be lost.
    const auto held = holder->properties();
    holder->addPropertyForNameWithValue("N", "1");
    holder->addAttributeForPropertyForAttributeNameAndValue("N", "role", "primary");
    holder->addPropertyForNameWithValue("N", "2");
    EXPECT_EQ(describe(*holder->properties()),
              (std::vector<std::string>{"A: \"A\" = \"1\"", "N: \"N\" = \"2\" [role=primary]"}));
    EXPECT_EQ(held->size(), 1u);
}

TEST(UniqueHolder, RecordRenamedThroughItselfStaysUnderItsEntryKey) {
    auto holder = holderWith({{"A", "1"}});
    // Only the record's own name changes. The entry key was fixed at addition, so lookups go on
    // using "A".
    holder->recordForKey("A")->setName("Renamed");
    EXPECT_TRUE(holder->containsProperty("A"));
    EXPECT_FALSE(holder->containsProperty("Renamed"));
    EXPECT_EQ(describe(*holder->properties()), (std::vector<std::string>{"A: \"Renamed\" = \"1\""}));
}

TEST(UniqueHolder, ExtraAttributesOnlyWithTheRecordsExactCurrentValue) {
    auto holder = holderWith({{"Amount", "20"}, {"Memo", ""}, {"Note", std::nullopt}});
    holder->addAttributeForPropertyForAttributeNameAndValue("Amount", "currency", "EUR");
    struct Case {
        Text name;
        Text value;
        bool found;
    };
    // Values are compared as text, so "20.0" does not match "20". An absent value matches nothing,
    // not even the absent value of "Note", whereas the empty value of "Memo" does match.
    const std::vector<Case> cases = {
        {"Amount", "20", true},  {"Amount", "20.0", false}, {"Amount", std::nullopt, false}, {"amount", "20", false},
        {"Missing", "20", false}, {"Memo", "", true},        {"Memo", std::nullopt, false},   {"Note", std::nullopt, false},
        {std::nullopt, "20", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("name " + show(c.name) + ", value " + show(c.value));
        const auto attributes = holder->extraAttributesForNameAndValue(c.name, c.value);
        ASSERT_EQ(attributes != nullptr, c.found);
        if (!attributes) continue;
        // The record's own map, not a copy (present even when it has no entries).
        EXPECT_EQ(attributes.get(), &holder->recordForKey(c.name)->attributes());
    }
}

// Random changes, with snapshots taken and dropped along the way: every properties() holds exactly the
// live records, is the previous pointer when no entry came or went, and a held snapshot never changes.
TEST(UniqueHolder, SnapshotsMatchLiveEntriesUnderRandomOperations) {
    // A fixed seed repeats the same sequence on each run, so a failing step number can be
    // reproduced.
    std::mt19937 rng(7);
    auto holder = PropertyHolderImpl::init();
    using Records = std::vector<std::pair<std::string, const PropertyData*>>;
    // Each map is stored beside the keys and record pointers it had when taken. The map shares
    // ownership of its records, which keeps those raw pointers valid.
    std::vector<std::pair<std::shared_ptr<const PropertyMap>, Records>> held;
    std::shared_ptr<const PropertyMap> last;
    bool entriesChanged = true;
    for (int step = 0; step < 4000; ++step) {
        // With just 24 names, additions often meet a held name and removals often hit, so both
        // outcomes are covered.
        const std::string name = "P" + std::to_string(rng() % 24);
        const unsigned pick = rng() % 100;
        if (pick < 35) {
            // Asked before the addition, since afterwards the name is contained either way. The
            // removal branch asks first for the same reason.
            entriesChanged |= !holder->containsProperty(name);
            holder->addPropertyForNameWithValue(name, std::to_string(step));
        } else if (pick < 60) {
            entriesChanged |= holder->containsProperty(name);
            holder->removePropertyForName(name);
        } else if (pick < 70) {
            // Leaves entriesChanged alone on purpose: a new value must not lead to a new map.
            if (auto record = holder->recordForKey(name)) record->setValue("v" + std::to_string(step));
        } else if (pick < 90) {
            const auto map = holder->properties();
            ASSERT_EQ(recordsOf(*map), recordsOf(holder->entries())) << "step " << step;
            // The last map was held since it was handed out, so a change of entries must have copied.
            if (last) {
                // Both directions are checked: the same pointer if no entry came or went since the
                // last call, and a different one otherwise.
                EXPECT_EQ(map == last, !entriesChanged) << "step " << step;
            }
            if (rng() % 3 == 0) held.emplace_back(map, recordsOf(*map));
            last = map;
            entriesChanged = false;
        } else if (!held.empty()) {
            // Reached only when something is held, as the remainder by a size of zero would be
            // undefined.
            held.erase(held.begin() + static_cast<std::ptrdiff_t>(rng() % held.size()));
        }
        // Without a last map the next pointer comparison is skipped, because a freed map's address
        // could be used again.
        if (rng() % 8 == 0) last.reset();  // the caller lets go of the last map
        for (const auto& [map, records] : held) ASSERT_EQ(recordsOf(*map), records) << "step " << step;
    }
}

}  // namespace
