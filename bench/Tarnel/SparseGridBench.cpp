// The sparse grid's dense build of a 256^3 volume whose data fills 10% of
// its 8^3 blocks, beside a plain copy of the same input (the least any build
// must do), and nearest-voxel sampling beside a dense array lookup. Counters
// give the stored leaves and nodes, their bytes (1024 per leaf, 2048 per
// node) and the share of the dense input's bytes the grid keeps.
#include <benchmark/benchmark.h>

#include "Volume/SparseGrid.h"

#include <cstring>
#include <random>
#include <vector>

namespace
{
using Grid = Tarnel::SparseGrid<Tarnel::half, 8>;
// Keep this a multiple of 8: the division below truncates, so 260 would still give 32 blocks and
// leave the voxels from 256 up at zero.
constexpr int kRes = 256;
constexpr int kBlocks = kRes / 8;

// The volume is generated once, on the first call, and shared by the benchmarks. They call this
// before their loops, so the random fill stays out of the timings. The fixed seed gives the same
// blocks and values on each run.
const std::vector<Tarnel::half>& input()
{
    static const std::vector<Tarnel::half> data = [] {
        std::vector<Tarnel::half> d(size_t(kRes) * kRes * kRes, Tarnel::half(0.f));
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> value(0.05f, 1.f);
        for (int bz = 0; bz < kBlocks; ++bz)
            for (int by = 0; by < kBlocks; ++by)
                for (int bx = 0; bx < kBlocks; ++bx)
                {
                    // One draw decides a whole block, so about 3277 of the 32768 blocks are
                    // filled. Values start at 0.05, which keeps every voxel of a filled block
                    // nonzero.
                    if (rng() % 10 != 0)
                        continue; // one block in ten holds data
                    for (int z = bz * 8; z < bz * 8 + 8; ++z)
                        for (int y = by * 8; y < by * 8 + 8; ++y)
                            for (int x = bx * 8; x < bx * 8 + 8; ++x)
                                d[size_t(x) + size_t(kRes) * (y + size_t(kRes) * z)] = Tarnel::half(value(rng));
                }
        return d;
    }();
    return data;
}

// The upper corner comes first, then the lower one. This unit cube matches the range the sample
// points are drawn from.
const Tarnel::Aabb kBox = {{1, 1, 1, 0}, {0, 0, 0, 0}};

void BM_DenseBuild(benchmark::State& state)
{
    const auto& data = input();
    // The grid outlives the iterations, so each pass after the first sets a grid that already
    // holds the volume, and the counters below describe the last build.
    Grid grid;
    for (auto _ : state)
    {
        grid.set(kBox, {kRes, kRes, kRes, 0}, data.data());
        benchmark::ClobberMemory();
    }
    const double leaves = double(grid.getLeaves().getSize());
    const double nodes = double(grid.getNodes().getSize());
    state.counters["leaves"] = leaves;
    state.counters["nodes"] = nodes;
    state.counters["bytesPerLeaf"] = double(sizeof(Grid::Leaf));
    state.counters["bytesPerNode"] = double(sizeof(Grid::InternalNode));
    state.counters["storedMB"] = double(grid.getSerializedDataSize()) / double(1 << 20);
    state.counters["storedShareOfDense"] =
        double(grid.getSerializedDataSize()) / double(data.size() * sizeof(Tarnel::half));
    // The bytes counted are those of the dense input, not of the stored grid, so the rate compares
    // directly with the plain copy's.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size() * sizeof(Tarnel::half)));
}
BENCHMARK(BM_DenseBuild)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DenseCopyPeer(benchmark::State& state)
{
    const auto& data = input();
    std::vector<Tarnel::half> copy(data.size());
    for (auto _ : state)
    {
        std::memcpy(copy.data(), data.data(), data.size() * sizeof(Tarnel::half));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size() * sizeof(Tarnel::half)));
}
BENCHMARK(BM_DenseCopyPeer)->Unit(benchmark::kMillisecond)->UseRealTime();

// The fixed seed hands both lookup benchmarks the same 65536 positions in the same order.
std::vector<Tarnel::float4> points()
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    std::vector<Tarnel::float4> p(1 << 16);
    for (auto& q : p)
        q = {u(rng), u(rng), u(rng), 0};
    return p;
}

void BM_Sample(benchmark::State& state)
{
    Grid grid;
    grid.set(kBox, {kRes, kRes, kRes, 0}, input().data());
    const auto p = points();
    float sum = 0;
    for (auto _ : state)
        for (const auto& q : p)
        {
            Tarnel::half h(0.f);
            // Only points for which the grid reports a value add to the sum, but misses still
            // count as processed items.
            if (grid.sample(q, &h))
                sum += float(h);
        }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(p.size()));
}
BENCHMARK(BM_Sample);

void BM_DenseLookupPeer(benchmark::State& state)
{
    const auto& data = input();
    const auto p = points();
    float sum = 0;
    for (auto _ : state)
        for (const auto& q : p)
        {
            // Scaling and truncating picks the voxel that contains the point: 0.7 * 256 = 179.2
            // gives index 179.
            const size_t x = size_t(q.x * kRes), y = size_t(q.y * kRes), z = size_t(q.z * kRes);
            sum += float(data[x + size_t(kRes) * (y + size_t(kRes) * z)]);
        }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(p.size()));
}
BENCHMARK(BM_DenseLookupPeer);
} // namespace
