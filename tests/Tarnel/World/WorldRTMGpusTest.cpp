// The multi-device world on PoCL: two contexts on the one OpenCL device stand
// in for two GPUs, a null entry for the CPU. A pattern written by every
// sub-world shows where the strips go and how the merge adds them (the merge
// device's own strip in float, the others through half4); the path tracer's
// random stage renders the same image on two devices as on one; an abort
// passes through create and update; device memory returns to its baseline.
#include "Shape/MeshTestSupport.h"
#include "World/MultiDeviceTestSupport.h"

#include <Base/Error.h>
#include <Base/Thread/ThreadPool.h>
#include <Camera/Camera.h>
#include <FrameBuffer/FrameBufferGpu.h>
#include <EngineBase/Option.h>
#include <Scene/Scene.h>
#include <World/WorldFactories.h>
#include <World/cpu/WorldRT.h>
#include <World/gpu/RtGpuPathTrace.h>
#include <World/gpu/WorldRTGpu.h>
#include <World/gpu/WorldRTMGpus.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
using Tarnel::Array;
using Tarnel::float4;
using Tarnel::int2;
using Tarnel::Option;
using Tarnel::WorldBase;
using Tarnel::WorldRTGpu;
using Tarnel::WorldRTMGpus;
using Tarnel::WorldRTMGpusFactory;
using MgpFrameBuffer = mgptest::FrameBuffer4;

constexpr Tarnel::AOVChannel kMgpAov = Tarnel::AOV_WORLD_COORD;

float4 mgpColour(int x, int y)
{
    return {1.f + 0.37f * float(x), 2.f + 0.11f * float(y), float(x + y), 1.f};
}

float4 mgpAovValue(int x, int y)
{
    return {float(x), float(y), 0.5f, 1.f};
}

// Writes the pattern of its pixels into the world's render buffer and into
// one AOV buffer.
class MgpGpuPattern : public Tarnel::RtGpuAlgorithmBase
{
public:
    int render(WorldRTGpu* world, int2 x, int2 y, int2, RenderTarget t, Option o) override
    {
        s_varianceMode = o.m_varianceBufferMode;
        kvn::Device* d = world->getDevice();
        const int w = x.y - x.x;
        std::vector<float4> row(size_t(std::max(w, 0)));
        std::vector<Tarnel::half4> aov(row.size());
        for (int j = y.x; j < y.y; ++j)
        {
            for (int i = x.x; i < x.y; ++i)
            {
                row[size_t(i - x.x)] = mgpColour(i, j);
                const float4 a = mgpAovValue(i, j);
                aov[size_t(i - x.x)] = Tarnel::make_half4(a.x, a.y, a.z, a.w);
            }
            const int64_t at = t.m_offset.x + (int64_t(t.m_offset.y) + (j - y.x)) * t.m_size.x;
            d->copyH2D(t.m_frameBuffer, row.data(), int64_t(w) * 16, at * 16, nullptr);
            if (t.m_aov[kMgpAov]) d->copyH2D(t.m_aov[kMgpAov], aov.data(), int64_t(w) * 8, at * 8, nullptr);
            d->waitForCompletion();
        }
        return s_status;
    }
    int getPadding() const override { return 0; }
    int getPrimaryRayCount(const WorldRTGpu*) const override { return 0; }
    static Tarnel::RtGpuAlgorithmBase* create(const kvn::Device*, const Tarnel::Scene*) { return new MgpGpuPattern; }
    static inline uint32_t s_varianceMode = 99;
    static inline int s_status = 0;
};

// The same pattern from a CPU world.
class MgpCpuPattern : public Tarnel::RtAlgorithmBase
{
public:
    int render(const Tarnel::WorldRT*, int2 x, int2 y, int2, Array<float4>& out, Option) override
    {
        const int w = x.y - x.x;
        for (int j = y.x; j < y.y; ++j)
            for (int i = x.x; i < x.y; ++i) out[uint64_t(i - x.x) + uint64_t(j - y.x) * uint64_t(w)] = mgpColour(i, j);
        return 0;
    }
    static Tarnel::RtAlgorithmBase* create(bool) { return new MgpCpuPattern; }
};

struct MgpScene
{
    MgpScene() : pool(new Tarnel::ThreadPool(2))
    {
        std::mt19937 rng(5);
        auto* mesh = new Tarnel::PolygonMesh();
        TarnelTest::randomFaceSoup(*mesh, 30, rng);
        scene.pushBack(mesh);
        mesh->removeReference();
        auto* camera = new Tarnel::Camera();
        scene.setCamera(camera);
        camera->removeReference();
        scene.set(pool);
    }
    ~MgpScene()
    {
        scene.set(static_cast<Tarnel::ThreadPool*>(nullptr));
        pool->removeReference();
    }
    Tarnel::Scene scene;
    Tarnel::ThreadPool* pool;
};

// A factory over a device list and the worlds it made.
struct MgpWorlds
{
    explicit MgpWorlds(const std::vector<kvn::Device*>& devices, bool pattern)
    {
        Tarnel::DeviceList list;
        for (kvn::Device* d : devices) list.pushBack(d);
        factory = new WorldRTMGpusFactory(list);
        if (pattern)
        {
            factory->setAlgorithmCreationFunc(&MgpGpuPattern::create);
            factory->setCpuAlgorithmCreationFunc(&MgpCpuPattern::create);
        }
    }
    ~MgpWorlds() { release(); }
    void release()
    {
        for (WorldBase* w : worlds) w->removeReference();
        worlds.clear();
        if (factory) factory->removeReference();
        factory = nullptr;
    }
    WorldRTMGpus& world() const { return *static_cast<WorldRTMGpus*>(worlds[0]); }

    WorldRTMGpusFactory* factory;
    Array<WorldBase*> worlds;
    Tarnel::GlobalOption option;
};

using MgpRelease = mgptest::Release;
using mgptest::mgpFrameBuffer;
using mgptest::mgpRead;

// Half precision keeps 11 significant bits.
void mgpExpectNear(const float4& a, const float4& b, const char* what, int x, int y)
{
    const float* pa = &a.x;
    const float* pb = &b.x;
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(pa[c], pb[c], std::max(1.f, std::fabs(pb[c])) * 1e-3f)
            << what << " at " << x << "," << y << " component " << c;
}

class WorldRTMGpusDevice : public mgptest::TwoDevices
{
};
} // namespace

TEST_F(WorldRTMGpusDevice, StripsOfTwoGpusAndTheCpuMergeIntoTheFrameBuffer)
{
    MgpScene s;
    auto fb = mgpFrameBuffer(m_device.get(), 40, 24);
    auto aov = mgpFrameBuffer(m_device.get(), 40, 24);
    const int64_t base0 = m_device->getUsedMemory();
    const int64_t base1 = m_second->getUsedMemory();
    {
        MgpWorlds w({m_device.get(), m_second.get(), nullptr}, true);
        ASSERT_EQ(w.factory->create(&s.scene, w.worlds, w.option), 0);
        EXPECT_EQ(w.option.m_multiDevice, 1);
        ASSERT_EQ(w.worlds.getSize(), 1u);
        WorldRTMGpus& world = w.world();
        ASSERT_EQ(world.getWorlds().getSize(), 3u);
        EXPECT_EQ(world.getWorldType(), WorldBase::WORLD_TYPE_MULTI_GPU);
        EXPECT_EQ(world.getDevice(), m_device.get());
        EXPECT_EQ(world.getWorlds()[1]->getDevice(), m_second.get());
        EXPECT_EQ(world.getWorlds()[2]->getDevice(), nullptr);
        EXPECT_FLOAT_EQ(world.getWorkLoad(5), 1.f / 3.f);

        Option o;
        o.m_aovs[kMgpAov] = aov.get();
        const int2 xr = {4, 36}, yr = {2, 22};
        world.setCamera(s.scene.getCamera());
        ASSERT_EQ(world.prepare(xr, yr, fb->getSize(), o), 0);
        ASSERT_EQ(world.render(xr, yr, fb.get(), o), 0);
        // Frame 0: an even split, 32 / 3 = 10 columns per strip.
        const Tarnel::WorldRTMGpusImpl& impl = *world.getImpl();
        const int bounds[] = {4, 14, 24, 36};
        for (int j = 0; j < 3; ++j)
        {
            EXPECT_EQ(impl.m_xRanges[j].x, bounds[j]);
            EXPECT_EQ(impl.m_xRanges[j].y, bounds[j + 1]);
            EXPECT_EQ(impl.m_yRanges[j].x, 2);
            EXPECT_EQ(impl.m_yRanges[j].y, 22);
        }
        EXPECT_EQ(world.getFrameCount(), 1);
        EXPECT_FLOAT_EQ(world.getWorkLoad(0) + world.getWorkLoad(1) + world.getWorkLoad(2), 1.f);

        // A second frame adds the same again.
        ASSERT_EQ(world.render(xr, yr, fb.get(), o), 0);
        const std::vector<float4> colour = mgpRead(*fb);
        const std::vector<float4> aovs = mgpRead(*aov);
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 40; ++x)
            {
                const float4& c = colour[size_t(x + y * 40)];
                const bool inside = x >= xr.x && x < xr.y && y >= yr.x && y < yr.y;
                if (!inside)
                {
                    EXPECT_EQ(c.x + c.y + c.z + c.w, 0.f) << x << "," << y;
                    continue;
                }
                float4 expected = mgpColour(x, y);
                expected = {2.f * expected.x, 2.f * expected.y, 2.f * expected.z, 2.f * expected.w};
                if (x < 14)
                {
                    // The merge device's own strip is added in float.
                    EXPECT_EQ(c.x, expected.x);
                    EXPECT_EQ(c.y, expected.y);
                }
                mgpExpectNear(c, expected, "colour", x, y);
                if (x < 24)
                {
                    const float4 a = mgpAovValue(x, y);
                    mgpExpectNear(aovs[size_t(x + y * 40)], {2.f * a.x, 2.f * a.y, 2.f * a.z, 2.f * a.w}, "aov", x, y);
                }
            }

        EXPECT_EQ(world.render(xr, yr, fb->getSize(), o, true), 1);
        // A strip that fails is not reported as success.
        MgpGpuPattern::s_status = 2;
        EXPECT_EQ(world.render(xr, yr, fb.get(), o), 2);
        MgpGpuPattern::s_status = 0;
        world.setFrameCountOverride(40);
        EXPECT_EQ(world.getFrameCount(), 40);
        world.reset();
        EXPECT_EQ(world.getFrameCount(), 0);

        // Targets the merge cannot add into are refused before any work.
        auto other = mgpFrameBuffer(m_second.get(), 40, 24);
        Tarnel::FrameBufferGpuBase<Tarnel::half4, Tarnel::pixel_half4> half(m_device.get(),
                                                                            Tarnel::FrameBufferBase::PIXEL_HALF4);
        half.setSize(40, 24);
        for (Tarnel::FrameBufferBase* bad : {static_cast<Tarnel::FrameBufferBase*>(other.get()),
                                             static_cast<Tarnel::FrameBufferBase*>(&half)})
            tarneltest::expectEngineCode([&] { world.render(xr, yr, bad, o); }, 5);
        EXPECT_EQ(world.getFrameCount(), 0);
        other.reset();
    }
    // Worlds, factories, merge buffer and every sub-world's buffers are gone.
    EXPECT_EQ(m_device->getUsedMemory(), base0);
    EXPECT_EQ(m_second->getUsedMemory(), base1);
}

TEST_F(WorldRTMGpusDevice, AbortPassesThroughCreateAndUpdate)
{
    MgpScene s;
    MgpWorlds w({m_device.get(), nullptr, m_second.get()}, true);
    s.scene.abort();
    EXPECT_EQ(w.factory->create(&s.scene, w.worlds, w.option), 17);
    EXPECT_TRUE(w.worlds.isEmpty());
    s.scene.resetAbort();
    ASSERT_EQ(w.factory->create(&s.scene, w.worlds, w.option), 0);
    ASSERT_EQ(w.world().getWorlds().getSize(), 3u);
    EXPECT_EQ(w.world().getDevice(), m_device.get());

    w.world().setFrameCountOverride(7);
    EXPECT_EQ(w.factory->hasChanged(Tarnel::SCENE_CHANGE_CAMERA, &s.scene, w.worlds, w.option), 0);
    EXPECT_EQ(w.world().getFrameCount(), 0);
    EXPECT_EQ(w.factory->hasChanged(Tarnel::SCENE_CHANGE_ALL, &s.scene, w.worlds, w.option), 0);
    s.scene.abort();
    EXPECT_EQ(w.factory->hasChanged(Tarnel::SCENE_CHANGE_ALL, &s.scene, w.worlds, w.option), 17);
    s.scene.resetAbort();
    EXPECT_EQ(w.factory->hasChanged(Tarnel::SCENE_CHANGE_ALL, &s.scene, w.worlds, w.option), 0);
}

TEST_F(WorldRTMGpusDevice, RefusesListsWithoutAGpu)
{
    MgpScene s;
    for (const std::vector<kvn::Device*>& devices : {std::vector<kvn::Device*>{}, {nullptr, nullptr}})
    {
        MgpWorlds w(devices, true);
        EXPECT_EQ(w.factory->create(&s.scene, w.worlds, w.option), 5);
        EXPECT_TRUE(w.worlds.isEmpty());
    }
    // A CPU entry first: the scene is still compiled on the GPU, which is
    // also the merge device.
    MgpWorlds w({nullptr, m_second.get()}, true);
    ASSERT_EQ(w.factory->create(&s.scene, w.worlds, w.option), 0);
    EXPECT_EQ(w.world().getDevice(), m_second.get());
    EXPECT_EQ(w.world().getWorlds()[0]->getDevice(), nullptr);
}

// The path tracer's random stage draws from per-pixel states, so two devices
// rendering one strip each give the one-device image; the second device's
// strip arrives in half precision.
TEST_F(WorldRTMGpusDevice, RandomStageOnTwoDevicesMatchesOneDevice)
{
    MgpScene s;
    const int2 size = {24, 10};
    auto single = mgpFrameBuffer(m_device.get(), size.x, size.y);
    auto multi = mgpFrameBuffer(m_device.get(), size.x, size.y);
    const int64_t base0 = m_device->getUsedMemory();
    const int64_t base1 = m_second->getUsedMemory();
    Option o;
    o.m_stage = Tarnel::PT_STAGE_RANDOM_TEST;
    const int2 xr = {0, size.x}, yr = {0, size.y};
    {
        auto* factory = new Tarnel::WorldRTGpuFactory(m_device.get());
        Array<WorldBase*> worlds;
        Tarnel::GlobalOption option;
        ASSERT_EQ(factory->create(&s.scene, worlds, option), 0);
        worlds[0]->setCamera(s.scene.getCamera());
        ASSERT_EQ(worlds[0]->prepare(xr, yr, size, o), 0);
        ASSERT_EQ(worlds[0]->render(xr, yr, single.get(), o), 0);
        for (WorldBase* w : worlds) w->removeReference();
        factory->removeReference();
    }
    {
        MgpWorlds w({m_device.get(), m_second.get()}, false);
        ASSERT_EQ(w.factory->create(&s.scene, w.worlds, w.option), 0);
        w.world().setCamera(s.scene.getCamera());
        ASSERT_EQ(w.world().prepare(xr, yr, size, o), 0);
        ASSERT_EQ(w.world().render(xr, yr, multi.get(), o), 0);
        EXPECT_EQ(w.world().getImpl()->m_xRanges[1].x, 12);
    }
    EXPECT_EQ(m_device->getUsedMemory(), base0);
    EXPECT_EQ(m_second->getUsedMemory(), base1);

    const std::vector<float4> a = mgpRead(*single);
    const std::vector<float4> b = mgpRead(*multi);
    float sum = 0.f;
    for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x)
        {
            const float4& p = a[size_t(x + y * size.x)];
            sum += p.x + p.y + p.z;
            EXPECT_EQ(p.w, 1.f);
            mgpExpectNear(b[size_t(x + y * size.x)], p, "random", x, y);
        }
    EXPECT_GT(sum, 0.f);
}

// With a variance frame buffer the adaptive-sampling mode goes from clear
// (frames below 32) to load (frame 32) to keep, and from frame 32 on the
// strips stay where the balancer left them. At frame 32 every sub-world loads
// its strip of the merged variance and the merge puts it back.
TEST_F(WorldRTMGpusDevice, AdaptiveSamplingModesAndTheVarianceHandOver)
{
    MgpScene s;
    auto fb = mgpFrameBuffer(m_device.get(), 32, 8);
    auto variance = mgpFrameBuffer(m_device.get(), 32, 8);
    MgpWorlds w({m_device.get(), m_second.get()}, true);
    ASSERT_EQ(w.factory->create(&s.scene, w.worlds, w.option), 0);
    WorldRTMGpus& world = w.world();
    Option o;
    o.m_aovs[Tarnel::AOV_VARIANCE] = variance.get();
    o.m_asTileSize = 8;
    const int2 xr = {0, 30}, yr = {0, 8};
    ASSERT_EQ(world.render(xr, yr, fb.get(), o), 0);
    EXPECT_EQ(MgpGpuPattern::s_varianceMode, 0u);
    // 30 / 2 = 15 snaps to 16 only once the scores place the strips.
    EXPECT_EQ(world.getImpl()->m_xRanges[0].y, 15);

    std::vector<float4> values(32 * 8);
    for (size_t i = 0; i < values.size(); ++i) values[i] = {float(i) * 0.25f, 1.f, 2.f, 3.f};
    variance->write(0, 32, 0, 8, &values[0].x);
    world.setFrameCountOverride(32);
    ASSERT_EQ(world.render(xr, yr, fb.get(), o), 0);
    EXPECT_EQ(MgpGpuPattern::s_varianceMode, 1u);
    EXPECT_EQ(world.getImpl()->m_xRanges[0].y, 16);
    const std::vector<float4> back = mgpRead(*variance);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 30; ++x)
            mgpExpectNear(back[size_t(x + y * 32)], values[size_t(x + y * 32)], "variance", x, y);

    ASSERT_EQ(world.render(xr, yr, fb.get(), o), 0);
    EXPECT_EQ(MgpGpuPattern::s_varianceMode, 2u);
    EXPECT_EQ(world.getImpl()->m_xRanges[0].y, 16);
    EXPECT_EQ(world.getFrameCount(), 34);
}
