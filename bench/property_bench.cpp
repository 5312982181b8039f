// Cost per operation of the two property holders as they grow: add, lookup, remove and properties().
// Each benchmark reports "per_op", the time of one operation; adds and removals are timed by hand so
// that filling and tearing down the holder around them is left out.
#include <orvane/property.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using orvane::PropertyHolderImpl;
using orvane::RepeatedPropertyHolder;
using orvane::Text;
using Clock = std::chrono::steady_clock;

const Text kValue("100");

std::vector<Text> namesOf(std::size_t n, const char* prefix) {
    std::vector<Text> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.emplace_back(prefix + std::to_string(i));
    return out;
}

std::vector<Text> shuffled(std::vector<Text> texts) {
    std::shuffle(texts.begin(), texts.end(), std::mt19937(42));
    return texts;
}

// The entry keys that a holder filled with n properties uses.
std::vector<Text> keysOf(std::size_t n, bool repeated) { return namesOf(n, repeated ? "Text" : "Field"); }

template <class Holder>
void fill(Holder& holder, const std::vector<Text>& names) {
    for (const auto& name : names) holder.addPropertyForNameWithValue(name, kValue);
}

void perOp(benchmark::State& state, std::size_t opsPerIteration) {
    const auto ops = static_cast<double>(opsPerIteration);
    state.SetItemsProcessed(state.iterations() * static_cast<benchmark::IterationCount>(opsPerIteration));
    state.counters["per_op"] =
        benchmark::Counter(ops, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Filling an empty holder with n properties.
template <class Holder>
void BM_Add(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto names = namesOf(n, "Field");
    for (auto _ : state) {
        Holder holder;
        const auto start = Clock::now();
        fill(holder, names);
        state.SetIterationTime(secondsSince(start));
        benchmark::DoNotOptimize(holder);
    }
    perOp(state, n);
}

// The entry keys of a holder of n entries, in insertion order or (random != 0) shuffled.
template <class Holder>
std::vector<Text> keysInOrder(std::size_t n, std::int64_t random) {
    auto keys = keysOf(n, std::is_same_v<Holder, RepeatedPropertyHolder>);
    return random != 0 ? shuffled(std::move(keys)) : keys;
}

// One lookup by entry key in a holder of n entries. In random order every lookup of a large holder
// misses the caches; in insertion order (how the saver and most hosts walk) the entries come in sequence.
template <class Holder>
void BM_Lookup(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    Holder holder;
    fill(holder, namesOf(n, "Field"));
    const auto keys = keysInOrder<Holder>(n, state.range(1));
    std::size_t i = 0;
    for (auto _ : state) {
        Text value = holder.valueForName(keys[i]);
        benchmark::DoNotOptimize(value);
        if (++i == keys.size()) i = 0;
    }
    perOp(state, 1);
}

// Emptying a holder of n entries, one removal at a time, in insertion order or in random order.
template <class Holder>
void BM_Remove(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto names = namesOf(n, "Field");
    const auto keys = keysInOrder<Holder>(n, state.range(1));
    for (auto _ : state) {
        Holder holder;
        fill(holder, names);
        const auto start = Clock::now();
        for (const auto& key : keys) holder.removePropertyForName(key);
        state.SetIterationTime(secondsSince(start));
    }
    perOp(state, n);
}

// properties() of a holder of n entries, asked again and again with nothing changed between the calls.
// For the unique-name holder this should cost what copying one shared_ptr costs (BM_SharedPtrCopy).
template <class Holder>
void BM_Properties(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    Holder holder;
    fill(holder, namesOf(n, "Field"));
    for (auto _ : state) {
        auto map = holder.properties();
        benchmark::DoNotOptimize(map);
    }
    perOp(state, 1);
    state.counters["per_entry"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The baseline for the unique-name holder's unchanged properties().
void BM_SharedPtrCopy(benchmark::State& state) {
    const auto shared = std::make_shared<const orvane::PropertyMap>();
    for (auto _ : state) {
        auto copy = shared;
        benchmark::DoNotOptimize(copy);
    }
    perOp(state, 1);
}

// properties() of the unique-name holder after an entry came and went while the caller kept the last
// map: the holder copies its n entries once (copy-on-write), then hands the copy out.
void BM_UniquePropertiesAfterChangeWhileHeld(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    PropertyHolderImpl holder;
    fill(holder, namesOf(n, "Field"));
    const Text extra("Extra");
    auto held = holder.properties();
    for (auto _ : state) {
        holder.addPropertyForNameWithValue(extra, kValue);
        holder.removePropertyForName(extra);
        held = holder.properties();
        benchmark::DoNotOptimize(held);
    }
    perOp(state, 1);
    state.counters["per_entry"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The repeated-entry holder's key rule: 50,000 adds into a holder of 100,000 entries whose first half
// was removed (each new key must skip the run of keys in use) against 50,000 adds with no removals.
constexpr std::size_t kBatch = 50000;

void BM_RepeatedAddsAfterRemovingFirstHalf(benchmark::State& state) {
    const auto names = namesOf(2 * kBatch, "Field");
    const auto firstHalf = keysOf(kBatch, true);
    for (auto _ : state) {
        RepeatedPropertyHolder holder;
        fill(holder, names);
        for (const auto& key : firstHalf) holder.removePropertyForName(key);
        const auto start = Clock::now();
        for (std::size_t i = 0; i < kBatch; ++i) holder.addPropertyForNameWithValue(names[i], kValue);
        state.SetIterationTime(secondsSince(start));
    }
    perOp(state, kBatch);
}

void BM_RepeatedPlainAdds(benchmark::State& state) {
    const auto names = namesOf(kBatch, "Field");
    for (auto _ : state) {
        RepeatedPropertyHolder holder;
        const auto start = Clock::now();
        fill(holder, names);
        state.SetIterationTime(secondsSince(start));
    }
    perOp(state, kBatch);
}

// The same 50,000 adds onto 50,000 entries that were never removed: same map size as after the removal.
void BM_RepeatedAddsOntoHalfWithoutRemovals(benchmark::State& state) {
    const auto names = namesOf(kBatch, "Field");
    for (auto _ : state) {
        RepeatedPropertyHolder holder;
        fill(holder, names);
        const auto start = Clock::now();
        fill(holder, names);
        state.SetIterationTime(secondsSince(start));
    }
    perOp(state, kBatch);
}

void sizes(benchmark::internal::Benchmark* b) { b->Arg(10)->Arg(1000)->Arg(100000); }
void sizesAndOrders(benchmark::internal::Benchmark* b) {
    b->ArgNames({"entries", "random"})->ArgsProduct({{10, 1000, 100000}, {0, 1}});
}

BENCHMARK_TEMPLATE(BM_Add, PropertyHolderImpl)->Apply(sizes)->UseManualTime();
BENCHMARK_TEMPLATE(BM_Add, RepeatedPropertyHolder)->Apply(sizes)->UseManualTime();
BENCHMARK_TEMPLATE(BM_Lookup, PropertyHolderImpl)->Apply(sizesAndOrders);
BENCHMARK_TEMPLATE(BM_Lookup, RepeatedPropertyHolder)->Apply(sizesAndOrders);
BENCHMARK_TEMPLATE(BM_Remove, PropertyHolderImpl)->Apply(sizesAndOrders)->UseManualTime();
BENCHMARK_TEMPLATE(BM_Remove, RepeatedPropertyHolder)->Apply(sizesAndOrders)->UseManualTime();
BENCHMARK_TEMPLATE(BM_Properties, PropertyHolderImpl)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_Properties, RepeatedPropertyHolder)->Apply(sizes);
BENCHMARK(BM_SharedPtrCopy);
BENCHMARK(BM_UniquePropertiesAfterChangeWhileHeld)->Apply(sizes);
BENCHMARK(BM_RepeatedAddsAfterRemovingFirstHalf)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepeatedPlainAdds)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepeatedAddsOntoHalfWithoutRemovals)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
