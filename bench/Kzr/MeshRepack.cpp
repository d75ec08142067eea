// Repacking a mesh's strided vertex array into the packed form the mesh
// query hands to the host: 1M vertices kept every 16 bytes, written 12 bytes
// each. The packed copy (stride 12) is the baseline.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include <MeshRepack.h>

namespace {

constexpr uint64_t kVertices = 1u << 20;

void RepackVertices(benchmark::State& state)
{
    const uint64_t stride = static_cast<uint64_t>(state.range(0));
    std::vector<float> source(kVertices * stride / sizeof(float));
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<float>(i);
    std::vector<float> packed(kVertices * 3);
    for (auto _ : state) {
        RepackStrided(packed.data(), source.data(), kVertices, 12, stride);
        benchmark::DoNotOptimize(packed.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kVertices * 12));
}

BENCHMARK(RepackVertices)->Arg(16)->Arg(12)->Arg(32)->Unit(benchmark::kMillisecond);

} // namespace
