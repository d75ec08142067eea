// Compile of a 1M-triangle polygon mesh by the second engine (boxes and
// BVH, PolygonMesh::compile on one thread) against embree alone building
// the same triangles (rtcCommitScene, its own threads) in the same process.
// Cases: the cold build without the build cache, a build-cache hit, and the
// cold build with the hardware BVH as well. Reported beside the time: the
// memory the step adds at its peak and keeps (resident set).
#include "MeshCompilePeer.h"

#include "Common/CacheIo.h"
#include "Core/Options.h"
#include "Core/PolygonMesh.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{
using namespace meshcompilepeer;
using TarnelNext::PolygonMesh;

PolygonMesh* makeMesh()
{
    const Grid& g = grid();
    auto* mesh = new PolygonMesh(0);
    mesh->vertices().setSize(g.positions.size());
    std::copy(g.positions.begin(), g.positions.end(), mesh->vertices().begin());
    mesh->setIndices(PolygonMesh::INDEX_VTX, g.indices.data(), g.faceSizes.data(), int(g.faceSizes.size()), 4);
    return mesh;
}

// 0: no build cache; 1: a cache that already holds the entry; 2: no cache,
// hardware BVH too.
void NextCompile1M(benchmark::State& state)
{
    startEmbreeWorkers();
    const int mode = int(state.range(0));
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("meshcompilebench-" + std::to_string(::getpid()))).string();
    TarnelNext::Options options;
    if (mode == 1)
    {
        std::filesystem::create_directories(dir);
        options.m_cacheIo->setCustomCacheLocation(dir.c_str());
        PolygonMesh* warm = makeMesh();
        warm->compile(&options);
        warm->removeReference();
    }
    else
        options.m_cacheIo.reset();
    options.m_useRtHw = mode == 2 ? 1 : 0;
    size_t before = 0, peak = 0, after = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        PolygonMesh* mesh = makeMesh();
        before = statusField("VmRSS:");
        resetPeak();
        state.ResumeTiming();
        mesh->compile(&options);
        state.PauseTiming();
        peak = statusField("VmHWM:");
        after = statusField("VmRSS:");
        benchmark::DoNotOptimize(mesh->getAccStructureSize());
        mesh->removeReference();
        state.ResumeTiming();
    }
    report(state, before, peak, after);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
} // namespace

BENCHMARK(NextCompile1M)
    ->ArgName("mode")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(3);
BENCHMARK(RawEmbreeCommit1M)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(3);
