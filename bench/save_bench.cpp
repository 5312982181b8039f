// Saving speed: Orvane's xml() on trees loaded from generated documents of about 1, 20 and 100 MB, beside
// libxml2's xmlDocDumpMemory and pugixml's indented save of the same documents, each from its own DOM.
// Throughput is MB/s of output text. For figures, pin one core and interleave the repetitions:
//   taskset -c 2 save_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include "docgen.h"

#include <orvane/orvane.h>

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#ifdef ORVANE_BENCH_HAVE_PUGIXML
#include <pugixml.hpp>
#endif

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t kMB = 1000 * 1000;

// Generated documents, made once per size. The indented form is what each library saves again.
const std::string& document(std::size_t megabytes) {
    static std::map<std::size_t, std::string> cache;
    auto& text = cache[megabytes];
    if (text.empty()) text = orvane_bench::generateDocument(megabytes * kMB, true);
    return text;
}

// Each library's DOM of each size is loaded once and kept, so that repetitions of different benchmarks can
// be interleaved (--benchmark_enable_random_interleaving) without loading again: which benchmark ran before
// changes the state of the heap, and with it how much fresh memory a save has to touch.
template <class Dom>
Dom& loadedOnce(std::string_view library, std::size_t megabytes, Dom (*load)(const std::string&)) {
    static std::map<std::string, std::shared_ptr<void>> loaded;
    auto& dom = loaded[std::string(library) + "/" + std::to_string(megabytes)];
    if (!dom) dom = std::make_shared<Dom>(load(document(megabytes)));
    return *static_cast<Dom*>(dom.get());
}

void reportBytes(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
    state.counters["output_MB"] = static_cast<double>(bytes) / kMB;
}

orvane::OrvaneDocumentManager loadOrvane(const std::string& text, bool repeated) {
    auto m = orvane::OrvaneDocumentManager::initForMultiProperties(repeated);
    if (!m.loadXmlString(text)) {
        std::cerr << "save_bench: the generated document did not load\n";
        std::exit(1);
    }
    return m;
}
orvane::OrvaneDocumentManager loadUnique(const std::string& text) { return loadOrvane(text, false); }
orvane::OrvaneDocumentManager loadRepeated(const std::string& text) { return loadOrvane(text, true); }

void orvaneSave(benchmark::State& state, bool repeated) {
    const auto megabytes = static_cast<std::size_t>(state.range(0));
    auto& m = repeated ? loadedOnce("orvane-repeated", megabytes, &loadRepeated)
                      : loadedOnce("orvane", megabytes, &loadUnique);
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = m.xml();
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    reportBytes(state, bytes);
}
void BM_OrvaneSave(benchmark::State& state) { orvaneSave(state, false); }
void BM_OrvaneSaveRepeatedHolder(benchmark::State& state) { orvaneSave(state, true); }

struct LibxmlDoc {
    std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> doc{nullptr, xmlFreeDoc};
};
LibxmlDoc loadLibxml(const std::string& text) {
    LibxmlDoc d;
    // Whitespace between elements stays as text nodes, so the dump is the same indented text.
    d.doc.reset(xmlReadMemory(text.data(), static_cast<int>(text.size()), "bench.xml", nullptr, XML_PARSE_HUGE));
    if (!d.doc) {
        std::cerr << "save_bench: libxml2 did not parse the generated document\n";
        std::exit(1);
    }
    return d;
}

void BM_Libxml2DocDumpMemory(benchmark::State& state) {
    const auto megabytes = static_cast<std::size_t>(state.range(0));
    auto& d = loadedOnce("libxml2", megabytes, &loadLibxml);
    std::size_t bytes = 0;
    for (auto _ : state) {
        xmlChar* out = nullptr;
        int size = 0;
        xmlDocDumpMemory(d.doc.get(), &out, &size);
        bytes = static_cast<std::size_t>(size);
        benchmark::DoNotOptimize(out);
        xmlFree(out);
    }
    reportBytes(state, bytes);
}

#ifdef ORVANE_BENCH_HAVE_PUGIXML
struct PugiDoc {
    std::unique_ptr<pugi::xml_document> doc = std::make_unique<pugi::xml_document>();
};
PugiDoc loadPugi(const std::string& text) {
    PugiDoc d;
    if (!d.doc->load_buffer(text.data(), text.size())) {
        std::cerr << "save_bench: pugixml did not parse the generated document\n";
        std::exit(1);
    }
    return d;
}

// Collects pugixml's output in one std::string, as xml() returns it.
struct StringWriter final : pugi::xml_writer {
    std::string text;
    void write(const void* data, std::size_t size) override { text.append(static_cast<const char*>(data), size); }
};

void BM_PugixmlSaveIndented(benchmark::State& state) {
    const auto megabytes = static_cast<std::size_t>(state.range(0));
    auto& d = loadedOnce("pugixml", megabytes, &loadPugi);
    std::size_t bytes = 0;
    for (auto _ : state) {
        StringWriter w;
        d.doc->save(w, "\t", pugi::format_indent, pugi::encoding_utf8);
        bytes = w.text.size();
        benchmark::DoNotOptimize(w.text.data());
    }
    reportBytes(state, bytes);
}
#endif

// Benchmarks of one library run together, so each DOM is loaded once per size.
#define ORVANE_SAVE_SIZES Arg(1)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()
BENCHMARK(BM_OrvaneSave)->ORVANE_SAVE_SIZES;
BENCHMARK(BM_OrvaneSaveRepeatedHolder)->ORVANE_SAVE_SIZES;
#ifdef ORVANE_BENCH_HAVE_PUGIXML
BENCHMARK(BM_PugixmlSaveIndented)->ORVANE_SAVE_SIZES;
#endif
BENCHMARK(BM_Libxml2DocDumpMemory)->ORVANE_SAVE_SIZES;

}  // namespace

BENCHMARK_MAIN();
