// The environment importance map over a 2048 x 1024 float4 image: building
// it (on the calling thread and with a pool of workers) and drawing from it,
// with the nodes each draw visits as a counter. The peer is the marginal and
// conditional 2D distribution of the common library over the same texel
// weights, built and sampled in the same process; the ratio of the two is
// what to read, not the absolute times.
#include <benchmark/benchmark.h>

#include "Base/Thread/ThreadPool.h"
#include "Color/ColorUtils.h"
#include "Light/HierachicalImgSampler.h"
#include "Sampling/Distribution2D.h"
#include "Texture/Texture.h"

#include <cmath>
#include <memory>
#include <random>
#include <vector>

using namespace Tarnel;

namespace
{
constexpr int kWidth = 2048;
constexpr int kHeight = 1024;

// A sky-like image: a bright sun, a gradient and some texture noise.
std::vector<float4> environment()
{
    std::vector<float4> px(size_t(kWidth) * kHeight);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> noise(0.8f, 1.2f);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
        {
            const float sky = 0.2f + 0.8f * (1.f - float(y) / kHeight);
            const float dx = float(x - 600), dy = float(y - 300);
            const float sun = dx * dx + dy * dy < 400.f ? 5000.f : 0.f;
            const float n = noise(rng);
            px[size_t(y) * kWidth + x] = {(sky + sun) * n, (sky * 1.1f + sun) * n, (sky * 1.3f + sun) * n, 1.f};
        }
    return px;
}

struct Fixture
{
    Fixture()
    {
        const std::vector<float4> px = environment();
        texture.load(px.data(), {kWidth, kHeight});
        weights.resize(px.size());
        for (int y = 0; y < kHeight; ++y)
        {
            const float s = std::sin(3.1415927f * (float(y) + 0.5f) / kHeight);
            for (int x = 0; x < kWidth; ++x)
                weights[size_t(y) * kWidth + x] = ColorUtils::rgb2luminance(px[size_t(y) * kWidth + x]) * s;
        }
        sampler.build(&texture, nullptr);
    }
    Texture2DFloat4 texture;
    std::vector<float> weights;
    HierachicalImgSampler sampler;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_BuildMapCallingThread(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
    {
        HierachicalImgSampler s;
        benchmark::DoNotOptimize(s.build(&f.texture, nullptr));
    }
    state.counters["nodes"] = double(f.sampler.getNodes().getSize());
}
BENCHMARK(BM_BuildMapCallingThread)->Unit(benchmark::kMillisecond);

void BM_BuildMapPool(benchmark::State& state)
{
    Fixture& f = fixture();
    ThreadPool pool(int(state.range(0)));
    for (auto _ : state)
    {
        HierachicalImgSampler s;
        benchmark::DoNotOptimize(s.build(&f.texture, &pool));
    }
}
BENCHMARK(BM_BuildMapPool)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BuildPeerDistribution2D(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
    {
        Distribution2D d(f.weights.data(), {kWidth, kHeight});
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_BuildPeerDistribution2D)->Unit(benchmark::kMillisecond);

void BM_DrawMap(benchmark::State& state)
{
    Fixture& f = fixture();
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> u(0.f, 0.99999994f);
    double visits = 0.0, draws = 0.0;
    for (auto _ : state)
    {
        const HierachicalImgSampler::Sample s = f.sampler.draw(u(rng), u(rng), u(rng));
        benchmark::DoNotOptimize(s);
        visits += s.visits;
        draws += 1.0;
    }
    state.counters["visits/draw"] = visits / draws;
}
BENCHMARK(BM_DrawMap);

void BM_DrawPeerDistribution2D(benchmark::State& state)
{
    Fixture& f = fixture();
    static const Distribution2D d(f.weights.data(), {kWidth, kHeight});
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> u(0.f, 0.99999994f);
    for (auto _ : state)
    {
        float2 uv;
        float pdf;
        benchmark::DoNotOptimize(d.sampleContinuous({u(rng), u(rng)}, &uv, &pdf));
    }
}
BENCHMARK(BM_DrawPeerDistribution2D);

void BM_DensityMap(benchmark::State& state)
{
    Fixture& f = fixture();
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    for (auto _ : state)
        benchmark::DoNotOptimize(f.sampler.density(u(rng), u(rng)));
}
BENCHMARK(BM_DensityMap);
} // namespace

BENCHMARK_MAIN();
