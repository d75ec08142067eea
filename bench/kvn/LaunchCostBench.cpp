// The fixed cost of a kernel launch through the device layer: a kernel that
// does next to nothing, launched in batches on the device's in-order queue,
// either back to back (the queue drained once per batch, the way the path
// tracer queues a bounce) or waited for one by one. Arguments: work-items per
// launch (64 gives one work-group; 65536 gives 1024 groups of 64, the box's
// path count) and the wait mode. Reports microseconds per launch: multiplied
// by the launches of a render call, it is the part of the call the device
// spends between kernels, which more processors do not shorten.
#include "DeviceEnvironment.h"

#include "kvn/Buffer.h"
#include "kvn/Launcher.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
constexpr const char* kSource = "__kernel void touch(__global int* data, int n)\n"
                                "{\n"
                                "    int i = get_global_id(0);\n"
                                "    if (i < n) data[i] += 1;\n"
                                "}\n";
constexpr int kGroup = 64;
constexpr int kBatch = 100;

kvnbench::DeviceEnvironment& environment()
{
    static kvnbench::DeviceEnvironment env(true);
    return env;
}

void BM_LaunchCost(benchmark::State& state)
{
    kvnbench::DeviceEnvironment& env = environment();
    kvn::Device* device = env.device();
    const auto items = static_cast<int>(state.range(0));
    const bool waitEach = state.range(1) != 0;
    if (!env.ready())
    {
        state.SkipWithError("no OpenCL device");
        return;
    }
    const char* sources[] = {kSource};
    const kvn::Kernel* kernel = device->getKernel("bench/Touch", "touch", nullptr, sources, 1, nullptr, 0, true);
    // The binary is written now, not left for the device's release at process
    // exit, when the compiler's libraries have lost their static objects.
    device->writeProgramBinaries(true);
    if (!kernel)
    {
        state.SkipWithError("kernel did not build");
        return;
    }
    kvn::Buffer<int> data;
    data.allocate(device, items);
    device->clear(&data);
    const auto launchOnce = [&]() {
        kvn::Launcher launcher(device, kernel);
        kvn::BufferInfo info{&data, 0};
        launcher.setBuffers(&info, 1);
        launcher.setConst(items);
        float ms = 0.f;
        return launcher.launch2D(items, 1, kGroup, 1, nullptr, ms);
    };
    if (launchOnce() != CL_SUCCESS)
    {
        state.SkipWithError("launch failed");
        return;
    }
    device->waitForCompletion();
    double seconds = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int k = 0; k < kBatch; ++k)
        {
            if (launchOnce() != CL_SUCCESS) state.SkipWithError("launch failed");
            if (waitEach) device->waitForCompletion();
        }
        device->waitForCompletion();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double launches = static_cast<double>(state.iterations()) * kBatch;
    state.counters["us/launch"] = launches > 0 ? seconds * 1e6 / launches : 0.0;
}

BENCHMARK(BM_LaunchCost)
    ->ArgNames({"items", "wait_each"})
    ->Args({64, 0})
    ->Args({65536, 0})
    ->Args({65536, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
} // namespace
