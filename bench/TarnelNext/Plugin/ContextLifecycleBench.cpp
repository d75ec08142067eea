// A context's life through the core, on the second engine and on the first
// in the same iteration: creation (the engine's construction, its parameter
// list and Initialize) and deletion, on the CPU and on OpenCL (PoCL with
// KVN_CPU_AS_GPU=1). "ratio" is the second engine's time over the first's.
#include <benchmark/benchmark.h>

#include <Kaltor.h>

#include "BothEngines.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
using Clock = std::chrono::steady_clock;

benchplugin::BothEngines& engines()
{
    return benchplugin::bothEngines();
}

// Seconds to create and to delete one context on the plug-in.
bool lifecycle(int plugin, kzr_creation_flags flags, double& create, double& destroy)
{
    const kzr_int ids[] = {plugin};
    kzr_context_t context = nullptr;
    const std::string cache = engines().folder + "/cache";
    const auto t0 = Clock::now();
    if (kzrCreateContext(KZR_API_VERSION, ids, 1, flags, nullptr, cache.c_str(), &context) != KZR_SUCCESS)
        return false;
    const auto t1 = Clock::now();
    kzrObjectDelete(context);
    const auto t2 = Clock::now();
    create += std::chrono::duration<double>(t1 - t0).count();
    destroy += std::chrono::duration<double>(t2 - t1).count();
    return true;
}

void BM_ContextLifecycle(benchmark::State& state)
{
    const kzr_creation_flags flags = static_cast<kzr_creation_flags>(state.range(0));
    benchplugin::BothEngines& e = engines();
    if (e.next < 0 || e.first < 0)
    {
        state.SkipWithError("an engine library could not be registered");
        return;
    }
    // One untimed round each: libraries and devices met for the first time.
    double warm = 0;
    if (!lifecycle(e.next, flags, warm, warm) || !lifecycle(e.first, flags, warm, warm))
    {
        state.SkipWithError("a context could not be made");
        return;
    }
    double nextCreate = 0, nextDelete = 0, firstCreate = 0, firstDelete = 0;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        if (!lifecycle(e.next, flags, nextCreate, nextDelete))
        {
            state.SkipWithError("the second engine's context could not be made");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        if (!lifecycle(e.first, flags, firstCreate, firstDelete))
        {
            state.SkipWithError("the first engine's context could not be made");
            return;
        }
    }
    const double n = double(state.iterations());
    state.counters["create_ms"] = nextCreate * 1e3 / n;
    state.counters["delete_ms"] = nextDelete * 1e3 / n;
    state.counters["first_create_ms"] = firstCreate * 1e3 / n;
    state.counters["first_delete_ms"] = firstDelete * 1e3 / n;
    state.counters["create_ratio"] = firstCreate > 0 ? nextCreate / firstCreate : 0;
    state.counters["delete_ratio"] = firstDelete > 0 ? nextDelete / firstDelete : 0;
}
BENCHMARK(BM_ContextLifecycle)
    ->Arg(KZR_CREATION_FLAGS_ENABLE_CPU)
    ->Arg(KZR_CREATION_FLAGS_ENABLE_GPU0 | KZR_CREATION_FLAGS_ENABLE_CPU)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);
} // namespace
