// Committing the memory plan of a 10,000-node network: time per node, and
// how the planned pool size compares with the best (peak in use) and worst
// (nothing reused) figures. The network is a chain with skip connections
// every few nodes, outputs of varied sizes and some scratch.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/LogStream.h"
#include "engine/MemoryManager.h"
#include "FakeOperation.h"

namespace {

using GNode = QND::GraphNode<QND::Operation>;

using BenchOp = QndTest::FakeOperation;

class BenchManager : public QND::MemoryManager
{
public:
    std::vector<QND::Alloc> allocs;

protected:
    size_t DoAlignSize(size_t size) const override { return (size + 255) / 256 * 256; }
    size_t DoGetMaxAllocSize() const override { return size_t(1) << 30; }
    void DoCommitAllocs(const std::vector<size_t>&, const std::vector<QND::Alloc>& planned) override
    {
        allocs = planned;
    }
    void DoReleaseAllocs() override {}
};

void CommitAllocs10k(benchmark::State& state)
{
    constexpr size_t kNodes = 10000;
    QND::LogStream::SetEnabled(false);
    QND::Graph<QND::Operation> graph;
    std::vector<const GNode*> nodes;
    std::vector<size_t> outputSizes, scratchSizes;
    std::mt19937 random(11);
    std::uniform_int_distribution<size_t> size(1 << 10, 1 << 20);
    for (size_t i = 0; i < kNodes; ++i) {
        std::vector<const GNode*> inputs;
        if (i > 0)
            inputs.push_back(nodes[i - 1]);
        if (i >= 4 && i % 4 == 0)
            inputs.push_back(nodes[i - 4]);
        std::string name = std::to_string(i);
        name.insert(name.begin(), 'n');
        nodes.push_back(graph.AddNode(inputs, std::make_unique<BenchOp>(std::move(name))));
        outputSizes.push_back(size(random));
        scratchSizes.push_back(i % 3 == 0 ? size(random) : 0);
    }

    BenchManager manager;
    auto plan = [&] {
        manager.ReleaseAllocs();
        for (size_t i = 0; i < kNodes; ++i) {
            manager.BeforeAlloc(*nodes[i], false);
            manager.ReserveAlloc(outputSizes[i], QND::AllocType::kOutput);
            if (scratchSizes[i])
                manager.ReserveAlloc(scratchSizes[i], QND::AllocType::kInternal);
            manager.AfterAlloc(*nodes[i]);
        }
    };
    for (auto _ : state) {
        state.PauseTiming();
        plan();
        state.ResumeTiming();
        manager.CommitAllocs(graph);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kNodes));

    // The figures of one commit. Worst: nothing reused. Best: the peak of
    // bytes live at one step, from the lifetimes of this network (an output
    // lives until its last reader has run, scratch during its own step).
    auto align = [](size_t bytes) { return (bytes + 255) / 256 * 256; };
    size_t worst = 0;
    for (const QND::Alloc& alloc : manager.allocs)
        worst += alloc.aligned_size;
    std::vector<size_t> lastReader(kNodes);
    for (size_t k = 0; k < kNodes; ++k) {
        lastReader[k] = k + 1 < kNodes ? k + 1 : k;
        if (k % 4 == 0 && k + 4 < kNodes)
            lastReader[k] = k + 4;
    }
    std::vector<long long> delta(kNodes + 1, 0);
    for (size_t k = 0; k < kNodes; ++k) {
        delta[k] += (long long)align(outputSizes[k]);
        delta[lastReader[k] + 1] -= (long long)align(outputSizes[k]);
    }
    long long live = 0, best = 0;
    for (size_t j = 0; j < kNodes; ++j) {
        live += delta[j];
        const long long scratch = scratchSizes[j] ? (long long)align(scratchSizes[j]) : 0;
        best = std::max(best, live + scratch);
    }
    state.counters["ns_per_node"] = benchmark::Counter(double(kNodes), benchmark::Counter::kIsIterationInvariantRate |
                                                                           benchmark::Counter::kInvert);
    state.counters["pool_vs_best"] = double(manager.GetMemoryInfo()) / double(best);
    state.counters["pool_vs_worst"] = double(manager.GetMemoryInfo()) / double(worst);
    QND::LogStream::SetEnabled(true);
}
BENCHMARK(CommitAllocs10k)->Unit(benchmark::kMillisecond);

} // namespace
