// kzrContextCreateMesh of a 1M-vertex mesh through the core, on the second
// engine and on the first in the same iteration (positions and normals
// interleaved, one shared index array), then the mesh's deletion. "ratio" is
// the second engine's creation time over the first's.
#include <benchmark/benchmark.h>

#include <Kaltor.h>

#include "BothEngines.h"

#include <chrono>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr size_t kGrid = 1000; // kGrid x kGrid vertices

struct MeshData
{
    std::vector<float> records; // position, normal
    std::vector<int> indices;
    std::vector<int> faces;

    MeshData()
    {
        records.reserve(kGrid * kGrid * 6);
        for (size_t y = 0; y < kGrid; ++y)
            for (size_t x = 0; x < kGrid; ++x)
                records.insert(records.end(), {float(x), 0.0f, float(y), 0.0f, 1.0f, 0.0f});
        for (size_t y = 0; y + 1 < kGrid; ++y)
            for (size_t x = 0; x + 1 < kGrid; ++x)
            {
                const int i = int(y * kGrid + x);
                indices.insert(indices.end(), {i, i + 1, i + int(kGrid) + 1, i + int(kGrid)});
                faces.push_back(4);
            }
    }
};

// Seconds of one creation; false when it failed.
bool createOnce(kzr_context_t context, const MeshData& data, double& seconds)
{
    kzr_shape_t mesh = nullptr;
    const auto t0 = Clock::now();
    const kzr_status status = kzrContextCreateMesh(
        context, data.records.data(), kGrid * kGrid, 24, data.records.data() + 3, kGrid * kGrid, 24, nullptr, 0, 0,
        data.indices.data(), 4, data.indices.data(), 4, nullptr, 0, data.faces.data(), data.faces.size(), &mesh);
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    if (status != KZR_SUCCESS)
        return false;
    kzrObjectDelete(mesh);
    return true;
}

void BM_CreateMesh1MBothEngines(benchmark::State& state)
{
    static const MeshData data;
    const benchplugin::BothContexts contexts(benchplugin::bothEngines());
    if (!contexts.open(state))
        return;
    double nextSeconds = 0.0;
    double firstSeconds = 0.0;
    for (auto _ : state)
        if (!createOnce(contexts.next.context, data, nextSeconds) || !createOnce(contexts.first.context, data, firstSeconds))
        {
            state.SkipWithError("kzrContextCreateMesh failed");
            break;
        }
    if (state.iterations() > 0 && firstSeconds > 0.0)
    {
        state.counters["next_ms"] = 1e3 * nextSeconds / double(state.iterations());
        state.counters["first_ms"] = 1e3 * firstSeconds / double(state.iterations());
        state.counters["ratio"] = nextSeconds / firstSeconds;
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kGrid * kGrid));
}
BENCHMARK(BM_CreateMesh1MBothEngines)->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace
