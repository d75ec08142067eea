// Memory the sample host's box holds once it renders, through the public
// interface: SceneMemory/<device>/<side> builds the box at side x side in a
// new context of the first engine, then compiles and renders it once (one
// sample per pixel).
// - rss_MB: growth of the process's resident set over that compile and first
//   render (VmRSS from /proc/self/statm, freed heap trimmed before the
//   baseline). On the CPU world this is the world's memory; on PoCL's CPU
//   device it also holds the device buffers, which live in host memory.
// - device_MB (OpenCL rows): the device layer's allocation total after the
//   render (kzr_render_statistics.gpuMemoryUsed).
// - host_MB (OpenCL rows): rss_MB less device_MB, the host memory the world
//   holds besides its device buffers. The programs are built (or loaded) by
//   a small render in a context of its own before the first OpenCL row, so
//   that their build is not counted.
// - vs_cpu (OpenCL rows): device_MB over the CPU row's rss_MB at the same
//   side; the goal is at most 2.
// - fixed_MB, bytes/pixel (512 rows, after the 256 row of the same device):
//   the memory split into what grows with the pixel count (the difference of
//   the two sides over their pixel difference) and what does not (scene data,
//   programs' constants).
// - SceneMemory/opencl_tile<T>/<side>: the same with the context's tile size
//   (KZR_CONTEXT_TILE_SIZE) set to T, which bounds the paths the OpenCL world
//   traces at once to T x T; these rows add samples/s over a few further
//   renders and vs_full_rate, that rate over the one of the default tile size
//   at the same side, since smaller tiles cost launches.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <utility>

#include <Kaltor.h>

#include "BoxScene.h"
#include "KzrRenderSupport.h"
#include "KzrCheck.h"
#include "SampleContext.h"

namespace scenememory
{
constexpr double kMB = 1024.0 * 1024.0;

// The process's resident set in bytes, 0 when it cannot be read.
uint64_t residentBytes()
{
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return 0;
    unsigned long long pages = 0, resident = 0;
    const int read = std::fscanf(f, "%llu %llu", &pages, &resident);
    std::fclose(f);
    const long page = sysconf(_SC_PAGESIZE);
    return read == 2 && page > 0 ? resident * static_cast<uint64_t>(page) : 0;
}

struct Measured
{
    double rss = 0.0;    // bytes
    double device = 0.0; // bytes
};

// A row: device, tile size (0: the default) and side.
struct RowKey
{
    bool opencl;
    int64_t tile;
    int64_t side;
    bool operator<(const RowKey& o) const
    {
        return std::tie(opencl, tile, side) < std::tie(o.opencl, o.tile, o.side);
    }
};

// What earlier rows measured, by (opencl, side).
std::map<RowKey, Measured>& measuredRows()
{
    static std::map<RowKey, Measured> rows;
    return rows;
}

// One render of a small box in a context of its own, so that the programs a
// render needs are built before anything is measured.
void warmUp(int plugin, bool opencl)
{
    sample::SampleContext owner(plugin, 0, opencl);
    const kzr_context_t context = owner.get();
    sample::buildBoxScene(owner, 32, 32);
    endtoend::bindColourTarget(owner, 32, 32, KZR_AOV_COLOR, false);
    KZR_CHECK(context, kzrContextSetParameterByKey1u(context, KZR_CONTEXT_ITERATIONS, 1));
    KZR_CHECK(context, kzrContextRender(context));
    KZR_CHECK(nullptr, owner.release());
}


// Samples per second of further renders, by (tile, side), OpenCL rows only.
std::map<std::pair<int64_t, int64_t>, double>& rates()
{
    static std::map<std::pair<int64_t, int64_t>, double> r;
    return r;
}

constexpr int kTimedRenders = 4;

void SceneMemory(benchmark::State& state, bool opencl, int64_t tile)
{
    const int64_t side = state.range(0);
    const int plugin = kzrRegisterPlugin(TARNEL64_PATH);
    if (plugin < 0)
    {
        state.SkipWithError("the engine does not load");
        return;
    }
    Measured m;
    for (auto _ : state)
    {
        try
        {
            static bool warm[2] = {false, false};
            if (!warm[opencl])
            {
                warmUp(plugin, opencl);
                warm[opencl] = true;
            }
            sample::SampleContext owner(plugin, 0, opencl);
            const kzr_context_t context = owner.get();
            sample::buildBoxScene(owner, static_cast<uint32_t>(side), static_cast<uint32_t>(side));
            const uint32_t edge = static_cast<uint32_t>(side);
            const kzr_framebuffer_t colour = endtoend::bindColourTarget(owner, edge, edge, KZR_AOV_COLOR, false).colour;
            KZR_CHECK(context, kzrFrameBufferClear(colour));
            KZR_CHECK(context, kzrContextSetParameterByKey1u(context, KZR_CONTEXT_ITERATIONS, 1));
            if (tile > 0)
                KZR_CHECK(context, kzrContextSetParameterByKey1f(context, KZR_CONTEXT_TILE_SIZE, static_cast<float>(tile)));
            malloc_trim(0);
            const uint64_t before = residentBytes();
            KZR_CHECK(context, kzrContextRender(context));
            const uint64_t after = residentBytes();
            kzr_render_statistics statistics{};
            size_t size = 0;
            KZR_CHECK(context, kzrContextGetInfo(context, KZR_CONTEXT_RENDER_STATISTICS, sizeof statistics,
                                                 &statistics, &size));
            m.rss = after > before ? static_cast<double>(after - before) : 0.0;
            m.device = static_cast<double>(statistics.gpuMemoryUsed);
            if (opencl)
            {
                const auto start = std::chrono::steady_clock::now();
                for (int i = 0; i < kTimedRenders; ++i)
                    KZR_CHECK(context, kzrContextRender(context));
                const double seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                rates()[{tile, side}] = seconds > 0.0 ? static_cast<double>(side) * side * kTimedRenders / seconds : 0.0;
            }
            KZR_CHECK(nullptr, owner.release());
            malloc_trim(0);
        }
        catch (const sample::KzrError& error)
        {
            state.SkipWithError(error.what());
            return;
        }
    }
    auto& rows = measuredRows();
    rows[{opencl, tile, side}] = m;
    state.counters["rss_MB"] = m.rss / kMB;
    const double own = opencl ? m.device : m.rss;
    if (opencl)
    {
        state.counters["device_MB"] = m.device / kMB;
        state.counters["host_MB"] = (m.rss - m.device) / kMB;
        if (const auto cpu = rows.find({false, 0, side}); cpu != rows.end() && cpu->second.rss > 0.0)
            state.counters["vs_cpu"] = m.device / cpu->second.rss;
        const double rate = rates()[{tile, side}];
        state.counters["samples/s"] = rate;
        if (const auto full = rates().find({0, side}); tile > 0 && full != rates().end() && full->second > 0.0)
            state.counters["vs_full_rate"] = rate / full->second;
    }
    if (const auto smaller = rows.find({opencl, tile, side / 2}); side >= 2 && smaller != rows.end())
    {
        const double small = opencl ? smaller->second.device : smaller->second.rss;
        const double pixels = static_cast<double>(side) * side, smallPixels = pixels / 4.0;
        const double perPixel = (own - small) / (pixels - smallPixels);
        state.counters["bytes/pixel"] = perPixel;
        state.counters["fixed_MB"] = (own - perPixel * pixels) / kMB;
    }
}

// The CPU rows run first, so that the OpenCL rows find them, and each side
// after its half.
BENCHMARK_CAPTURE(SceneMemory, cpu, false, 0)->Arg(256)->Arg(512)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SceneMemory, opencl, true, 0)->Arg(256)->Arg(512)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SceneMemory, opencl_tile128, true, 128)
    ->Arg(256)
    ->Arg(512)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SceneMemory, opencl_tile64, true, 64)
    ->Arg(256)
    ->Arg(512)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
} // namespace scenememory
