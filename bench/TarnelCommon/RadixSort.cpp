// The radix sort on ten million keys and key/value records, beside the
// standard library's sorts of the same data: random keys over the full range,
// random keys below 2^24 (the top digit is the same in every key), and keys
// already in order.
#include "Sort/RadixSort.h"

#include <benchmark/benchmark.h>

#include "../Tarnel/BenchClock.h"

#include <algorithm>
#include <map>
#include <random>
#include <vector>

namespace
{
using Tarnel::RadixSort;
using Tarnel::SortData;

enum Input
{
    kRandom = 0,
    kBelow24Bits = 1,
    kSorted = 2
};

const std::vector<unsigned>& keys(int input, size_t n)
{
    static std::map<int, std::vector<unsigned>> cache;
    std::vector<unsigned>& k = cache[input];
    if (k.size() != n)
    {
        std::mt19937 rng(42);
        k.resize(n);
        for (unsigned& key : k)
            key = unsigned(rng());
        if (input == kBelow24Bits)
            for (unsigned& key : k)
                key &= 0x00FFFFFFu;
        if (input == kSorted)
            std::sort(k.begin(), k.end());
    }
    return k;
}

std::vector<SortData> records(int input, size_t n)
{
    const std::vector<unsigned>& k = keys(input, n);
    std::vector<SortData> r(n);
    for (size_t i = 0; i < n; ++i)
        r[i] = {k[i], unsigned(i)};
    return r;
}

// Runs `sort` on a fresh copy of the input in every iteration.
template <typename T, typename Sort>
void run(benchmark::State& state, const std::vector<T>& source, Sort sort)
{
    std::vector<T> data(source.size());
    for (auto _ : state)
    {
        state.PauseTiming();
        data = source;
        state.ResumeTiming();
        sort(data);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(source.size()));
}

constexpr size_t kCount = 10000000;

void BM_RadixSortKeys(benchmark::State& state)
{
    run(state, keys(int(state.range(0)), kCount),
        [](std::vector<unsigned>& d) { RadixSort::sort(d.data(), int(d.size())); });
}

void BM_StdSortKeys(benchmark::State& state)
{
    run(state, keys(int(state.range(0)), kCount), [](std::vector<unsigned>& d) { std::sort(d.begin(), d.end()); });
}

void BM_RadixSortRecords(benchmark::State& state)
{
    run(state, records(int(state.range(0)), kCount),
        [](std::vector<SortData>& d) { RadixSort::sort(d.data(), int(d.size())); });
}

void BM_StdStableSortRecords(benchmark::State& state)
{
    run(state, records(int(state.range(0)), kCount), [](std::vector<SortData>& d) {
        std::stable_sort(d.begin(), d.end(), [](const SortData& a, const SortData& b) { return a.m_key < b.m_key; });
    });
}

void inputs(benchmark::internal::Benchmark* b)
{
    b->ArgName("input")->Arg(kRandom)->Arg(kBelow24Bits)->Arg(kSorted)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_RadixSortKeys)->Apply(inputs);
BENCHMARK(BM_StdSortKeys)->Apply(inputs);
BENCHMARK(BM_RadixSortRecords)->Apply(inputs);
BENCHMARK(BM_StdStableSortRecords)->Apply(inputs);
} // namespace

// The second engine's form over its key widths, on one million records,
// timed beside std::stable_sort by the same low key bits in every iteration:
// "ratio" is the radix sort's time over the standard sort's (below 1: the
// radix sort is faster).
namespace
{
void BM_RadixSortKeyBitsVsStableSort(benchmark::State& state)
{
    const unsigned keyBits = unsigned(state.range(0));
    const unsigned mask = keyBits >= 32 ? 0xFFFFFFFFu : (1u << ((keyBits + 7) / 8 * 8)) - 1;
    const std::vector<SortData> source = records(kRandom, 1000000);
    std::vector<SortData> a(source.size()), b(source.size());
    double radix = 0, standard = 0;
    for (auto _ : state)
    {
        a = source;
        b = source;
        radix += tarnelbench::seconds([&] { RadixSort::sort(a.data(), int(a.size()), keyBits); });
        standard += tarnelbench::seconds([&] {
            std::stable_sort(b.begin(), b.end(),
                             [mask](const SortData& x, const SortData& y) { return (x.m_key & mask) < (y.m_key & mask); });
        });
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
    }
    state.counters["ratio"] = radix / standard;
}
BENCHMARK(BM_RadixSortKeyBitsVsStableSort)->ArgName("keyBits")->Arg(32)->Arg(20)->Arg(8)->Unit(benchmark::kMillisecond);
} // namespace
