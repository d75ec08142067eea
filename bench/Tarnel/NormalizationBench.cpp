// Normalisation of a 1920 x 1080 accumulation frame buffer: the whole effect
// on the host (read, block-averaged normalisation, write) and on the OpenCL
// device (one kernel, waited for), with a plain per-pixel division over the
// same pixels as the peer that shows the cost of the 4 x 4 block rule.
#include <FrameBuffer/FrameBufferGpu.h>
#include <FrameBuffer/FrameBufferHost.h>
#include <PostEffect/NormalizationFilter.h>

#include "BenchDevice.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace
{
constexpr int kWidth = tarnelbench::kImageWidth;
constexpr int kHeight = tarnelbench::kImageHeight;

std::vector<float> accumulation() { return tarnelbench::accumulationImage(0.f); }

void BM_PlainDivisionPeer(benchmark::State& state)
{
    std::vector<float> src = accumulation();
    std::vector<float> dst(src.size());
    for (auto _ : state)
    {
        for (size_t i = 0; i < src.size(); i += 4)
        {
            const float w = src[i + 3] != 0.f ? src[i + 3] : 1.f;
            dst[i] = src[i] / w;
            dst[i + 1] = src[i + 1] / w;
            dst[i + 2] = src[i + 2] / w;
            dst[i + 3] = 1.f;
        }
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_PlainDivisionPeer)->Unit(benchmark::kMillisecond);

// A normalisation effect linked to two full-size frame buffers, the source
// holding the accumulation.
template <class FrameBuffer>
struct NormalizeRun
{
    template <class... DeviceArg>
    explicit NormalizeRun(DeviceArg... device) : src(device..., 0), dst(device..., 0)
    {
        src.setSize(kWidth, kHeight);
        dst.setSize(kWidth, kHeight);
        const std::vector<float> pixels = accumulation();
        src.write(0, kWidth, 0, kHeight, pixels.data());
        effect.m_src = &src;
        effect.m_dst = &dst;
    }
    FrameBuffer src, dst;
    Tarnel::NormalizationFilterGpu effect;
};

void BM_NormalizeHost(benchmark::State& state)
{
    NormalizeRun<Tarnel::FrameBufferHostBase<Tarnel::float4, Tarnel::pixel_f4>> run;
    const Tarnel::PostEffectBase::Option option;
    for (auto _ : state) run.effect.exec(option);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_NormalizeHost)->Unit(benchmark::kMillisecond);

void BM_NormalizeDevice(benchmark::State& state)
{
    tarnelbench::runOnClDevice(state, [&](kvn::Device* device) {
        NormalizeRun<Tarnel::FrameBufferGpuBase<Tarnel::float4, Tarnel::pixel_f4>> run(device);
        Tarnel::PostEffectBase::Option option;
        option.m_device = device;
        run.effect.exec(option); // builds (or loads) the kernel outside the timing
        device->waitForCompletion();
        for (auto _ : state)
        {
            run.effect.exec(option);
            device->waitForCompletion();
        }
        state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    });
}
BENCHMARK(BM_NormalizeDevice)->Unit(benchmark::kMillisecond);
} // namespace
