// One loaded tree read from many threads at once (run under ThreadSanitizer): eight walkers and two savers
// start behind a barrier on a tree that nobody has read yet, so the first reads of every map race each other.
// Each result must equal a single-threaded walk of a second tree loaded from the same text.
#include <orvane/orvane.h>
#include <orvane/orvane_c.h>

#include <gtest/gtest.h>

#include "test_support.h"

#include <barrier>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace orvane {
namespace {

// Both thread counts size the barrier as well as the result vectors in raceReaders, so a barrier
// count above the number of threads started would leave them all waiting forever.
constexpr int kWalkers = 8;
constexpr int kSavers = 2;
// A tree can be read for the first time only once, so each round makes a new one to repeat the
// race.
constexpr int kRounds = 6;

// Items with more properties than a small map scans (so their lookups hash), attributes on records and
// items, repeated names, composites and nested items.
std::string sharedText() {
    // Gives 24 records, E0 to E23, with 12 simple properties each. The names run over p % 10, so p
    // = 10 and p = 11 repeat F0 and F1: in E3, F0 comes first with src s0 and value 3.0, then
    // again with src s10 and value 3.10. Records whose number divides by 3 (E0, E3, up to E21)
    // also hold a nested Note.
    std::string t = "<Object type=\"Return\" name=\"Main\" version=\"2\">";
    for (int i = 0; i < 24; ++i) {
        const std::string n = std::to_string(i);
        t += "<Object type=\"Wage\" name=\"E" + n + "\" k=\"" + n + "\">";
        for (int p = 0; p < 12; ++p)
            t += "<Property name=\"F" + std::to_string(p % 10) + "\" src=\"s" + std::to_string(p) + "\">" + n + "." +
                 std::to_string(p) + "</Property>";
        t += "<Property name=\"Address\"><Property name=\"City\" c=\"1\">Town" + n + "</Property></Property>";
        if (i % 3 == 0) t += "<Object type=\"Note\" name=\"N\"><Property name=\"Text\">n" + n + "</Property></Object>";
        t += "</Object>";
    }
    return t + "</Object>";
}

// Everything a reader can see of an item through the C++ interface, in map order: its fields and
// attributes, every property with its attributes, each reached again through the lookups, and the children.
void walk(OrvaneItem& item, std::string& out) {
    // The reference cast throws std::bad_cast when the item is no OrvaneDocument. In a walker
    // thread nothing catches it, so the whole test process would end.
    auto& doc = dynamic_cast<OrvaneDocument&>(item);
    out += "item " + testing::show(item.name()) + " " + testing::show(item.type()) + "\n";
    // A value is written twice, once from the iteration and once from the lookup by name, so a
    // lookup that goes wrong under the race changes the text even when the iteration is right. The
    // default "?" stands out where a lookup misses.
    for (const auto& [name, value] : doc.attributes())
        out += "  @" + name + "=" + value + "=" + testing::show(item.valueForAttributeDefaultValue(name, "?")) + "\n";
    // The result is held in a local so that it lasts for the whole loop, which dereferences it in
    // its range expression.
    const auto properties = item.properties();
    for (const auto& [key, record] : *properties) {
        out += "  " + key + " " + testing::show(record->name()) + "=" + testing::show(record->value()) + " " +
               testing::show(item.valueForPropertyDefaultValue(key, "?"));
        for (const auto& [name, value] : record->attributes())
            out += " [" + name + "=" + value + "|" +
                   testing::show(item.valueForAttributeOfPropertyAttributeNameDefaultValue(key, name, "?")) + "]";
        // The result may be null, which gives a mark of its own. Otherwise only the size goes into
        // the text, not the extra attributes themselves.
        const auto extra = doc.extraAttributesForPropertyWithValue(key, record->value());
        out += extra ? " extra=" + std::to_string(extra->size()) : " no-extra";
        out += "\n";
    }
    for (const auto& value : item.multiPropertyEnteries()) out += "  value " + value + "\n";
    // The list and the map of children are walked in step: child i of the map must be entry i of
    // the list. The bounds check comes before the index, so a list that is too short gives
    // "unlisted" and no read past its end.
    const auto children = item.childItems();
    std::size_t i = 0;
    for (const auto& [key, child] : item.childeren()) {
        // Tested for null before it is dereferenced. The lookup must lead to the very child the
        // iteration gave; an equal one would be "lost".
        const auto* found = item.childeren().get(key);
        out += "  child " + key + (found && *found == child ? " found" : " lost") +
               (i < children.size() && children[i] == child ? " listed" : " unlisted") + "\n";
        ++i;
        walk(*child, out);
    }
}

std::string walkOf(OrvaneDocumentManager& manager) {
    std::string out;
    walk(*manager.rootItem(), out);
    return out;
}

// The same walk through the C interface: names, properties with their attributes, lookups and children.
// call(&text, &size) hands out a text: taken as a copy, then freed. (A lambda, so that the call surely runs
// before its out-pointers are read.)
template <class Call>
std::string cText(Call call) {
    // Both start out empty because the lambda only fills them through their addresses.
    char* text = nullptr;
    std::size_t size = 0;
    const orvane_status status = call(&text, &size);
    // The status is tested first, so a failed call, a missing text and an empty text give three
    // different results. The string is built from the size, so a NUL inside the text does not cut
    // it short.
    std::string out = status != ORVANE_OK ? "<error>" : text ? std::string(text, size) : "<absent>";
    orvane_string_free(text);
    return out;
}

// The layout differs from that of walk(), so this text can be compared only with another walkC
// text. A failed call adds a marker and the walk goes on; there is no assertion here, and the
// comparison in raceReaders reports the difference.
void walkC(orvane_item* item, std::string& out) {
    out += "item " + cText([&](char** t, std::size_t* n) { return orvane_item_name(item, t, n); });
    out += " " + cText([&](char** t, std::size_t* n) { return orvane_item_type(item, t, n); }) + "\n";

    orvane_entries* attributes = nullptr;
    if (orvane_item_attributes(item, &attributes) != ORVANE_OK) out += "<attributes failed>\n";
    for (std::size_t i = 0; i < orvane_entries_count(attributes); ++i) {
        const std::string key = cText([&](char** t, std::size_t* n) { return orvane_entries_key(attributes, i, t, n); });
        out += "  @" + key + "=" + cText([&](char** t, std::size_t* n) { return orvane_entries_text(attributes, i, t, n); });
        // Names go in with their length, and the 1 after "?" is the length of that default.
        out += "=" + cText([&](char** t, std::size_t* n) { return orvane_item_attribute(item, key.data(), key.size(), "?", 1, t, n); }) + "\n";
    }
    orvane_entries_free(attributes);

    orvane_entries* properties = nullptr;
    if (orvane_item_properties(item, &properties) != ORVANE_OK) out += "<properties failed>\n";
    for (std::size_t i = 0; i < orvane_entries_count(properties); ++i) {
        const std::string key = cText([&](char** t, std::size_t* n) { return orvane_entries_key(properties, i, t, n); });
        // Declared inside the loop, so each pass starts from null and releases its own handle at
        // the end.
        orvane_record* record = nullptr;
        if (orvane_entries_record(properties, i, &record) != ORVANE_OK) out += "<record failed>";
        out += "  " + key + " " + cText([&](char** t, std::size_t* n) { return orvane_record_name(record, t, n); });
        out += "=" + cText([&](char** t, std::size_t* n) { return orvane_record_value(record, t, n); });
        out += " " + cText([&](char** t, std::size_t* n) { return orvane_item_value(item, key.data(), key.size(), "?", 1, t, n); });
        orvane_entries* recordAttributes = nullptr;
        if (orvane_record_attributes(record, &recordAttributes) != ORVANE_OK) out += "<record attributes failed>";
        for (std::size_t a = 0; a < orvane_entries_count(recordAttributes); ++a) {
            const std::string name = cText([&](char** t, std::size_t* n) { return orvane_entries_key(recordAttributes, a, t, n); });
            out += " [" + name + "=" + cText([&](char** t, std::size_t* n) { return orvane_entries_text(recordAttributes, a, t, n); });
            out += "|" +
                   cText([&](char** t, std::size_t* n) {
                       return orvane_item_property_attribute(item, key.data(), key.size(), name.data(), name.size(), "?",
                                                             1, t, n);
                   }) +
                   "]";
        }
        orvane_entries_free(recordAttributes);
        orvane_record_release(record);
        out += "\n";
    }
    orvane_entries_free(properties);

    orvane_entries* children = nullptr;
    if (orvane_item_children(item, &children) != ORVANE_OK) out += "<children failed>\n";
    for (std::size_t i = 0; i < orvane_entries_count(children); ++i) {
        const std::string key = cText([&](char** t, std::size_t* n) { return orvane_entries_key(children, i, t, n); });
        orvane_item* child = nullptr;
        orvane_item* byName = nullptr;
        if (orvane_entries_item(children, i, &child) != ORVANE_OK) out += "<child failed>";
        // The handles are compared only when the lookup succeeded. It fills a second handle,
        // byName, which needs a release apart from that of child.
        const bool found = orvane_item_child(item, key.data(), key.size(), &byName) == ORVANE_OK &&
                           orvane_item_is_same(child, byName);
        out += "  child " + key + (found ? " found" : " lost") + "\n";
        orvane_item_release(byName);
        // The child is released only after its subtree has been walked, since the recursion reads
        // through this handle.
        walkC(child, out);
        orvane_item_release(child);
    }
    orvane_entries_free(children);
}

// Runs kWalkers walk() and kSavers save() behind one barrier and checks each against the expected texts.
template <class Walk, class Save>
void raceReaders(Walk walk, Save save, const std::string& expectedWalk, const std::string& expectedXml) {
    // Counts 8 + 2 = 10 threads. The main thread does not take part, so the last of the ten to
    // arrive sets them all off.
    std::barrier start(kWalkers + kSavers);
    // Sized before any thread starts and never resized: each thread writes only its own element,
    // so the results need no lock.
    std::vector<std::string> walks(kWalkers);
    std::vector<std::string> saves(kSavers);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop changes it while earlier threads may still
    // be running; the rest is captured by reference and outlives the threads through the joins
    // below.
    for (int i = 0; i < kWalkers; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            walks[i] = walk();
        });
    for (int i = 0; i < kSavers; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            saves[i] = save();
        });
    // The joins must come before the comparisons: they make the threads' writes visible here, and
    // they end all use of the captured locals before this function returns.
    for (auto& t : threads) t.join();
    for (int i = 0; i < kWalkers; ++i) EXPECT_EQ(walks[i], expectedWalk) << "walker " << i;
    for (int i = 0; i < kSavers; ++i) EXPECT_EQ(saves[i], expectedXml) << "saver " << i;
}

TEST(SharedTreeThreads, EightWalkersAndTwoSaversOnAFreshTree) {
    const std::string text = sharedText();
    testing::forBothHolders([&](bool repeated) {
        // The expected texts come from a tree of its own, since walking the shared one first would
        // use up its first reads.
        auto reference = testing::loadWithLog(text, repeated);
        ASSERT_TRUE(reference.ok);
        const std::string expectedWalk = walkOf(reference.manager);
        const std::string expectedXml = reference.manager.xml();
        // Town23 belongs to the last of the 24 records, so its presence shows that the walk got
        // that far and the threads are not compared with an empty or shortened text.
        ASSERT_NE(expectedWalk.find("Town23"), std::string::npos);
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            auto shared = testing::loadWithLog(text, repeated);  // nothing of it has been read yet
            ASSERT_TRUE(shared.ok);
            raceReaders([&] { return walkOf(shared.manager); }, [&] { return shared.manager.xml(); }, expectedWalk,
                        expectedXml);
        }
    });
}

// A tree that the host built (no load) is read the same way.
TEST(SharedTreeThreads, HostBuiltTreeReadByManyThreads) {
    testing::forBothHolders([&](bool repeated) {
        // Each call builds a new tree from the same steps: records E0 to E19, each with F0 to F9
        // and a composite Address. The reference and the shared trees therefore have equal
        // contents but share no reads.
        const auto build = [repeated] {
            auto manager = OrvaneDocumentManager::initForMultiProperties(repeated);
            auto root = manager.rootItem();
            root->setType("Return");
            for (int i = 0; i < 20; ++i) {
                auto child = root->addNewChildItemName("Wage", "E" + std::to_string(i));
                for (int p = 0; p < 10; ++p) child->addPropertyForNameWithValue("F" + std::to_string(p), "v");
                // The property key depends on the holder: "Text0" with repeated properties, "F0"
                // without.
                child->setAttributeForPropertyAttributeNameAttributeValue(repeated ? "Text0" : "F0", "src", "host");
                child->addNewCompositeProperty("Address")->addPropertyForNameWithValue("City", "Town");
            }
            return manager;
        };
        auto reference = build();
        const std::string expectedWalk = walkOf(reference);
        const std::string expectedXml = reference.xml();
        for (int round = 0; round < kRounds; ++round) {
            auto shared = build();
            raceReaders([&] { return walkOf(shared); }, [&] { return shared.xml(); }, expectedWalk, expectedXml);
        }
    });
}

std::string walkOfC(orvane_manager* manager) {
    orvane_item* root = nullptr;
    if (orvane_manager_root(manager, &root) != ORVANE_OK) return "<no root>";
    std::string out;
    walkC(root, out);
    orvane_item_release(root);
    return out;
}

std::string saveOfC(orvane_manager* manager) {
    // A failed save comes back as the text "<error>", so it shows as a mismatch with the expected
    // XML.
    return cText([&](char** t, std::size_t* n) { return orvane_manager_save(manager, t, n); });
}

// The caller owns the manager and must release it. The checks are EXPECT because the fatal ASSERT
// macros cannot be used in a function that returns a value.
orvane_manager* loadC(const std::string& text, bool repeated) {
    orvane_manager* manager = nullptr;
    EXPECT_EQ(orvane_manager_new(repeated ? 1 : 0, &manager), ORVANE_OK);
    EXPECT_EQ(orvane_manager_load(manager, text.data(), text.size()), ORVANE_OK) << orvane_last_error();
    return manager;
}

TEST(SharedTreeThreads, EightWalkersAndTwoSaversThroughTheCInterface) {
    const std::string text = sharedText();
    testing::forBothHolders([&](bool repeated) {
        orvane_manager* reference = loadC(text, repeated);
        const std::string expectedWalk = walkOfC(reference);
        const std::string expectedXml = saveOfC(reference);
        // The expected texts are copies, so the reference can go now, and a failing assertion
        // below leaves no manager behind.
        orvane_manager_release(reference);
        ASSERT_NE(expectedWalk.find("Town23"), std::string::npos);
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            orvane_manager* shared = loadC(text, repeated);
            raceReaders([&] { return walkOfC(shared); }, [&] { return saveOfC(shared); }, expectedWalk, expectedXml);
            // raceReaders has joined its threads by now, so none still reads this manager.
            orvane_manager_release(shared);
        }
    });
}

}  // namespace
}  // namespace orvane
