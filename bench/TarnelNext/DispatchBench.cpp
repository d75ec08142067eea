// One render pass of the tile dispatcher over a 1920 x 1080 target with an
// integrator that writes a constant, on 1 and 4 pool threads: the cost of
// tile hand-out, read-back copy and merge per tile.
#include "Common/FrameBufferHost.h"
#include "Core/IntegratorBase.h"
#include "Core/Options.h"
#include "Core/Scene.h"
#include "Core/WorldBase.h"

#include <Base/Thread/ThreadPool.h>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace
{
using namespace TarnelNext;

class ConstantIntegrator : public IntegratorBase
{
public:
    void compileMaterial(MaterialSystem*, const void**, int, std::set<const void*>*) override {}
    void renderTiles(const Camera*, const WorldBase*, int2, int2, int2*, int count, const Options&,
                     const OptionOverride*) override
    {
        // Only the tile count is kept, so readback must follow renderTiles to know how much to
        // write.
        m_count = count;
    }
    void readback(void* destination) override
    {
        auto* out = static_cast<half4*>(destination);
        // Writes 256 pixels, one 16 x 16 tile, per tile counted; the destination must have room
        // for them all.
        std::fill(out, out + size_t(m_count) * 256, Tarnel::make_half4(0.5f, 0.25f, 1.0f, 0.0f));
    }
    int m_count = 0;
};

class NoWorld : public WorldBase
{
public:
    // Does no work, so no scene update enters the measured pass.
    bool update(IntegratorBase*, Scene*, const NodeList&, const uint32_t*, uint32_t, Tarnel::ProfData*,
                Options*) override
    {
        return true;
    }
};

void BM_DispatchFullHd(benchmark::State& state)
{
    const int threads = int(state.range(0));
    auto* pool = new Tarnel::ThreadPool(threads);
    const int integrators = int(state.range(1));
    {
        // These objects live in an inner scope, so they are gone before the pool they use loses
        // its reference below.
        FrameBufferHostBase<float4, f4_f4> frameBuffer;
        frameBuffer.setSize(1920, 1080);
        frameBuffer.clear();
        Options options;
        Scene scene;
        for (int i = 0; i < integrators; ++i)
            scene.addDevicePair(new NoWorld(), new ConstantIntegrator());
        Scene::RenderArgs args{pool, nullptr};
        for (auto _ : state)
            scene.render({1920, 1080, 0, 0, &frameBuffer}, options, args);
        // Partial tiles count as whole ones: 120 x 68 = 8,160, with the last row covering only 8
        // pixel rows of the target.
        const int64_t tiles = int64_t((1920 + 15) / 16) * ((1080 + 15) / 16);
        state.SetItemsProcessed(state.iterations() * tiles);
        // The inverted rate is elapsed time over tiles: 4.08 ms for a pass gives 500 ns per tile.
        state.counters["time_per_tile"] = benchmark::Counter(double(state.iterations() * tiles),
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
    pool->removeReference();
}
// The pairs are pool threads and integrators. Wall time is used because work on pool threads does
// not show in the calling thread's CPU time.
BENCHMARK(BM_DispatchFullHd)->Args({1, 1})->Args({4, 1})->Args({4, 4})->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
