// A box blur joined into a gain as one combined kernel against the same two
// filters run as two separate kernels (blur into a middle image, then gain),
// over a 1920 x 1080 RGBA float image on the device layer's OpenCL device
// (PoCL's CPU device with KVN_CPU_AS_GPU=1 on machines without a GPU). The
// two are interleaved in one loop so that the ratio is taken under the same
// machine load; programs are built before timing.

#include <benchmark/benchmark.h>

#include "FusionRunner.h"

#include <kvn/DeviceCL.h>
#include <kvn/DeviceUtils.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

struct DeviceDeleter {
    void operator()(kvn::Device* device) const { kvn::DeviceUtils::deallocate(device); }
};

std::unique_ptr<kvn::Device, DeviceDeleter> OpenDevice()
{
    if (!kvn::init(kvn::DEVICE_TYPE_CL))
        return nullptr;
    setenv("KVN_CPU_AS_GPU", "1", 0);
    kvn::DeviceUtils::Config config;
    config.m_vendor = kvn::VENDOR_ALL;
    std::unique_ptr<kvn::Device, DeviceDeleter> device(kvn::DeviceUtils::allocate(kvn::DEVICE_TYPE_CL, config));
    if (!device || !device->isValid())
        return nullptr;
    return device;
}

void FusedBlurGainVsSeparatePasses(benchmark::State& state)
{
    auto device = OpenDevice();
    if (!device) {
        state.SkipWithError("no OpenCL device");
        return;
    }
    constexpr uint32_t kWidth = 1920, kHeight = 1080, kRadius = 2;
    fusion::Runner runner(device.get(), kWidth, kHeight, kRadius);
    runner.Upload(std::vector<float>(size_t(kWidth) * kHeight * 4, 0.25f));
    const kvn::Kernel* blur = runner.SeparateBlur();
    const kvn::Kernel* gain = runner.SeparateGain();
    const kvn::Kernel* joined = runner.Joined(1);
    if (!blur || !gain || !joined) {
        state.SkipWithError("a fixture kernel did not build");
        return;
    }
    // One warm-up launch of each.
    runner.RunSeparate(blur, gain, 2.0f);
    runner.RunJoined(joined, 2.0f);
    runner.Finish();

    double fusedSeconds = 0.0, separateSeconds = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (runner.RunJoined(joined, 2.0f) != 0) {
            state.SkipWithError("fused launch failed");
            return;
        }
        runner.Finish();
        const auto middle = Clock::now();
        if (runner.RunSeparate(blur, gain, 2.0f) != 0) {
            state.SkipWithError("separate launch failed");
            return;
        }
        runner.Finish();
        const auto end = Clock::now();
        const double fused = std::chrono::duration<double>(middle - start).count();
        fusedSeconds += fused;
        separateSeconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(fused);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
    state.counters["ratio_fused_vs_separate"] = separateSeconds > 0.0 ? fusedSeconds / separateSeconds : 0.0;
}
BENCHMARK(FusedBlurGainVsSeparatePasses)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
