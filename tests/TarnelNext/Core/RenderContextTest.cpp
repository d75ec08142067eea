// The render context: update's order (no scene, light path expressions,
// change word, compile result), render after a failed update, the host
// resolve per channel with flips and tiles on pools of several sizes, its
// refusals, and the device resolve against the host resolve on PoCL.
#include "Common/FrameBufferGpu.h"
#include "Common/FrameBufferHost.h"
#include "Common/KeyHash.h"
#include "Core/LpeConstants.h"
#include "Core/RenderContext.h"
#include "Core/ResolveHostJob.h"
#include "Core/Scene.h"
#include "Core/TestIntegrator.h"

#include "KvnTestSupport.h"
#include "NextTestSupport.h"

#include <Base/Error.h>
#include <Base/LogWriter.h>
#include <Base/Thread/ThreadPool.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
using TarnelNext::float4;
using TarnelNext::HostFrameBuffer;
using TarnelNext::RenderContext;
using TarnelNext::ResolveHostJob;

// The pool is reference counted, so the smart pointer gives back its reference instead of deleting
// the object, which others may still hold.
struct PoolDeleter
{
    void operator()(Tarnel::ThreadPool* p) const { p->removeReference(); }
};
using PoolPtr = std::unique_ptr<Tarnel::ThreadPool, PoolDeleter>;

// The status of a call that fails through the engine's assertion path; 0
// when it returns.
template <class F>
int statusOf(F&& f)
{
    try
    {
        f();
    }
    catch (const Tarnel::Exception& e)
    {
        return e.getCode();
    }
    return 0;
}

// Resolves one accumulated pixel without buffers or threads. v is the sum over n samples. The rule
// is made anew on each call, so option changes between two calls take effect.
float4 resolveOne(const float4& v, uint32_t n, uint32_t aov, TarnelNext::Options& o, bool noGamma = false)
{
    return ResolveHostJob::resolvePixel(v, n, ResolveHostJob::makeRule(aov, o, noGamma));
}

// Follows one expression through update. The missing scene is checked first and ends the call.
// With a scene, the expression is compiled even for a change word of 0, so that step does not
// depend on the word.
TEST(NextRenderContext, UpdateWithoutASceneFailsAndWithOneRefreshesExpressionsFirst)
{
    RenderContext context({});
    TarnelNext::Options& o = context.getOptions();
    HostFrameBuffer lpe;
    lpe.setLpe("C.*L");
    // The options keep the buffer's address as the key, which is how the entry is looked up below.
    o.insertAov(TarnelNext::AOV_LPE, &lpe);
    // All bits are set in the change word, and still the missing scene decides the result.
    EXPECT_EQ(context.update(nullptr, o, 0xFFFFFFFFu), 1);
    // Without a scene nothing was looked at.
    EXPECT_EQ(o.m_aovs.at(&lpe)->getCompiledSize(), 0u);

    auto* scene = new TarnelNext::Scene();
    context.setScene(scene);
    // The context holds the scene: the creator's reference may go.
    scene->removeReference();
    EXPECT_EQ(context.update(nullptr, o, 0), 0);
    // Held by reference across the next update, which refreshes this entry in place.
    const TarnelNext::AovInfo& info = *o.m_aovs.at(&lpe);
    EXPECT_STREQ(info.getLpe(), "C.*L");
    EXPECT_GT(info.getCompiledSize(), 0u);
    EXPECT_EQ(info.getLpeKey(), TarnelNext::keyHash("C.*L"));
    lpe.setLpe("");
    EXPECT_EQ(context.update(nullptr, o, 0), 0);
    EXPECT_EQ(info.getCompiledSize(), 0u);
    EXPECT_EQ(o.m_updateFailed, 0);
}

TEST(NextRenderContext, AFailedCompileStopsRenderingUntilAnUpdateSucceeds)
{
    PoolPtr pool(new Tarnel::ThreadPool(2));
    RenderContext context({});
    context.setThreadPool(pool.get());
    TarnelNext::Options& o = context.getOptions();
    auto* scene = new TarnelNext::Scene();
    context.setScene(scene);
    scene->removeReference();
    // A world that cannot be brought up to date fails the compile.
    scene->addDevicePair(new TarnelNextTest::TestWorld(false), new TarnelNextTest::TestIntegrator());
    // Set beforehand to show that update clears a pending stop even when the compile fails.
    o.m_stop = 1;
    // The first failing compile returns 2 and the repeated one 1. Both leave the failure flag set,
    // which is what render looks at.
    EXPECT_EQ(context.update(nullptr, o, 8), 2);
    EXPECT_EQ(o.m_updateFailed, 1);
    EXPECT_EQ(o.m_stop, 0);
    EXPECT_EQ(context.update(nullptr, o, 8), 1);
    EXPECT_EQ(o.m_updateFailed, 1);
    EXPECT_EQ(o.m_stop, 0);
    // The null pointer serves as a marker: render stores the context's pool here when it goes
    // ahead, so a pointer that is still null means it returned early.
    o.m_threadPool = nullptr;
    context.render(o, RenderTarget{});
    EXPECT_EQ(o.m_threadPool, nullptr) << "rendered after a failed update";
    // A word of 0 compiles nothing and leaves the failure standing.
    EXPECT_EQ(context.update(nullptr, o, 0), 0);
    EXPECT_EQ(o.m_updateFailed, 1);
    // Clearing the flag by hand is enough for render to go ahead again, and the stored pool proves
    // that it did.
    o.m_updateFailed = 0;
    context.render(o, RenderTarget{});
    EXPECT_EQ(o.m_threadPool, pool.get());
}

TEST(NextRenderContext, MoreExpressionsThanASampleTakesAreRefused)
{
    RenderContext context({});
    TarnelNext::Options& o = context.getOptions();
    auto* scene = new TarnelNext::Scene();
    context.setScene(scene);
    scene->removeReference();
    // The options refer to the buffers by address, so each is allocated on its own; growing the
    // vector then moves just the pointers.
    std::vector<std::unique_ptr<HostFrameBuffer>> buffers;
    // One buffer more than the limit. All carry the same expression, so the limit goes by buffers
    // and not by distinct expressions.
    for (int i = 0; i < TarnelNext::MAX_LPE_PER_SAMPLE + 1; ++i)
    {
        buffers.push_back(std::make_unique<HostFrameBuffer>());
        buffers.back()->setLpe("CDL");
        o.insertAov(TarnelNext::AOV_LPE, buffers.back().get());
    }
    // Too many expressions are a failed update as well: the flag is set although the change word
    // is 0.
    EXPECT_EQ(context.update(nullptr, o, 0), 1);
    EXPECT_EQ(o.m_updateFailed, 1);
    buffers.back()->setLpe("");
    EXPECT_EQ(context.update(nullptr, o, 0), 0);
    // Removes the entries while the buffers they refer to still exist; the vector is destroyed
    // before the context.
    o.clearAovs(TarnelNext::AOV_LPE);
}

TEST(NextRenderContext, TnProfileWritesTheProfileWhenTheContextEnds)
{
    nexttest::TempDir dir;
    Tarnel::LogWriter& log = Tarnel::LogWriter::getInstance();
    // Copied as a string so that it outlives the change of path. The log writer is shared by the
    // whole process, and its directory is put back at the end.
    const std::string oldDir = log.getLogDir();
    log.setLogPath(dir.path().c_str());
    {
        // Without the variable there is no profile data, and no file appears when this context
        // ends.
        RenderContext plain({});
        EXPECT_EQ(plain.getProfData(), nullptr);
    }
    EXPECT_FALSE(nexttest::fileExists(dir.file("tarnelnext.json")));
    {
        // Has to be set before the context is made, since the profile data is expected straight
        // after construction. Being declared first, it also outlives the context.
        kvntest::ScopedEnv profile("TN_PROFILE", "1");
        RenderContext profiled({});
        ASSERT_NE(profiled.getProfData(), nullptr);
        HostFrameBuffer a, b;
        // Resolving two empty buffers is enough to leave an entry in the profile.
        profiled.resolve(&a, &b, 0, profiled.getOptions(), false);
    }
    // Read after the inner block, because the file is written when the context is destroyed.
    const std::string json = nexttest::readFile(dir.file("tarnelnext.json"));
    EXPECT_NE(json.find("ctxt::resolve"), std::string::npos) << json;
    log.setLogPath(oldDir.c_str());
}

// Feeds single pixels through the resolve rule, channel by channel. The options are shared by all
// rows, so each group puts back what it changed before the next one begins.
TEST(NextRenderContext, ResolvePixelTable)
{
    TarnelNext::Options o;
    // Each result must have w = 1, also where the colour is black for want of samples.
    const auto expect3 = [](const float4& got, float r, float g, float b, const char* what) {
        EXPECT_NEAR(got.x, r, 1e-6f) << what;
        EXPECT_NEAR(got.y, g, 1e-6f) << what;
        EXPECT_NEAR(got.z, b, 1e-6f) << what;
        EXPECT_EQ(got.w, 1.0f) << what;
    };
    using namespace TarnelNext;
    // The sum (2, 4, 6) over 2 samples averages to (1, 2, 3). With 0 samples the result is black,
    // not a division by zero.
    expect3(resolveOne({2, 4, 6, 2}, 2, AOV_COLOR, o), 1, 2, 3, "average");
    expect3(resolveOne({2, 4, 6, 2}, 0, AOV_COLOR, o), 0, 0, 0, "colour without samples");
    expect3(resolveOne({2, 4, 6, 2}, 0, 0, o), 0, 0, 0, "plain channel without samples");
    expect3(resolveOne({2, 4, 6, 2}, 2, 0, o), 1, 2, 3, "plain channel");
    // Depth shows one value in all three colour channels.
    expect3(resolveOne({6, 0, 0, 0}, 2, AOV_DEPTH, o), 8, 8, 8, "depth");
    expect3(resolveOne({6, 0, 0, 0}, 0, AOV_DEPTH, o), 0, 0, 0, "depth without samples");
    // n is 0 here and the result is still not black, so this channel works from the four
    // components and not from the sample count. The rows after it put zeros where a division could
    // go wrong.
    expect3(resolveOne({1, 4, 2, 8}, 0, AOV_SHADOW_CATCHER, o), 0.1875f, 0.1875f, 0.1875f, "shadow catcher");
    expect3(resolveOne({1, 0, 2, 1}, 0, AOV_SHADOW_CATCHER, o), 0.5f, 0.5f, 0.5f, "shadow catcher, y = 0");
    expect3(resolveOne({0, 0, 2, 8}, 0, AOV_SHADOW_CATCHER, o), 0, 0, 0, "shadow catcher, x = y = 0");
    expect3(resolveOne({1, 4, 0, 8}, 0, AOV_SHADOW_CATCHER, o), 0, 0, 0, "shadow catcher, z = 0");
    // Ids wrap to the 65536 entries of the colour table: 65537 - 65536 gives entry 1, and -1 gives
    // the last entry, 65535.
    const float4 e1 = o.m_colorTable[1];
    expect3(resolveOne({65537, 0, 0, 1}, 1, AOV_OBJECT_ID, o), e1.x, e1.y, e1.z, "object id");
    expect3(resolveOne({65537, 0, 0, 1}, 1, AOV_MATERIAL_ID, o), e1.x, e1.y, e1.z, "material id");
    // Coverage is in w; with w = 0 the pixel stays black although it has a sample.
    expect3(resolveOne({65537, 0, 0, 0}, 1, AOV_OBJECT_ID, o), 0, 0, 0, "object id without coverage");
    expect3(resolveOne({-1, 0, 0, 1}, 1, AOV_OBJECT_ID, o), o.m_colorTable[65535].x, o.m_colorTable[65535].y,
            o.m_colorTable[65535].z, "negative id");

    o.m_toneMapping = 1;
    // The average (1, 2, 3) is tone mapped after the division. The curve keeps the order of the
    // channels and does not exceed 1.
    const float4 mapped = resolveOne({2, 4, 6, 2}, 2, AOV_COLOR, o);
    EXPECT_NEAR(mapped.x, 0.80380f, 1e-4f);
    EXPECT_GT(mapped.z, mapped.y);
    EXPECT_LE(mapped.z, 1.0f);
    expect3(resolveOne({-2, 0, 0, 1}, 1, AOV_LPE, o), 0, 0, 0, "tone map below 0");
    o.m_toneMapping = 0;

    const struct
    {
        // A contour of 0.25 turns the pixel fully white or black, with the cut somewhere between
        // 0.7 and 0.8. Contours of 1 and -0.5 leave it as it is.
        float contour, x, expected;
    } contours[] = {{0.25f, 0.8f, 1.0f}, {0.25f, 0.7f, 0.0f}, {1.0f, 0.7f, 0.7f}, {-0.5f, 0.7f, 0.7f}};
    for (const auto& c : contours)
    {
        o.m_internalParameters[keyHash("contour.antialiasing")] = c.contour;
        // Doubled because the pixel has 2 samples, so x averages to c.x and the other two channels
        // to 0.05.
        const float4 got = resolveOne({2 * c.x, 0.1f, 0.1f, 2}, 2, AOV_COLOR, o);
        EXPECT_NEAR(got.x, c.expected, 1e-6f) << c.contour << " " << c.x;
        // While the contour is active all channels take the same result; otherwise z keeps its own
        // 0.05.
        EXPECT_NEAR(got.z, c.expected == 0.7f ? 0.05f : c.expected, 1e-6f) << c.contour << " " << c.x;
    }
    // Clears the contour so that it cannot affect the gamma rows.
    o.m_internalParameters.clear();

    o.m_displayGamma = 2.0f;
    // Gamma 2 raises to the power 1/2, so 8 becomes about 2.83; the depth channel gets it too.
    // With noGamma set the 8 stays.
    expect3(resolveOne({6, 0, 0, 0}, 2, AOV_DEPTH, o), std::sqrt(8.0f), std::sqrt(8.0f), std::sqrt(8.0f), "gamma");
    expect3(resolveOne({6, 0, 0, 0}, 2, AOV_DEPTH, o, true), 8, 8, 8, "no display gamma");
}

// Runs the host resolve with several pool sizes. The parameter is the number given to the pool,
// and the expected pixels are the same for each.
class NextHostResolve : public ::testing::TestWithParam<int>
{
protected:
    // A w x h source whose pixel (x, y) holds its own coordinates over n =
    // 1 + (x + y) % 3 samples.
    static void fill(HostFrameBuffer& fb, int w, int h)
    {
        fb.setSize(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                // The count varies from 1 to 3 between neighbours, so a forgotten division or a
                // counter taken from the wrong pixel gives wrong coordinates. Pixel (2, 3) has 1 +
                // 5 % 3 = 3 samples and stores (6, 9, 3, 3), which resolves to (2, 3, 1, 1).
                const uint32_t n = 1 + (x + y) % 3;
                fb.begin()[y * w + x] = {float(x) * n, float(y) * n, 1.0f * n, float(n)};
                fb.beginCounter()[y * w + x] = n;
            }
    }
};

TEST_P(NextHostResolve, FlipsAndTilesCoverEveryPixelOnce)
{
    const int threads = GetParam();
    PoolPtr pool(new Tarnel::ThreadPool(threads));
    // Six tiles are more than the largest pool has threads, so some threads have to take more than
    // one.
    EXPECT_EQ(ResolveHostJob::tileCount(40, 20), 6);
    for (int flips = 0; flips < 4; ++flips)
    {
        RenderContext context({});
        TarnelNext::Options& o = context.getOptions();
        o.m_threadPool = pool.get();
        // The two bits of flips give all four combinations; 2, for example, flips y alone.
        o.m_xFlip = flips & 1;
        o.m_yFlip = flips >> 1;
        HostFrameBuffer source, destination;
        fill(source, 40, 20);
        // A wider and taller destination keeps its extra pixels.
        destination.setSize(45, 22);
        for (int i = 0; i < 45 * 22; ++i)
        {
            // -1 cannot come from a source coordinate and 7 is not a sample count used here, so an
            // untouched pixel is easy to tell from a written one.
            destination.begin()[i] = {-1, -1, -1, -1};
            destination.beginCounter()[i] = 7;
        }
        context.resolve(&source, &destination, TarnelNext::AOV_COLOR, o, false);
        for (int y = 0; y < 22; ++y)
            for (int x = 0; x < 45; ++x)
            {
                // Rows are 45 pixels apart in the destination but 40 in the source; mixing up the
                // two widths would shift every row after the first.
                const float4 p = destination.begin()[y * 45 + x];
                const uint32_t n = destination.beginCounter()[y * 45 + x];
                if (x >= 40 || y >= 20)
                {
                    ASSERT_EQ(p.x, -1.0f) << x << " " << y;
                    ASSERT_EQ(n, 7u);
                    continue;
                }
                // Source row 0 is the bottom row: with y flip it lands on the
                // destination's last row.
                const int sx = o.m_xFlip ? 39 - x : x;
                // With both flips on, destination (0, 0) takes source pixel (39, 19).
                const int sy = o.m_yFlip ? 19 - y : y;
                ASSERT_EQ(p.x, float(sx)) << threads << " flips " << flips << " at " << x << " " << y;
                ASSERT_EQ(p.y, float(sy)) << threads << " flips " << flips << " at " << x << " " << y;
                ASSERT_EQ(p.z, 1.0f);
                ASSERT_EQ(p.w, 1.0f);
                // The result is already an average, so it counts as a single sample whatever the
                // source had.
                ASSERT_EQ(n, 1u);
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, NextHostResolve, ::testing::Values(-1, 1, 4));

TEST(NextRenderContext, ResolveRefusesWhatItCannotWrite)
{
    PoolPtr pool(new Tarnel::ThreadPool(2));
    RenderContext context({});
    TarnelNext::Options& o = context.getOptions();
    // small is one row short and narrow one column short, so height and width are each tested
    // alone.
    HostFrameBuffer source, small, narrow, fine;
    source.setSize(8, 8);
    source.clear();
    small.setSize(8, 7);
    narrow.setSize(7, 8);
    fine.setSize(8, 8);
    // A marker: the cleared source resolves to 0, so a 5 that is still there means nothing was
    // written.
    fine.begin()[0] = {5, 5, 5, 5};
    // Before the first pass there is no pool anywhere: the calling thread
    // resolves, so a resolve that succeeds has written its destination.
    EXPECT_EQ(statusOf([&] { context.resolve(&source, &fine, 0, o, false); }), 0);
    EXPECT_EQ(fine.begin()[0].x, 0.0f);
    EXPECT_EQ(fine.begin()[0].w, 1.0f);
    fine.begin()[0] = {5, 5, 5, 5};
    // A null source is no error: the call returns normally and leaves the destination alone. A
    // null destination, below, is refused.
    EXPECT_EQ(statusOf([&] { context.resolve(nullptr, &fine, 0, o, false); }), 0);
    EXPECT_EQ(fine.begin()[0].x, 5.0f);
    o.m_threadPool = pool.get();
    EXPECT_EQ(statusOf([&] { context.resolve(&source, &small, 0, o, false); }), -12);
    EXPECT_EQ(statusOf([&] { context.resolve(&source, &narrow, 0, o, false); }), -12);
    // Resolving a buffer onto itself is refused, and so is a destination that is no frame buffer
    // at all, such as the context.
    EXPECT_EQ(statusOf([&] { context.resolve(&source, &source, 0, o, false); }), -12);
    EXPECT_EQ(statusOf([&] { context.resolve(&source, nullptr, 0, o, false); }), -12);
    EXPECT_EQ(statusOf([&] { context.resolve(&source, &context, 0, o, false); }), -12);
    EXPECT_EQ(fine.begin()[0].x, 5.0f);
    // The same call as before the refusals, now with a pool, still works after them.
    EXPECT_EQ(statusOf([&] { context.resolve(&source, &fine, 0, o, false); }), 0);
    EXPECT_EQ(fine.begin()[0].x, 0.0f);
    // The merge lock is free again.
    source.getMergeLock().lock();
    source.getMergeLock().unlock();
}

class NextDeviceResolve : public kvntest::ClFixture
{
};

// Puts the same random pixels through both resolves, with the host result as reference.
TEST_F(NextDeviceResolve, EqualsTheHostResolve)
{
    // The device destination is 6 pixels wider than the source, so a kernel that used one row
    // length for both would be caught.
    const int w = 64, h = 48, dstW = 70;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(0.0f, 4.0f);
    HostFrameBuffer hostSource, hostDestination;
    hostSource.setSize(w, h);
    hostDestination.setSize(w, h);
    std::vector<float> pixels(size_t(w) * h * 4);
    for (int i = 0; i < w * h; ++i)
    {
        // Every sixth pixel has no samples.
        const uint32_t n = i % 6 == 0 ? 0 : 1 + rng() % 8;
        // The device buffer is given just these four floats, so the sample count reaches it in w;
        // the host buffer has its counter as well. A pixel with n = 0 is zero in all four.
        const float4 v = {value(rng) * n, value(rng) * n, value(rng) * n, float(n)};
        hostSource.begin()[i] = v;
        hostSource.beginCounter()[i] = n;
        pixels[4 * i] = v.x;
        pixels[4 * i + 1] = v.y;
        pixels[4 * i + 2] = v.z;
        pixels[4 * i + 3] = v.w;
    }
    TarnelNext::FrameBufferGpuBase source(m_device.get()), destination(m_device.get());
    source.setSize(w, h);
    destination.setSize(dstW, h);
    ASSERT_EQ(source.getWidth(), w);
    ASSERT_EQ(destination.getWidth(), dstW);
    source.write(0, w, 0, h, pixels.data());

    PoolPtr pool(new Tarnel::ThreadPool(2));
    RenderContext context({});
    TarnelNext::Options& o = context.getOptions();
    o.m_threadPool = pool.get();
    // A gamma other than 1 brings a power function into both paths. Host and device may round it
    // differently, hence the tolerance in the comparison.
    o.m_displayGamma = 2.2f;
    ASSERT_EQ(statusOf([&] { context.resolve(&hostSource, &hostDestination, TarnelNext::AOV_COLOR, o, false); }), 0);
    ASSERT_EQ(statusOf([&] { context.resolve(&source, &destination, TarnelNext::AOV_COLOR, o, false); }), 0);
    std::vector<float> got(size_t(w) * h * 4);
    // Reads back just the 64 columns that were resolved, packed without the destination's extra 6,
    // so one index serves both results.
    destination.read(0, w, 0, h, got.data());
    for (int i = 0; i < w * h; ++i)
    {
        const float4 e = hostDestination.begin()[i];
        const float expected[4] = {e.x, e.y, e.z, e.w};
        for (int c = 0; c < 4; ++c)
            ASSERT_NEAR(got[4 * i + c], expected[c], 1e-5f) << "pixel " << i << " channel " << c;
    }

    // Refusals and failures launch nothing.
    TarnelNext::FrameBufferGpuBase small(m_device.get());
    small.setSize(w, h - 1);
    EXPECT_EQ(statusOf([&] { context.resolve(&source, &small, 0, o, false); }), -12);
    // Source and destination must be of the same kind: a device buffer does not resolve into a
    // host buffer.
    EXPECT_EQ(statusOf([&] { context.resolve(&source, &hostDestination, 0, o, false); }), -12);
    EXPECT_EQ(statusOf([&] { context.resolve(&source, &source, 0, o, false); }), -12);
    // Takes the memory away beneath the frame buffer. The call then fails with -18 and not with
    // the -12 of the refusals above. This has to come last, as the source cannot be used
    // afterwards.
    source.getBuffer().release();
    EXPECT_EQ(statusOf([&] { context.resolve(&source, &destination, 0, o, false); }), -18);
}
} // namespace
