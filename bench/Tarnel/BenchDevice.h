#pragma once

// The OpenCL device of the engine's device benchmarks: PoCL's CPU device
// standing in for a GPU, kernels cached in the build tree. runOnClDevice
// calls body(device) with a valid device or marks the benchmark skipped.
#include <kvn/Device.h>
#include <kvn/DeviceUtils.h>
#include <kvn/KernelCache.h>

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

namespace tarnelbench
{
template <typename Body>
void runOnClDevice(benchmark::State& state, Body body)
{
    setenv("KVN_CPU_AS_GPU", "1", 0);
    setenv("POCL_CACHE_DIR", (std::string(TARNEL_BENCH_KERNEL_CACHE) + "/pocl").c_str(), 0);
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

// A 1920 x 1080 accumulation image, four floats a pixel: weights 0..3 so that
// every normalisation rule occurs; `ripple` adds a small pattern to red so a
// luminance statistic is not trivial.
constexpr int kImageWidth = 1920;
constexpr int kImageHeight = 1080;
inline std::vector<float> accumulationImage(float ripple)
{
    std::vector<float> pixels(static_cast<size_t>(kImageWidth) * kImageHeight * 4);
    for (size_t i = 0; i < pixels.size() / 4; ++i)
    {
        const float w = static_cast<float>(i % 4);
        pixels[i * 4 + 0] = 0.5f * w + ripple * static_cast<float>(i % 97);
        pixels[i * 4 + 1] = 0.25f * w;
        pixels[i * 4 + 2] = 0.125f * w;
        pixels[i * 4 + 3] = w;
    }
    return pixels;
}
} // namespace tarnelbench
