// First loads on several threads at once (run under ThreadSanitizer): libxml2 must be set up exactly once.
#include <orvane/orvane.h>

#include <gtest/gtest.h>

#include <barrier>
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

}  // namespace
