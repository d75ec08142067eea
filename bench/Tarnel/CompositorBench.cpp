// Compositing a 1920 x 1080 frame buffer through a small tree (normalise,
// ACES tone map, gamma 2.2) on the host and on the OpenCL device, with the
// same three steps written out as one OpenMP loop as the peer: the ratio is
// the cost of running the program through the evaluator.
#include <Composite/CompositeNode.h>
#include <Composite/Compositor.h>
#include <FrameBuffer/FrameBufferGpu.h>
#include <FrameBuffer/FrameBufferHost.h>

#include "BenchDevice.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr int kWidth = tarnelbench::kImageWidth;
constexpr int kHeight = tarnelbench::kImageHeight;

float aces(float x)
{
    x = std::fmax(x, 0.f);
    const float v = x * (2.51f * x + 0.03f) / (x * (2.43f * x + 0.59f) + 0.14f);
    return std::fmin(std::fmax(v, 0.f), 1.f);
}

void BM_HandWrittenPeer(benchmark::State& state)
{
    const std::vector<float> src = tarnelbench::accumulationImage(0.01f);
    std::vector<float> dst(src.size());
    const float g = 1.f / 2.2f;
    for (auto _ : state)
    {
        const int64_t n = static_cast<int64_t>(src.size() / 4);
#pragma omp parallel for schedule(static)
        for (int64_t i = 0; i < n; ++i)
        {
            const float* p = &src[i * 4];
            const float s = p[3] != 0.f ? 1.f / p[3] : 1.f;
            for (int k = 0; k < 3; ++k) dst[i * 4 + k] = std::pow(aces(p[k] * s), g);
            dst[i * 4 + 3] = 0.f;
        }
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_HandWrittenPeer)->Unit(benchmark::kMillisecond)->UseRealTime();

// The tree over an input frame buffer, and an output of the same family.
template <class FrameBuffer>
struct CompositeRun
{
    template <class... DeviceArg>
    explicit CompositeRun(DeviceArg... device) : src(device..., 0), dst(device..., 0)
    {
        src.setSize(kWidth, kHeight);
        dst.setSize(kWidth, kHeight);
        const std::vector<float> pixels = tarnelbench::accumulationImage(0.01f);
        src.write(0, kWidth, 0, kHeight, pixels.data());
        input.setPointer(0, &src);
        normalize.connectInput(0, &input);
        tonemap.connectInput(0, &normalize);
        gamma.connectInput(0, &tonemap);
    }
    FrameBuffer src, dst;
    Tarnel::CNodeFrameBuffer input;
    Tarnel::CNormalize normalize;
    Tarnel::CNodeToneMapAces tonemap;
    Tarnel::CGammaCorrection gamma;
};

void BM_CompositeHost(benchmark::State& state)
{
    CompositeRun<Tarnel::FrameBufferHostBase<Tarnel::float4, Tarnel::pixel_f4>> run;
    Tarnel::Compositor compositor(nullptr);
    for (auto _ : state) compositor.execute(&run.gamma, &run.dst);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_CompositeHost)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CompositeDevice(benchmark::State& state)
{
    tarnelbench::runOnClDevice(state, [&](kvn::Device* device) {
        CompositeRun<Tarnel::FrameBufferGpuBase<Tarnel::float4, Tarnel::pixel_f4>> run(device);
        Tarnel::Compositor compositor(device);
        compositor.execute(&run.gamma, &run.dst); // builds (or loads) the kernel outside the timing
        for (auto _ : state) compositor.execute(&run.gamma, &run.dst);
        state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    });
}
BENCHMARK(BM_CompositeDevice)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
