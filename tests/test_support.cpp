/*
 * Turns item trees into comparable text, reads files as bytes and meters the heap. The tree text
 * comes from one recursive walk that appends to a single string, a node's own line first, then its
 * properties, then its children. The heap meter samples heapBytes() on a second thread from
 * construction until stop() joins it.
 */
#include "test_support.h"

#include <malloc.h>

#include <chrono>
#include <fstream>
#include <iterator>

#if defined(__SANITIZE_ADDRESS__)
#define ORVANE_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVANE_TEST_ASAN 1
#endif
#endif
#ifdef ORVANE_TEST_ASAN
// From the sanitizer runtime (g++ ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace orvane::testing {
namespace {

std::string attributesText(const AttributeMap& m) {
    if (m.empty()) return "";
    std::string s = " {";
    // While s holds just the opening " {" its size is 2, so the first entry gets no comma: {a=1,
    // b=2}.
    for (const auto& [k, v] : m) s += (s.size() > 2 ? ", " : "") + k + "=" + v;
    return s + "}";
}

void dumpInto(const OrvaneDocument& item, std::size_t depth, std::string& out) {
    const std::string pad(depth * 2, ' ');
    out += pad + (item.isCompositePropertyNode() ? "composite " : "item ") + show(item.name()) +
           " type=" + show(item.type()) + attributesText(item.attributes()) + "\n";
    for (const auto& [key, record] : item.propertyEntries())
        out += pad + "  prop " + key + ": " + show(record->name()) + "=" + show(record->value()) +
               attributesText(record->attributes()) + "\n";
    for (const auto& [key, child] : item.childeren()) {
        if (key != child->name()) out += pad + "  (under key " + key + ")\n";
        if (const auto* doc = dynamic_cast<const OrvaneDocument*>(child.get())) {
            dumpInto(*doc, depth + 1, out);
        } else {
            out += pad + "  (an item of the host's own)\n";
        }
    }
}

}  // namespace

std::string dump(const OrvaneDocument& item) {
    std::string out;
    dumpInto(item, 0, out);
    return out;
}

std::string dump(const std::shared_ptr<OrvaneDocument>& root) { return root ? dump(*root) : std::string(); }

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t heapBytes() {
#ifdef ORVANE_TEST_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    // glibc leaves blocks it maps directly out of uordblks and counts them in hblkhd; without the
    // sum, large buffers would be missed.
    return info.uordblks + info.hblkhd;
#endif
}

HeapPeak::HeapPeak()
    : base_(heapBytes()), peak_(base_), sampler_([this] {
          while (!done_.load(std::memory_order_relaxed)) {
              sample();
              std::this_thread::sleep_for(std::chrono::microseconds(200));
          }
      }) {}

HeapPeak::~HeapPeak() { stop(); }

std::size_t HeapPeak::stop() {
    // The exchange lets one call join, so the destructor may follow an explicit stop(). After the
    // join no other thread writes the plain field peak_, and the last sample catches growth since
    // the sampler last woke.
    if (!done_.exchange(true)) sampler_.join();
    sample();
    return peak_ - base_;
}

void HeapPeak::sample() {
    const std::size_t now = heapBytes();
    if (now > peak_) peak_ = now;
}

}  // namespace orvane::testing
