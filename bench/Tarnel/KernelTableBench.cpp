// Building the whole precompiled kernel table on PoCL from nothing: every
// one of the 79 rows, with both the device layer's binary cache and PoCL's
// own cache empty, one row after another (argument 0) or on a pool of that
// many workers. A second device then finds every row in the binary cache.
// Counters: "unbuilt" rows after the build (0 when every row compiles) and
// after the cached build, and the cached build's seconds.
// BenchDevice.h needs the full device type.
#include <kvn/Device.h>

#include "BenchDevice.h"

#include "World/gpu/KernelTable.h"
#include "World/gpu/WorldRTGpu.h"

#include <Base/Thread/ThreadPool.h>
#include <kvn/DeviceUtils.h>
#include <kvn/KernelCache.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace
{
// A folder of its own for the run's binaries, removed afterwards.
struct KtbTempCache
{
    KtbTempCache()
    {
        path = std::filesystem::temp_directory_path() / ("kernel-table-bench-" + std::to_string(getpid()));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~KtbTempCache()
    {
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
    std::filesystem::path path;
};

void BM_KernelTableColdBuild(benchmark::State& state)
{
    // Nothing from PoCL's own cache either: every program compiles.
    setenv("POCL_KERNEL_CACHE", "0", 1);
    const int workers = static_cast<int>(state.range(0));
    tarnelbench::runOnClDevice(state, [&](kvn::Device* device) {
        int unbuilt = -1, unbuiltCached = -1;
        double cachedSeconds = 0.;
        // One iteration: the device's kernel manager starts empty.
        for (auto _ : state)
        {
            state.PauseTiming();
            KtbTempCache cache;
            kvn::setCacheDirectory(cache.path.string());
            std::unique_ptr<Tarnel::ThreadPool> pool(workers > 0 ? new Tarnel::ThreadPool(workers) : nullptr);
            state.ResumeTiming();

            unbuilt = Tarnel::WorldRTGpu::compileKernels(device, true, pool.get());

            state.PauseTiming();
            std::unique_ptr<kvn::Device, void (*)(kvn::Device*)> second(
                kvn::DeviceUtils::allocate(kvn::DEVICE_TYPE_CL, kvn::DeviceUtils::Config()),
                kvn::DeviceUtils::deallocate);
            const auto start = std::chrono::steady_clock::now();
            unbuiltCached = Tarnel::WorldRTGpu::compileKernels(second.get(), true, pool.get());
            cachedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            kvn::setCacheDirectory(TARNEL_BENCH_KERNEL_CACHE);
            state.ResumeTiming();
        }
        state.counters["unbuilt"] = unbuilt;
        state.counters["unbuilt_cached"] = unbuiltCached;
        state.counters["cached_s"] = cachedSeconds;
    });
}
BENCHMARK(BM_KernelTableColdBuild)->Arg(0)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
} // namespace
