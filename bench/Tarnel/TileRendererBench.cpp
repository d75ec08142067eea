// One render call of the CPU world: 512 x 512 pixels at one sample per pixel
// over a bumpy grid of about 100k quads (default grey material, one point
// light, global illumination with two bounces), on a pool of 1, 2, 4 or all
// hardware threads. Each iteration times the call on that pool and, as the
// peer, on a pool of one thread; "speedUp" is the one-thread time over the
// pool's, "msPerFrame" the pool's time and "msOneThread" the peer's;
// "litShare" is the share of pixels that received light (the frame is not
// empty).
#include "BenchClock.h"
#include "BenchGrid.h"

#include "Base/Thread/ThreadPool.h"
#include "Camera/Camera.h"
#include "FrameBuffer/FrameBufferHost.h"
#include "Light/PointLight.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "EngineBase/Option.h"
#include "Scene/Scene.h"
#include "World/WorldFactories.h"
#include "World/cpu/RtEmbree.h"
#include "World/cpu/WorldRT.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
using namespace Tarnel;

constexpr int kTrbGrid = 317; // 100,489 quads
constexpr int kTrbSize = 512;

struct TrbScene
{
    TrbScene()
    {
        camera.m_data.m_translation = {kTrbGrid * 0.5f, kTrbGrid * 0.5f, 300.f, 0.f};
        camera.m_data.m_fov = 60.f;
        lamp.m_translation = {kTrbGrid * 0.5f, kTrbGrid * 0.5f, 60.f, 0.f};
        lamp.m_intensity = {3000.f, 3000.f, 3000.f, 0.f};
        scene.set(&graphs);
        scene.set(&one);
        scene.pushBack(grid.get());
        scene.pushBack(&lamp);
        scene.setCamera(&camera);
        ok = factory.create(&scene, worlds, options) == 0 && worlds.getSize() == 1;
        if (ok)
            world().setCamera(&camera);
        frame.setSize(kTrbSize, kTrbSize);
        frame.clear();
        o.m_stage = 0xFFFF;
        o.m_maxRecursion = 2;
    }
    ~TrbScene()
    {
        for (WorldBase* w : worlds)
            w->removeReference();
        scene.setCamera(nullptr);
        scene.remove(grid.get());
        scene.remove(&lamp);
        scene.set(static_cast<MaterialSystemBase*>(nullptr));
        scene.set(static_cast<ThreadPool*>(nullptr));
    }
    WorldRT& world() { return *static_cast<WorldRT*>(worlds[0]); }

    // Seconds of one render call of the whole frame with the pool.
    double renderWith(ThreadPool& pool)
    {
        scene.set(&pool);
        return tarnelbench::seconds([&] {
            world().prepare({0, kTrbSize}, {0, kTrbSize}, {kTrbSize, kTrbSize}, o);
            world().render({0, kTrbSize}, {0, kTrbSize}, &frame, o);
        });
    }

    std::unique_ptr<PolygonMesh> grid = tarnelbench::makeQuadGrid(
        kTrbGrid, [](int x, int y) { return 2.f * std::sin(x * 0.3f) * std::cos(y * 0.2f); });
    PointLight lamp;
    Camera camera;
    GraphMaterialSystem graphs;
    ThreadPool one{1};
    Scene scene;
    GlobalOption options;
    WorldRTEmbreeFactory factory{RtEmbree::create};
    Array<WorldBase*> worlds;
    FrameBufferHostBase<float4, pixel_f4> frame{FrameBufferBase::PIXEL_FLOAT4};
    Option o;
    bool ok = false;
};

void BM_TileRender(benchmark::State& state)
{
    const int threads = state.range(0) > 0 ? int(state.range(0)) : ThreadPool::getMaxNumThreads();
    TrbScene s;
    if (!s.ok)
    {
        state.SkipWithError("the CPU world could not be built");
        return;
    }
    ThreadPool pool(threads);
    s.renderWith(pool); // warm-up: light sampler, seeds, filter table
    int lit = 0;
    for (int i = 0; i < kTrbSize * kTrbSize; ++i)
        lit += s.frame.begin()[i].x > 0.f ? 1 : 0;
    double mine = 0.0, peer = 0.0;
    for (auto _ : state)
    {
        const double t = s.renderWith(pool);
        state.SetIterationTime(t);
        mine += t;
        peer += s.renderWith(s.one);
    }
    state.counters["threads"] = threads;
    state.counters["litShare"] = double(lit) / double(kTrbSize * kTrbSize);
    state.counters["msPerFrame"] = 1e3 * mine / double(state.iterations());
    state.counters["msOneThread"] = 1e3 * peer / double(state.iterations());
    state.counters["speedUp"] = mine > 0.0 ? peer / mine : 0.0;
}
} // namespace

// 0 stands for all hardware threads.
BENCHMARK(BM_TileRender)->Arg(1)->Arg(2)->Arg(4)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
