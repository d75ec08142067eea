// Building a kernel from source against loading its cached binary, the way a
// second process finds it: the device's kernel record is dropped before each
// load, so the binary comes from the cache folder on disk. The OpenCL
// runtime's own compile cache is switched off so that a compile is a compile.
#include "kvn/Buffer.h"
#include "kvn/DeviceCL.h"
#include "kvn/KernelCache.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{
constexpr const char* kSource = "__kernel void scale(__global float* data, float factor, int n)\n"
                                "{\n"
                                "    int i = get_global_id(0);\n"
                                "    if (i < n) data[i] = data[i] * factor + sqrt((float)i);\n"
                                "}\n";

struct Environment
{
    Environment()
    {
        setenv("POCL_KERNEL_CACHE", "0", 1);
        setenv("KVN_CPU_AS_GPU", "1", 0);
        char pattern[] = "/tmp/kvnbench-XXXXXX";
        if (mkdtemp(pattern)) folder = pattern;
        kvn::setCacheDirectory(folder);
        loaded = kvn::init(kvn::DEVICE_TYPE_CL);
        kvn::DeviceUtils::Config config;
        config.m_vendor = 13;
        if (loaded) device = kvn::DeviceUtils::allocate(kvn::DEVICE_TYPE_CL, config);
    }
    ~Environment()
    {
        kvn::DeviceUtils::deallocate(device);
        kvn::quit(kvn::DEVICE_TYPE_CL);
        std::error_code ec;
        if (!folder.empty()) std::filesystem::remove_all(folder, ec);
    }
    bool ready() const { return device && device->isValid(); }

    std::string folder;
    bool loaded = false;
    kvn::Device* device = nullptr;
};

Environment& environment()
{
    static Environment env;
    return env;
}

void buildKernel(benchmark::State& state, bool fromCache)
{
    Environment& env = environment();
    if (!env.ready())
    {
        state.SkipWithError("no OpenCL device");
        return;
    }
    const char* sources[] = {kSource};
    // Fill the cache once.
    env.device->getKernel("bench/Scale", "scale", nullptr, sources, 1, nullptr, 0, true);
    for (auto _ : state)
    {
        env.device->removeKernel("bench/Scale", "scale", nullptr);
        const kvn::Kernel* k = env.device->getKernel("bench/Scale", "scale", nullptr, sources, 1, nullptr, 0, fromCache);
        if (!k) state.SkipWithError("kernel did not build");
        benchmark::DoNotOptimize(k);
    }
}

void BM_KernelFromSource(benchmark::State& state) { buildKernel(state, false); }
void BM_KernelFromCachedBinary(benchmark::State& state) { buildKernel(state, true); }

BENCHMARK(BM_KernelFromSource)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_KernelFromCachedBinary)->Unit(benchmark::kMillisecond)->Iterations(20);
} // namespace
