// Building and freeing a graph of 100,000 abstract operations in a chain
// (a placeholder, then each operation taking the one before) against a bare
// std::unordered_map filled with the same names and freed. Both run
// interleaved in one loop, so the ratio is taken under the same machine
// load. The counter allocations_per_operation is the number of heap
// allocations the graph makes per added operation, record included.

#include <benchmark/benchmark.h>

// The counting operator new below pairs with free(); the compiler cannot
// see that the replacement allocates with malloc().
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "graph/Graph.h"

namespace {

std::atomic<uint64_t> g_allocations{0};

} // namespace

void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace {

constexpr size_t kChainLength = 100000;

std::vector<std::string> ChainNames()
{
    std::vector<std::string> names;
    names.reserve(kChainLength);
    for (size_t i = 0; i < kChainLength; ++i)
        names.push_back("model/block_" + std::to_string(i) + "/relu");
    return names;
}

void BuildChain(const std::vector<std::string>& names)
{
    QND::Graph<QND::AbstractOp> graph;
    QND::PlaceholderParams placeholder;
    placeholder.name = names[0];
    placeholder.dtype = QND_DTYPE_FLOAT32;
    placeholder.layout = QND_LAYOUT_NCHW;
    const QND::GraphNode<QND::AbstractOp>* last = graph.AddNode({}, QND::MakeAbstractOp(std::move(placeholder)));
    for (size_t i = 1; i < names.size(); ++i) {
        QND::ReluParams relu;
        relu.name = names[i];
        relu.dtype = QND_DTYPE_FLOAT32;
        relu.layout = QND_LAYOUT_NCHW;
        relu.input = last->GetOutput();
        last = graph.AddNode({last}, QND::MakeAbstractOp(std::move(relu)));
    }
    benchmark::DoNotOptimize(last);
}

void BuildBareMap(const std::vector<std::string>& names)
{
    std::unordered_map<std::string, size_t> map;
    for (size_t i = 0; i < names.size(); ++i)
        map.emplace(names[i], i);
    benchmark::DoNotOptimize(map.size());
}

void GraphChainVsBareMap(benchmark::State& state)
{
    const std::vector<std::string> names = ChainNames();
    const uint64_t before = g_allocations.load();
    BuildChain(names);
    const uint64_t graphAllocations = g_allocations.load() - before;

    using Clock = std::chrono::steady_clock;
    double graphSeconds = 0.0, mapSeconds = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        BuildChain(names);
        const auto middle = Clock::now();
        BuildBareMap(names);
        const auto end = Clock::now();
        const double graph = std::chrono::duration<double>(middle - start).count();
        graphSeconds += graph;
        mapSeconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(graph);
    }
    state.counters["ratio_graph_vs_bare_map"] = mapSeconds > 0.0 ? graphSeconds / mapSeconds : 0.0;
    state.counters["allocations_per_operation"] = double(graphAllocations) / double(kChainLength);
}
BENCHMARK(GraphChainVsBareMap)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
