// Bloom of a 1920 x 1080 image with a glow radius of 1 % of the width
// (19 pixels) on the host and on the OpenCL device (two kernels and the
// three-half work buffer, waited for), with a full-image float4 copy as the
// peer that shows the cost of reading and writing the frame buffers alone;
// and the reconstruction filter's draw, whose cost is two binary searches.
#include <FrameBuffer/FrameBufferGpu.h>
#include <FrameBuffer/FrameBufferHost.h>
#include <ImageFilter/ImageFilters.h>
#include <PostEffect/BloomFilter.h>

#include "BenchDevice.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr int kWidth = tarnelbench::kImageWidth;
constexpr int kHeight = tarnelbench::kImageHeight;

template <class FrameBuffer>
struct BloomRun
{
    template <class... DeviceArg>
    explicit BloomRun(DeviceArg... device) : src(device..., 0), dst(device..., 0)
    {
        src.setSize(kWidth, kHeight);
        dst.setSize(kWidth, kHeight);
        const std::vector<float> pixels = tarnelbench::accumulationImage(0.5f);
        src.write(0, kWidth, 0, kHeight, pixels.data());
        float radius = 0.01f, threshold = 0.5f;
        effect.set("radius", &radius);
        effect.set("threshold", &threshold);
        effect.m_src = &src;
        effect.m_dst = &dst;
    }
    FrameBuffer src, dst;
    Tarnel::BloomFilter effect;
};

using HostFb = Tarnel::FrameBufferHostBase<Tarnel::float4, Tarnel::pixel_f4>;
using DeviceFb = Tarnel::FrameBufferGpuBase<Tarnel::float4, Tarnel::pixel_f4>;

void BM_FrameBufferCopyPeer(benchmark::State& state)
{
    BloomRun<HostFb> run;
    std::vector<float> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    for (auto _ : state)
    {
        run.src.read(0, kWidth, 0, kHeight, pixels.data());
        run.dst.write(0, kWidth, 0, kHeight, pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_FrameBufferCopyPeer)->Unit(benchmark::kMillisecond);

void BM_BloomHost(benchmark::State& state)
{
    BloomRun<HostFb> run;
    const Tarnel::PostEffectBase::Option option;
    for (auto _ : state) run.effect.exec(option);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_BloomHost)->Unit(benchmark::kMillisecond);

void BM_BloomDevice(benchmark::State& state)
{
    tarnelbench::runOnClDevice(state, [&](kvn::Device* device) {
        BloomRun<DeviceFb> run(device);
        Tarnel::PostEffectBase::Option option;
        option.m_device = device;
        run.effect.exec(option); // builds (or loads) both kernels outside the timing
        for (auto _ : state) run.effect.exec(option);
        state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    });
}
BENCHMARK(BM_BloomDevice)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FilterDraw(benchmark::State& state)
{
    Tarnel::ImageFilter filter;
    filter.m_type = IF_MITCHELL;
    filter.setDefaultParams();
    Tarnel::ImageFilterSampler sampler;
    sampler.set(filter, 32);
    float u = 0.f;
    for (auto _ : state)
    {
        u += 0.6180339f;
        if (u >= 1.f) u -= 1.f;
        benchmark::DoNotOptimize(sampler.draw(u, 1.f - u));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FilterDraw);
} // namespace
