// The indivisible fields: read on one thread while another replaces them (run under ThreadSanitizer).
#include <orvane/document.h>

#include <gtest/gtest.h>

#include "test_support.h"

#include <cstddef>

namespace orvane {
namespace {

constexpr std::size_t kRounds = 20000;

// Long enough to live outside the string's inline buffer, so a torn read would show.
const Text kNames[] = {Text("short"), Text("a name long enough to need its own allocation"), Text()};
// The absent entry sits at a different index than in kNames, so rounds mix absent, short and long
// values across the two fields.
const Text kTypes[] = {Text("Wage"), Text(), Text("a type long enough to need its own allocation too")};

// The parameter accepts only arrays of exactly three, matching the i % 3 used by the writers. An
// absent value equals only an absent choice.
bool isOneOf(const Text& value, const Text (&choices)[3]) {
    for (const Text& c : choices)
        if (value == c) return true;
    return false;
}

TEST(ItemThreads, NameTypeParentReadWhileReplaced) {
    auto first = OrvaneDocument::initForRepeatedProp(false);
    auto second = OrvaneDocument::initForRepeatedProp(false);
    auto item = first->addNewChildItemName("T", "start");
    // "start" and "T" are not among the choices, so both are replaced first; a read before the
    // first write would otherwise count as bad.
    item->setName(kNames[0]);
    item->setType(kTypes[0]);
    const std::shared_ptr<OrvaneItem> parents[] = {first, second, nullptr};

    int bad = 0;
    testing::readWhileWriting(
        kRounds,
        [&](std::size_t i) {
            item->setName(kNames[i % 3]);
            item->setType(kTypes[i % 3]);
            item->setParent(parents[i % 3]);
        },
        [&] {
            // Each field is checked alone, because name and type are replaced by separate calls
            // and a reader may see them from different rounds.
            if (!isOneOf(item->name(), kNames)) ++bad;
            if (!isOneOf(item->type(), kTypes)) ++bad;
            // Read once into a local: calling parent() for each comparison could see a different
            // parent each time and report a false error.
            const auto parent = item->parent();
            if (parent != first && parent != second && parent != nullptr) ++bad;
        });
    EXPECT_EQ(bad, 0);
}

TEST(PropertyDataThreads, NameValueReadWhileReplaced) {
    auto record = PropertyData::initWithNameWithValue(kNames[0], kTypes[0]);

    int bad = 0;
    testing::readWhileWriting(
        kRounds,
        [&](std::size_t i) {
            record->setName(kNames[i % 3]);
            record->setValue(kTypes[i % 3]);
        },
        [&] {
            if (!isOneOf(record->name(), kNames)) ++bad;
            if (!isOneOf(record->value(), kTypes)) ++bad;
        });
    EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace orvane
