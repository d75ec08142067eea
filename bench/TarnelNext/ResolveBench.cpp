// The render context's host resolve of a 1920 x 1080 colour frame buffer
// (tone mapping and display gamma on) on pools of 1 and 4 workers, beside a
// plain single-threaded loop over the same pixels with the same per-pixel
// rule, in the same iteration. "ratio" is the resolve's time over the
// loop's.
#include "Common/FrameBufferHost.h"
#include "Core/LpeConstants.h"
#include "Core/RenderContext.h"
#include "Core/ResolveHostJob.h"

#include <Base/Thread/ThreadPool.h>

#include <benchmark/benchmark.h>

#include "../Tarnel/BenchClock.h"

#include <random>

namespace
{
using TarnelNext::HostFrameBuffer;
using TarnelNext::ResolveHostJob;

// The same rule without tiles, jobs or flips handling beyond the default
// row mapping.
void plainLoop(const HostFrameBuffer& source, HostFrameBuffer& destination, const TarnelNext::Options& options)
{
    const ResolveHostJob::PixelRule rule = ResolveHostJob::makeRule(TarnelNext::AOV_COLOR, options, false);
    const int w = source.getWidth(), h = source.getHeight();
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
        {
            const int64_t s = int64_t(h - 1 - j) * w + i;
            destination.begin()[s] = ResolveHostJob::resolvePixel(source.begin()[s], source.beginCounter()[s], rule);
            destination.beginCounter()[s] = 1;
        }
}

void BM_HostResolve1080p(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    const int w = 1920, h = 1080;
    HostFrameBuffer source, destination, reference;
    source.setSize(w, h);
    destination.setSize(w, h);
    reference.setSize(w, h);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> value(0.0f, 3.0f);
    for (int64_t i = 0; i < int64_t(w) * h; ++i)
    {
        const uint32_t n = 1 + rng() % 16;
        source.begin()[i] = {value(rng) * n, value(rng) * n, value(rng) * n, float(n)};
        source.beginCounter()[i] = n;
    }
    auto* pool = new Tarnel::ThreadPool(threads);
    {
        TarnelNext::RenderContext context({});
        TarnelNext::Options& options = context.getOptions();
        options.m_threadPool = pool;
        options.m_toneMapping = 1;
        options.m_displayGamma = 2.2f;
        double resolveSeconds = 0, loopSeconds = 0;
        for (auto _ : state)
        {
            const double r = tarnelbench::seconds(
                [&] { context.resolve(&source, &destination, TarnelNext::AOV_COLOR, options, false); });
            const double l = tarnelbench::seconds([&] { plainLoop(source, reference, options); });
            benchmark::DoNotOptimize(reference.begin());
            state.SetIterationTime(r);
            resolveSeconds += r;
            loopSeconds += l;
        }
        state.counters["loop_ms"] = benchmark::Counter(loopSeconds * 1e3 / double(state.iterations()));
        state.counters["ratio"] = benchmark::Counter(loopSeconds > 0 ? resolveSeconds / loopSeconds : 0);
        state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
    }
    pool->removeReference();
}
BENCHMARK(BM_HostResolve1080p)->Arg(1)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
} // namespace
