// What a load report costs on its worst cases: a load with a report (loadXmlString(text, report)) beside a
// plain load of the same text, in time and in memory. The goal is at most twice the time and the memory of
// the plain load on any input.
//
// The inputs are those that make a report work hardest: 5 MB of 0xFC bytes in one value (every byte an
// ill-formed sequence, one run of them), 20 MB of random bytes (no document at all, runs of bytes that are
// not UTF-8 all through it), and documents with 1,000,000 repairs or losses of one kind: undefined entity
// references, elements that the format does not read (NotKept), elements after a property's text (NotKept),
// stray '&' that the parser drops (Repaired).
//
// BM_Plain and BM_Report time the two loads (the tree goes outside the timed region). BM_ReportCost runs
// them one after the other in every iteration and gives the ratios as counters: time_x (median time with a
// report over median time without), heap_x (the highest heap in use during the load, above the level
// before it: with a report over without) and rss_x (the same for the resident set). Every heap block is
// counted, libxml2's too: this program replaces malloc and its kin with counting wrappers of glibc's own.
//   report_bench --benchmark_filter=BM_ReportCost
#include <orvane/orvane.h>

#include "docgen.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------------------------------------
// Counting every heap block: glibc lets a program replace malloc, free, calloc and realloc (and the aligned
// forms) with its own; these forward to glibc's and keep the bytes in use, and their peak, while counting
// is on. The benchmark runs on one thread; the counters are atomic all the same.

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void __libc_free(void* block);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace heap {

std::atomic<bool> counting{false};
std::atomic<long long> inUse{0};  // relative to the start of counting: blocks from before may go while it runs
std::atomic<long long> peak{0};

void added(void* block) noexcept {
    if (!block || !counting.load(std::memory_order_relaxed)) return;
    const long long now = inUse.fetch_add(static_cast<long long>(malloc_usable_size(block)), std::memory_order_relaxed) +
                          static_cast<long long>(malloc_usable_size(block));
    long long high = peak.load(std::memory_order_relaxed);
    while (now > high && !peak.compare_exchange_weak(high, now, std::memory_order_relaxed)) {
    }
}

void removed(void* block) noexcept {
    if (!block || !counting.load(std::memory_order_relaxed)) return;
    inUse.fetch_sub(static_cast<long long>(malloc_usable_size(block)), std::memory_order_relaxed);
}

// Starts counting from zero.
void start() noexcept {
    inUse.store(0);
    peak.store(0);
    counting.store(true);
}

// Stops counting; the highest heap in use since start(), in bytes.
long long stop() noexcept {
    counting.store(false);
    return peak.load();
}

}  // namespace heap

extern "C" {

void* malloc(std::size_t size) noexcept {
    void* block = __libc_malloc(size);
    heap::added(block);
    return block;
}

void* calloc(std::size_t count, std::size_t size) noexcept {
    void* block = __libc_calloc(count, size);
    heap::added(block);
    return block;
}

void* realloc(void* block, std::size_t size) noexcept {
    heap::removed(block);
    void* moved = __libc_realloc(block, size);
    // A failed realloc leaves the block as it was.
    heap::added(moved ? moved : (size != 0 ? block : nullptr));
    return moved;
}

void free(void* block) noexcept {
    heap::removed(block);
    __libc_free(block);
}

void* memalign(std::size_t alignment, std::size_t size) noexcept {
    void* block = __libc_memalign(alignment, size);
    heap::added(block);
    return block;
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept { return memalign(alignment, size); }

int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
    void* block = memalign(alignment, size);
    if (!block) return ENOMEM;
    *out = block;
    return 0;
}

}  // extern "C"

namespace {

constexpr std::size_t kMB = 1000 * 1000;

// ---------------------------------------------------------------------------------------------------------
// The inputs

constexpr std::string_view kDeclaration = R"(<?xml version="1.0" encoding="utf-8"?>)";

// One property whose value is `bytes` bytes of 0xFC: a byte that starts no UTF-8 sequence.
std::string byteRunValue(std::size_t bytes) {
    std::string text(kDeclaration);
    text += R"(<Object name="Main" type="Return"><Property name="Blob">)";
    text.append(bytes, '\xFC');
    text += "</Property></Object>";
    return text;
}

// Random bytes, no document at all: the load fails, after the input gate has repaired all of it.
std::string randomBytes(std::size_t bytes) {
    orvane_bench::docgen_detail::Random r(0xB17E5ULL);
    std::string text(bytes, '\0');
    for (std::size_t i = 0; i < bytes; i += 8) {
        const std::uint64_t word = r.next();
        std::memcpy(text.data() + i, &word, std::min<std::size_t>(8, bytes - i));
    }
    return text;
}

// `count` pieces of content in properties (or items) of 100 each, under one root: piece(i) gives each.
template <class Piece>
std::string manyOf(std::size_t count, const char* holder, Piece piece) {
    std::string text(kDeclaration);
    text += R"(<Object name="Main" type="Return">)";
    constexpr std::size_t kPerHolder = 100;
    for (std::size_t i = 0; i < count; i += kPerHolder) {
        text += '<';
        text += holder;
        text += R"( name="P)";
        text += std::to_string(i / kPerHolder);
        text += std::string_view(holder) == "Object" ? R"(" type="Row">)" : R"(">)";
        for (std::size_t k = i; k < std::min(count, i + kPerHolder); ++k) piece(text, k);
        text += "</";
        text += holder;
        text += '>';
    }
    text += "</Object>";
    return text;
}

// References to an entity that the document does not define, each dropped (UndefinedEntity).
std::string undefinedEntities(std::size_t count) {
    return manyOf(count, "Property", [](std::string& text, std::size_t) { text += "a&undefined;"; });
}

// Elements that the format does not read inside items, each ignored with what it holds (NotKept).
std::string unreadElements(std::size_t count) {
    return manyOf(count, "Object", [](std::string& text, std::size_t) { text += "<Note>x</Note>"; });
}

// Elements after a plain property's text, each not read (NotKept): elements where the format has none.
std::string misplacedElements(std::size_t count) {
    std::string text(kDeclaration);
    text += R"(<Object name="Main" type="Return">)";
    constexpr std::size_t kPerProperty = 100;
    for (std::size_t i = 0; i < count; i += kPerProperty) {
        text += R"(<Property name="P)";
        text += std::to_string(i / kPerProperty);
        text += R"(">value)";
        for (std::size_t k = i; k < std::min(count, i + kPerProperty); ++k) text += "<Object/>";
        text += "</Property>";
    }
    text += "</Object>";
    return text;
}

// A '&' that starts no reference, each dropped by the parser's repair (Repaired).
std::string strayAmpersands(std::size_t count) {
    return manyOf(count, "Property", [](std::string& text, std::size_t) { text += "a & "; });
}

struct Case {
    const char* name;
    std::string (*make)();
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"0xFC-5MB-one-value", [] { return byteRunValue(5 * kMB); }},
        {"random-20MB", [] { return randomBytes(20 * kMB); }},
        {"undefined-entity-1M", [] { return undefinedEntities(1000000); }},
        {"unread-element-1M", [] { return unreadElements(1000000); }},
        {"misplaced-element-1M", [] { return misplacedElements(1000000); }},
        {"stray-ampersand-1M", [] { return strayAmpersands(1000000); }},
    };
    return all;
}

const std::string& input(std::size_t i) {
    static std::map<std::size_t, std::string> made;
    auto& text = made[i];
    if (text.empty()) text = cases()[i].make();
    return text;
}

// ---------------------------------------------------------------------------------------------------------
// Measuring

using Clock = std::chrono::steady_clock;

long statusKilobytes(const char* key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
    return -1;
}

struct Load {
    double seconds = 0;
    double heapPeak = 0;  // bytes above the level before the load
    double rssPeak = 0;   // bytes above the level before the load
    std::size_t findings = 0;
};

// One load into a fresh manager, with or without a report, from a heap that has given its free pages back.
// The tree and the report go after the measurement.
Load measureLoad(const std::string& text, bool withReport) {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";  // the resident peak starts from here
    const long rssBefore = statusKilobytes("VmRSS:");
    Load out;
    std::optional<orvane::OrvaneDocumentManager> m(orvane::OrvaneDocumentManager::init());
    m->setDiagnosticLog([](const std::string&) {});
    orvane::LoadReport report;
    heap::start();
    const auto t0 = Clock::now();
    if (withReport)
        benchmark::DoNotOptimize(m->loadXmlString(text, report));
    else
        benchmark::DoNotOptimize(m->loadXmlString(text));
    out.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    out.heapPeak = static_cast<double>(heap::stop());
    const long rssPeak = statusKilobytes("VmHWM:");
    out.rssPeak = rssBefore < 0 || rssPeak < 0 ? 0.0 : static_cast<double>(rssPeak - rssBefore) * 1024.0;
    out.findings = report.size();
    return out;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0.0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void loadBenchmark(benchmark::State& state, bool withReport) {
    const std::string& text = input(static_cast<std::size_t>(state.range(0)));
    state.SetLabel(cases()[static_cast<std::size_t>(state.range(0))].name);
    Load last;
    for (auto _ : state) {
        last = measureLoad(text, withReport);
        state.SetIterationTime(last.seconds);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
    state.counters["heap_MB"] = last.heapPeak / kMB;
    state.counters["rss_MB"] = last.rssPeak / kMB;
    state.counters["input_MB"] = static_cast<double>(text.size()) / kMB;
    if (withReport) state.counters["findings"] = static_cast<double>(last.findings);
}

void BM_Plain(benchmark::State& state) { loadBenchmark(state, false); }
void BM_Report(benchmark::State& state) { loadBenchmark(state, true); }

// Both loads in every iteration, one after the other; the counters compare them.
void BM_ReportCost(benchmark::State& state) {
    const std::string& text = input(static_cast<std::size_t>(state.range(0)));
    state.SetLabel(cases()[static_cast<std::size_t>(state.range(0))].name);
    std::vector<double> plainTime, reportTime, plainHeap, reportHeap, plainRss, reportRss;
    std::size_t findings = 0;
    for (auto _ : state) {
        const Load plain = measureLoad(text, false);
        const Load report = measureLoad(text, true);
        state.SetIterationTime(plain.seconds + report.seconds);
        plainTime.push_back(plain.seconds);
        reportTime.push_back(report.seconds);
        plainHeap.push_back(plain.heapPeak);
        reportHeap.push_back(report.heapPeak);
        plainRss.push_back(plain.rssPeak);
        reportRss.push_back(report.rssPeak);
        findings = report.findings;
    }
    state.counters["plain_ms"] = median(plainTime) * 1e3;
    state.counters["report_ms"] = median(reportTime) * 1e3;
    state.counters["time_x"] = median(reportTime) / median(plainTime);
    state.counters["plain_heap_MB"] = median(plainHeap) / kMB;
    state.counters["report_heap_MB"] = median(reportHeap) / kMB;
    state.counters["heap_x"] = median(reportHeap) / median(plainHeap);
    state.counters["plain_rss_MB"] = median(plainRss) / kMB;
    state.counters["report_rss_MB"] = median(reportRss) / kMB;
    state.counters["rss_x"] = median(plainRss) > 0 ? median(reportRss) / median(plainRss) : 0.0;
    state.counters["findings"] = static_cast<double>(findings);
}

void eachCase(benchmark::internal::Benchmark* b) {
    for (std::size_t i = 0; i < cases().size(); ++i) b->Arg(static_cast<long>(i));
    b->ArgName("case")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
}

BENCHMARK(BM_Plain)->Apply(eachCase);
BENCHMARK(BM_Report)->Apply(eachCase);
BENCHMARK(BM_ReportCost)->Apply(eachCase);

}  // namespace

BENCHMARK_MAIN();
