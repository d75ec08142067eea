// The CPU tile renderer driven through its world: passes per call, the
// active-pixel counts of preview and adaptive sampling, the tile errors, the
// seed table, the material switches, and images that do not depend on the
// number of threads.
#include "Camera/Camera.h"
#include "FrameBuffer/FrameBufferHost.h"
#include "Light/PointLight.h"
#include "Material/GraphCompilerSupport.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Base/Error.h"
#include "Base/Thread/ThreadPool.h"
#include "EngineBase/Option.h"
#include "Sampling/Tea.h"
#include "Scene/Scene.h"
#include "Shape/MeshTestSupport.h"
#include "World/WorldFactories.h"
#include "World/cpu/RtEmbree.h"
#include "World/cpu/WorldRT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace Tarnel;

namespace
{
constexpr int kTrSize = 8;
using TrHostBuffer = FrameBufferHostBase<float4, pixel_f4>;

// The tile renderer on a one-thread embree device, counting its prepares.
class TrRenderer : public RtEmbree
{
public:
    explicit TrRenderer(bool spinWait) : RtEmbree(spinWait, std::make_unique<EmbreeAdapter>("threads=1")) {}
    int prepare(int2 xRange, int2 yRange, int2 size, Option options) override
    {
        ++m_prepares;
        return RtEmbree::prepare(xRange, yRange, size, options);
    }
    int m_prepares = 0;
};

RtAlgorithmBase* trCreate(bool spinWait)
{
    return new TrRenderer(spinWait);
}

// A grey floor of 1 x 1 around the origin at z = 0, seen from z = 3 with a
// 45 degree view that shows the background around it, and a point light
// above its centre. The world is made by the CPU world factory.
struct TrScene
{
    explicit TrScene(int threads = 1, bool multiDevice = false) : pool(threads)
    {
        const float h = 0.5f;
        TarnelTest::addVertices(floor, {{-h, -h, 0, 0}, {h, -h, 0, 0}, {h, h, 0, 0}, {-h, h, 0, 0}});
        floor.m_faces.pushBack(TarnelTest::makeFace({0, 1, 2, 3}));
        floor.setMaterial(g.desc("grey", g.node(NODE_CLOSURE_DIFFUSE, {{0, g.constant(0.8f)}})));
        camera.m_data.m_translation = {0, 0, 3, 0};
        camera.m_data.m_lookAt = {0, 0, -1, 0};
        camera.m_data.m_fov = 45.f;
        lamp.m_translation = {0, 0, 1, 0};
        lamp.m_intensity = {4, 4, 4, 0};
        scene.set(&g.graphs);
        scene.set(&pool);
        scene.pushBack(&floor);
        scene.pushBack(&lamp);
        scene.setCamera(&camera);
        options.m_multiDevice = multiDevice ? 1 : 0;
        EXPECT_EQ(factory.create(&scene, worlds, options), 0);
        world().setCamera(&camera);
        frame.setSize(kTrSize, kTrSize);
        frame.clear();
        o.m_stage = 0xFFFF;
        o.m_aa = 0; // pixel centres: the corners surely miss the floor
    }
    ~TrScene()
    {
        for (WorldBase* w : worlds) w->removeReference();
        scene.setCamera(nullptr);
        scene.remove(&floor);
        scene.remove(&lamp);
        scene.set(static_cast<MaterialSystemBase*>(nullptr));
        scene.set(static_cast<ThreadPool*>(nullptr));
    }
    WorldRT& world() { return *static_cast<WorldRT*>(worlds[0]); }
    TrRenderer& rt() { return *static_cast<TrRenderer*>(world().getAlgorithm()); }

    // One render call of the world over the whole frame, as the render
    // context makes it.
    void render()
    {
        ASSERT_EQ(world().prepare({0, kTrSize}, {0, kTrSize}, {kTrSize, kTrSize}, o), 0);
        ASSERT_EQ(world().render({0, kTrSize}, {0, kTrSize}, &frame, o), 0);
    }
    float4 pixel(int x, int y) const { return frame.begin()[y * kTrSize + x]; }

    ThreadPool pool;
    PolygonMesh floor;
    PointLight lamp;
    Camera camera;
    TarnelTest::GraphBuilder g;
    Scene scene;
    GlobalOption options;
    WorldRTEmbreeFactory factory{trCreate};
    Array<WorldBase*> worlds;
    TrHostBuffer frame{FrameBufferBase::PIXEL_FLOAT4};
    Option o;
};
} // namespace

TEST(TileRenderer, IterationsRunThatManyPassesPerCall)
{
    TrScene s;
    s.o.m_iterations = 3;
    s.render();
    EXPECT_EQ(s.rt().m_frameIndex, 3u);
    EXPECT_EQ(s.rt().m_prepares, 3) << "the world's prepare and two more before the later passes";
    for (int y = 0; y < kTrSize; ++y)
        for (int x = 0; x < kTrSize; ++x) EXPECT_EQ(s.pixel(x, y).w, 3.f) << x << " " << y;
    EXPECT_EQ(s.rt().getActiveCounts(), kTrSize * kTrSize);

    // No pass at all: zeros are handed over and the counter stays.
    const std::vector<float4> before(s.frame.begin(), s.frame.begin() + kTrSize * kTrSize);
    s.o.m_iterations = 0;
    s.render();
    EXPECT_EQ(s.rt().m_frameIndex, 3u);
    EXPECT_EQ(s.rt().m_prepares, 4);
    for (const float4& p : s.world().getRenderBuffer()) EXPECT_EQ(p.x + p.y + p.z + p.w, 0.f);
    EXPECT_EQ(std::memcmp(before.data(), s.frame.begin(), before.size() * sizeof(float4)), 0);
}

TEST(TileRenderer, AnAbortedSceneRendersNoFurtherPasses)
{
    TrScene s;
    s.o.m_iterations = 2;
    s.render();
    s.scene.abort();
    s.o.m_iterations = 5;
    // The aborted call reports the abort; the passes it made stay.
    ASSERT_EQ(s.world().prepare({0, kTrSize}, {0, kTrSize}, {kTrSize, kTrSize}, s.o), 0);
    EXPECT_EQ(s.world().render({0, kTrSize}, {0, kTrSize}, &s.frame, s.o), RtEmbree::kAborted);
    EXPECT_EQ(s.rt().m_frameIndex, 2u);
    EXPECT_EQ(s.pixel(0, 0).w, 2.f);
    // Cleared, the request lets the next call render again.
    s.scene.resetAbort();
    s.o.m_iterations = 1;
    s.render();
    EXPECT_EQ(s.rt().m_frameIndex, 3u);
}

// A scene the path tracer cannot render (no graph material system) fails
// the world's render with the reason in the engine's error text, instead of
// succeeding with no sample taken.
TEST(TileRenderer, SceneWithoutGraphMaterialSystemFailsTheWorldRender)
{
    TrScene s;
    s.scene.set(static_cast<MaterialSystemBase*>(nullptr));
    s_error.clear();
    ASSERT_EQ(s.world().prepare({0, kTrSize}, {0, kTrSize}, {kTrSize, kTrSize}, s.o), 0);
    EXPECT_EQ(s.world().render({0, kTrSize}, {0, kTrSize}, &s.frame, s.o), RtEmbree::kRefused);
    EXPECT_NE(std::string(s_error.m_message).find("graph material system"), std::string::npos) << s_error.m_message;
    EXPECT_EQ(s.pixel(0, 0).w, 0.f);
    EXPECT_EQ(s.rt().m_frameIndex, 0u);
}

TEST(TileRenderer, LightFallsOnTheFloorOnly)
{
    TrScene s;
    s.o.m_iterations = 2;
    s.render();
    const float4 centre = s.pixel(kTrSize / 2, kTrSize / 2);
    EXPECT_GT(centre.x, 0.f);
    EXPECT_GT(centre.y, 0.f);
    EXPECT_GT(centre.z, 0.f);
    // The corners look past the floor into an empty background.
    EXPECT_EQ(s.pixel(0, 0).x, 0.f);
    EXPECT_EQ(s.pixel(0, 0).w, 2.f);
    // The renderer reached the light through its own sampler.
    ASSERT_NE(s.rt().m_lightSampler, nullptr);
    EXPECT_EQ(s.rt().m_lights.getSize(), 1u);
}

TEST(TileRenderer, ThreadCountAndWaitModeDoNotChangeTheImage)
{
    TrScene one(1);
    one.o.m_iterations = 2;
    one.render();
    for (const bool multiDevice : {false, true})
    {
        TrScene many(4, multiDevice);
        EXPECT_EQ(many.rt().m_spinWait, multiDevice) << "the multi-device flag makes the renderer spin-wait";
        many.o.m_iterations = 2;
        many.render();
        EXPECT_EQ(std::memcmp(one.frame.begin(), many.frame.begin(), sizeof(float4) * kTrSize * kTrSize), 0)
            << "multi-device " << multiDevice;
    }
}

TEST(TileRenderer, ActivePixelCountsOfPreviewAndAdaptiveSampling)
{
    TrScene s;
    TrHostBuffer variance(FrameBufferBase::PIXEL_FLOAT4);
    variance.setSize(kTrSize, kTrSize);
    variance.clear();
    // Tiles of 4 x 4: errors per tile 0.5 (at the threshold), 0.4 (below),
    // 0.9 and 0.
    const float errors[4] = {0.5f, 0.4f, 0.9f, 0.f};
    struct Case
    {
        const char* name;
        uint32_t frame;
        bool preview, varianceBound, table;
        int active;
    } cases[] = {
        {"adaptive off: every pixel", 4, false, false, true, 64},
        {"before as.minspp every pixel counts", 1, false, true, true, 64},
        {"no tile errors yet", 4, false, true, false, 64},
        {"tiles at or above the threshold", 4, false, true, true, 32},
        {"preview frame 5: one pixel per 4 x 4 block", 5, true, false, true, 4},
        {"preview frame 5 under the adaptive rule", 5, true, true, true, 2},
        {"preview ends at frame 16", 16, true, false, true, 64},
    };
    for (const Case& c : cases)
    {
        Option o = s.o;
        o.m_iterations = 0; // only the counting runs
        o.m_preview = c.preview ? 1 : 0;
        o.m_asMinSpp = 2;
        o.m_asTileSize = 4;
        o.m_asThreshold = 0.5f;
        o.m_aovs[AOV_VARIANCE] = c.varianceBound ? &variance : nullptr;
        s.rt().m_tileVariance.setSize(c.table ? 4 : 0);
        for (uint64_t i = 0; i < s.rt().m_tileVariance.getSize(); ++i) s.rt().m_tileVariance[i] = errors[i];
        s.rt().setFrameCountOverride(c.frame);
        Array<float4> out;
        out.setSize(kTrSize * kTrSize);
        ASSERT_EQ(s.rt().render(&s.world(), {0, kTrSize}, {0, kTrSize}, {kTrSize, kTrSize}, out, o), 0);
        EXPECT_EQ(s.rt().getActiveCounts(), c.active) << c.name;
    }
    // An empty region counts nothing.
    Array<float4> none;
    ASSERT_EQ(s.rt().render(&s.world(), {3, 3}, {0, kTrSize}, {kTrSize, kTrSize}, none, s.o), 0);
    EXPECT_EQ(s.rt().getActiveCounts(), 0);
}

TEST(TileRenderer, AdaptiveSamplingStopsTilesBelowTheThreshold)
{
    TrScene s;
    TrHostBuffer variance(FrameBufferBase::PIXEL_FLOAT4);
    variance.setSize(kTrSize, kTrSize);
    variance.clear();
    s.o.m_aovs[AOV_VARIANCE] = &variance;
    s.o.m_asMinSpp = 1;
    s.o.m_asTileSize = 4;
    s.o.m_asThreshold = 1e9f; // every tile counts as converged once judged
    s.o.m_iterations = 2;
    s.render();
    // Pass 0 precedes as.minspp; pass 1 finds every tile below the
    // threshold and takes no sample. The count is judged by the frame the
    // call started at, which preceded as.minspp.
    for (int y = 0; y < kTrSize; ++y)
        for (int x = 0; x < kTrSize; ++x) EXPECT_EQ(s.pixel(x, y).w, 1.f) << x << " " << y;
    EXPECT_EQ(s.rt().getActiveCounts(), kTrSize * kTrSize);
    EXPECT_EQ(s.rt().m_tileVariance.getSize(), 4u);
    s.render();
    EXPECT_EQ(s.pixel(3, 3).w, 1.f);
    EXPECT_EQ(s.rt().getActiveCounts(), 0);

    // A variance mode other than 1 or 2 drops the table: every pixel renders.
    s.o.m_varianceBufferMode = 0;
    s.render();
    EXPECT_EQ(s.pixel(3, 3).w, 3.f);
    EXPECT_TRUE(s.rt().m_tileVariance.isEmpty());
    EXPECT_EQ(s.rt().getActiveCounts(), kTrSize * kTrSize);
}

TEST(TileRenderer, TileErrorsCompareTheHalfAndFullSampleMeans)
{
    TrScene s;
    TrHostBuffer variance(FrameBufferBase::PIXEL_FLOAT4);
    variance.setSize(kTrSize, kTrSize);
    variance.clear();
    float4* v = variance.begin();
    const auto at = [&](int x, int y) -> float4& { return v[y * kTrSize + x]; };
    const auto gamma = [](float m) { return std::pow(m, 0.45454544f); };
    // Tile 0: one pixel whose error lies exactly at the threshold.
    at(2, 3) = {1, 1, 0.25f, 1};
    const float atThreshold = std::fabs(gamma(1.f) - gamma(0.25f));
    // Tile 1: an error below the threshold only.
    at(5, 1) = {1, 1, 0.9f, 1};
    // Tile 2: pixels without samples (0 / 0) add nothing.
    // Tile 3: the largest of two errors (1 and the threshold).
    at(6, 6) = {1, 1, 0, 1};
    at(7, 7) = {1, 1, 0.25f, 1};

    s.rt().updateTileVariance(&variance, {0, kTrSize}, {0, kTrSize}, {kTrSize, kTrSize}, 4, atThreshold);
    ASSERT_EQ(s.rt().m_tileVariance.getSize(), 4u);
    EXPECT_EQ(s.rt().m_tileVariance[0], atThreshold);
    EXPECT_EQ(s.rt().m_tileVariance[1], 0.f);
    EXPECT_EQ(s.rt().m_tileVariance[2], 0.f);
    EXPECT_EQ(s.rt().m_tileVariance[3], 1.f);

    // Only the region's pixels are read, from the buffer's region-relative
    // rows; tiles outside it get 0. A frame of 9 x 5 has 3 x 2 tiles.
    variance.clear();
    v[0] = {1, 1, 0, 1}; // pixel (4, 0) of the region [4, 8) x [0, 8)
    s.rt().updateTileVariance(&variance, {4, 8}, {0, 8}, {9, 5}, 4, 0.1f);
    ASSERT_EQ(s.rt().m_tileVariance.getSize(), 6u);
    EXPECT_EQ(s.rt().m_tileVariance[0], 0.f);
    EXPECT_EQ(s.rt().m_tileVariance[1], 1.f);
    EXPECT_EQ(s.rt().m_tileVariance[2], 0.f);

    // A variance buffer of another pixel type is refused; the table stays.
    FrameBufferHostBase<half4, pixel_half4> halfBuffer(FrameBufferBase::PIXEL_HALF4);
    halfBuffer.setSize(kTrSize, kTrSize);
    s.rt().updateTileVariance(&halfBuffer, {0, kTrSize}, {0, kTrSize}, {kTrSize, kTrSize}, 4, 0.f);
    EXPECT_EQ(s.rt().m_tileVariance.getSize(), 6u);
    EXPECT_EQ(s.rt().m_tileVariance[1], 1.f);
}

TEST(TileRenderer, SeedsAreRegeneratedOnlyForSizesTheyDoNotCover)
{
    TrRenderer rt(false);
    ASSERT_EQ(rt.m_seedSize.x, 128);
    rt.resize({200, 100});
    EXPECT_EQ(rt.m_seedSize.x, 200);
    EXPECT_EQ(rt.m_seedSize.y, 100);
    const uint2* table = rt.m_pixelSeeds.getPtr();
    rt.resize({150, 100}); // covered: nothing happens
    EXPECT_EQ(rt.m_seedSize.x, 200);
    EXPECT_EQ(rt.m_pixelSeeds.getPtr(), table);
    rt.resize({100, 200}); // not covered: exactly the new size
    EXPECT_EQ(rt.m_seedSize.x, 100);
    EXPECT_EQ(rt.m_seedSize.y, 200);
    EXPECT_EQ(rt.m_pixelSeeds.getSize(), 100u * 200u);

    // Seed layouts per sequence kind: Sobol and CMJ keep x = 0, CMJ repeats
    // its 16 bits in both halves; plain random numbers fill both words.
    struct Case
    {
        const char* sequence;
        int size;
    } cases[] = {{"sobol", 300}, {"cmj", 400}, {"random", 500}};
    for (const Case& c : cases)
    {
        rt.setRandomNumberType(c.sequence);
        rt.resize({c.size, c.size});
        bool xAllZero = true, distinct = false;
        for (uint64_t i = 0; i < rt.m_pixelSeeds.getSize(); ++i)
        {
            const uint2 seed = rt.m_pixelSeeds[i];
            xAllZero &= seed.x == 0;
            distinct |= seed.y != rt.m_pixelSeeds[0].y;
            if (std::strcmp(c.sequence, "cmj") == 0)
            {
                ASSERT_EQ(seed.y >> 16, seed.y & 0xFFFFu) << i;
            }
        }
        EXPECT_EQ(xAllZero, std::strcmp(c.sequence, "random") != 0) << c.sequence;
        EXPECT_TRUE(distinct) << c.sequence;
    }
    // Each pixel's seed comes from the first two TEA draws of its key (x, y),
    // also for the columns past the last full group of four of a row.
    for (const Case& c : cases)
    {
        TrRenderer small(false);
        small.setRandomNumberType(c.sequence);
        small.resize({130, 3});
        ASSERT_EQ(small.m_seedSize.x, 130);
        for (uint32_t y : {0u, 2u})
            for (uint32_t x : {0u, 1u, 3u, 4u, 127u, 128u, 129u})
            {
                uint2 key = {x, y};
                const float a = drawTEA(key), b = drawTEA(key);
                const uint32_t ia = static_cast<uint32_t>(static_cast<int>(a * 65535.f));
                const uint32_t ib = static_cast<uint32_t>(static_cast<int>(b * 65535.f));
                const bool random = std::strcmp(c.sequence, "random") == 0;
                const uint2 expected =
                    random ? uint2{static_cast<uint32_t>(static_cast<double>(a) * 4294967295.0),
                                   static_cast<uint32_t>(static_cast<double>(b) * 4294967295.0)}
                    : std::strcmp(c.sequence, "cmj") == 0 ? uint2{0u, ib * 0x10001u}
                                                          : uint2{0u, (ia << 16) | ib};
                const uint2 seed = small.m_pixelSeeds[uint64_t{y} * 130u + x];
                EXPECT_EQ(seed.x, expected.x) << c.sequence << " " << x << ", " << y;
                EXPECT_EQ(seed.y, expected.y) << c.sequence << " " << x << ", " << y;
            }
    }
    // A change of sequence kind makes the seeds again in the new layout even
    // where the size is covered, at the size they cover: a new renderer's
    // Sobol' seeds (x = 0 everywhere) would otherwise feed the pseudo-random
    // generator one lane shared by the whole frame.
    TrRenderer switched(false);
    switched.setRandomNumberType("random");
    switched.resize({32, 32});
    EXPECT_EQ(switched.m_seedSize.x, 128);
    EXPECT_EQ(switched.m_seedSize.y, 128);
    ASSERT_EQ(switched.m_pixelSeeds.getSize(), 128u * 128u);
    uint64_t zeroX = 0;
    for (uint64_t i = 0; i < switched.m_pixelSeeds.getSize(); ++i)
        zeroX += switched.m_pixelSeeds[i].x == 0;
    EXPECT_LT(zeroX, 4u);
    switched.setRandomNumberType("sobol");
    switched.resize({32, 32});
    for (uint64_t i = 0; i < switched.m_pixelSeeds.getSize(); ++i)
        ASSERT_EQ(switched.m_pixelSeeds[i].x, 0u) << i;

    // The same pixel always gets the same seed.
    const uint2 first = rt.m_pixelSeeds[12345];
    TrRenderer other(false);
    other.setRandomNumberType("random");
    other.resize({500, 500});
    EXPECT_EQ(other.m_pixelSeeds[12345].x, first.x);
    EXPECT_EQ(other.m_pixelSeeds[12345].y, first.y);
}

TEST(TileRenderer, PrepareSetsTheMaterialSwitchesAndLightSamplerFollowsTheOption)
{
    TrScene s;
    const bool adaption = GraphMaterialSystem::s_localShadingNormalAdaption;
    const bool squared = GraphMaterialSystem::s_useSquaredRoughness;
    const struct
    {
        uint32_t version;
        uint8_t adaption;
        bool squared;
    } cases[] = {{0x1034FF, 1, false}, {0x103500, 0, true}, {0xFFFFFFFFu, 1, true}, {0, 0, false}};
    for (const auto& c : cases)
    {
        Option o;
        o.m_kzrsLoadApiVersion = c.version;
        o.m_localShadingNormalAdaption = c.adaption;
        EXPECT_EQ(s.rt().prepare({0, 1}, {0, 1}, {1, 1}, o), 0);
        EXPECT_EQ(GraphMaterialSystem::s_useSquaredRoughness, c.squared) << std::hex << c.version;
        EXPECT_EQ(GraphMaterialSystem::s_localShadingNormalAdaption, c.adaption != 0);
    }
    GraphMaterialSystem::s_localShadingNormalAdaption = adaption;
    GraphMaterialSystem::s_useSquaredRoughness = squared;

    // The sampler kind follows the option; the same kind keeps its sampler
    // and any value above 3 gives the split power sampler.
    Array<float4> out;
    out.setSize(kTrSize * kTrSize);
    Option o = s.o;
    o.m_iterations = 0;
    const std::pair<uint32_t, uint32_t> kinds[] = {{1, 1}, {1, 1}, {0, 0}, {7, 3}};
    for (const auto& [kind, expected] : kinds)
    {
        o.m_lightSamplerType = kind;
        const ELightSamplerBase* before = s.rt().m_lightSampler.get();
        const bool sameKind = before && uint32_t(before->getKind()) == kind;
        ASSERT_EQ(s.rt().render(&s.world(), {0, kTrSize}, {0, kTrSize}, {kTrSize, kTrSize}, out, o), 0);
        ASSERT_NE(s.rt().m_lightSampler, nullptr);
        EXPECT_EQ(uint32_t(s.rt().m_lightSampler->getKind()), expected);
        if (sameKind)
        {
            EXPECT_EQ(s.rt().m_lightSampler.get(), before);
        }
    }
}
