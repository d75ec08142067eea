// The tile spiralOf, the merge rules and one pass of DispatcherSingle with test
// integrators writing known values.
#include "Core/TestIntegrator.h"

#include "Common/FrameBufferHost.h"
#include "Core/Dispatcher.h"
#include "Core/KzrBackendTarnelNext.h"
#include "Core/MergeImpl.h"
#include "Core/Scene.h"

#include <Base/Thread/ThreadPool.h>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace TarnelNextTest;
using TarnelNext::Dispatcher;
using DispatchFrameBuffer = TarnelNext::FrameBufferHostBase<TarnelNext::float4, TarnelNext::f4_f4>;

namespace
{
// The pool is reference counted, so the unique_ptr has to give up its reference and must not
// delete the object directly.
struct DispatchPoolDeleter
{
    void operator()(Tarnel::ThreadPool* p) const { p->removeReference(); }
};
using DispatchPoolPtr = std::unique_ptr<Tarnel::ThreadPool, DispatchPoolDeleter>;

// Turns the tile origins into pairs, which can be compared and put in a std::set. The frame buffer
// passed is null, so the order has to follow from the size and position alone.
std::vector<std::pair<int, int>> spiralOf(uint32_t w, uint32_t h, uint32_t x = 0, uint32_t y = 0)
{
    std::vector<std::pair<int, int>> out;
    for (const int2& t : Dispatcher::buildTileSpiral({w, h, x, y, nullptr}))
        out.emplace_back(t.x, t.y);
    return out;
}

// A scene with its own pool, options and frame buffer. Members are destroyed in reverse order, so
// the scene goes first, while the objects its renders used still exist.
struct DispatchPass
{
    explicit DispatchPass(int w, int h, int threads = 2) : pool(new Tarnel::ThreadPool(threads))
    {
        frameBuffer->setSize(w, h);
        frameBuffer->clear();
    }
    // Each call gives the scene one more world and integrator pair. The returned pointer is for
    // setting values or hooks before run; nothing in this helper deletes it.
    TestIntegrator* add(int type = 0)
    {
        auto* integrator = new TestIntegrator(type);
        scene.addDevicePair(new TestWorld(), integrator);
        return integrator;
    }
    // The frame buffer is not cleared here, so repeated runs accumulate samples.
    void run(uint32_t w, uint32_t h)
    {
        TarnelNext::Scene::RenderArgs args{pool.get(), nullptr};
        scene.render({w, h, 0, 0, frameBuffer.get()}, options, args);
    }
    DispatchPoolPtr pool;
    std::unique_ptr<DispatchFrameBuffer> frameBuffer = std::make_unique<DispatchFrameBuffer>();
    TarnelNext::Options options;
    TarnelNext::Scene scene;
};
} // namespace

TEST(NextDispatcher, SpiralFromTheCentre)
{
    using V = std::vector<std::pair<int, int>>;
    EXPECT_EQ(spiralOf(16, 16), (V{{0, 0}}));
    // Tiles are 16 wide, so 40 x 20 needs 3 x 2 of them and the centre is tile (1, 1), at (16,
    // 16). The spiral goes right, down, left, up with growing steps, and positions off the grid
    // are left out: after (32, 16) the row below does not exist, so the next tile is (0, 16).
    EXPECT_EQ(spiralOf(40, 20), (V{{16, 16}, {32, 16}, {0, 16}, {0, 0}, {16, 0}, {32, 0}}));
    EXPECT_EQ(spiralOf(64, 48), (V{{32, 16}, {48, 16}, {48, 32}, {32, 32}, {16, 32}, {16, 16}, {16, 0}, {32, 0},
                                 {48, 0}, {0, 32}, {0, 16}, {0, 0}}));
    // The target's position moves every origin.
    EXPECT_EQ(spiralOf(16, 16, 5, 7), (V{{5, 7}}));
    EXPECT_TRUE(spiralOf(0, 20).empty());
    EXPECT_TRUE(spiralOf(20, 0).empty());
    // Every tile of a large, lopsided target exactly once.
    const auto tiles = spiralOf(1920, 1080);
    std::set<std::pair<int, int>> unique(tiles.begin(), tiles.end());
    // 1920 / 16 is 120 columns, and 1080 / 16 = 67.5 rounds up to 68 rows. Together with the set
    // of unique origins this rules out both gaps and repeats.
    EXPECT_EQ(tiles.size(), 120u * 68u);
    EXPECT_EQ(unique.size(), tiles.size());
}

TEST(NextDispatcher, MergeRulesPerChannel)
{
    struct Case
    {
        uint32_t channel;
        TarnelNext::float4 before, value, after;
        uint32_t counter;
    } cases[] = {
        // colour: w counts the pass's iterations (3), whatever v.w says
        {35, {1, 1, 1, 1}, {1, 2, 3, 9}, {2, 3, 4, 4}, 3},
        // other channels: v.w is the sample weight when not 0
        {7, {0, 0, 0, 0}, {1, 2, 3, 2}, {1, 2, 3, 2}, 2},
        {7, {0, 0, 0, 0}, {1, 2, 3, 0}, {1, 2, 3, 3}, 3},
        // shadow catcher adds all four
        {11, {1, 1, 1, 1}, {1, 2, 3, 0}, {2, 3, 4, 1}, 3},
        // ids: a smaller non-zero id replaces; 0 never does
        {8, {5, 4, 0, 1}, {7, 2, 9, 1}, {7, 2, 0, 1}, 1},
        {8, {5, 2, 0, 1}, {7, 4, 9, 1}, {5, 2, 0, 1}, 1},
        {3, {5, 2, 0, 1}, {7, 0, 9, 0}, {5, 2, 0, 1}, 3},
        {3, {0, 0, 0, 0}, {7, 6, 9, 0}, {7, 6, 0, 1}, 3},
    };
    TarnelNext::Options options;
    // Three iterations tell the two sources of weight apart: colour goes from w = 1 to 1 + 3 = 4
    // although the value says 9. In the id rows y is the id being compared, x travels with an
    // accepted id, and z is not taken over. The counter advances even when the id is rejected.
    options.m_iterations = 3;
    for (const Case& c : cases)
    {
        DispatchFrameBuffer fb;
        fb.setSize(1, 1);
        fb.clear();
        fb.begin()[0] = c.before;
        // One full tile of 16 x 16 equal texels over a frame of a single pixel, so the merge has
        // to clip the tile to the frame.
        std::vector<half4> tile(256, Tarnel::make_half4(c.value.x, c.value.y, c.value.z, c.value.w));
        const int2 origin = {0, 0};
        TarnelNext::mergeImpl(&fb, {1, 1}, &origin, tile.data(), c.channel, options, 1, 16);
        const TarnelNext::float4 p = fb.begin()[0];
        EXPECT_EQ(std::vector<float>({p.x, p.y, p.z, p.w}),
                  std::vector<float>({c.after.x, c.after.y, c.after.z, c.after.w}))
            << "channel " << c.channel;
        EXPECT_EQ(fb.beginCounter()[0], c.counter) << "channel " << c.channel;
    }
}

TEST(NextDispatcher, PassCoversEveryPixelOnceAndNeverWritesOutside)
{
    // 40 x 20: the right and bottom tiles reach past the frame buffer.
    DispatchPass pass(40, 20);
    pass.options.m_iterations = 2;
    std::vector<float> progress;
    // The callback gets its target through the data pointer and captures nothing, so the vector
    // must stay alive for the length of the run.
    pass.options.m_renderUpdateCallback = [](float p, void* data) {
        static_cast<std::vector<float>*>(data)->push_back(p);
    };
    pass.options.m_renderUpdateCallbackData = &progress;
    pass.add();
    pass.run(40, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
        {
            // The integrator's position values are added once per pass and not once per iteration.
            // A tile merged twice would double z from 1 to 2 and w from 2 to 4, which shows even
            // at pixel (0, 0), where x and y cannot tell.
            const TarnelNext::float4 p = pass.frameBuffer->begin()[y * 40 + x];
            ASSERT_EQ(p.x, float(x));
            ASSERT_EQ(p.y, float(y));
            ASSERT_EQ(p.z, 1.0f);
            ASSERT_EQ(p.w, 2.0f);
            ASSERT_EQ(pass.frameBuffer->beginCounter()[y * 40 + x], 2u);
        }
    EXPECT_EQ(pass.frameBuffer->getSpp(), 2);
    EXPECT_EQ(pass.frameBuffer->getJobStart(), 0);
    ASSERT_FALSE(progress.empty());
    EXPECT_FLOAT_EQ(progress.back(), 1.0f);
}

TEST(NextDispatcher, ZeroSizeTargetOnlyAddsSamplesAndContourMergesNoColour)
{
    DispatchPass pass(16, 16);
    pass.options.m_iterations = 4;
    TestIntegrator* integrator = pass.add(5);
    DispatchFrameBuffer aov;
    aov.setSize(16, 16);
    aov.clear();
    pass.options.insertAov(7, &aov);
    integrator->addAovSet(&aov);
    // A width of 0 gives no tiles, so the integrator is not called, yet the sample count still
    // rises by the 4 iterations. The full run afterwards brings it to 8.
    pass.run(0, 16);
    EXPECT_EQ(pass.frameBuffer->getSpp(), 4);
    EXPECT_TRUE(integrator->m_rendered.empty());
    pass.run(16, 16);
    EXPECT_EQ(pass.frameBuffer->getSpp(), 8);
    EXPECT_EQ(pass.frameBuffer->begin()[0].x, 0.0f);
    EXPECT_EQ(pass.frameBuffer->beginCounter()[0], 0u) << "contour colour merged";
    // Its depth AOV still merged.
    EXPECT_EQ(aov.begin()[17].x, 1.0f);
    // Index 17 is pixel (1, 1) in a frame 16 wide. It shows 4 samples because only the second run,
    // with 4 iterations, rendered tiles.
    EXPECT_EQ(aov.beginCounter()[17], 4u);
    // aov is declared after pass and so is destroyed before it. Its entry is taken out of the
    // options while the pointer is still valid.
    pass.options.eraseAov(&aov);
}

TEST(NextDispatcher, AbortLeavesTheResumeIndex)
{
    // 160 x 192 = 120 tiles.
    DispatchPass pass(160, 192);
    pass.add();
    // Rendering is to start from tile 40 of the spiral. With the stop flag already raised, the
    // first run must leave that index alone, so that the second run picks up there.
    pass.frameBuffer->setJobStart(40);
    pass.options.m_stop = 1;
    pass.run(160, 192);
    EXPECT_EQ(pass.frameBuffer->getJobStart(), 40);
    EXPECT_EQ(pass.frameBuffer->getSpp(), 1);
    pass.options.m_stop = 0;
    pass.run(160, 192);
    EXPECT_EQ(pass.frameBuffer->getJobStart(), 0);
    // The resumed pass rendered only the tiles from index 40 on: not the
    // centre tile (index 0, origin (80, 96)), but the corner.
    EXPECT_EQ(pass.frameBuffer->beginCounter()[96 * 160 + 80], 0u);
    EXPECT_EQ(pass.frameBuffer->beginCounter()[0], 1u);

    // An abort after the counter passed the end leaves 0.
    DispatchPass late(160, 192);
    // The flag is raised from inside the render, through the same options object that the
    // dispatcher looks at.
    late.add()->m_onRender = [](TarnelNext::Options& o, int) { o.m_stop = 1; };
    late.run(160, 192);
    EXPECT_EQ(late.frameBuffer->getJobStart(), 0);
}

// A render of many passes, aborted from another thread while its first batch
// renders, ends without rendering the rest; the next render renders all.
TEST(NextDispatcher, AbortFromAnotherThreadEndsALongRender)
{
    DispatchPass pass(160, 192);
    TestIntegrator* integrator = pass.add();
    pass.options.m_iterations = 3200;
    std::atomic<bool> started{false};
    std::atomic<int> batches{0};
    // Holds the first batch inside the integrator until the stop flag arrives, so the abort falls
    // in the middle of a batch on each run, whatever the timing of the threads.
    integrator->m_onRender = [&](TarnelNext::Options& o, int) {
        ++batches;
        started = true;
        while (!o.m_stop)
            std::this_thread::yield();
    };
    std::thread aborter([&] {
        while (!started)
            std::this_thread::yield();
        pass.options.m_stop = 1;
    });
    TarnelNext::KzrBackendTarnelNext::renderInPasses(pass.options, [&] { pass.run(160, 192); });
    aborter.join();
    // One batch out of the 3200 iterations was rendered. Afterwards the stop flag is lowered and
    // the iteration count restored, so the same options can serve the next render.
    EXPECT_EQ(batches.load(), 1);
    EXPECT_EQ(pass.options.m_stop, 0);
    EXPECT_EQ(pass.options.m_iterations, 3200);
    EXPECT_EQ(pass.frameBuffer->beginCounter()[96 * 160 + 80], 0u) << "an aborted batch was merged";

    // The hook has to go, because no thread raises the flag any more and the wait in it would not
    // end.
    integrator->m_onRender = nullptr;
    pass.options.m_iterations = 1;
    TarnelNext::KzrBackendTarnelNext::renderInPasses(pass.options, [&] { pass.run(160, 192); });
    EXPECT_EQ(pass.frameBuffer->getJobStart(), 0);
    for (int p = 0; p < 160 * 192; ++p)
        ASSERT_GT(pass.frameBuffer->beginCounter()[p], 0u) << p;
}

TEST(NextDispatcher, TwoContextsOnTwoThreadsMatchSerialRuns)
{
    auto render = [](DispatchPass& pass, uint32_t w, uint32_t h) {
        // Both integrators write the same value, so the picture does not depend on which of the
        // two renders a given tile. Without that, the comparison with the serial run would vary
        // with scheduling.
        pass.add()->m_value = float(w);
        pass.add()->m_value = float(w);
        for (int i = 0; i < 3; ++i)
            pass.run(w, h);
    };
    DispatchPass a(64, 48), b(100, 30), sa(64, 48), sb(100, 30);
    render(sa, 64, 48);
    render(sb, 100, 30);
    std::thread ta([&] { render(a, 64, 48); });
    std::thread tb([&] { render(b, 100, 30); });
    ta.join();
    tb.join();
    auto same = [](const DispatchFrameBuffer& x, const DispatchFrameBuffer& y) {
        const auto& px = x.getPixels();
        const auto& py = y.getPixels();
        for (uint64_t i = 0; i < px.getSize(); ++i)
            if (px.getPtr()[i].x != py.getPtr()[i].x || px.getPtr()[i].w != py.getPtr()[i].w)
                return false;
        // Requiring a size above 0 keeps two empty buffers from passing as equal.
        return px.getSize() == py.getSize() && px.getSize() > 0;
    };
    EXPECT_TRUE(same(*a.frameBuffer, *sa.frameBuffer));
    EXPECT_TRUE(same(*b.frameBuffer, *sb.frameBuffer));
}
