// The four-pass radix sort on ten million keys and key/value records, beside
// the standard library's sorts of the same data.
#include "Sort/RadixSort.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{
using Tarnel::RadixSort;
using Tarnel::SortData;

const std::vector<unsigned>& randomKeys(size_t n)
{
    static std::vector<unsigned> keys;
    if (keys.size() != n)
    {
        std::mt19937 rng(42);
        keys.resize(n);
        for (unsigned& k : keys) k = unsigned(rng());
    }
    return keys;
}

void BM_RadixSortKeys(benchmark::State& state)
{
    const std::vector<unsigned>& source = randomKeys(size_t(state.range(0)));
    std::vector<unsigned> keys(source.size());
    for (auto _ : state)
    {
        state.PauseTiming();
        keys = source;
        state.ResumeTiming();
        RadixSort::sort(keys.data(), int(keys.size()));
        benchmark::DoNotOptimize(keys.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RadixSortKeys)->Arg(10000000)->Unit(benchmark::kMillisecond);

void BM_RadixSortRecords(benchmark::State& state)
{
    const std::vector<unsigned>& keys = randomKeys(size_t(state.range(0)));
    std::vector<SortData> source(keys.size()), records(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) source[i] = {keys[i], unsigned(i)};
    for (auto _ : state)
    {
        state.PauseTiming();
        records = source;
        state.ResumeTiming();
        RadixSort::sort(records.data(), int(records.size()));
        benchmark::DoNotOptimize(records.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RadixSortRecords)->Arg(10000000)->Unit(benchmark::kMillisecond);

void BM_StdStableSortRecords(benchmark::State& state)
{
    const std::vector<unsigned>& keys = randomKeys(size_t(state.range(0)));
    std::vector<SortData> source(keys.size()), records(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) source[i] = {keys[i], unsigned(i)};
    for (auto _ : state)
    {
        state.PauseTiming();
        records = source;
        state.ResumeTiming();
        std::stable_sort(records.begin(), records.end(),
                         [](const SortData& a, const SortData& b) { return a.m_key < b.m_key; });
        benchmark::DoNotOptimize(records.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StdStableSortRecords)->Arg(10000000)->Unit(benchmark::kMillisecond);
} // namespace
