// Heap allocations per render call of the render context once its worlds
// exist: compile, then render one tile with every world of the scene. The
// worlds do no work of their own, so what is measured is the render loop.
#include <benchmark/benchmark.h>

#include "HeapCount.h"

#include "Renderer/RenderContextTestSupport.h"

namespace
{
using namespace Tarnel;

class IdleWorld : public WorldBase
{
public:
    IdleWorld() : WorldBase(WORLD_TYPE_CPU) {}
    void setCamera(const Camera*) override {}
    int render(int2, int2, FrameBufferBase*, Option options) override
    {
        benchmark::DoNotOptimize(options.m_workLoad);
        return 0;
    }
    int render(int2, int2, int2, Option, bool) override { return 0; }
    void clearRenderBuffer(int2) override {}
    void readRenderBuffer(float4*, int) override {}
    void readRenderBuffer(half4*, int, AOVChannel) override {}
};

class IdleFactory : public WorldFactoryBase
{
public:
    explicit IdleFactory(int worlds) : m_worlds(worlds) {}
    int create(const Scene*, Array<WorldBase*>& worlds, GlobalOption&) override
    {
        for (int i = 0; i < m_worlds; ++i)
            worlds.pushBack(new IdleWorld);
        return 0;
    }
    int hasChanged(uint32_t, const Scene*, Array<WorldBase*>&, GlobalOption&) override { return 0; }

private:
    int m_worlds;
};

void BM_RenderCall(benchmark::State& state)
{
    TarnelTest::SceneContext s;
    RenderContextNode* context = s.m_context;
    auto* factory = new IdleFactory(static_cast<int>(state.range(0)));
    context->setWorldFactory(factory);
    TarnelTest::TestFrameBuffer frameBuffer(1920, 1080);
    context->getOptions().m_frameCount = 4;

    // The first render builds the worlds (these allocations show that the
    // count works).
    unsigned status = 0;
    int64_t before = HeapCount::allocations.load();
    context->compile();
    context->render(int2{0, 1920}, int2{0, 1080}, &frameBuffer, status);
    const int64_t firstRender = HeapCount::allocations.load() - before;

    before = HeapCount::allocations.load();
    int64_t renders = 0;
    for (auto _ : state)
    {
        context->compile();
        // A changed scene goes through the factory's update as well.
        s.m_scene->notify(0x8);
        context->render(int2{0, 1920}, int2{0, 1080}, &frameBuffer, status);
        benchmark::DoNotOptimize(status);
        ++renders;
    }
    const int64_t allocations = HeapCount::allocations.load() - before;
    if (HeapCount::kEnabled)
        state.counters["allocs_first_render"] = benchmark::Counter(static_cast<double>(firstRender));
    if (HeapCount::kEnabled)
        state.counters["allocs_per_render"] =
            benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(renders ? renders : 1));
    if (status != 0)
        state.SkipWithError("render failed");

    factory->removeReference();
}
BENCHMARK(BM_RenderCall)->Arg(1)->Arg(4);
} // namespace
