#pragma once

// The OpenCL device of the engine's device benchmarks: PoCL's CPU device
// standing in for a GPU, kernels cached in the build tree. runOnClDevice
// calls body(device) with a valid device or marks the benchmark skipped.
#include <kvn/DeviceUtils.h>
#include <kvn/KernelCache.h>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace tarnelbench
{
template <typename Body>
void runOnClDevice(benchmark::State& state, Body body)
{
    setenv("KVN_CPU_AS_GPU", "1", 0);
    setenv("POCL_CACHE_DIR", TARNEL_BENCH_KERNEL_CACHE "/pocl", 0);
    if (!kvn::init(kvn::DEVICE_TYPE_CL))
    {
        state.SkipWithError("no OpenCL on this machine");
        return;
    }
    kvn::setCacheDirectory(TARNEL_BENCH_KERNEL_CACHE);
    kvn::Device* device = kvn::DeviceUtils::allocate(kvn::DEVICE_TYPE_CL, kvn::DeviceUtils::Config());
    if (device && device->isValid())
        body(device);
    else
        state.SkipWithError("no OpenCL device");
    kvn::DeviceUtils::deallocate(device);
    kvn::quit(kvn::DEVICE_TYPE_CL);
}
} // namespace tarnelbench
