// The tile-line job of the host build on the thread pool: more jobs than
// lines, every line rendered once, the running count back to 0.
#include "Core/RenderTileJob.h"

#include <Base/Atomic.h>
#include <Base/Thread/ThreadPool.h>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace nexttest
{
namespace
{
using TarnelNext::RenderTileJob;

// Eight pool jobs share one Args record and draw line indices from one counter, while this
// renderer tallies which record each call belongs to. The test raises the running count once per
// job before the pool starts, waits for it to fall back to 0, and then reads the tallies. A second
// test pins the return value of the atomic add.
class CountingRenderer : public TarnelNext::TileLineRenderer
{
public:
    // Sized once and for all, because atomics can be neither copied nor moved and the vector could
    // not grow later.
    explicit CountingRenderer(int lines) : m_counts(size_t(lines)) {}

    // Called from several pool threads at once, so it touches only atomics and counts a wrong call
    // instead of asserting.
    void renderTileLine(const TarnelNext::Camera*, const TarnelNext::WorldGpu*, TarnelNext::int2 size,
                        int tileIndex, int lineIndex, TarnelNext::int2 tileOrigin, const TarnelNext::Options&,
                        const TarnelNext::IntegratorBase::OptionOverride*, int arg, const void* args) override
    {
        const auto* a = static_cast<const RenderTileJob::Args*>(args);
        // Tile t line l of the fixture sits at record t * 16 + l.
        const int record = tileIndex * RenderTileJob::kLinesPerTile + lineIndex;
        // The range test comes first so that a bad tile or line index ends up in m_mismatches and
        // never indexes the arrays.
        if (record >= 0 && record < int(m_counts.size()) && a->m_lines[record].m_originX == tileOrigin.x &&
            a->m_lines[record].m_originY == tileOrigin.y && size.x == 64 && arg == 0)
            m_counts[size_t(record)].fetch_add(1);
        else
            m_mismatches.fetch_add(1);
    }

    std::vector<std::atomic<int>> m_counts;
    std::atomic<int> m_mismatches{0};
};

TEST(RenderTileJob, EachLineOnceAndTheRunningCountBackToZero)
{
    // 3 lines leave some of the 8 jobs without work; 40 lines spread over three tiles of 16, 16
    // and 8.
    for (const int nLines : {3, 40})
    {
        SCOPED_TRACE(nLines);
        std::vector<RenderTileJob::Line> lines;
        for (int i = 0; i < nLines; ++i)
            lines.push_back({16 * (i / 16), 32, i / 16, i % 16});
        CountingRenderer renderer(nLines);
        const char optionsStorage[1] = {};
        int lineCounter = 0, running = 0;
        RenderTileJob::Args args;
        args.m_integrator = &renderer;
        args.m_size = {64, 64};
        args.m_lines = lines.data();
        args.m_nLines = nLines;
        args.m_options = reinterpret_cast<const TarnelNext::Options*>(optionsStorage);
        args.m_lineCounter = &lineCounter;
        args.m_runningJobs = &running;

        // Declared after the renderer, the counters and the args, so it is destroyed before the
        // objects its jobs point to.
        Tarnel::ThreadPool pool(4);
        const int nJobs = 8;
        for (int j = 0; j < nJobs; ++j)
        {
            // Raised before the job is queued, so the count cannot read 0 while a queued job has
            // still to run.
            Tarnel::atomAdd(running, 1);
            pool.pushBack(new TarnelNext::RenderTileLineJob(&args));
        }
        pool.start();
        while (Tarnel::atomLoad(running) != 0)
            Tarnel::ThreadPool::yield();
        pool.waitForCompletion();

        for (int i = 0; i < nLines; ++i)
            EXPECT_EQ(renderer.m_counts[size_t(i)].load(), 1) << i;
        EXPECT_EQ(renderer.m_mismatches.load(), 0);
        // Every job took one index past the end before it stopped.
        EXPECT_EQ(Tarnel::atomLoad(lineCounter), nLines + nJobs);
    }
}

TEST(RenderTileJob, AtomAddReturnsTheValueBefore)
{
    int counter = 5;
    // The counter goes 5, 8, 0. A negative amount counts down, and a return of 8 for -8 tells the
    // caller that it brought the counter to 0.
    EXPECT_EQ(Tarnel::atomAdd(counter, 3), 5);
    EXPECT_EQ(Tarnel::atomAdd(counter, -8), 8);
    EXPECT_EQ(counter, 0);
}
} // namespace
} // namespace nexttest
