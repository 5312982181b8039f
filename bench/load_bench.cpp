// Loading generated documents, beside libxml2 building its own tree of the same bytes in the same run.
//
// BM_LibxmlDom: xmlReadMemory with the loader's options, then xmlFreeDoc. BM_Load: loadXmlString into a
// fresh manager (the tree goes outside the timed region); BM_LoadReport: the same with a load report;
// BM_LoadAndFree: the same as BM_Load with the tree going away inside it. Counters: bytes_per_second (of input); mem_x = heap the loaded tree (or libxml2's tree) keeps,
// peak_x = peak resident memory while loading, both as multiples of the input size.
#include <orvane/orvane.h>

#include "docgen.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace {

constexpr int kLibxmlOptions = XML_PARSE_RECOVER | XML_PARSE_NOBLANKS | XML_PARSE_NONET | XML_PARSE_IGNORE_ENC |
                               XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

const std::string& document(std::size_t megabytes, bool indented) {
    static std::map<std::pair<std::size_t, bool>, std::string> cache;
    auto& doc = cache[{megabytes, indented}];
    if (doc.empty()) doc = orvane_bench::generateDocument(megabytes << 20, indented);
    return doc;
}

std::size_t heapInUse() {
    const struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

long statusKilobytes(const char* key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
    return -1;
}

// Heap kept by whatever fn builds and returns, and the peak resident memory while it runs (Linux: the
// high-water mark is reset first), both as multiples of the input size.
template <class Fn>
std::pair<double, double> memoryMultiples(std::size_t inputSize, Fn&& fn) {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long rssBefore = statusKilobytes("VmRSS:");
    const std::size_t heapBefore = heapInUse();
    auto kept = fn();
    const std::size_t heapAfter = heapInUse();
    const long peak = statusKilobytes("VmHWM:");
    const double size = static_cast<double>(inputSize);
    return {static_cast<double>(heapAfter - heapBefore) / size,
            rssBefore < 0 || peak < 0 ? 0.0 : static_cast<double>(peak - rssBefore) * 1024.0 / size};
}

orvane::OrvaneDocumentManager loadOnce(const std::string& text, bool repeated) {
    auto m = orvane::OrvaneDocumentManager::initForMultiProperties(repeated);
    if (!m.loadXmlString(text)) std::abort();
    return m;
}

struct DomDeleter {
    void operator()(xmlDoc* doc) const noexcept { xmlFreeDoc(doc); }
};

std::unique_ptr<xmlDoc, DomDeleter> readDom(const std::string& text) {
    return std::unique_ptr<xmlDoc, DomDeleter>(
        xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, kLibxmlOptions));
}

void setCounters(benchmark::State& state, const std::string& text, std::pair<double, double> memory) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
    state.counters["mem_x"] = memory.first;
    state.counters["peak_x"] = memory.second;
    state.counters["input_MB"] = static_cast<double>(text.size()) / (1 << 20);
}

// Arguments: megabytes, indented (0/1), repeated-entry holder (0/1). Times loadXmlString alone: the host
// keeps the tree, so letting it go happens outside the timed region.
void BM_Load(benchmark::State& state) {
    const std::string& text = document(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
    const bool repeated = state.range(2) != 0;
    for (auto _ : state) {
        std::optional<orvane::OrvaneDocumentManager> m(loadOnce(text, repeated));
        benchmark::DoNotOptimize(m->rootItem().get());
        state.PauseTiming();
        m.reset();
        state.ResumeTiming();
    }
    setCounters(state, text, memoryMultiples(text.size(), [&] { return loadOnce(text, repeated); }));
}

// As BM_Load, asking for the load report (the generated documents repeat property names and carry item
// attributes, so the report has findings to collect). Counter: findings of one load.
void BM_LoadReport(benchmark::State& state) {
    const std::string& text = document(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
    const bool repeated = state.range(2) != 0;
    orvane::LoadReport report;
    for (auto _ : state) {
        std::optional<orvane::OrvaneDocumentManager> m(orvane::OrvaneDocumentManager::initForMultiProperties(repeated));
        if (!m->loadXmlString(text, report)) std::abort();
        benchmark::DoNotOptimize(m->rootItem().get());
        state.PauseTiming();
        m.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
    state.counters["findings"] = static_cast<double>(report.size());
}

// As BM_Load, with the tree going away inside the timed region, like xmlFreeDoc in BM_LibxmlDom.
void BM_LoadAndFree(benchmark::State& state) {
    const std::string& text = document(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
    const bool repeated = state.range(2) != 0;
    for (auto _ : state) {
        auto m = loadOnce(text, repeated);
        benchmark::DoNotOptimize(m.rootItem().get());
    }
    setCounters(state, text, memoryMultiples(text.size(), [&] { return loadOnce(text, repeated); }));
}

// Arguments: megabytes, indented (0/1).
void BM_LibxmlDom(benchmark::State& state) {
    const std::string& text = document(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
    for (auto _ : state) {
        auto doc = readDom(text);
        benchmark::DoNotOptimize(doc.get());
    }
    setCounters(state, text, memoryMultiples(text.size(), [&] { return readDom(text); }));
}

void loadArguments(benchmark::internal::Benchmark* b) {
    for (long mb : {1, 20, 100})
        for (long indented : {0, 1})
            for (long repeated : {0, 1}) b->Args({mb, indented, repeated});
    b->ArgNames({"MB", "indented", "repeated"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

void domArguments(benchmark::internal::Benchmark* b) {
    for (long mb : {1, 20, 100})
        for (long indented : {0, 1}) b->Args({mb, indented});
    b->ArgNames({"MB", "indented"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_LibxmlDom)->Apply(domArguments);
BENCHMARK(BM_Load)->Apply(loadArguments);
BENCHMARK(BM_LoadReport)->Apply(loadArguments);
BENCHMARK(BM_LoadAndFree)->Apply(loadArguments);

}  // namespace

BENCHMARK_MAIN();
