// First loads on several threads at once (run under ThreadSanitizer): libxml2 must be set up exactly once.
// Saves while another thread replaces names and values, which a reader may read while they are replaced, and
// loads while another thread renames the root that the load reads names from.
#include <orvane/orvane.h>

#include <gtest/gtest.h>

#include "test_support.h"

#include <algorithm>
#include <barrier>
#include <iterator>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace {

// libxml2's lazy set-up on first use raced when threads made their first parse at the same moment. This must
// be the first load of the test process: ctest runs each test in a process of its own.
TEST(LoaderThreads, EightThreadsMakeTheirFirstLoadAtOnce) {
    constexpr int kThreads = 8;
    const std::string text = "<!DOCTYPE Doc [<!ENTITY e \"entity\">]><Doc name=\"Main\" type=\"Return\">"
                             "<Property name=\"Status\" k=\"&e;\">Single &amp; &e;</Property>"
                             "<Object name=\"Employer1\" type=\"Wage\"><Property name=\"Amount\">850</Property></Object>"
                             "</Doc>";
    std::barrier start(kThreads);
    std::vector<int> loaded(kThreads, 0);
    std::vector<std::string> saved(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            auto manager = orvane::OrvaneDocumentManager::init();
            start.arrive_and_wait();
            loaded[i] = manager.loadXmlString(text) ? 1 : 0;
            saved[i] = manager.xml();
        });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE("thread " + std::to_string(i));
        EXPECT_EQ(loaded[i], 1);
        EXPECT_EQ(saved[i], saved[0]);
    }
    EXPECT_NE(saved[0].find("Single &amp; entity"), std::string::npos) << saved[0];
}

// The saver reads a record's name and value in place under the record's lock, and an item's name and type
// through its readers: every text saved while another thread replaces them is whole and loads back, with a
// value that was there at some moment.
TEST(SaverThreads, SavesWhileAnotherThreadReplacesNamesAndValues) {
    const orvane::Text names[] = {orvane::Text("Status"), orvane::Text("a name long enough to need its own block"),
                                  orvane::Text()};
    const orvane::Text values[] = {orvane::Text("Single"),
                                   orvane::Text("a value long enough to need its own block, with & and <"),
                                   orvane::Text()};
    const std::string valueForms[] = {">Single<", ">a value long enough to need its own block, with &amp; and &lt;<",
                                      "></Property>"};
    for (const bool repeated : {false, true}) {
        SCOPED_TRACE(repeated ? "repeated-entry holder" : "unique-name holder");
        auto manager = orvane::OrvaneDocumentManager::initForMultiProperties(repeated);
        manager.ensureRootItemName("Return", "Main");
        auto root = manager.rootItem();
        root->addPropertyForNameWithValue("Status", "Single");
        root->addPropertyForNameWithValue("Year", "2024");
        auto item = root->addNewChildItemName("Wage", "Employer1");
        item->addPropertyForNameWithValue("Amount", "850");
        const auto record = root->properties()->begin()->second;

        int bad = 0;
        orvane::testing::readWhileWriting(
            2000,
            [&](std::size_t i) {
                record->setName(names[i % 3]);
                record->setValue(values[(i / 3) % 3]);
                item->setName(names[(i + 1) % 3]);
                item->setType(i % 2 ? orvane::Text("Wage") : orvane::Text());
            },
            [&] {
                const std::string text = manager.xml();
                bool valueSeen = false;
                for (const std::string& form : valueForms) valueSeen = valueSeen || text.find(form) != std::string::npos;
                auto reloaded = orvane::OrvaneDocumentManager::initForMultiProperties(repeated);
                if (!valueSeen || !reloaded.loadXmlString(text)) ++bad;
            },
            200);
        EXPECT_EQ(bad, 0);
    }
}

// A Property element without a name takes its enclosing item's: the load reads the root's name while the
// host renames it, and every record gets one of the names the root had.
TEST(LoaderThreads, LoadsWhileAnotherThreadRenamesTheRoot) {
    const std::string names[] = {"R", "Main", "a name long enough to need its own block"};
    const std::string text = "<Object name=\"R\" type=\"T\"><Property>1</Property><Object type=\"W\" name=\"E\">"
                             "<Property name=\"\">2</Property></Object></Object>";
    auto manager = orvane::OrvaneDocumentManager::initForMultiProperties(true);
    manager.ensureRootItemName("T", "R");
    auto root = manager.rootItem();
    int bad = 0;
    orvane::testing::readWhileWriting(
        2000, [&](std::size_t i) { root->setName(orvane::Text(names[i % 3])); },
        [&] {
            if (!manager.loadXmlString(text)) ++bad;
            const auto properties = manager.rootItem()->properties();
            for (const auto& [key, record] : *properties) {
                const orvane::Text name = record->name();
                if (!name || std::find(std::begin(names), std::end(names), *name) == std::end(names)) ++bad;
            }
        },
        200);
    EXPECT_EQ(bad, 0);
}

}  // namespace
