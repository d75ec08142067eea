// Tone mapping of a 1920 x 1080 accumulation frame buffer with the
// auto-linear operator (statistic plus per-pixel pass): the CPU mapper on
// host frame buffers and the GPU mapper on the OpenCL device (waited for),
// against a plain single-threaded division and scale over the same pixels as
// the peer.
#include <FrameBuffer/FrameBufferGpu.h>
#include <FrameBuffer/FrameBufferHost.h>
#include <PostEffect/ToneMappingCpu.h>
#include <PostEffect/ToneMappingGpu.h>

#include "BenchDevice.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace
{
// A synthetic accumulation image, holding colour sums with their weight in the fourth channel, is
// mapped by three routes. The peer loops over plain float vectors, while the CPU and GPU runs
// share one template that sizes the buffers, uploads the image and connects the mapper to them.
// The GPU run maps once and waits before its timed loop starts.
constexpr int kWidth = tarnelbench::kImageWidth;
constexpr int kHeight = tarnelbench::kImageHeight;
constexpr int kAutoLinear = 3;

std::vector<float> accumulation() { return tarnelbench::accumulationImage(0.001f); }

void BM_PlainScalePeer(benchmark::State& state)
{
    std::vector<float> src = accumulation();
    std::vector<float> dst(src.size());
    for (auto _ : state)
    {
        // The statistic is the sum of green over weight, and pixels of zero weight add nothing to
        // it. The scale brings the mean over the whole image to 1: if every pixel has green /
        // weight = 0.5, then s = 2. A black image keeps s = 1.
        double sum = 0.0;
        for (size_t i = 0; i < src.size(); i += 4)
            if (src[i + 3] > 0.f) sum += src[i + 1] / src[i + 3];
        const float s = sum > 0.0 ? static_cast<float>(kWidth * kHeight / sum) : 1.f;
        for (size_t i = 0; i < src.size(); i += 4)
        {
            // Joins the division by weight and the scale in one factor: s = 2 and weight 4 give k
            // = 0.5. Empty pixels become zero in all four channels.
            const float k = src[i + 3] > 0.f ? s / src[i + 3] : 0.f;
            dst[i] = src[i] * k;
            dst[i + 1] = src[i + 1] * k;
            dst[i + 2] = src[i + 2] * k;
            dst[i + 3] = src[i + 3] > 0.f ? 1.f : 0.f;
        }
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_PlainScalePeer)->Unit(benchmark::kMillisecond);

template <class FrameBuffer, class Mapper>
struct ToneMapRun
{
    // The pack is empty for host buffers and carries the device pointer for GPU buffers, so one
    // constructor serves both.
    template <class... DeviceArg>
    explicit ToneMapRun(DeviceArg... device) : src(device..., 0), dst(device..., 0)
    {
        src.setSize(kWidth, kHeight);
        dst.setSize(kWidth, kHeight);
        const std::vector<float> pixels = accumulation();
        src.write(0, kWidth, 0, kHeight, pixels.data());
        // The mapper points at members of this same object, so a copied ToneMapRun would still
        // refer to the buffers of the original.
        mapper.m_src = &src;
        mapper.m_dst = &dst;
        mapper.m_type = kAutoLinear;
    }
    FrameBuffer src, dst;
    Mapper mapper;
};

void BM_ToneMapCpu(benchmark::State& state)
{
    ToneMapRun<Tarnel::FrameBufferHostBase<Tarnel::float4, Tarnel::pixel_f4>, Tarnel::ToneMappingCpu> run;
    const Tarnel::PostEffectBase::Option option;
    for (auto _ : state) run.mapper.exec(option);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
// Wall time is reported because the CPU time of the calling thread would miss work done on other
// threads.
BENCHMARK(BM_ToneMapCpu)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ToneMapGpu(benchmark::State& state)
{
    tarnelbench::runOnClDevice(state, [&](kvn::Device* device) {
        // Lives inside the callback, so the buffers are destroyed before the callback returns.
        ToneMapRun<Tarnel::FrameBufferGpuBase<Tarnel::float4, Tarnel::pixel_f4>, Tarnel::ToneMappingGpu> run(device);
        Tarnel::PostEffectBase::Option option;
        option.m_device = device;
        run.mapper.exec(option); // builds (or loads) the kernels outside the timing
        device->waitForCompletion();
        for (auto _ : state)
        {
            run.mapper.exec(option);
            // Without this wait an iteration could end while the device is still working.
            device->waitForCompletion();
        }
        state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    });
}
BENCHMARK(BM_ToneMapGpu)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
