// Cost of one draw from each sample generator, of sampling the distributions,
// and of filling a primary-ray grid.
#include "RayCast/RayCastUtils.h"
#include "Sampling/Distribution1D.h"
#include "Sampling/Distribution2D.h"
#include "Sampling/RandomNumberCmj.h"
#include "Sampling/RandomNumberSobol.h"
#include "Sampling/Tea.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace Tarnel;

namespace
{
std::vector<float> weights(size_t n)
{
    std::vector<float> w(n);
    // The fixed seed keeps the weights the same from run to run, so timings are taken over the
    // same distribution.
    uint2 seed = {1, 2};
    for (float& x : w) x = drawTEA(seed);
    return w;
}
} // namespace

static void CmjDraw2d(benchmark::State& state)
{
    RandomNumberCmj gen({0, 1}, 8);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(gen.draw2d());
        // Advancing the generator after each draw is part of the reported cost.
        gen.next();
    }
}
BENCHMARK(CmjDraw2d);

static void SobolDraw(benchmark::State& state)
{
    RandomNumberSobol gen({0, 0x12345678});
    unsigned i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(gen.draw());
        // The generator advances after draws 8, 16, 24 and so on, which spreads the cost of next()
        // over eight draws. Wrapping of i does no harm, as 2^32 is a multiple of 8.
        if ((++i & 7) == 0) gen.next();
    }
}
BENCHMARK(SobolDraw);

static void TeaDraw(benchmark::State& state)
{
    uint2 seed = {3, 4};
    for (auto _ : state) benchmark::DoNotOptimize(drawTEA(seed));
}
BENCHMARK(TeaDraw);

static void Distribution1DSample(benchmark::State& state)
{
    const auto w = weights(static_cast<size_t>(state.range(0)));
    const Distribution1D d(w.data(), static_cast<int>(w.size()));
    uint2 seed = {5, 6};
    for (auto _ : state)
    {
        float pdf;
        int offset;
        // The time includes the TEA draw that feeds the sample; TeaDraw gives that share on its
        // own.
        benchmark::DoNotOptimize(d.sampleContinuous(drawTEA(seed), &pdf, &offset));
    }
}
BENCHMARK(Distribution1DSample)->Arg(64)->Arg(4096)->Arg(1 << 20);

static void Distribution2DSample(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    // The cast comes before the product, so n * n is formed as size_t: 1024 gives 1048576 weights.
    const auto w = weights(static_cast<size_t>(n) * n);
    const Distribution2D d(w.data(), {n, n});
    uint2 seed = {7, 8};
    for (auto _ : state)
    {
        float2 uv;
        float pdf;
        // A braced list is evaluated left to right, so the two draws take their turns at the seed
        // in a fixed order.
        benchmark::DoNotOptimize(d.sampleContinuous({drawTEA(seed), drawTEA(seed)}, &uv, &pdf));
    }
}
BENCHMARK(Distribution2DSample)->Arg(16)->Arg(1024);

static void PrimaryRayGrid(benchmark::State& state)
{
    const int width = 1920, height = 1080;
    Array<float4> origins, ends;
    // Both arrays are sized for 2073600 rays before the loop, outside the timing.
    origins.setSize(static_cast<uint64_t>(width) * height);
    ends.setSize(static_cast<uint64_t>(width) * height);
    int sample = 0;
    for (auto _ : state)
    {
        // The sample index cycles through 0..15, so successive iterations do not repeat the same
        // sample.
        RayCastUtils::generatePrimaryRays({0, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, 1.f, 0.01f, 100.f,
                                          {width, height}, origins, ends, {-1.f, -1.f}, sample++ % 16, 16, false);
        benchmark::DoNotOptimize(origins.getPtr());
    }
    state.SetItemsProcessed(state.iterations() * width * height);
}
BENCHMARK(PrimaryRayGrid)->Unit(benchmark::kMillisecond)->UseRealTime();
