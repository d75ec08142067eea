// The ray-cast test integrator: its fixed buffers and the passes it asks of
// a recording host device (an empty world, an override of the sample
// counters, a kernel that does not build), its statistics, and on the OpenCL
// device the path each render mode takes and the occlusion it measures.
#include "IntegratorGpu/PreviewWorldFixture.h"

#include "Gpu/FakeDevices.h"
#include "Integrator/IntegratorGpu/IntegratorGpuRayCastTest.h"
#include "KvnTestSupport.h"
#include "RayCast/RayCastOoc.h"

#include "Core/IntegratorRegistry.h"

#include <Profiling/ProfData.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace nexttest::raycasttestintegrator
{
namespace
{
using namespace TarnelNext;
using previewworld::PreviewWorld;
using Op = RecordingDevice::Op;

constexpr int64_t kGiB = int64_t(1) << 30;

std::vector<uint32_t> readWords(kvn::Device* d, const kvn::BufferBase& b, size_t n)
{
    std::vector<uint32_t> w(n);
    d->copyD2H(w.data(), &b, int64_t(n * 4), 0, nullptr);
    kvn::DeviceUtils::waitForCompletion(d);
    return w;
}

TEST(RayCastTestIntegrator, BuffersAreMadeOnceForTheLargestBatch)
{
    // The recording device is the test's (the wrapper does not delete it).
    auto owner = std::make_unique<RecordingDevice>(8 * kGiB, 4 * kGiB);
    RecordingDevice* device = owner.get();
    DeviceExt entry(device);
    NodeFactory factory;
    const int64_t tag0 = device->getMemoryPerTag(0), tag1 = device->getMemoryPerTag(1);
    IntegratorGpuRayCastTest rc(&factory, device);
    EXPECT_EQ(rc.getIntegratorType(), 3);
    EXPECT_FALSE(rc.useTexture());
    EXPECT_EQ(rc.getRayIndices().getByteSize(), 256 * 1024);
    EXPECT_EQ(rc.getRays().getByteSize(), 2 * 1024 * 1024);
    EXPECT_EQ(rc.getRayData().getByteSize(), 1024 * 1024);
    EXPECT_EQ(rc.getRayCounter().getByteSize(), 4);
    EXPECT_EQ(rc.getRayFlags().getByteSize(), 256 * 1024);
    EXPECT_EQ(rc.getTransmission().getByteSize(), 1024 * 1024);
    EXPECT_EQ(rc.getShadingData().getBuffer()->getByteSize(), 32 + 112 * 65536);
    // The shading data counts under tag 1 with the base's buffers, the rest
    // under tag 0.
    EXPECT_EQ(device->getMemoryPerTag(0) - tag0, 256 * 1024 * 2 + 4 + 2 * 1024 * 1024 + 2 * 1024 * 1024);
    EXPECT_GE(device->getMemoryPerTag(1) - tag1, 32 + 112 * 65536);

    const std::vector<uint32_t> header = readWords(device, *rc.getShadingData().getBuffer(), 8);
    const std::vector<uint32_t> expected = {(32u << 24) | 65536u, (40u << 24) | 0u, (8u << 24) | 40u,
                                            (32u << 24) | 48u,    (16u << 24) | 80u, (16u << 24) | 96u,
                                            0u,                   0u};
    EXPECT_EQ(header, expected);
    const std::vector<uint32_t> flags = readWords(device, rc.getRayFlags(), 65536);
    EXPECT_EQ(std::set<uint32_t>(flags.begin(), flags.end()), std::set<uint32_t>{256u});
}

TEST(RayCastTestIntegrator, RegisteredForItsName)
{
    // The recording device is the test's (the wrapper does not delete it).
    auto owner = std::make_unique<RecordingDevice>(8 * kGiB, 4 * kGiB);
    RecordingDevice* device = owner.get();
    DeviceExt entry(device);
    NodeFactory factory;
    std::unique_ptr<IntegratorBase> made(IntegratorRegistry::create(IntegratorRegistry::RayCast, &factory, &entry));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getIntegratorType(), 3);
    EXPECT_EQ(made->getDevice(), device);
}

// A recording host device under a world: kernels never build there.
struct RecordedWorld
{
    RecordedWorld() : owner(std::make_unique<RecordingDevice>(8 * kGiB, 4 * kGiB)), device(owner.get()), world(device)
    {
    }
    // The wrapper does not delete a recording device.
    std::unique_ptr<RecordingDevice> owner;
    RecordingDevice* device;
    PreviewWorld world;
};

TEST(RayCastTestIntegrator, EmptyWorldLaunchesAndClearsNothing)
{
    RecordedWorld r;
    IntegratorGpuRayCastTest rc(&r.world.factory, r.device);
    r.world.pinhole({0.f, 0.f, 5.f, 0.f}, 0.6f);
    ASSERT_TRUE(r.world.compile(rc));
    r.device->m_events.clear();
    Options options;
    std::vector<int2> tiles = PreviewWorld::tilesOf(32);
    const IntegratorBase::OptionOverride override{7, nullptr};
    rc.renderTiles(r.world.camera, r.world.world.get(), {32, 32}, {32, 32}, tiles.data(), 4, options, &override);
    EXPECT_TRUE(r.device->m_events.empty());
    EXPECT_EQ(rc.getRenderStatus(), 0);
}

TEST(RayCastTestIntegrator, OverrideFillsTheCountersAndAnUnbuiltKernelEndsThePass)
{
    RecordedWorld r;
    IntegratorGpuRayCastTest rc(&r.world.factory, r.device);
    r.world.quad({-5.f, -5.f, 0.f, 5.f, -5.f, 0.f, 5.f, 5.f, 0.f, -5.f, 5.f, 0.f});
    r.world.pinhole({0.f, 0.f, 5.f, 0.f}, 0.6f);
    ASSERT_TRUE(r.world.compile(rc));
    rc.prepare(r.world.camera, r.world.world.get());
    rc.copySampleCount(3, {32, 32});
    std::vector<int2> tiles = PreviewWorld::tilesOf(32);
    Options options;
    for (const int32_t value : {7, -1})
    {
        SCOPED_TRACE(value);
        r.device->m_events.clear();
        const IntegratorBase::OptionOverride override{value, nullptr};
        rc.renderTiles(r.world.camera, r.world.world.get(), {32, 32}, {32, 32}, tiles.data(), 4, options, &override);
        // The pass cleared its results, then stopped at the first kernel.
        EXPECT_EQ(rc.getRenderStatus(), IntegratorGpuRayCastTest::kStatusKernelNotBuilt);
        const std::vector<RecordingDevice::Event> kernels = r.device->events(Op::GetKernel);
        ASSERT_EQ(kernels.size(), 1u);
        EXPECT_EQ(kernels[0].m_kernel, "PrimaryRayGenKernel");
        std::set<const kvn::BufferBase*> cleared;
        for (const RecordingDevice::Event& e : r.device->events(Op::Clear)) cleared.insert(e.m_buffer);
        EXPECT_TRUE(cleared.count(&rc.getRayData()));
        EXPECT_TRUE(cleared.count(&rc.getTileOutput()));
        EXPECT_TRUE(r.device->events(Op::Allocate).empty());
        // The override (7) sets every counter; none (-1) keeps them.
        const std::vector<uint32_t> counters = readWords(r.device, rc.getSampleCounters(), 32 * 32);
        EXPECT_EQ(std::set<uint32_t>(counters.begin(), counters.end()), std::set<uint32_t>{7u});
    }
}

TEST(RayCastTestIntegrator, RayBuffersTheDeviceRefusedEndThePass)
{
    RecordedWorld r;
    // The 7 MiB shading data is refused; the integrator is made anyway.
    r.device->m_refuseAbove = 4 * 1024 * 1024;
    IntegratorGpuRayCastTest rc(&r.world.factory, r.device);
    EXPECT_FALSE(rc.getShadingData().getBuffer()->isAllocated());
    r.device->m_refuseAbove = INT64_MAX;
    r.world.quad({-5.f, -5.f, 0.f, 5.f, -5.f, 0.f, 5.f, 5.f, 0.f, -5.f, 5.f, 0.f});
    r.world.pinhole({0.f, 0.f, 5.f, 0.f}, 0.6f);
    ASSERT_TRUE(r.world.compile(rc));
    rc.prepare(r.world.camera, r.world.world.get());
    r.device->m_events.clear();
    std::vector<int2> tiles = PreviewWorld::tilesOf(32);
    Options options;
    rc.renderTiles(r.world.camera, r.world.world.get(), {32, 32}, {32, 32}, tiles.data(), 4, options, nullptr);
    EXPECT_EQ(rc.getRenderStatus(), IntegratorGpuRayCastTest::kStatusOutOfMemory);
    EXPECT_TRUE(r.device->events(Op::GetKernel).empty());
}

TEST(RayCastTestIntegrator, StatisticsOnlyForTheOutOfCoreCasterUnderTheSwitch)
{
    NodeFactory factory;
    {
        // The switch at construction makes the out-of-core caster.
        kvntest::ScopedEnv ooc("TNN_GEOM_OOC", "1");
        auto owner = std::make_unique<RecordingDevice>(8 * kGiB, 4 * kGiB);
        RecordingDevice* device = owner.get();
        DeviceExt entry(device);
        IntegratorGpuRayCastTest rc(&factory, device);
        const auto* caster = dynamic_cast<const RayCastOoc*>(rc.getGeometryCaster());
        ASSERT_NE(caster, nullptr);
        EXPECT_GT(caster->getCacheSize(), 0u);
        EXPECT_EQ(rc.getStatistics("cachesize"), caster->getCacheSize());
        EXPECT_EQ(rc.getStatistics("cacheusage"), caster->getCacheUsage());
        for (const char* other : {"", "cache", "cachesize ", "CacheSize"}) EXPECT_EQ(rc.getStatistics(other), 0u) << other;
        EXPECT_EQ(rc.getStatistics(nullptr), 0u);
    }
    {
        // Without the switch an out-of-core caster reports nothing.
        kvntest::ScopedEnv ooc("TNN_GEOM_OOC", nullptr);
        auto owner = std::make_unique<RecordingDevice>(8 * kGiB, 4 * kGiB);
        RecordingDevice* device = owner.get();
        PreviewWorld world(device);
        IntegratorGpuRayCastTest rc(&world.factory, device);
        rc.setOocGeometry(true);
        world.quad({-5.f, -5.f, 0.f, 5.f, -5.f, 0.f, 5.f, 5.f, 0.f, -5.f, 5.f, 0.f});
        world.pinhole({0.f, 0.f, 5.f, 0.f}, 0.6f);
        ASSERT_TRUE(world.compile(rc));
        ASSERT_NE(dynamic_cast<const RayCastOoc*>(rc.getGeometryCaster()), nullptr);
        EXPECT_EQ(rc.getStatistics("cachesize"), 0u);
        EXPECT_EQ(rc.getStatistics("cacheusage"), 0u);
    }
}

// ----------------------------------------------------------------------------
// On the OpenCL device.

class RayCastTestDevice : public kvntest::ClFixture
{
protected:
    void SetUp() override
    {
        kvntest::ClFixture::SetUp();
        if (IsSkipped() && std::getenv("KVN_CPU_AS_GPU")) FAIL() << "KVN_CPU_AS_GPU is set but no OpenCL device opened";
    }
};

// The names of the profiling scopes a pass opened.
std::set<std::string> scopesOf(const Tarnel::ProfData& prof)
{
    std::set<std::string> names;
    for (int slot = 0; slot < Tarnel::ProfData::kMaxSlots; ++slot)
        for (int i = 0; i < prof.getCount(slot); ++i) names.insert(prof.get(i, slot).m_name);
    return names;
}

const std::vector<float> kFloor = {-50.f, -50.f, 0.f, 50.f, -50.f, 0.f, 50.f, 50.f, 0.f, -50.f, 50.f, 0.f};

TEST_F(RayCastTestDevice, RenderModesChooseTheFillOrTheOcclusionPath)
{
    PreviewWorld world(m_device.release());
    kvn::Device* d = world.entry.getDevice();
    world.quad(kFloor);
    world.pinhole({0.f, 0.f, 5.f, 0.f}, 0.6f);
    IntegratorGpuRayCastTest rc(&world.factory, d);
    ASSERT_TRUE(world.compile(rc));
    rc.copySampleCount(0, {32, 32});
    Tarnel::ProfData prof;
    rc.set("profiler", &prof);
    struct Case
    {
        int32_t mode;
        bool occlusion;
    };
    const Case cases[] = {{0xFFFF, true}, {0x10000, true}, {0x10001, true}, {0xFF, false}, {3, false}, {2, false}};
    int64_t used = -1;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode);
        prof.reset();
        Options options;
        options.m_renderMode = c.mode;
        const std::vector<float4> image = world.render(rc, 32, options);
        ASSERT_EQ(rc.getRenderStatus(), 0);
        const std::set<std::string> scopes = scopesOf(prof);
        EXPECT_TRUE(scopes.count("RayGen") && scopes.count("CastRays") && scopes.count("Clear"));
        EXPECT_EQ(scopes.count("Fill"), c.occlusion ? 0u : 1u);
        EXPECT_EQ(scopes.count("SampleAoRay"), c.occlusion ? 1u : 0u);
        EXPECT_EQ(scopes.count("FillAo"), c.occlusion ? 1u : 0u);
        // Under open sky every occlusion ray escapes (white); the fill shows
        // the floor's normal, (0, 0, +-1) mapped to (0.5, 0.5, 0 or 1, 0.5).
        for (size_t p = 0; p < image.size(); ++p)
        {
            const float4 v = image[p];
            if (c.occlusion)
            {
                ASSERT_EQ(v.x, 1.f) << p;
                ASSERT_EQ(v.w, 1.f) << p;
            }
            else
            {
                ASSERT_NEAR(v.x, 0.5f, 1e-3f) << p;
                ASSERT_NEAR(std::fabs(v.z - 0.5f), 0.5f, 1e-3f) << p;
                ASSERT_NEAR(v.w, 0.5f, 1e-3f) << p;
            }
        }
        // Rendering allocates nothing: the device's usage stays as it was.
        if (used < 0) used = d->getUsedMemory();
        EXPECT_EQ(d->getUsedMemory(), used);
    }
    rc.set("profiler", nullptr);
}

// The share of escaping occlusion rays over one batch of a res x res frame.
template <typename Build>
double openShare(kvn::Device* device, int res, Build build)
{
    PreviewWorld world(device);
    build(world);
    IntegratorGpuRayCastTest rc(&world.factory, device);
    EXPECT_TRUE(world.compile(rc));
    rc.copySampleCount(0, {res, res});
    Options options;
    options.m_renderMode = 0x10000;
    options.m_aoRayLength = 100.f;
    const std::vector<float4> image = world.render(rc, res, options);
    EXPECT_EQ(rc.getRenderStatus(), 0);
    double sum = 0.0;
    for (const float4& v : image)
    {
        // A hit pixel is white or black with full alpha.
        EXPECT_TRUE((v.x == 0.f || v.x == 1.f) && v.w == 1.f);
        sum += v.x;
    }
    return sum / double(image.size());
}

TEST_F(RayCastTestDevice, OcclusionOfAnOpenPlaneIsNone)
{
    EXPECT_EQ(openShare(m_device.release(), 64,
                        [](PreviewWorld& w) {
                            w.quad(kFloor);
                            w.pinhole({0.f, 0.f, 5.f, 0.f}, 0.6f);
                        }),
              1.0);
}

TEST_F(RayCastTestDevice, OcclusionInsideAClosedBoxIsFull)
{
    EXPECT_EQ(openShare(m_device.release(), 64,
                        [](PreviewWorld& w) {
                            float lo[3] = {-2.f, -2.f, -2.f}, hi[3] = {2.f, 2.f, 2.f};
                            w.mesh(previewworld::boxCorners(lo, hi), std::vector<int32_t>(6, 4),
                                   previewworld::boxQuads());
                            w.pinhole({0.f, 0.f, 0.f, 0.f}, 0.6f);
                        }),
              0.0);
}

TEST_F(RayCastTestDevice, FloorAtTheFootOfAWallIsHalfOccluded)
{
    // Looking straight down on a 0.05-wide strip of floor centred on the
    // wall's foot: every visible point lies within 0.025 of a 10 x 20 wall,
    // which blocks the half of the cosine lobe that leans towards it. One
    // batch of 65,536 pixels.
    const double share = openShare(m_device.release(), 256, [](PreviewWorld& w) {
        w.quad({-10.f, -10.f, 0.f, 10.f, -10.f, 0.f, 10.f, 10.f, 0.f, -10.f, 10.f, 0.f});
        w.quad({0.f, -10.f, 0.f, 0.f, 10.f, 0.f, 0.f, 10.f, 10.f, 0.f, -10.f, 10.f});
        w.pinhole({0.f, 0.f, 50.f, 0.f}, 0.001f);
    });
    EXPECT_NEAR(share, 0.5, 0.01);
}
} // namespace
} // namespace nexttest::raycasttestintegrator
