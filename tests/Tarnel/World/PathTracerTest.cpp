// The CPU path tracer's pass: scenes it refuses, the job's count of jobs in
// flight, the noise stage, sample counts without radiance, debug views over
// a whole tile, the preview interleave and thread-count independence.
#include "EmbreeWorldSupport.h"
#include "Base/Error.h"
#include "Base/Thread/ThreadPool.h"
#include "Camera/Camera.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Scene/Scene.h"
#include "Shape/MeshTestSupport.h"
#include "World/cpu/CameraSample.h"
#include "World/cpu/DebugStages.h"
#include "World/cpu/PathTracer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace Tarnel;
using TarnelTest::EmbreeWorld;

namespace
{
constexpr int kPtSize = 8;

// An 8 x 8 frame looking down -z at the unit quad (z = 0), which covers
// the middle of the image.
struct PtScene
{
    PtScene()
    {
        TarnelTest::makeUnitQuad(quad);
        quad.m_translation = {-0.5f, -0.5f, 0, 0};
        w.add(&quad);
        w.commit();
        scene.set(&materials);
        w.world.setScene(&scene);
        camera.m_data.m_translation = {0, 0, 2, 0};
        camera.m_data.m_lookAt = {0, 0, -1, 0};
        camera.m_data.m_fov = 45.f;
        w.world.setCamera(&camera);
        tile.setSize(kPtSize * kPtSize);
        clear();
        // Distinct sequences per pixel from the small generator.
        w.rt.setRandomNumberType("random");
        w.rt.m_seedSize = {kPtSize, kPtSize};
        w.rt.m_pixelSeeds.setSize(kPtSize * kPtSize);
        for (uint32_t i = 0; i < kPtSize * kPtSize; ++i) w.rt.m_pixelSeeds[i] = {i * 7919u + 17u, i * 104729u + 3u};
    }
    ~PtScene()
    {
        w.world.setScene(nullptr);
        w.world.setCamera(nullptr);
        scene.set(static_cast<MaterialSystemBase*>(nullptr));
    }

    void clear()
    {
        for (uint64_t i = 0; i < tile.getSize(); ++i) tile[i] = {0, 0, 0, 0};
    }

    // One pass over the frame by `jobs` jobs on a pool of that many threads.
    int pass(const Option& o, int jobs = 1, int sampleIndex = 0)
    {
        int rows = 0;
        if (jobs == 1)
            return RtEmbreePtImpl::render(&w.rt, &w.world, nullptr, {0, kPtSize}, {0, kPtSize}, {kPtSize, kPtSize},
                                          &tile, o, &rows, sampleIndex, {0, 0});
        ThreadPool pool(jobs);
        w.rt.m_pendingJobs = jobs;
        for (int j = 0; j < jobs; ++j)
            pool.pushBack(makeJob<CpuPtRenderJob>(&w.rt, static_cast<const WorldRT*>(&w.world),
                                                  static_cast<GraphMaterialSystem::EvalInput*>(nullptr),
                                                  int2{0, kPtSize}, int2{0, kPtSize}, int2{kPtSize, kPtSize}, &tile,
                                                  o, &rows, sampleIndex, uint2{0, 0}));
        pool.start();
        pool.waitForCompletion();
        EXPECT_EQ(w.rt.m_pendingJobs.load(), 0);
        return 0;
    }

    EmbreeWorld w;
    PolygonMesh quad;
    GraphMaterialSystem materials;
    Scene scene;
    Camera camera;
    Array<float4> tile;
};

Option ptOptions(uint32_t stage)
{
    Option o;
    o.m_stage = stage;
    o.m_aa = 0;
    return o;
}
} // namespace

TEST(PathTracer, SceneWithoutGraphMaterialsRendersNothingAndFails)
{
    PtScene s;
    s.scene.set(static_cast<MaterialSystemBase*>(nullptr));
    int rows = 3;
    EXPECT_NE(RtEmbreePtImpl::render(&s.w.rt, &s.w.world, nullptr, {0, kPtSize}, {0, kPtSize}, {kPtSize, kPtSize},
                                     &s.tile, ptOptions(0), &rows, 0, {0, 0}),
              0);
    EXPECT_EQ(rows, 3);
    for (uint64_t i = 0; i < s.tile.getSize(); ++i) EXPECT_EQ(s.tile[i].w, 0.f);

    // The tile renderer refuses the region before any pass, with the reason
    // in the engine's error text, instead of reporting success with no
    // sample taken.
    s_error.clear();
    Array<float4> out;
    out.setSize(kPtSize * kPtSize);
    Option o = ptOptions(0);
    o.m_iterations = 2;
    EXPECT_EQ(s.w.rt.RtEmbree::render(&s.w.world, {0, kPtSize}, {0, kPtSize}, {kPtSize, kPtSize}, out, o),
              RtEmbree::kRefused);
    EXPECT_NE(std::strstr(s_error.m_message, "graph material system"), nullptr) << s_error.m_message;
    EXPECT_EQ(s.w.rt.m_frameIndex, 0u);
}

TEST(PathTracer, NoiseStageAddsOneUniformNumberPerSample)
{
    PtScene s;
    for (int pass = 0; pass < 2; ++pass)
    {
        s.w.rt.m_frameIndex = pass;
        ASSERT_EQ(s.pass(ptOptions(0)), 0);
    }
    float sum = 0.f, first = s.tile[0].x;
    bool differ = false;
    for (uint64_t i = 0; i < s.tile.getSize(); ++i)
    {
        const float4 p = s.tile[i];
        EXPECT_EQ(p.w, 2.f);
        EXPECT_EQ(p.x, p.y);
        EXPECT_EQ(p.x, p.z);
        EXPECT_GE(p.x, 0.f);
        EXPECT_LT(p.x, 2.f);
        sum += p.x;
        differ |= p.x != first;
    }
    EXPECT_TRUE(differ);
    EXPECT_NEAR(sum / (2 * kPtSize * kPtSize), 0.5f, 0.1f);
}

TEST(PathTracer, NegativeRecursionCountsWithoutRadiance)
{
    PtScene s;
    Option o = ptOptions(0xFFFF);
    o.m_maxRecursion = static_cast<uint32_t>(-1);
    ASSERT_EQ(s.pass(o), 0);
    for (uint64_t i = 0; i < s.tile.getSize(); ++i)
    {
        EXPECT_EQ(s.tile[i].x + s.tile[i].y + s.tile[i].z, 0.f);
        EXPECT_EQ(s.tile[i].w, 1.f);
    }
}

TEST(PathTracer, NormalViewOverTheTileAndFisheyeCorners)
{
    PtScene s;
    ASSERT_EQ(s.pass(ptOptions(RtEmbreePtImpl::STAGE_NORMAL)), 0);
    int hits = 0;
    for (int y = 0; y < kPtSize; ++y)
        for (int x = 0; x < kPtSize; ++x)
        {
            const float4 p = s.tile[uint64_t(y) * kPtSize + x];
            EXPECT_EQ(p.w, 1.f);
            const bool centre = x >= 2 && x <= 5 && y >= 2 && y <= 5;
            if (p.z > 0.f)
            {
                ++hits;
                EXPECT_FLOAT_EQ(p.x, 0.5f);
                EXPECT_FLOAT_EQ(p.z, 1.f);
            }
            else
                EXPECT_FALSE(centre) << x << " " << y;
        }
    EXPECT_GT(hits, 4);
    EXPECT_LT(hits, kPtSize * kPtSize);

    // Fisheye: the corners outside the image circle stay black but count.
    s.clear();
    s.camera.m_data.m_isOrthographic = RtEmbreePtImpl::CAMERA_FISHEYE;
    ASSERT_EQ(s.pass(ptOptions(RtEmbreePtImpl::STAGE_RAY_DIRECTION)), 0);
    for (uint64_t i : {uint64_t(0), uint64_t(kPtSize - 1), uint64_t(kPtSize * kPtSize - 1)})
    {
        EXPECT_EQ(s.tile[i].x, 0.f);
        EXPECT_EQ(s.tile[i].w, 1.f);
    }
}

TEST(PathTracer, PreviewSamplesEachPixelOfABlockOnce)
{
    PtScene s;
    Option o = ptOptions(0);
    o.m_preview = 1;
    for (int pass = 0; pass < 16; ++pass)
    {
        s.w.rt.m_frameIndex = pass;
        ASSERT_EQ(s.pass(o), 0);
        // Pass k samples the one pixel of each 4 x 4 block at (k mod 4, k div 4).
        for (int y = 0; y < kPtSize; ++y)
            for (int x = 0; x < kPtSize; ++x)
                EXPECT_EQ(s.tile[uint64_t(y) * kPtSize + x].w, (x % 4) + 4 * (y % 4) <= pass ? 1.f : 0.f);
    }
    for (uint64_t i = 0; i < s.tile.getSize(); ++i) EXPECT_EQ(s.tile[i].w, 1.f) << i;
    // From pass 16 on every pixel is sampled.
    s.w.rt.m_frameIndex = 16;
    ASSERT_EQ(s.pass(o), 0);
    for (uint64_t i = 0; i < s.tile.getSize(); ++i) EXPECT_EQ(s.tile[i].w, 2.f) << i;
}

TEST(PathTracer, OneAndEightThreadsGiveIdenticalImages)
{
    PtScene s;
    Option o = ptOptions(RtEmbreePtImpl::STAGE_AMBIENT_OCCLUSION);
    o.m_aa = 1;
    ASSERT_EQ(s.pass(o, 1), 0);
    std::vector<float4> one(s.tile.getPtr(), s.tile.getPtr() + s.tile.getSize());
    s.clear();
    ASSERT_EQ(s.pass(o, 8), 0);
    ASSERT_EQ(std::memcmp(one.data(), s.tile.getPtr(), one.size() * sizeof(float4)), 0);
}

TEST(PathTracer, PixelSeedsRepeatOverATableSmallerThanTheRegion)
{
    // A 3 x 5 seed table under a region that starts off the table's origin:
    // each pixel draws from the seed at (x mod 3, y mod 5), whichever column
    // the row starts at. With every seed distinct, two pixels of the noise
    // stage agree exactly when their table positions do.
    PtScene s;
    s.w.rt.m_seedSize = {3, 5};
    s.w.rt.m_pixelSeeds.setSize(15);
    for (uint32_t i = 0; i < 15; ++i) s.w.rt.m_pixelSeeds[i] = {i * 7919u + 17u, i * 104729u + 3u};
    const int2 xs = {1, kPtSize}, ys = {2, kPtSize};
    const int width = xs.y - xs.x;
    int rows = 0;
    ASSERT_EQ(RtEmbreePtImpl::render(&s.w.rt, &s.w.world, nullptr, xs, ys, {kPtSize, kPtSize}, &s.tile, ptOptions(0),
                                     &rows, 0, {0, 0}),
              0);
    const auto value = [&](int x, int y) { return s.tile[uint64_t(y - ys.x) * width + (x - xs.x)].x; };
    for (int y = ys.x; y < ys.y; ++y)
        for (int x = xs.x; x < xs.y; ++x)
            for (int v = ys.x; v < ys.y; ++v)
                for (int u = xs.x; u < xs.y; ++u)
                    EXPECT_EQ(value(x, y) == value(u, v), x % 3 == u % 3 && y % 5 == v % 5)
                        << x << "," << y << " against " << u << "," << v;

    // A table shorter than its declared size gives the pixels past its end
    // the zero seed, which they then share.
    s.w.rt.m_pixelSeeds.setSize(4);
    s.clear();
    rows = 0;
    ASSERT_EQ(RtEmbreePtImpl::render(&s.w.rt, &s.w.world, nullptr, xs, ys, {kPtSize, kPtSize}, &s.tile, ptOptions(0),
                                     &rows, 0, {0, 0}),
              0);
    // (1, 5) and (2, 7) lie at table positions 1 + 3 * 0 = 1 and 2 + 3 * 2 = 8.
    EXPECT_NE(value(1, 5), value(2, 7));
    EXPECT_EQ(value(2, 7), value(1, 6)); // positions 8 and 4: both past the end
}
