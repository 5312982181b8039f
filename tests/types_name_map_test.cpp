/*
 * Checks NameMap, a string-keyed map that keeps insertion order, and then the library's text
 * comparison and exception type. The map tests compare iteration, size and lookup with an expected
 * list, which is either written out or kept by ModelMap, a plain vector that goes through the same
 * operations. Many tests run at a few entries and again at many, because the map scans when small
 * and uses a hash index when larger. Builds without a sanitizer also replace the global operator
 * new, so that one test can count allocations.
 */
#include <orvane/types.h>

#include "common/name_map.h"  // NameMap<int> and the like are instantiated here, not in the library

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

// Counting allocations needs our own global operator new; the sanitizers bring theirs, so the count
// (and the test that uses it) is left out of sanitizer builds.
#if defined(__has_feature)
#  if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#    define ORVANE_TEST_NO_ALLOC_COUNT 1
#  endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#  define ORVANE_TEST_NO_ALLOC_COUNT 1
#endif

#ifndef ORVANE_TEST_NO_ALLOC_COUNT
namespace {
// Counts for the whole program, so a test compares two readings, and whatever allocates between
// them is included. It is constant-initialised, so allocations made while other static objects are
// being constructed find it ready.
std::atomic<std::size_t> gAllocations{0};
}  // namespace

// Not inlined, so that the compiler never sees free() meet a pointer that came from new.
[[gnu::noinline]] void* operator new(std::size_t n) {
    // The default new[] and nothrow forms forward to this function, so their allocations are
    // counted as well.
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like exhausted memory here, so an empty request
    // asks for one byte.
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
// Both forms of delete have to end in free(), because the memory comes from the malloc above.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace {

using orvane::NameMap;
using orvane::detail::NameMapAccess;
using Entries = std::vector<std::pair<std::string, int>>;

// Copies in iteration order, so comparing the result with a list checks the order along with the
// keys and values.
Entries entriesOf(const NameMap<int>& map) {
    Entries out;
    for (const auto& e : map) out.emplace_back(e.first, e.second);
    return out;
}

// The reference the map is checked against: a vector in insertion order, searched linearly.
class ModelMap {
public:
    // The rule the map is held to: a key already present keeps its place and changes its value, a
    // new key goes to the end.
    void set(const std::string& key, int value) {
        if (auto it = find(key); it != entries_.end()) {
            it->second = value;
        } else {
            entries_.emplace_back(key, value);
        }
    }
    bool erase(const std::string& key) {
        auto it = find(key);
        if (it == entries_.end()) return false;
        entries_.erase(it);
        return true;
    }
    // The pointer leads into the vector, so a later set, erase or clear can invalidate it.
    const int* get(const std::string& key) const {
        auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == key; });
        return it == entries_.end() ? nullptr : &it->second;
    }
    const Entries& entries() const { return entries_; }
    void clear() { entries_.clear(); }

private:
    Entries::iterator find(const std::string& key) {
        return std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == key; });
    }
    Entries entries_;
};

// Iteration yields exactly the expected entries, and a lookup of each key finds its value.
void expectEntries(const NameMap<int>& map, const Entries& expected) {
    EXPECT_EQ(entriesOf(map), expected);
    EXPECT_EQ(map.size(), expected.size());
    for (const auto& [key, value] : expected) {
        const int* got = map.get(key);
        // An ASSERT returns from this helper only: it prevents the null dereference below, but the
        // calling test goes on.
        ASSERT_NE(got, nullptr) << "lookup of " << key;
        EXPECT_EQ(*got, value) << "lookup of " << key;
    }
}

// A map with the given keys in order, after a detour of erasures so that it carries dead slots.
NameMap<int> mapWithErasures(int count) {
    NameMap<int> map;
    // Live and doomed keys alternate: count 3 inserts k0, gone0, k1, gone1, k2, gone2, so the
    // erased slots lie between the live ones. Count 8 holds 16 entries at its height and ends with
    // 8, so it passes the scan's limit on the way.
    for (int i = 0; i < count; ++i) {
        map.set("k" + std::to_string(i), i);
        map.set("gone" + std::to_string(i), -1);
    }
    for (int i = 0; i < count; ++i) map.erase("gone" + std::to_string(i));
    return map;
}

// What mapWithErasures(count) must hold: the number in the key is also its value.
Entries expectedKeys(int count) {
    Entries out;
    for (int i = 0; i < count; ++i) out.emplace_back("k" + std::to_string(i), i);
    return out;
}

TEST(NameMap, EmptyMapFindsNothingAndYieldsNothing) {
    NameMap<int> map;
    EXPECT_EQ(map.size(), 0u);
    EXPECT_TRUE(map.empty());
    EXPECT_TRUE(map.begin() == map.end());
    EXPECT_EQ(map.get("a"), nullptr);
    EXPECT_EQ(map.get(""), nullptr);
    EXPECT_FALSE(map.contains("a"));
    EXPECT_FALSE(map.erase("a"));
    EXPECT_FALSE(map.take("a").has_value());
}

#ifndef ORVANE_TEST_NO_ALLOC_COUNT
TEST(NameMap, EmptyMapAllocatesNothingWhenMadeCopiedMovedOrSearched) {
    bool foundSomething = false;
    const std::size_t before = gAllocations.load();
    {
        NameMap<std::string> map;
        // Results go into a flag, and the assertions wait until after the second reading, because
        // anything they allocated would be counted too.
        foundSomething |= map.get("missing") != nullptr;
        foundSomething |= map.contains("missing");
        foundSomething |= map.erase("missing");
        foundSomething |= map.take("missing").has_value();
        foundSomething |= map.begin() != map.end();
        NameMap<std::string> copy(map);
        NameMap<std::string> moved(std::move(copy));
        map = moved;
    }
    const std::size_t after = gAllocations.load();
    EXPECT_FALSE(foundSomething);
    EXPECT_EQ(after - before, 0u);
}
#endif

TEST(NameMap, KeepsInsertionOrderThroughReplaceEraseAndReinsert) {
    struct Op {
        char kind;  // 's' set, 'e' erase
        const char* key;
        // Ignored for an erase.
        int value;
    };
    struct Case {
        const char* name;
        std::vector<Op> ops;
        Entries expected;
    };
    const std::vector<Case> cases = {
        {"replace keeps the place", {{'s', "a", 1}, {'s', "b", 2}, {'s', "c", 3}, {'s', "b", 20}},
         {{"a", 1}, {"b", 20}, {"c", 3}}},
        {"erase drops, re-insert goes to the end", {{'s', "a", 1}, {'s', "b", 2}, {'s', "c", 3}, {'e', "a", 0}, {'s', "a", 10}},
         {{"b", 2}, {"c", 3}, {"a", 10}}},
        {"erase of the newest, then re-insert", {{'s', "a", 1}, {'s', "b", 2}, {'e', "b", 0}, {'s', "c", 3}, {'s', "b", 4}},
         {{"a", 1}, {"c", 3}, {"b", 4}}},
        {"erase of a missing key changes nothing", {{'s', "a", 1}, {'e', "z", 0}, {'s', "b", 2}}, {{"a", 1}, {"b", 2}}},
        {"the empty key is a key like any other", {{'s', "", 1}, {'s', "a", 2}, {'s', "", 3}}, {{"", 3}, {"a", 2}}},
    };
    // Each case runs once in a small map and once behind enough entries to need the hash index.
    for (int filler : {0, 20}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", behind " + std::to_string(filler) + " entries");
            NameMap<int> map;
            Entries expected;
            // No case uses a key that starts with f, so the filler stays untouched and the
            // expected list is the filler followed by the case's own entries. With 20 fillers, the
            // first case ends at 23 entries.
            for (int i = 0; i < filler; ++i) {
                map.set("f" + std::to_string(i), -i);
                expected.emplace_back("f" + std::to_string(i), -i);
            }
            for (const auto& op : c.ops) {
                if (op.kind == 's') {
                    map.set(op.key, op.value);
                } else {
                    map.erase(op.key);
                }
            }
            expected.insert(expected.end(), c.expected.begin(), c.expected.end());
            EXPECT_EQ(entriesOf(map), expected);
            EXPECT_EQ(map.size(), expected.size());
        }
    }
}

// Random operations against the model, steered so that the size crosses the linear/indexed boundary
// (8 entries) many times in both directions and enough erasures pile up to force compactions.
TEST(NameMap, MatchesInsertionOrderedModelUnderRandomOperations) {
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        NameMap<int> map;
        ModelMap model;
        // Each target steers 300 steps. 6000 steps make 20 phases, so the list runs through once
        // and its first nine targets a second time.
        const std::vector<std::size_t> targets = {4, 40, 2, 200, 6, 0, 120, 9, 7, 60, 1};
        int upCrossings = 0;
        int downCrossings = 0;
        bool wasLarge = false;
        auto randomKey = [&] {
            // Draws 0 to 9 give the empty key, about one time in thirty; the others give key10 to
            // key299.
            const int k = static_cast<int>(rng() % 300);
            return k < 10 ? std::string() : "key" + std::to_string(k);  // the empty key comes up often
        };
        for (int step = 0; step < 6000; ++step) {
            const std::size_t target = targets[(static_cast<std::size_t>(step) / 300) % targets.size()];
            // Below the target eight steps in ten insert, otherwise two in ten, so the size drifts
            // towards the target and then hovers around it.
            const bool grow = model.entries().size() < target ? rng() % 10 < 8 : rng() % 10 < 2;
            // One draw picks the operation. In a growing step, below 10 means setNew if the key is
            // new, and the rest means set. Otherwise 0 to 49 takes, 50 to 96 erases, 97 trims, 98
            // reserves and 99 replaces the map with its copy. Draws from 70 to 96 keep the random
            // key, so erasing a missing key is tried as well.
            const unsigned pick = rng() % 100;
            std::string key = randomKey();
            if (!grow && !model.entries().empty() && pick < 70) {
                // Mostly erase keys that are present, so that the size really follows the target.
                key = model.entries()[rng() % model.entries().size()].first;
            }
            if (grow) {
                const int value = static_cast<int>(rng() % 1000);
                // setNew is called just for keys the model does not hold; a key already present
                // goes through set even when the draw is below 10.
                if (pick < 10 && !model.get(key)) {
                    NameMapAccess::setNew(map, key, value);
                } else {
                    EXPECT_EQ(map.set(key, value), value);
                }
                model.set(key, value);
            } else if (pick < 50) {
                // Points into the model's vector, so it must be read before model.erase moves the
                // entries.
                const int* expected = model.get(key);
                const std::optional<int> taken = map.take(key);
                ASSERT_EQ(taken.has_value(), expected != nullptr) << "take " << key;
                if (expected) {
                    EXPECT_EQ(*taken, *expected);
                }
                model.erase(key);
            } else if (pick < 97) {
                EXPECT_EQ(map.erase(key), model.erase(key)) << "erase " << key;
            } else if (pick < 98) {
                // The model is left alone for trimming, reserving and copying: none of them may
                // change the entries or their order. The reserved count, 0 to 63, may be below the
                // current size.
                map.shrinkToFit();
            } else if (pick < 99) {
                map.reserve(rng() % 64);
            } else {
                map = NameMap<int>(map);
            }

            const Entries& expected = model.entries();
            // The whole content is compared after each step, so a failure names the first step at
            // which map and model differ.
            ASSERT_EQ(map.size(), expected.size()) << "step " << step;
            ASSERT_EQ(entriesOf(map), expected) << "step " << step;
            const std::string probe = randomKey();
            const int* want = model.get(probe);
            const int* got = map.get(probe);
            ASSERT_EQ(got != nullptr, want != nullptr) << "get " << probe;
            if (want) {
                EXPECT_EQ(*got, *want);
            }
            EXPECT_EQ(map.contains(probe), want != nullptr);

            // Size 8 still counts as small and 9 as large, the same limit at which the map changes
            // its way of searching.
            const bool large = map.size() > 8;
            if (large && !wasLarge) ++upCrossings;
            if (!large && wasLarge) ++downCrossings;
            wasLarge = large;
        }
        // The walk must really have exercised both sides of the boundary.
        EXPECT_GE(upCrossings, 5);
        EXPECT_GE(downCrossings, 5);
    }
}

// A map trimmed to fit is searched through a fuller table of any size; it must find every key, miss every
// other, and go on growing, erasing and being trimmed again, at sizes on both sides of the scan's limit.
TEST(NameMap, FindsEveryKeyAfterBeingTrimmedAndGoesOnChanging) {
    for (const int n : {9, 12, 13, 16, 17, 100, 1000, 100000}) {
        SCOPED_TRACE(n);
        NameMap<int> map;
        for (int i = 0; i < n; ++i) map.set("key" + std::to_string(i), i);
        // Keys below erasedBelow must be missing, those from there up to count must hold their own
        // number, and the 50 keys past count, never inserted so far, must be missed. For n = 9 the
        // call after the erasures is allThere(9, 3): key0 to key2 are gone, key3 to key8 are
        // found, and the size is 6.
        const auto allThere = [&](int count, int erasedBelow) {
            for (int i = 0; i < count; ++i) {
                const int* v = map.get("key" + std::to_string(i));
                if (i < erasedBelow) {
                    ASSERT_EQ(v, nullptr) << i;
                } else {
                    ASSERT_NE(v, nullptr) << i;
                    ASSERT_EQ(*v, i);
                }
            }
            for (int i = count; i < count + 50; ++i) ASSERT_EQ(map.get("key" + std::to_string(i)), nullptr) << i;
            ASSERT_EQ(map.size(), static_cast<std::size_t>(count - erasedBelow));
        };
        map.shrinkToFit();
        allThere(n, 0);
        for (int i = 0; i < n / 3; ++i) ASSERT_TRUE(map.erase("key" + std::to_string(i)));  // dead slots in the trimmed table
        allThere(n, n / 3);
        // For n = 9 this adds key9 to key12, taking the size from 6 to 10 and so back over the
        // scan's limit.
        for (int i = n; i < n + n / 2; ++i) map.set("key" + std::to_string(i), i);  // grows out of it
        allThere(n + n / 2, n / 3);
        map.shrinkToFit();
        allThere(n + n / 2, n / 3);
        // Values were given out in insertion order, so a sorted sequence shows that trimming,
        // erasing and growing kept that order.
        std::vector<int> order;
        for (const auto& [key, value] : map) order.push_back(value);
        ASSERT_TRUE(std::is_sorted(order.begin(), order.end()));
    }
}

TEST(NameMap, CopyIsIndependentOfItsSource) {
    // 0 covers a map without entries, and 8 and 9 lie on either side of the scan's limit.
    for (int count : {0, 3, 8, 9, 50}) {
        SCOPED_TRACE(std::to_string(count) + " entries");
        NameMap<int> source = mapWithErasures(count);
        NameMap<int> copy(source);
        expectEntries(copy, expectedKeys(count));

        source.set("new", 1);
        source.erase("k0");
        // Writes through the stored value, which a copy sharing storage would show as 100. With
        // count 0 there is no k1, hence the check.
        if (auto* v = source.get("k1")) *v = 100;
        expectEntries(copy, expectedKeys(count));

        copy.set("other", 2);
        NameMap<int> assigned;
        // An entry for the assignment to discard. After it, erasing "other" from copy must not
        // reach assigned, and source must never have seen that key, which was set after the copy
        // was made.
        assigned.set("stale", 0);
        assigned = copy;
        copy.erase("other");
        Entries withOther = expectedKeys(count);
        withOther.emplace_back("other", 2);
        expectEntries(assigned, withOther);
        EXPECT_FALSE(source.contains("other"));
    }
}

// A moved-from map must report no entries and work as a new one (it used to keep its dead-slot count).
TEST(NameMap, MovedFromMapIsEmptyAndUsable) {
    for (int count : {3, 50}) {
        SCOPED_TRACE(std::to_string(count) + " entries");
        NameMap<int> source = mapWithErasures(count);
        NameMap<int> constructed(std::move(source));
        expectEntries(constructed, expectedKeys(count));
        EXPECT_EQ(source.size(), 0u);  // NOLINT(bugprone-use-after-move): the point of the test
        EXPECT_TRUE(source.empty());
        EXPECT_TRUE(source.begin() == source.end());
        // The list must hold this entry alone: a leftover from before the move would show up
        // beside it.
        source.set("a", 1);
        EXPECT_EQ(entriesOf(source), (Entries{{"a", 1}}));

        NameMap<int> assigned;
        // Move assignment must drop what the target held, so "old" may not appear among the
        // expected keys.
        assigned.set("old", 0);
        NameMap<int> again = mapWithErasures(count);
        assigned = std::move(again);
        expectEntries(assigned, expectedKeys(count));
        EXPECT_EQ(again.size(), 0u);  // NOLINT(bugprone-use-after-move)
        again.set("b", 2);
        EXPECT_EQ(entriesOf(again), (Entries{{"b", 2}}));
    }
}

TEST(NameMap, GetIsNullForKeysWithoutEntryAndPointsAtTheStoredValue) {
    for (int count : {3, 50}) {
        SCOPED_TRACE(std::to_string(count) + " entries");
        NameMap<int> map = mapWithErasures(count);
        // An erased empty key leaves a dead slot whose own key is empty too; it must not answer.
        map.set("", 7);
        // Puts a live entry behind the empty key, so that its erased slot is not the last one.
        map.set("after", 8);
        map.erase("");
        for (const std::string& key : {std::string("gone0"), std::string("gone1"), std::string("never"), std::string()}) {
            SCOPED_TRACE("key \"" + key + "\"");
            EXPECT_EQ(map.get(key), nullptr);
            EXPECT_FALSE(map.contains(key));
            EXPECT_FALSE(map.erase(key));
        }
        int* v = map.get("k2");
        ASSERT_NE(v, nullptr);
        *v = 42;
        // Goes through the const lookup, which must see the value written through the pointer from
        // the non-const one.
        const NameMap<int>& view = map;
        ASSERT_NE(view.get("k2"), nullptr);
        EXPECT_EQ(*view.get("k2"), 42);
    }
}

TEST(NameMap, TakeHandsOutTheValueAndDropsTheEntry) {
    for (int count : {3, 50}) {
        SCOPED_TRACE(std::to_string(count) + " entries");
        // unique_ptr cannot be copied, so this also requires that set and take work by moving.
        NameMap<std::unique_ptr<int>> map;
        for (int i = 0; i < count; ++i) map.set("k" + std::to_string(i), std::make_unique<int>(i));
        std::optional<std::unique_ptr<int>> taken = map.take("k1");
        // Two separate checks: the optional tells whether there was an entry, the pointer inside
        // whether its value came out intact.
        ASSERT_TRUE(taken.has_value());
        ASSERT_TRUE(*taken);
        EXPECT_EQ(**taken, 1);
        EXPECT_FALSE(map.contains("k1"));
        EXPECT_EQ(map.size(), static_cast<std::size_t>(count - 1));
        EXPECT_FALSE(map.take("k1").has_value());
        EXPECT_FALSE(map.take("never").has_value());
        EXPECT_EQ(map.size(), static_cast<std::size_t>(count - 1));
    }
}

TEST(NameMap, DrainValuesIntoAppendsValuesInOrderAndLeavesMapEmpty) {
    for (int count : {3, 50}) {
        SCOPED_TRACE(std::to_string(count) + " entries");
        NameMap<int> map = mapWithErasures(count);
        // Starts with a value of its own to show that draining appends: count 3 must give -7, 0,
        // 1, 2.
        std::vector<int> out = {-7};
        NameMapAccess::drainValuesInto(map, out);
        std::vector<int> expected = {-7};
        for (int i = 0; i < count; ++i) expected.push_back(i);
        EXPECT_EQ(out, expected);
        EXPECT_TRUE(map.empty());
        EXPECT_TRUE(map.begin() == map.end());
        EXPECT_FALSE(map.contains("k0"));
        // Inserting a drained key again must make a single new entry, with nothing of the old
        // content coming back.
        map.set("k0", 5);
        EXPECT_EQ(entriesOf(map), (Entries{{"k0", 5}}));
    }
}

// Records and items live as long as something holds them: a map lets a value go as soon as its entry does.
TEST(NameMap, ReleasesValueWhenItsEntryIsErasedOrReplaced) {
    for (int count : {4, 50}) {
        SCOPED_TRACE(std::to_string(count) + " entries");
        NameMap<std::shared_ptr<int>> map;
        std::vector<std::weak_ptr<int>> watch;
        for (int i = 0; i < count; ++i) {
            auto v = std::make_shared<int>(i);
            watch.push_back(v);
            // Moving v in leaves the map as the sole owner, and a weak_ptr owns nothing, so
            // expired() tells exactly when the map let the value go.
            map.set("k" + std::to_string(i), std::move(v));
        }
        map.erase("k0");
        EXPECT_TRUE(watch[0].expired()) << "erased";
        map.set("k1", std::make_shared<int>(100));
        EXPECT_TRUE(watch[1].expired()) << "replaced";
        { auto taken = map.take("k2"); }
        EXPECT_TRUE(watch[2].expired()) << "taken and dropped";
        // The last key is untouched by the three steps above, even at count 4, where it is k3; it
        // must live until clear().
        EXPECT_FALSE(watch[count - 1].expired());
        map.clear();
        EXPECT_TRUE(watch[count - 1].expired()) << "cleared";
        EXPECT_TRUE(map.empty());
    }
}

TEST(TextEquals, IsExactCaseSensitiveAndAbsentEqualsNothing) {
    using orvane::Text;
    struct Case {
        const char* name;
        Text a;
        Text b;
        bool equal;
    };
    // Two absent texts are unequal here, whereas operator== of std::optional calls two empty
    // optionals equal. The e-acute pair shows that bytes are compared without Unicode
    // normalisation. The text with the NUL needs its length of 3, since construction from a plain
    // literal would stop at the NUL and leave "a".
    const std::vector<Case> cases = {
        {"same characters", Text("20"), Text("20"), true},
        {"both empty", Text(""), Text(""), true},
        {"case differs", Text("Amount"), Text("amount"), false},
        {"number forms differ", Text("20"), Text("20.0"), false},
        {"empty against absent", Text(""), std::nullopt, false},
        {"absent against present", std::nullopt, Text("x"), false},
        {"both absent", std::nullopt, std::nullopt, false},
        {"composed against decomposed e-acute", Text("\xC3\xA9"), Text("e\xCC\x81"), false},
        {"embedded NUL counts", Text(std::string("a\0b", 3)), Text("a"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(orvane::textEquals(c.a, c.b), c.equal);
        // The swapped call checks that the order of the arguments makes no difference.
        EXPECT_EQ(orvane::textEquals(c.b, c.a), c.equal);
    }
}

TEST(InvalidArgument, IsCaughtAsStdInvalidArgumentWithItsReason) {
    try {
        throw orvane::InvalidArgument("removeItem: absent name");
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "removeItem: absent name");
        // Catching by reference keeps the thrown object's own type, so the cast can find it; a
        // catch by value would slice it down to the base.
        EXPECT_NE(dynamic_cast<const orvane::InvalidArgument*>(&e), nullptr);
        return;
    }
    ADD_FAILURE() << "not caught as std::invalid_argument";
}

}  // namespace
