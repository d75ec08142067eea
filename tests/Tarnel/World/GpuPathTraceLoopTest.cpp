// The GPU path tracer's frame loop on PoCL: the random-number stage, passes
// counted by "iterations", the tile limit of the random states, adaptive
// sampling (flags, active count and variance sums) and where the bounce loop
// stops for the bounce limit, the debug stages and the live-ray count.
#include "TarnelTestSupport.h"
#include "World/DeviceTransfer.h"
#include "World/FirstHitCheckGuard.h"
#include "World/KernelTextsGuard.h"

#include <Base/Error.h>
#include <ClKernels/KernelSources.h>
#include <Camera/Camera.h>
#include <EngineBase/Option.h>
#include <World/gpu/RtGpuPathTrace.h>
#include <World/gpu/RtGpuPathTraceImpl.h>
#include <World/gpu/WorldRTGpu.h>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace
{
using Tarnel::float4;
using Tarnel::half4;
using Tarnel::int2;
using Tarnel::Option;
using Tarnel::RtGpuAlgorithmBase;
using Tarnel::RtGpuPathTrace;
using Tarnel::WorldRTGpu;

struct PtlRelease
{
    void operator()(Tarnel::ReferencedObject* o) const { o->removeReference(); }
};

class GpuPathTraceLoop : public kvntest::ClFixture
{
protected:
    void SetUp() override
    {
        ClFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        m_world.reset(new WorldRTGpu(m_device.get(), nullptr));
        m_camera.reset(new Tarnel::Camera);
        m_world->setCamera(m_camera.get());
        m_tracer = new RtGpuPathTrace(m_device.get(), nullptr);
        m_world->setAlgorithm(m_tracer);
        m_tracer->removeReference(); // the world is the one owner
    }
    void TearDown() override
    {
        m_world.reset();
        m_camera.reset();
    }

    static Option ptlOptions(uint32_t stage, uint32_t iterations = 1)
    {
        Option o;
        o.m_stage = stage;
        o.m_iterations = iterations;
        return o;
    }

    // prepare and render of the whole frame through the world.
    int frame(int2 size, const Option& options)
    {
        const int2 xr = {0, size.x}, yr = {0, size.y};
        if (const int status = m_world->prepare(xr, yr, size, options)) return status;
        return m_world->render(xr, yr, size, options, false);
    }

    std::vector<float4> pixels(int n)
    {
        std::vector<float4> v(n);
        m_world->readRenderBuffer(v.data(), n);
        return v;
    }

    tarneltest::KernelTextsGuard m_texts{true};
    // The first-hit program belongs to the shading kernels, which this build
    // does not hold: the first-render check is taken as done.
    tarneltest::FirstHitCheckGuard m_firstHit;
    std::unique_ptr<WorldRTGpu, PtlRelease> m_world;
    std::unique_ptr<Tarnel::Camera, PtlRelease> m_camera;
    RtGpuPathTrace* m_tracer = nullptr; // owned by the world
};

TEST_F(GpuPathTraceLoop, RandomStageAddsOneColourPerPixelAndEachPassCounts)
{
    const int2 size = {12, 8};
    const int n = size.x * size.y;
    ASSERT_EQ(frame(size, ptlOptions(Tarnel::PT_STAGE_RANDOM_TEST)), 0);
    std::set<float> reds;
    for (const float4& p : pixels(n))
    {
        EXPECT_EQ(p.w, 1.f);
        for (const float c : {p.x, p.y, p.z})
        {
            EXPECT_GE(c, 0.f);
            EXPECT_LT(c, 1.f);
        }
        reds.insert(p.x);
    }
    // Every pixel has its own random state.
    EXPECT_GT(reds.size(), size_t(n * 9 / 10));
    EXPECT_EQ(m_tracer->getFrameCountOverride(), 1u);
    EXPECT_EQ(m_tracer->getPrimaryRayCount(m_world.get()), n);

    // Three passes in one render: three samples per pixel, and the counter
    // moves by three (from the world's prepare only).
    ASSERT_EQ(frame(size, ptlOptions(Tarnel::PT_STAGE_RANDOM_TEST, 3)), 0);
    for (const float4& p : pixels(n)) EXPECT_EQ(p.w, 3.f);
    EXPECT_EQ(m_tracer->getFrameCountOverride(), 4u);
    EXPECT_FALSE(m_tracer->isFirstFrame());
    m_tracer->reset();
    ASSERT_EQ(frame(size, ptlOptions(Tarnel::PT_STAGE_RANDOM_TEST)), 0);
    EXPECT_TRUE(m_tracer->isFirstFrame());
}

// The first render of the process asks for the first-hit program once: a
// build without it fails that render with 1 and draws nothing; later renders
// do not ask again.
TEST_F(GpuPathTraceLoop, FirstRenderChecksTheFirstHitProgramOnce)
{
    using Tarnel::ClKernels::KernelProgram;
    const bool buildable = Tarnel::ClKernels::programSources(KernelProgram::RayTraceWorldGpuKernels_FirstHit).complete();
    RtGpuPathTrace::firstHitChecked() = false;
    const int2 size = {8, 8};
    const int status = frame(size, ptlOptions(Tarnel::PT_STAGE_RANDOM_TEST));
    EXPECT_TRUE(RtGpuPathTrace::firstHitChecked());
    if (!buildable)
    {
        EXPECT_EQ(status, RtGpuPathTrace::kFirstHitMissing);
        EXPECT_EQ(m_tracer->getPrimaryRayCount(m_world.get()), 0);
        EXPECT_EQ(pixels(64)[0].w, 0.f);
    }
    else
        EXPECT_EQ(status, 0);
    ASSERT_EQ(frame(size, ptlOptions(Tarnel::PT_STAGE_RANDOM_TEST)), 0);
    EXPECT_EQ(pixels(64)[63].w, 1.f);
}

TEST_F(GpuPathTraceLoop, TileBeyondTheRandomStatesFailsBeforeAnyLaunch)
{
    // The states cover 128 x 128 pixels until a prepare sees a larger frame.
    const int2 size = {200, 100};
    try
    {
        m_world->render({0, size.x}, {0, size.y}, size, ptlOptions(Tarnel::PT_STAGE_RANDOM_TEST), false);
        ADD_FAILURE() << "no error";
    }
    catch (const Tarnel::Exception& e)
    {
        EXPECT_EQ(e.getCode(), 5);
    }
    EXPECT_EQ(m_tracer->getPrimaryRayCount(m_world.get()), 0);

    // After prepare the states grow with the frame and the same tile renders.
    ASSERT_EQ(frame(size, ptlOptions(Tarnel::PT_STAGE_RANDOM_TEST)), 0);
    EXPECT_EQ(pixels(size.x * size.y).back().w, 1.f);
}

TEST_F(GpuPathTraceLoop, AdaptiveSamplingFlagsBlocksAndCountsActivePixels)
{
    const int2 size = {16, 8};
    const int n = size.x * size.y;
    // A first frame sizes the world's region buffers.
    ASSERT_EQ(frame(size, ptlOptions(Tarnel::PT_STAGE_RANDOM_TEST)), 0);
    kvn::Buffer<float4> fb;
    fb.allocate(m_device.get(), n);
    kvn::Buffer<half4> variance;
    variance.allocate(m_device.get(), n);
    RtGpuAlgorithmBase::RenderTarget target{};
    target.m_frameBuffer = &fb;
    target.m_size = size;
    target.m_aov[Tarnel::AOV_VARIANCE] = &variance;
    kvn::Buffer<uint32_t>& flags = *m_world->getFlagBuffer();

    struct Case
    {
        float threshold;
        uint32_t minSpp;
        half4 left, right; // variance sums of the two 8 x 8 blocks
        int active;
        uint32_t leftFlag, rightFlag;
    };
    const half4 mixed = Tarnel::make_half4(0, 1, 1, 1);  // error 1
    const half4 steady = Tarnel::make_half4(1, 1, 1, 1); // error 0
    const Case cases[] = {
        // Threshold 0: every error reaches it, every pixel stays active.
        {0.f, 8, steady, steady, n, 0, 0},
        {0.f, 0, steady, steady, n, 0, 0},
        // Below the minimum sample count every pixel counts as error 1.
        {1.f, 8, steady, steady, n, 0, 0},
        // A converged block stops; the other goes on.
        {0.5f, 0, steady, mixed, 64, 1, 0},
        {0.5f, 0, steady, steady, 0, 1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "threshold " << c.threshold << " minspp " << c.minSpp);
        std::vector<half4> sums(n);
        for (int i = 0; i < n; ++i) sums[i] = (i % size.x) < 8 ? c.left : c.right;
        copyToDevice(variance, sums);
        copyToDevice(flags, std::vector<uint32_t>(n, 7u));
        m_device->clear(&fb);
        Option o = ptlOptions(Tarnel::PT_STAGE_RANDOM_TEST);
        o.m_asThreshold = c.threshold;
        o.m_asMinSpp = c.minSpp;
        o.m_varianceBufferMode = 2;
        // Not the first frame: the sums are kept.
        ASSERT_EQ(m_tracer->prepare(m_world.get(), {0, size.x}, {0, size.y}, size, o), 0);
        ASSERT_FALSE(m_tracer->isFirstFrame());
        ASSERT_EQ(m_tracer->render(m_world.get(), {0, size.x}, {0, size.y}, size, target, o), 0);
        EXPECT_EQ(m_tracer->getActiveCounts(), c.active);

        const std::vector<uint32_t> f = download(flags, n);
        const std::vector<float4> colour = download(fb, n);
        const std::vector<half4> after = download(variance, n);
        for (int i = 0; i < n; ++i)
        {
            const bool left = (i % size.x) < 8;
            ASSERT_EQ(f[i], left ? c.leftFlag : c.rightFlag) << "pixel " << i;
            // Converged pixels get no ray and keep their sums.
            const bool sampled = f[i] == 0;
            ASSERT_EQ(colour[i].w, sampled ? 1.f : 0.f) << "pixel " << i;
            const half4 before = left ? c.left : c.right;
            ASSERT_EQ(float(after[i].w), float(before.w) + (sampled ? 1.f : 0.f)) << "pixel " << i;
            if (sampled)
            {
                // The pass's luminance went into the all-samples sum.
                const float lum = (colour[i].x + colour[i].y + colour[i].z) / 3.f;
                ASSERT_NEAR(float(after[i].z), float(before.z) + lum, 2e-3f) << "pixel " << i;
                const float evenAdded = float(after[i].y) - float(before.y);
                ASSERT_TRUE(evenAdded == 0.f || evenAdded == 1.f);
            }
        }
    }
}

TEST_F(GpuPathTraceLoop, BounceLoopStopsAtLimitsStagesAndNoLiveRays)
{
    const int2 size = {8, 8};
    struct Case
    {
        uint32_t stage;
        int maxRecursion;
        int bounces;
    };
    const Case cases[] = {
        {Tarnel::PT_STAGE_FULL, -1, 0},  // primary rays only
        {Tarnel::PT_STAGE_RANDOM_TEST, 4, 0},
        {Tarnel::PT_STAGE_FULL, 0, 1},
        {Tarnel::PT_STAGE_FULL, 2, 3},
        // No ray continues: the count read after the fifth bounce ends the
        // loop once the sixth is queued (the read does not stop the queue).
        {Tarnel::PT_STAGE_FULL, 20, 6},
        {7, 20, 1},                        // first-hit view
        {100, 20, 1},                      // other debug values
        {Tarnel::PT_STAGE_NO_LIGHTING, 20, 1},
        {Tarnel::PT_STAGE_AMBIENT_OCCLUSION, 20, 1},
        {Tarnel::PT_STAGE_DEPTH0_A, 20, 2}, // the limit becomes 1
    };
    for (const Case& c : cases)
    {
        Option o = ptlOptions(c.stage);
        o.m_maxRecursion = static_cast<uint32_t>(c.maxRecursion);
        ASSERT_EQ(frame(size, o), 0);
        EXPECT_EQ(m_tracer->getLastBounceCount(), c.bounces) << "stage " << c.stage << " max " << c.maxRecursion;
        EXPECT_EQ(m_tracer->getPrimaryRayCount(m_world.get()), 64);
    }
}

TEST_F(GpuPathTraceLoop, FrameOptionTextCarriesTheEngineDefines)
{
    ASSERT_EQ(frame({4, 4}, ptlOptions(Tarnel::PT_STAGE_RANDOM_TEST)), 0);
    const std::string text = m_tracer->getOptionText();
    EXPECT_EQ(text.rfind(WorldRTGpu::s_clCompileOption, 0), 0u);
    EXPECT_NE(text.find(" -D OBR_548_FIX=1"), std::string::npos);
    EXPECT_NE(text.find(" -D OBR_1209_VERTEX_MAP=1"), std::string::npos);
    EXPECT_EQ(text.find("AOVDBG_TYPE0"), std::string::npos);
}
} // namespace
