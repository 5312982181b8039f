// The C interface across threads (run under ThreadSanitizer): each thread has its own last error, handles
// may be retained and released on any thread, and the indivisible fields read through it while another
// thread replaces them.
#include <orvane/orvane_c.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Used twice: four threads make this many retain and release pairs each, 20000 in all, and the
// writer in the last test replaces the name this many times.
constexpr int kRounds = 5000;

TEST(CapiThreads, LastErrorIsPerThread) {
    // Fails on the main thread first, so there is a recorded error that the other thread's failure
    // would overwrite if the two shared one.
    ASSERT_EQ(orvane_item_name(nullptr, nullptr, nullptr), ORVANE_ERROR_ARGUMENT);
    const std::string mine = orvane_last_error();

    std::string theirs;
    // Starts as something other than OK, so the check after the join can pass only if the thread
    // stored its own reading.
    orvane_status theirStatusBefore = ORVANE_ERROR_INTERNAL;
    std::thread other([&] {
        theirStatusBefore = orvane_last_status();  // a new thread has seen no failure
        orvane_manager* m = nullptr;
        ASSERT_EQ(orvane_manager_new(0, &m), ORVANE_OK);
        EXPECT_EQ(orvane_manager_load(m, "", 0), ORVANE_ERROR_LOAD);
        theirs = orvane_last_error();
        orvane_manager_release(m);
    });
    // The join orders the thread's writes to the captured variables before the reads below.
    other.join();

    EXPECT_EQ(theirStatusBefore, ORVANE_OK);
    EXPECT_NE(theirs.find("no document element"), std::string::npos) << theirs;
    EXPECT_EQ(orvane_last_status(), ORVANE_ERROR_ARGUMENT);
    EXPECT_EQ(std::string(orvane_last_error()), mine);
    EXPECT_NE(mine.find("orvane_item_name: null item"), std::string::npos) << mine;
}

TEST(CapiThreads, HandlesRetainedAndReleasedOnManyThreads) {
    orvane_item* item = nullptr;
    ASSERT_EQ(orvane_item_new(0, "Shared", ORVANE_NTS, 0, &item), ORVANE_OK);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        // Retained here and not inside the thread, so the reference exists before the main thread
        // gives up its own.
        orvane_item* mine = orvane_item_retain(item);  // each thread gets its own reference
        threads.emplace_back([mine, &wrong] {
            for (int i = 0; i < kRounds; ++i) {
                orvane_item* extra = orvane_item_retain(mine);
                char* name = nullptr;
                std::size_t size = 0;
                // The status and the size are tested first, so memcmp reads the text only after a
                // successful call that gave six bytes, the length without a terminator.
                if (orvane_item_name(extra, &name, &size) != ORVANE_OK || size != 6 ||
                    std::memcmp(name, "Shared", 6) != 0)
                    ++wrong;
                orvane_string_free(name);
                orvane_item_release(extra);
            }
            orvane_item_release(mine);
        });
    }
    orvane_item_release(item);  // the threads' references keep it
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(CapiThreads, NameReadWhileAnotherThreadSetsIt) {
    orvane_record* record = nullptr;
    ASSERT_EQ(orvane_record_new("short", ORVANE_NTS, "v", ORVANE_NTS, &record), ORVANE_OK);
    // The writer cycles through these with i % 3: round 0 sets the short name, round 1 the long
    // one, round 2 an absent one.
    const char* const names[] = {"short", "a name long enough to need its own allocation", nullptr};

    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < kRounds; ++i) orvane_record_set_name(record, names[i % 3], ORVANE_NTS);
        done = true;
    });
    int torn = 0;
    while (!done) {
        char* name = nullptr;
        std::size_t size = 0;
        ASSERT_EQ(orvane_record_name(record, &name, &size), ORVANE_OK);
        // A null name is a whole value too, the third in the cycle, so it is not counted as torn.
        if (name && std::strcmp(name, names[0]) != 0 && std::strcmp(name, names[1]) != 0) ++torn;
        orvane_string_free(name);
    }
    // The writer uses the record without a reference of its own, so it must end before the release
    // below.
    writer.join();
    EXPECT_EQ(torn, 0);
    orvane_record_release(record);
}

}  // namespace
