// The path tracer's surface shading stages: the host decisions (options,
// constants, which implicit-stage kernels a scene needs, the view size of the
// background), the path-end and AO rules, the AO-node passes of the tracer,
// and the path-end and AO-resolve kernels on PoCL.
#include "TarnelTestSupport.h"
#include "World/DeviceTransfer.h"
#include "World/KernelTextsGuard.h"

#include <ClKernels/GraphMaterialDescCmp.h>
#include <ClKernels/KernelSources.h>
#include <ClKernels/ShadingRules.h>
#include <ClKernels/SoaAccess.h>
#include <EngineBase/Option.h>
#include <World/gpu/RtGpuPathTrace.h>
#include <World/gpu/RtGpuPathTraceImpl.h>
#include <World/gpu/RtGpuShadingSetup.h>
#include <World/gpu/SoaBuffer.h>
#include <World/gpu/WorldRTGpu.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Tarnel::float2;
using Tarnel::int2;
using Tarnel::Option;
using Tarnel::RtGpuPathTrace;
using Tarnel::WorldRTGpu;
namespace sh = Tarnel::shading;

TEST(GpuShadingSetup, StageSwitchesForcedKillAndDiffuseOverride)
{
    struct Case
    {
        uint32_t stage;
        uint32_t forceKill;
        uint32_t onlyIndirect;
        bool forceDiffuse;
    };
    const Case cases[] = {
        {65535, 0, 0, false}, {257, 0, 1, false}, {258, 0, 0, true},
        {255, 1, 0, false},   {256, 1, 0, false}, {65536, 1, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stage);
        EXPECT_EQ(sh::forceKill(c.stage), c.forceKill);
        EXPECT_EQ(sh::onlyIndirect(c.stage), c.onlyIndirect);
        const std::string text = sh::shaderExecOptions("-frame", "-flags", c.stage, false);
        EXPECT_EQ(text.rfind("-frame -flags -D MATERIAL_STACK -D MATERIAL_STACK_SIZE=8", 0), 0u) << text;
        EXPECT_EQ(text.find(" -D FORCE_DIFFUSE=1") != std::string::npos, c.forceDiffuse) << text;
        EXPECT_EQ(text.find("AOV_DIFFUSE_ALBEDO"), std::string::npos);
    }
    EXPECT_NE(sh::shaderExecOptions("", "", 65535, true).find(" -D AOV_DIFFUSE_ALBEDO=1"), std::string::npos);
}

// Next-ray sampling makes no ray differentials exactly where shader
// execution is built without the surface frame that reads them.
TEST(GpuShadingSetup, NextRaySamplingDropsDifferentialsOnlyWithoutASurfaceFrame)
{
    struct Case
    {
        const char* shaderFlags;
        bool differentials;
    };
    const Case cases[] = {
        {"", true},
        {nullptr, true},
        {" -D HAS_NODE_UV_PROCEDURAL", true},
        {" -D SHADE_WITHOUT_SURFACE_FRAME", false},
        {" -D HAS_NODE_UV_PROCEDURAL -D SHADE_WITHOUT_SURFACE_FRAME", false},
    };
    for (const Case& c : cases)
    {
        const std::string text = sh::brdfSampleOptions("-frame", c.shaderFlags, 1u << 1);
        SCOPED_TRACE(text);
        EXPECT_EQ(text.rfind("-frame -D BRDF1", 0), 0u);
        EXPECT_EQ(text.find(" -D GMK2_NO_RAY_DIFFS=1") == std::string::npos, c.differentials);
    }
}

TEST(GpuShadingSetup, BackgroundResolutionIsOneViewOfTheFrame)
{
    struct Case
    {
        uint32_t mode;
        int2 frame;
        int2 view;
    };
    const Case cases[] = {
        {4, {600, 100}, {100, 100}},  // cube map: six views side by side
        {5, {1200, 100}, {100, 100}}, // stereo cube map: twelve
        {3, {200, 200}, {200, 100}},  // stereo latitude-longitude: two stacked
        {0, {600, 100}, {600, 100}},
        {2, {601, 99}, {601, 99}},
        {4, {601, 99}, {100, 99}}, // integer division
    };
    for (const Case& c : cases)
    {
        const int2 v = sh::backgroundResolution(c.mode, c.frame);
        EXPECT_EQ(v.x, c.view.x) << "mode " << c.mode;
        EXPECT_EQ(v.y, c.view.y) << "mode " << c.mode;
    }
}

TEST(GpuShadingSetup, TypeDefinesAndConstantBlocks)
{
    std::string text = "x";
    sh::appendBrdfDefines(text, (1u << 1) | (1u << 5) | (1u << 31));
    EXPECT_EQ(text, "x -D BRDF1 -D BRDF5 -D BRDF31");
    text.clear();
    sh::appendLightTypeDefines(text, 255);
    EXPECT_EQ(text, " -D LT0 -D LT1 -D LT2 -D LT3 -D LT4 -D LT5 -D LT6 -D LT7");

    Option o;
    o.m_rayCastEpsilon = 0.5f;
    o.m_normalFlip[0] = 1;
    o.m_normalFlip[1] = -1;
    const sh::BrdfEvalConsts b = sh::brdfEvalConsts(o, {1, 2, 3, 4}, 7);
    EXPECT_EQ(b.m_randParam.y, 2u);
    EXPECT_EQ(b.m_normalFlip.y, -1);
    EXPECT_EQ(b.m_rayEpsilon, 0.5f);
    EXPECT_EQ(b.m_lightCount, 7);
    EXPECT_EQ(b.m_onlyReflection, 0u);
    EXPECT_EQ(b.m_worldExtent, 100.f);
    EXPECT_EQ(b.m_rrDepth, -1); // no Russian roulette by default
    EXPECT_EQ(b.m_rrMin, 0.25f);
    EXPECT_EQ(b.m_pdfThreshold, 0.005f);
    EXPECT_EQ(b.m_worldVolumeShader, 0xFFFFFFFFu);

    o.m_stage = 257;
    o.m_radianceClamp = 3.f;
    const sh::IcConsts ic = sh::icConsts(o, {9, 0, 0, 0});
    EXPECT_EQ(ic.m_radianceMax, 3.f);
    EXPECT_EQ(ic.m_onlyIndirect, 1u);
    EXPECT_EQ(ic.m_randParam.x, 9u);
}

// A ray at depth "maxrecursion" + 1 keeps its hit after a mirror bounce and
// loses it after a diffuse one; a forced kill ends every path past its
// primary hit except after a mirror, and volume scattering points are never
// ended here.
TEST(GpuShadingRules, PathEndsAtTheBounceLimit)
{
    struct Case
    {
        int depth;
        uint32_t force;
        float prevPdf;
        int scatter;
        int cleared;
    };
    const int maxRecursion = 2;
    const Case cases[] = {
        {3, 0, 1.0f, 0, 0}, {3, 0, 0.3f, 0, 1}, {2, 0, 0.3f, 0, 0}, {3, 0, 0.3f, 1, 0},
        {1, 1, 0.3f, 0, 1}, {0, 1, 0.3f, 0, 0}, {1, 1, 1.0f, 0, 0}, {123, 0, 123.0f, 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tarnel::gm::shrClearsHit(c.depth, maxRecursion, c.force, c.prevPdf, c.scatter), c.cleared)
            << "depth " << c.depth << " force " << c.force << " pdf " << c.prevPdf;
}

TEST(GpuShadingRules, AoRaysAddTheirShareToTheirSide)
{
    float2 ao = {0.f, 0.f};
    for (int side = 0; side < 2; ++side)
        for (int j = 0; j < 4; ++j) ao = Tarnel::gm::shrAoAccumulate(ao, side, side == 0 || j < 2, 4);
    EXPECT_FLOAT_EQ(ao.x, 1.f);
    EXPECT_FLOAT_EQ(ao.y, 0.5f);
    const float2 none = Tarnel::gm::shrAoAccumulate({0.25f, 0.f}, 0, 0, 4);
    EXPECT_EQ(none.x, 0.25f);
}

struct ShdRelease
{
    void operator()(Tarnel::ReferencedObject* o) const { o->removeReference(); }
};

// A caster that records the indexed casts of the AO-node passes.
class ShdRecordingCaster : public Tarnel::RayCastFuncBase
{
public:
    int compile(const Tarnel::SceneProcessingInputs*, const Tarnel::WorldBase*, Tarnel::BindedShapes*,
                Tarnel::ThreadPool*, const kvn::Device*, Tarnel::RayCastAccelBase*&) override
    {
        return 0;
    }
    void updateTransform(const Tarnel::Array<Tarnel::ShapeBase*>&, Tarnel::RayCastAccelBase*, float) override {}
    int castRays(const WorldRTGpu*, kvn::Buffer<Tarnel::Ray>*, kvn::Buffer<Tarnel::Hit>*,
                 kvn::Buffer<Tarnel::HitNormal>*, kvn::Buffer<int>*, kvn::ThreadsToExec&, const Option&,
                 kvn::Buffer<int>*) const override
    {
        return m_status;
    }
    int castRaysIndexed(const WorldRTGpu*, kvn::Buffer<int>* indexMap, kvn::Buffer<Tarnel::Ray>*,
                        kvn::Buffer<Tarnel::Hit>*, kvn::Buffer<int>*, kvn::ThreadsToExec&, const Option& option,
                        kvn::Buffer<int>*) const override
    {
        ++m_indexedCasts;
        m_lastDepth = option.m_rayDepth;
        m_lastIndexMap = indexMap;
        return m_status;
    }
    int castShadowRays(const WorldRTGpu*, kvn::Buffer<Tarnel::Ray>*, kvn::Buffer<Tarnel::Hit>*, kvn::Buffer<int>*,
                       kvn::ThreadsToExec&, const Option&) const override
    {
        return m_status;
    }
    // What every cast returns.
    int m_status = 0;
    mutable int m_indexedCasts = 0;
    mutable int m_lastDepth = 0;
    mutable const void* m_lastIndexMap = nullptr;
};

class ShdTracer : public RtGpuPathTrace
{
public:
    using RtGpuPathTrace::RtGpuPathTrace;
    using RtGpuPathTrace::shaderExec;
};

class GpuShadingStages : public kvntest::ClFixture
{
protected:
    void SetUp() override
    {
        ClFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        m_world.reset(new WorldRTGpu(m_device.get(), nullptr));
    }
    void TearDown() override { m_world.reset(); }

    // A device structure-of-arrays buffer filled on the host.
    struct ShdSoa
    {
        ShdSoa(kvn::Device* device, std::initializer_list<uint32_t> sizes, uint32_t n)
            : m_soa(device, sizes, n, 0), m_host(m_soa)
        {
        }
        template <typename T>
        T& at(uint32_t array, uint32_t e)
        {
            return m_host.at<T>(array, e);
        }
        void upload(kvn::Device* device) { m_host.upload(device); }
        Tarnel::SoaBuffer m_soa;
        tarneltest::HostSoa m_host;
    };

    // A kernel of one of the path tracer's programs, built from the named
    // sources of its list that are written so far.
    const kvn::Kernel* kernel(Tarnel::ClKernels::KernelProgram program, const char* name)
    {
        const Tarnel::ClKernels::ProgramSources& list = Tarnel::ClKernels::programSources(program);
        std::vector<const char*> texts;
        for (Tarnel::ClKernels::KernelSourceName source : list.names)
            for (const char* text : Tarnel::ClKernels::kernelSourceTexts(source)) texts.push_back(text);
        const std::string path = std::string(list.path) + "_written";
        return m_device->getKernel(path.c_str(), name, "", texts.data(), static_cast<int32_t>(texts.size()), nullptr,
                                   0, true);
    }

    tarneltest::KernelTextsGuard m_texts{true};
    std::unique_ptr<WorldRTGpu, ShdRelease> m_world;
};

// A scene without emitters, portals, environment lights or background
// needs neither the background nor the emitter kernel; each of those
// switches one of them on.
TEST_F(GpuShadingStages, ImplicitStageKernelsFollowTheScene)
{
    WorldRTGpu& w = *m_world;
    EXPECT_FALSE(sh::needsBackgroundShader(w));
    EXPECT_FALSE(RtGpuPathTrace::hasEmissiveMaterial(&w));
    for (int slot = 0; slot <= WorldRTGpu::INDEX_BACKGROUND_LIGHT; ++slot)
    {
        w.m_sceneIndices[slot] = 0;
        EXPECT_TRUE(sh::needsBackgroundShader(w)) << slot;
        w.m_sceneIndices[slot] = -1;
    }
    // The camera medium is no environment light.
    w.m_sceneIndices[WorldRTGpu::INDEX_CAMERA_MEDIUM] = 0;
    EXPECT_FALSE(sh::needsBackgroundShader(w));
    w.m_backgroundTextureIndex = 2;
    EXPECT_TRUE(sh::needsBackgroundShader(w));

    for (uint32_t brdfs : {1u << 5, 1u << 15})
    {
        w.m_sceneCompilerFlags = brdfs | (1u << 1);
        EXPECT_TRUE(RtGpuPathTrace::hasEmissiveMaterial(&w));
    }
    w.m_sceneCompilerFlags = 1u << 1;
    EXPECT_FALSE(RtGpuPathTrace::hasEmissiveMaterial(&w));
    w.m_portalShapeCount = 1;
    EXPECT_TRUE(RtGpuPathTrace::hasEmissiveMaterial(&w));

    const sh::IblSetMatIdx ibl = [&] {
        for (int slot = 0; slot <= WorldRTGpu::INDEX_BACKGROUND_LIGHT; ++slot) w.m_sceneIndices[slot] = 10 + slot;
        return sh::iblSetMatIdx(w);
    }();
    EXPECT_EQ(ibl.m_background, 14);
    EXPECT_EQ(ibl.m_base, 10);
    EXPECT_EQ(ibl.m_reflection, 11);
    EXPECT_EQ(ibl.m_refraction, 12);
    EXPECT_EQ(ibl.m_transparency, 13);
}

// "aoraycount" 4 runs eight AO passes (two sides, four rays each), every one
// cast as occlusion rays through the active-index list; without AO nodes
// there are none.
TEST_F(GpuShadingStages, AoNodePassesPerSideAndRay)
{
    auto* caster = new ShdRecordingCaster;
    m_world->setRayCastFunc(caster);
    caster->removeReference(); // the world is the one owner
    std::unique_ptr<ShdTracer, ShdRelease> tracer(new ShdTracer(m_device.get(), nullptr));
    Tarnel::RtGpuPathTraceImpl& impl = *tracer->getImpl();
    const RtGpuPathTrace::IsectData current{&impl.getRays(0), &impl.getHits(0), &impl.getShadingData(0),
                                            &impl.getRayCount(0)};
    const RtGpuPathTrace::IsectData next{&impl.getRays(1), &impl.getHits(1), &impl.getShadingData(1),
                                         &impl.getRayCount(1)};
    m_device->clear(current.m_rayCount);
    Option o;
    o.m_aoRayCount = 4;
    const RtGpuPathTrace::Options options{o, 0, impl.getRandParam(), impl.getRandSeeds(), &impl.getHitNormals()};
    kvn::ThreadsToExec launch{64, 1, 64, 1};

    tracer->shaderExec(m_world.get(), launch, current, next, options, nullptr);
    EXPECT_EQ(caster->m_indexedCasts, 0);

    m_world->m_hasAoNode = 1;
    tracer->shaderExec(m_world.get(), launch, current, next, options, nullptr);
    EXPECT_EQ(caster->m_indexedCasts, 8);
    EXPECT_EQ(caster->m_lastDepth, Tarnel::RayCastFuncBase::kShadowRayDepth);
    EXPECT_EQ(caster->m_lastIndexMap, static_cast<const void*>(&impl.getActiveIndices()));

    // A cast that fails ends the pass with its status at the first side.
    caster->m_status = Tarnel::RayCastFuncBase::kKernelMissing;
    EXPECT_EQ(tracer->shaderExec(m_world.get(), launch, current, next, options, nullptr),
              Tarnel::RayCastFuncBase::kKernelMissing);
    EXPECT_EQ(caster->m_indexedCasts, 9);
}

// The path-end kernel reads depth, previous pdf and flags from each ray's
// path and clears the hits the rules end; rays without a tile pixel and rays
// beyond the count are left alone.
TEST_F(GpuShadingStages, KillRaysKernelEndsPathsByTheirPathData)
{
    const kvn::Kernel* kill =
        kernel(Tarnel::ClKernels::KernelProgram::RayTraceWorldGpuKernels_sampling, "KillRaysKernel");
    ASSERT_NE(kill, nullptr);
    struct Case
    {
        uint16_t depth;
        float prevPdf;
        uint16_t flags;
        bool pixel;
        bool clearedFree, clearedForced; // without and with a forced kill
    };
    const Case cases[] = {
        {3, 1.0f, 0, true, false, false},  // mirror past the limit
        {3, 0.3f, 0, true, true, true},    // diffuse past the limit
        {1, 0.3f, 0, true, false, true},   // inside the limit
        {0, 0.3f, 0, true, false, false},  // primary
        {3, 0.3f, 2, true, false, false},  // volume scattering point
        {3, 0.3f, 0, false, false, false}, // no tile pixel
        {3, 0.3f, 0, true, false, false},  // beyond the ray count
    };
    const uint32_t n = sizeof cases / sizeof cases[0];
    const int count = static_cast<int>(n) - 1;
    ShdSoa rays(m_device.get(), {32, 16}, n);
    ShdSoa shading(m_device.get(), {16, 8, 4, 4}, n);
    ShdSoa path(m_device.get(), {16, 8, 8, 16, 16, 64}, n);
    for (uint32_t i = 0; i < n; ++i)
    {
        // Tile pixels in reverse order: the kernel must follow the index.
        const uint32_t tile = n - 1 - i;
        shading.at<uint32_t>(2, i) = cases[i].pixel ? tile : 0xFFFFFFFFu;
        char* flags = &path.at<char>(3, tile);
        std::memcpy(flags, &cases[i].flags, 2);
        std::memcpy(flags + 2, &cases[i].depth, 2);
        std::memcpy(flags + 8, &cases[i].prevPdf, 4);
    }
    rays.upload(m_device.get());
    shading.upload(m_device.get());
    path.upload(m_device.get());
    kvn::Buffer<Tarnel::Hit> hits;
    hits.allocate(m_device.get(), n);
    kvn::Buffer<int> rayCount;
    rayCount.allocate(m_device.get(), 1);
    copyToDevice(rayCount, {count});

    for (uint32_t force : {0u, 1u})
    {
        copyToDevice(hits, std::vector<Tarnel::Hit>(n, Tarnel::Hit{0.5f, 7, 3}));
        kvn::Launcher launcher(m_device.get(), kill);
        const kvn::BufferInfo buffers[] = {{nullptr, 0},
                                           {&rays.m_soa.getBuffer(), 0},
                                           {&hits, 0},
                                           {&shading.m_soa.getBuffer(), 0},
                                           {&rayCount, 0},
                                           {&path.m_soa.getBuffer(), 0},
                                           {nullptr, 0}};
        launcher.setBuffers(buffers, 7);
        launcher.setConst(force);
        launcher.setConst(2); // maxrecursion
        float ms = 0.f;
        ASSERT_EQ(launcher.launch2D(64, 1, 64, 1, nullptr, ms), CL_SUCCESS);
        const std::vector<Tarnel::Hit> after = download(hits, n);
        for (uint32_t i = 0; i < n; ++i)
        {
            const bool cleared = force ? cases[i].clearedForced : cases[i].clearedFree;
            EXPECT_EQ(after[i].m_idx, cleared ? -1 : 7) << "ray " << i << " force " << force;
            EXPECT_EQ(after[i].m_fraction, cleared ? 1.f : 0.5f) << "ray " << i << " force " << force;
            EXPECT_EQ(after[i].m_subShapeIdx, cleared ? -1 : 3) << "ray " << i << " force " << force;
        }
    }
}

// Eight AO passes with "aoraycount" 4: each listed ray that hit adds 0.25 to
// its side of its path ray's result; misses and unlisted rays add nothing.
TEST_F(GpuShadingStages, AoResolveKernelAddsAQuarterPerHit)
{
    const kvn::Kernel* resolve =
        kernel(Tarnel::ClKernels::KernelProgram::RayTraceWorldGpuKernels_AoSampling, "AoNodeResolveKernel");
    ASSERT_NE(resolve, nullptr);
    const int n = 4;
    kvn::Buffer<Tarnel::Hit> hits;
    hits.allocate(m_device.get(), n);
    kvn::Buffer<int> count, active;
    count.allocate(m_device.get(), 1);
    active.allocate(m_device.get(), n);
    kvn::Buffer<float2> ao;
    ao.allocate(m_device.get(), n);
    m_device->clear(&ao);
    copyToDevice(count, {3});
    copyToDevice(active, {3, 0, 2, 1}); // ray 1 is not listed (beyond the count)
    // Ray 3 finds occlusion only inside, ray 2 never, rays 0 and 1 always.
    std::vector<Tarnel::Hit> outside = {{0.5f, 1, 0}, {0.5f, 1, 0}, {1.f, -1, -1}, {1.f, -1, -1}};
    std::vector<Tarnel::Hit> inside = {{0.5f, 1, 0}, {0.5f, 1, 0}, {1.f, -1, -1}, {0.2f, -2, 0}};
    for (int side = 0; side < 2; ++side)
    {
        copyToDevice(hits, side == 0 ? outside : inside);
        for (int j = 0; j < 4; ++j)
        {
            kvn::Launcher launcher(m_device.get(), resolve);
            std::vector<kvn::BufferInfo> buffers(10, kvn::BufferInfo{nullptr, 0});
            for (kvn::BufferBase* b : std::initializer_list<kvn::BufferBase*>{nullptr, &hits, &count, &active, &ao})
                buffers.push_back({b, 0});
            launcher.setBuffers(buffers.data(), static_cast<int32_t>(buffers.size()));
            launcher.setConst(side);
            launcher.setConst(j);
            launcher.setConst(4);
            float ms = 0.f;
            ASSERT_EQ(launcher.launch2D(64, 1, 64, 1, nullptr, ms), CL_SUCCESS);
            if (side == 0 && j == 0)
            {
                EXPECT_FLOAT_EQ(download(ao, n)[0].x, 0.25f);
            }
        }
    }
    const std::vector<float2> result = download(ao, n);
    const float2 expected[n] = {{1.f, 1.f}, {0.f, 0.f}, {0.f, 0.f}, {0.f, 1.f}};
    for (int i = 0; i < n; ++i)
    {
        EXPECT_FLOAT_EQ(result[i].x, expected[i].x) << "ray " << i;
        EXPECT_FLOAT_EQ(result[i].y, expected[i].y) << "ray " << i;
    }
}
// An AO-node pass casts, for each live surface hit whose material measures
// occlusion on that side, one ray of the material's fall-off length from
// just off the surface toward the side asked for, and lists its path ray.
TEST_F(GpuShadingStages, AoSamplingKernelCastsFalloffRaysOfMaterialsThatAskForThem)
{
    const kvn::Kernel* sampling =
        kernel(Tarnel::ClKernels::KernelProgram::RayTraceWorldGpuKernels_AoSampling, "AoNodeSamplingKernel");
    ASSERT_NE(sampling, nullptr);
    const uint32_t n = 3;
    ShdSoa rays(m_device.get(), {32, 16}, n);
    ShdSoa shading(m_device.get(), {16, 8, 4, 4}, n);
    ShdSoa next(m_device.get(), {32, 16}, n);
    std::vector<Tarnel::HitNormal> normals(n);
    std::vector<Tarnel::Hit> hitList(n, Tarnel::Hit{0.5f, 0, 0});
    for (uint32_t i = 0; i < n; ++i)
    {
        // Rays along +z through the plane z = 0, which faces -z.
        rays.at<Tarnel::float4>(0, i) = {float(i), 0.f, -1.f, 1.f};
        *(&rays.at<Tarnel::float4>(0, i) + 1) = {float(i), 0.f, 1.f, 0.25f};
        shading.at<Tarnel::uint2>(1, i) = {12345u + i, 678u + i};
        normals[i].m_ng = {0.f, 0.f, -1.f, 0.f};
        normals[i].m_ns = {0.f, 0.f, -1.f, 0.f};
        normals[i].m_materialIdx = i == 1 ? 1u : 0u;
    }
    hitList[2].m_idx = -1; // a miss
    rays.upload(m_device.get());
    shading.upload(m_device.get());
    // Material 0 measures occlusion outside over 2 units, material 1 not at all.
    std::vector<Tarnel::gm::GraphMaterialDescCmp> materials(2, Tarnel::gm::GraphMaterialDescCmp{});
    materials[0].m_aoFalloff = 2.f;
    kvn::Buffer<Tarnel::gm::GraphMaterialDescCmp> materialBuffer;
    materialBuffer.allocate(m_device.get(), 2);
    copyToDevice(materialBuffer, materials);
    kvn::Buffer<Tarnel::Hit> hits;
    hits.allocate(m_device.get(), n);
    copyToDevice(hits, hitList);
    kvn::Buffer<Tarnel::HitNormal> hitNormals;
    hitNormals.allocate(m_device.get(), n);
    copyToDevice(hitNormals, normals);
    kvn::Buffer<int> count, nextCount, active;
    count.allocate(m_device.get(), 1);
    nextCount.allocate(m_device.get(), 1);
    active.allocate(m_device.get(), n);
    copyToDevice(count, {static_cast<int>(n)});

    for (int side = 0; side < 2; ++side)
    {
        copyToDevice(nextCount, {0});
        kvn::Launcher launcher(m_device.get(), sampling);
        std::vector<kvn::BufferInfo> buffers(10, kvn::BufferInfo{nullptr, 0});
        buffers[7] = {&materialBuffer, 0};
        for (kvn::BufferBase* b : std::initializer_list<kvn::BufferBase*>{
                 &rays.m_soa.getBuffer(), &hits, &shading.m_soa.getBuffer(), &count, &hitNormals, nullptr,
                 &next.m_soa.getBuffer(), &nextCount, &active})
            buffers.push_back({b, 0});
        launcher.setBuffers(buffers.data(), static_cast<int32_t>(buffers.size()));
        launcher.setConst(Tarnel::uint4{0, 0, 0, 0});
        launcher.setConst(0.01f);
        launcher.setConst(side);
        float ms = 0.f;
        ASSERT_EQ(launcher.launch2D(64, 1, 64, 1, nullptr, ms), CL_SUCCESS);
        const int cast = download(nextCount, 1)[0];
        if (side == 1)
        {
            EXPECT_EQ(cast, 0); // no material measures the inside
            continue;
        }
        ASSERT_EQ(cast, 1);
        EXPECT_EQ(download(active, 1)[0], 0);
        next.m_host.download(m_device.get());
        const Tarnel::float4* ray = &next.at<Tarnel::float4>(0, 0);
        const Tarnel::float4 from = ray[0], to = ray[1];
        EXPECT_EQ(from.w, 1.f);  // alive
        EXPECT_EQ(to.w, 0.25f);  // the path ray's time
        EXPECT_NEAR(from.z, -0.01f, 1e-6f); // off the surface, on the side the ray came from
        const float dx = to.x - from.x, dy = to.y - from.y, dz = to.z - from.z;
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 2.f, 1e-4f);
        EXPECT_LT(dz, 0.f);
    }
}
// Environment light reached by path rays that left the scene: the camera
// sees the base light whole (its transparency override only applies past the
// primary hit), a diffuse bounce is weighted against the light's sampling
// density, a mirror bounce takes the reflection override whole, and hits,
// rays without a selected light and transparent backgrounds add nothing.
TEST_F(GpuShadingStages, BackgroundShaderAddsEnvironmentLightByWeight)
{
    using Tarnel::float4;
    const kvn::Kernel* background =
        kernel(Tarnel::ClKernels::KernelProgram::RayTraceWorldGpuKernels_sampling, "BackgroundShader");
    ASSERT_NE(background, nullptr);
    struct Case
    {
        uint16_t flags, depth;
        uint8_t rayType;
        float prevPdf;
        float throughput;
        bool hit;
        float2 selection;
        float4 expected;
    };
    const float pi = 3.14159265f;
    const float diffuseWeight = 0.5f / (0.5f + 0.5f / pi);
    const Case cases[] = {
        {1u << 4, 0, 9, 1.f, 1.f, false, {0.f, 1.f}, {2.f, 3.f, 4.f, 0.f}},             // camera: base light
        {0, 1, 1, 0.5f, 0.5f, false, {0.f, 0.5f}, {diffuseWeight, 1.5f * diffuseWeight, 2.f * diffuseWeight, 0.f}},
        {0, 1, 3, 1.f, 1.f, false, {0.f, 1.f}, {10.f, 10.f, 10.f, 0.f}},                // mirror: reflection override
        {0, 1, 1, 0.5f, 1.f, true, {0.f, 1.f}, {0.f, 0.f, 0.f, 0.f}},                    // a hit
        {0, 1, 1, 0.5f, 1.f, false, {-1.f, 0.f}, {0.f, 0.f, 0.f, 0.f}},                  // no light selected
    };
    const uint32_t n = sizeof cases / sizeof cases[0];
    ShdSoa rays(m_device.get(), {32, 16}, n);
    ShdSoa shading(m_device.get(), {16, 8, 4, 4}, n);
    ShdSoa path(m_device.get(), {16, 8, 8, 16, 16, 64}, n);
    std::vector<Tarnel::Hit> hitList;
    std::vector<float2> selections;
    for (uint32_t i = 0; i < n; ++i)
    {
        const Case& c = cases[i];
        rays.at<float4>(0, i) = {0.f, 0.f, 0.f, 1.f};
        *(&rays.at<float4>(0, i) + 1) = {0.f, 0.f, 5.f, 0.f}; // along the previous normal
        shading.at<float4>(0, i) = {c.throughput, c.throughput, c.throughput, 1.f};
        shading.at<uint32_t>(2, i) = i;
        shading.at<uint32_t>(3, i) = i;
        char* flags = &path.at<char>(3, i);
        std::memcpy(flags, &c.flags, 2);
        std::memcpy(flags + 2, &c.depth, 2);
        std::memcpy(flags + 8, &c.prevPdf, 4);
        std::memcpy(flags + 12, &c.rayType, 1);
        path.at<float4>(4, i) = {0.f, 0.f, 1.f, c.prevPdf};
        hitList.push_back(c.hit ? Tarnel::Hit{0.5f, 0, 0} : Tarnel::Hit::cleared());
        selections.push_back(c.selection);
    }
    rays.upload(m_device.get());
    shading.upload(m_device.get());
    path.upload(m_device.get());
    kvn::Buffer<Tarnel::Hit> hits;
    hits.allocate(m_device.get(), n);
    copyToDevice(hits, hitList);
    kvn::Buffer<float2> selection;
    selection.allocate(m_device.get(), n);
    copyToDevice(selection, selections);
    kvn::Buffer<int> count;
    count.allocate(m_device.get(), 1);
    copyToDevice(count, {static_cast<int>(n)});
    // Two uniform environment lights: intensity (2, 3, 4) and 10.
    constexpr int kRecord = 128;
    std::vector<char> lightBytes(2 * kRecord, 0);
    const float4 intensities[2] = {{2.f, 3.f, 4.f, 0.f}, {10.f, 10.f, 10.f, 0.f}};
    for (int k = 0; k < 2; ++k)
    {
        const int32_t head[2] = {3, -1}; // uniform, no light group
        std::memcpy(&lightBytes[k * kRecord], head, sizeof head);
        std::memcpy(&lightBytes[k * kRecord + 32], &intensities[k], sizeof(float4));
    }
    kvn::Buffer<char> lightData;
    lightData.allocate(m_device.get(), static_cast<int64_t>(lightBytes.size()));
    copyToDevice(lightData, lightBytes);
    kvn::Buffer<int2> lightHeader;
    lightHeader.allocate(m_device.get(), 2);
    copyToDevice(lightHeader, {int2{3, 0}, int2{3, kRecord}});
    kvn::Buffer<char> closures;
    closures.allocate(m_device.get(), 80 * n);
    m_device->clear(&closures);
    kvn::Buffer<float4> frame;
    frame.allocate(m_device.get(), n);

    for (uint8_t transparent : {uint8_t(0), uint8_t(1)})
    {
        m_device->clear(&frame);
        kvn::Launcher launcher(m_device.get(), background);
        std::vector<kvn::BufferInfo> buffers(14, kvn::BufferInfo{nullptr, 0}); // scene and texture blocks
        for (kvn::BufferBase* b : std::initializer_list<kvn::BufferBase*>{
                 &rays.m_soa.getBuffer(), &hits, &shading.m_soa.getBuffer(), &path.m_soa.getBuffer(), &count,
                 &lightHeader, &lightData, &selection, &closures, &frame})
            buffers.push_back({b, 0});
        launcher.setBuffers(buffers.data(), static_cast<int32_t>(buffers.size()));
        launcher.setConst(Tarnel::int4{0, 1, -1, 1}); // base, reflection, refraction, transparency
        launcher.setConst(-1);                        // no background light: base
        launcher.setConst(-1);                        // no background texture
        launcher.setConst(int2{8, 8});
        launcher.setConst(uint8_t(0));
        launcher.setConst(uint8_t(1));
        launcher.setConst(1e30f);
        launcher.setConst(0u);
        launcher.setConst(transparent);
        float ms = 0.f;
        ASSERT_EQ(launcher.launch2D(64, 1, 64, 1, nullptr, ms), CL_SUCCESS);
        const std::vector<float4> result = download(frame, n);
        for (uint32_t i = 0; i < n; ++i)
        {
            // A transparent background hides what the camera sees directly.
            const float4 e = transparent && i == 0 ? float4{0.f, 0.f, 0.f, 0.f} : cases[i].expected;
            EXPECT_NEAR(result[i].x, e.x, 1e-4f) << "ray " << i << " transparent " << int(transparent);
            EXPECT_NEAR(result[i].y, e.y, 1e-4f) << "ray " << i << " transparent " << int(transparent);
            EXPECT_NEAR(result[i].z, e.z, 1e-4f) << "ray " << i << " transparent " << int(transparent);
            EXPECT_EQ(result[i].w, 0.f) << "ray " << i;
        }
    }
}
// A ray that missed becomes a point of the image it sees when that
// environment is an image (normals back along the ray, the image coordinates
// of its direction, the image's shader); any other environment leaves it
// without a material, and curve hits are left alone.
TEST_F(GpuShadingStages, MissesBecomeShadingPointsOfTheImageTheySee)
{
    using Tarnel::float4;
    const kvn::Kernel* update =
        kernel(Tarnel::ClKernels::KernelProgram::RayTraceWorldGpuKernels_sampling, "UpdateHitInfoForMissKernel");
    ASSERT_NE(update, nullptr);
    const uint32_t n = 3;
    ShdSoa rays(m_device.get(), {32, 16}, n);
    ShdSoa shading(m_device.get(), {16, 8, 4, 4}, n);
    ShdSoa path(m_device.get(), {16, 8, 8, 16, 16, 64}, n);
    const uint16_t pathFlags[n] = {1u << 4, 0, 0};
    const uint16_t depths[n] = {0, 1, 1};
    const uint8_t rayTypes[n] = {9, 3, 3}; // camera, then mirror bounces
    for (uint32_t i = 0; i < n; ++i)
    {
        rays.at<float4>(0, i) = {0.f, 0.f, 0.f, 1.f};
        *(&rays.at<float4>(0, i) + 1) = {3.f, 0.f, 0.f, 0.f};
        shading.at<uint32_t>(2, i) = i;
        char* flags = &path.at<char>(3, i);
        std::memcpy(flags, &pathFlags[i], 2);
        std::memcpy(flags + 2, &depths[i], 2);
        std::memcpy(flags + 12, &rayTypes[i], 1);
    }
    rays.upload(m_device.get());
    shading.upload(m_device.get());
    path.upload(m_device.get());
    kvn::Buffer<Tarnel::Hit> hits;
    hits.allocate(m_device.get(), n);
    copyToDevice(hits, {Tarnel::Hit::cleared(), Tarnel::Hit::cleared(), Tarnel::Hit{0.5f, -2, 0}});
    std::vector<Tarnel::HitNormal> before(n);
    for (Tarnel::HitNormal& hn : before) hn.m_materialIdx = 3;
    kvn::Buffer<Tarnel::HitNormal> hitNormals;
    hitNormals.allocate(m_device.get(), n);
    copyToDevice(hitNormals, before);
    kvn::Buffer<int> count;
    count.allocate(m_device.get(), 1);
    copyToDevice(count, {static_cast<int>(n)});
    // Light 0: an image (unit scale, no rotation, shader 7, no texture);
    // light 1: a uniform environment.
    constexpr int kRecord = 128;
    std::vector<char> lightBytes(2 * kRecord, 0);
    const float4 unit = {1.f, 1.f, 1.f, 1.f}, identity = {0.f, 0.f, 0.f, 1.f};
    const int32_t texture = -1, shader = 7;
    std::memcpy(&lightBytes[0], &unit, 16);
    std::memcpy(&lightBytes[16], &identity, 16);
    std::memcpy(&lightBytes[52], &texture, 4);
    std::memcpy(&lightBytes[56], &shader, 4);
    kvn::Buffer<char> lightData;
    lightData.allocate(m_device.get(), static_cast<int64_t>(lightBytes.size()));
    copyToDevice(lightData, lightBytes);
    kvn::Buffer<int2> lightHeader;
    lightHeader.allocate(m_device.get(), 2);
    copyToDevice(lightHeader, {int2{5, 0}, int2{3, kRecord}});

    kvn::Launcher launcher(m_device.get(), update);
    std::vector<kvn::BufferInfo> buffers(10, kvn::BufferInfo{nullptr, 0});
    for (kvn::BufferBase* b : std::initializer_list<kvn::BufferBase*>{&rays.m_soa.getBuffer(), &hits,
                                                                      &shading.m_soa.getBuffer(), &count, &hitNormals,
                                                                      &lightHeader, &lightData, &path.m_soa.getBuffer()})
        buffers.push_back({b, 0});
    launcher.setBuffers(buffers.data(), static_cast<int32_t>(buffers.size()));
    launcher.setConst(sh::IblSetMatIdx{-1, 0, 1, -1, -1}); // base: the image; reflection: the uniform light
    for (const ShdSoa* soa : {&rays, &shading, &path})
    {
        Tarnel::gm::SoaHeader h;
        std::memcpy(h.m_words, soa->m_soa.getHeader(), sizeof h.m_words);
        launcher.setConst(h);
    }
    launcher.setConst(uint8_t(1)); // the light table may hold portals
    float ms = 0.f;
    ASSERT_EQ(launcher.launch2D(64, 1, 64, 1, nullptr, ms), CL_SUCCESS);
    const std::vector<Tarnel::HitNormal> after = download(hitNormals, n);

    EXPECT_EQ(after[0].m_materialIdx, 7u);
    EXPECT_EQ(after[0].m_ns.x, -1.f);
    EXPECT_EQ(after[0].m_ng.x, -1.f);
    EXPECT_NEAR(after[0].m_uv.x, 0.25f, 1e-5f); // azimuth of +x
    EXPECT_NEAR(after[0].m_uv.y, 0.5f, 1e-5f);  // on the horizon
    EXPECT_EQ(after[1].m_materialIdx, 0xFFFFFFFFu);
    EXPECT_EQ(after[2].m_materialIdx, 3u);
}
} // namespace
