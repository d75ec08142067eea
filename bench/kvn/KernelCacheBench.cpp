// Building a kernel from source against loading its cached binary, the way a
// second process finds it: the device's kernel record is dropped before each
// load, so the binary comes from the cache folder on disk. The OpenCL
// runtime's own compile cache is switched off so that a compile is a compile.
#include "DeviceEnvironment.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr const char* kSource = "__kernel void scale(__global float* data, float factor, int n)\n"
                                "{\n"
                                "    int i = get_global_id(0);\n"
                                "    if (i < n) data[i] = data[i] * factor + sqrt((float)i);\n"
                                "}\n";

kvnbench::DeviceEnvironment& environment()
{
    static kvnbench::DeviceEnvironment env(false);
    return env;
}

void buildKernel(benchmark::State& state, bool fromCache)
{
    kvnbench::DeviceEnvironment& env = environment();
    kvn::Device* device = env.device();
    if (!env.ready())
    {
        state.SkipWithError("no OpenCL device");
        return;
    }
    const char* sources[] = {kSource};
    // Fill the cache once, and write its binary now: a compile leaves the
    // write for later, so without this the loads below would find no file,
    // and the write left for the device's release at process exit would run
    // the compiler after its libraries' static objects are gone.
    device->getKernel("bench/Scale", "scale", nullptr, sources, 1, nullptr, 0, true);
    device->writeProgramBinaries(true);
    for (auto _ : state)
    {
        device->removeKernel("bench/Scale", "scale", nullptr);
        const kvn::Kernel* k = device->getKernel("bench/Scale", "scale", nullptr, sources, 1, nullptr, 0, fromCache);
        if (!k) state.SkipWithError("kernel did not build");
        benchmark::DoNotOptimize(k);
    }
}

void BM_KernelFromSource(benchmark::State& state) { buildKernel(state, false); }
void BM_KernelFromCachedBinary(benchmark::State& state) { buildKernel(state, true); }

BENCHMARK(BM_KernelFromSource)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_KernelFromCachedBinary)->Unit(benchmark::kMillisecond)->Iterations(20);
} // namespace
