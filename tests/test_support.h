// Helpers that several test files share: showing texts, maps and trees, reading files, loading with a
// captured log, checking errors, running both holder kinds, metering the heap and racing two threads.
#pragma once

#include <orvane/orvane.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <latch>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orvane::testing {

// A text for failure messages and tree dumps: quoted, or <absent> (which no quoted text can look like).
inline std::string show(const Text& t) { return t ? "\"" + *t + "\"" : "<absent>"; }

// One line per entry: key, the record's name and value, and its attributes in order.
inline std::vector<std::string> describe(const PropertyMap& map) {
    std::vector<std::string> out;
    for (const auto& [key, record] : map) {
        std::string line = key + ": " + show(record->name()) + " = " + show(record->value());
        for (const auto& [n, v] : record->attributes()) line += " [" + n + "=" + v + "]";
        out.push_back(line);
    }
    return out;
}

// The keys of a map, in its order.
template <class V>
std::vector<std::string> keysOf(const NameMap<V>& map) {
    std::vector<std::string> keys;
    for (const auto& entry : map) keys.push_back(entry.first);
    return keys;
}

// The child under key, or null: a missing entry fails the comparison instead of crashing.
inline std::shared_ptr<OrvaneItem> childAt(const ItemMap& map, const std::string& key) {
    const auto* entry = map.get(key);
    return entry ? *entry : nullptr;
}

// The whole tree below item, one line per item, record and foreign child-map key, indented by depth and
// in map order, so that two trees compare with one EXPECT_EQ and a failure shows where they differ:
//   item "Main" type="Return" {version=2}
//     prop Status: "Status"="Single" {source=import}
//     (under key K)                      <- only when a child's key is not its name
//     composite "Address" type=<absent>
std::string dump(const OrvaneDocument& item);
// As above; empty for a null root.
std::string dump(const std::shared_ptr<OrvaneDocument>& root);

// Adds a record to an item of the library's own and returns it.
inline std::shared_ptr<PropertyData> addRecord(OrvaneItem& item, const Text& name, const Text& value) {
    return dynamic_cast<OrvaneDocument&>(item).addPropertyRecord(name, value);
}

// Runs body(repeated) once for each holder kind, with the kind in the failure trace.
template <class F>
void forBothHolders(F body) {
    for (const bool repeated : {false, true}) {
        SCOPED_TRACE(repeated ? "repeated-entry holder" : "unique-name holder");
        body(repeated);
    }
}

// The reason of the InvalidArgument that call throws; empty when it returns.
inline std::string invalidReason(const std::function<void()>& call) {
    try {
        call();
    } catch (const InvalidArgument& e) {
        return e.what();
    }
    return {};
}

// call must throw InvalidArgument with exactly this reason.
inline void expectInvalid(const std::function<void()>& call, const std::string& reason) {
    try {
        call();
        ADD_FAILURE() << "no InvalidArgument, expected: " << reason;
    } catch (const InvalidArgument& e) {
        EXPECT_EQ(e.what(), reason);
    }
}

// The bytes of a file; a file that cannot be opened fails the test and reads as empty.
std::string readFile(const std::filesystem::path& path);

// The bytes of a file in tests/data.
inline std::string fixture(const char* name) { return readFile(std::filesystem::path(ORVANE_TEST_DATA_DIR) / name); }

// A manager after one load: the result and every message the diagnostic log received (loadWithLog).
struct Load {
    OrvaneDocumentManager manager;
    bool ok = false;
    std::vector<std::string> log;
};

// Loads text into a fresh manager of the holder kind, keeping the result and the log; a failed load is no failure.
inline Load loadWithLog(std::string_view text, bool repeated = false) {
    // The sink writes into a buffer of its own, so moving the result out cannot leave it dangling.
    auto messages = std::make_shared<std::vector<std::string>>();
    Load l{OrvaneDocumentManager::initForMultiProperties(repeated), false, {}};
    l.manager.setDiagnosticLog([messages](const std::string& m) { messages->push_back(m); });
    l.ok = l.manager.loadXmlString(text);
    l.log = *messages;
    return l;
}

// Bytes the heap holds right now (under AddressSanitizer, its own heap, which mallinfo2 does not see).
std::size_t heapBytes();

// Samples the heap from a second thread while a call runs, for the call's peak (libxml2's buffers included).
class HeapPeak {
public:
    HeapPeak();
    HeapPeak(const HeapPeak&) = delete;
    HeapPeak& operator=(const HeapPeak&) = delete;
    ~HeapPeak();
    // Growth of the heap at its highest since construction, over what it held then.
    std::size_t stop();

private:
    void sample();
    std::size_t base_;
    std::size_t peak_;
    std::atomic<bool> done_{false};
    std::thread sampler_;
};

// Runs write(round) on a second thread while this one runs read() again and again; returns how often read
// ran. Both threads start behind a latch, and the writer goes on past `rounds` until read() has run
// `minReads` times, so at least that many reads overlap the writes: a race test cannot pass because the
// writer was done before the reader began.
template <class Write, class Read>
std::size_t readWhileWriting(std::size_t rounds, Write write, Read read, std::size_t minReads = 1000) {
    std::latch start(2);
    std::atomic<std::size_t> reads{0};
    std::atomic<bool> done{false};
    std::thread writer([&] {
        start.arrive_and_wait();
        for (std::size_t i = 0; i < rounds || reads.load(std::memory_order_acquire) < minReads; ++i) write(i);
        done.store(true, std::memory_order_release);
    });
    start.arrive_and_wait();
    while (!done.load(std::memory_order_acquire)) {
        read();
        reads.fetch_add(1, std::memory_order_release);
    }
    writer.join();
    return reads.load();
}

}  // namespace orvane::testing
