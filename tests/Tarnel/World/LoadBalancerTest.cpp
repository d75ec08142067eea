// The semi-static load balancer (shares from measured strip times) and the
// strip boundaries the multi-device world cuts from its shares.
#include <World/gpu/LoadBalancer.h>
#include <World/gpu/WorldRTMGpus.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
using Tarnel::SemiStaticLoadBalancer;
using Tarnel::WorldRTMGpusImpl;

// The balancer is reference counted, so the smart pointer gives its reference back through
// removeReference instead of deleting the object.
struct LbRelease
{
    void operator()(Tarnel::ReferencedObject* o) const { o->removeReference(); }
};
using LbPtr = std::unique_ptr<SemiStaticLoadBalancer, LbRelease>;

// A balancer with fixed scores that counts the calls of the world.
class LbFixedScores : public Tarnel::LoadBalancerBase
{
public:
    // There must be one score per strip: getScore indexes this list unchecked, and neither step
    // nor reset changes it.
    explicit LbFixedScores(std::vector<float> s) : scores(std::move(s)) {}
    void reset(int) override { ++resets; }
    void start(int) override {}
    float stop(int, float, float) override { return 0.f; }
    void step(int) override { ++steps; }
    float getScore(int i) const override { return scores[size_t(i)]; }
    std::vector<float> scores;
    int resets = 0;
    int steps = 0;
};

std::vector<int> lbSplits(Tarnel::LoadBalancerBase& b, int frame, bool variance, int tile, Tarnel::int2 x, int n)
{
    // n strips have n + 1 boundaries, the region's two ends included, and computeSplits writes
    // them all through the bare pointer.
    std::vector<int> s(size_t(n) + 1);
    WorldRTMGpusImpl::computeSplits(b, frame, variance, tile, x, n, s.data());
    return s;
}
} // namespace

// Until a reset the shares are 1/32 whatever the number of devices, so three devices would cover
// only 3/32 of the work. Resetting with the real count makes them add up to 1.
TEST(SemiStaticLoadBalancer, StartsEvenAndResetsToOneOverN)
{
    LbPtr b(new SemiStaticLoadBalancer);
    EXPECT_FLOAT_EQ(b->getScore(0), 1.f / 32.f);
    EXPECT_FLOAT_EQ(b->getScore(31), 1.f / 32.f);
    b->reset(3);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(b->getScore(i), 1.f / 3.f);
    EXPECT_EQ(b->getStepCount(), 0);
}

TEST(SemiStaticLoadBalancer, SharesFollowSpeedOnceATimeExceeds500Ms)
{
    LbPtr b(new SemiStaticLoadBalancer);
    b->reset(2);
    // record takes the device, its work and its time in ms. Equal works keep the renormalised
    // shares at 0.5 while the summed times are 300 and 100.
    b->record(0, 960.f, 300.f);
    b->record(1, 960.f, 100.f);
    b->step(2);
    // Nothing above 500 ms yet: only the works are renormalised.
    EXPECT_FLOAT_EQ(b->getScore(0), 0.5f);
    EXPECT_FLOAT_EQ(b->getScore(1), 0.5f);
    EXPECT_FLOAT_EQ(b->getData(0).m_accumulated, 300.f);
    EXPECT_FLOAT_EQ(b->getData(1).m_accumulated, 100.f);

    // 600 ms and 200 ms: device 1 was three times as fast.
    b->step(2);
    // By speed alone the shares would be 0.25 and 0.75. The result lies three quarters of the way
    // there from the old 0.5: 0.75 * 0.25 + 0.25 * 0.5 = 0.3125. The summed times then start again
    // from 0.
    EXPECT_FLOAT_EQ(b->getScore(0), 0.3125f);
    EXPECT_FLOAT_EQ(b->getScore(1), 0.6875f);
    EXPECT_EQ(b->getData(0).m_accumulated, 0.f);
    EXPECT_EQ(b->getData(1).m_accumulated, 0.f);
    EXPECT_EQ(b->getStepCount(), 2);
}

TEST(SemiStaticLoadBalancer, StepUsesAtMost32Records)
{
    LbPtr b(new SemiStaticLoadBalancer);
    b->reset(40);
    // At 1 ms each the times stay far below 500 ms, so the shares are just the works over their
    // sum, 1/528 up to 32/528. The step is still told 40 devices and must not go past the 32
    // records.
    for (int i = 0; i < 32; ++i) b->record(i, float(i + 1), 1.f);
    b->step(40);
    float sum = 0.f;
    for (int i = 0; i < 32; ++i) sum += b->getScore(i);
    EXPECT_NEAR(sum, 1.f, 1e-5f);
    EXPECT_FLOAT_EQ(b->getScore(31) / b->getScore(0), 32.f);
}

TEST(SemiStaticLoadBalancer, StopReturnsTheTimeSinceStart)
{
    LbPtr b(new SemiStaticLoadBalancer);
    b->start(3);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const float ms = b->stop(3, 100.f, 100.f);
    // The sleep lasts at least 20 ms; the bound leaves 1 ms for clock rounding. No upper bound is
    // tested, as a busy machine may sleep longer.
    EXPECT_GE(ms, 19.f);
    EXPECT_EQ(ms, b->getData(3).m_elapsed);
    EXPECT_EQ(b->getData(3).m_work, 100.f);
    EXPECT_EQ(b->getData(3).m_stampCount, 2u);
    // Without a start there is no time to report.
    EXPECT_EQ(b->stop(4, 1.f, 1.f), 0.f);
}

// Times of 0 and shares of 0 must neither poison the scores with inf or NaN
// nor leave a device without work for good.
TEST(SemiStaticLoadBalancer, ZeroTimesAndZeroSharesStayFiniteAndRecover)
{
    struct Case
    {
        const char* name;
        float work0, ms0, work1, ms1;
    };
    const Case cases[] = {
        {"no time on device 1", 960.f, 600.f, 960.f, 0.f},
        {"empty strip on device 1", 1920.f, 600.f, 0.f, 0.f},
        {"no work at all", 0.f, 600.f, 0.f, 0.f},
        {"no time anywhere", 960.f, 0.f, 960.f, 0.f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LbPtr b(new SemiStaticLoadBalancer);
        b->reset(2);
        // The same record is fed three times because each step starts from the shares the last one
        // left, so a bad value or a vanishing share would carry on into later frames.
        for (int frame = 0; frame < 3; ++frame)
        {
            b->record(0, c.work0, c.ms0);
            b->record(1, c.work1, c.ms1);
            b->step(2);
            const float s0 = b->getScore(0), s1 = b->getScore(1);
            ASSERT_TRUE(std::isfinite(s0) && std::isfinite(s1)) << s0 << " " << s1;
            EXPECT_NEAR(s0 + s1, 1.f, 1e-5f);
            // At least about the floor of an even share.
            EXPECT_GT(s1, 0.9f * SemiStaticLoadBalancer::kMinShareFraction / 2.f);
        }
    }
}

// Frames 0 and 1 ignore the scores. The strip width is truncated once and then multiplied: 1920 /
// 7 gives 274, the sixth boundary is 6 * 274 = 1644, and the last strip takes the remaining 276.
// These boundaries are not snapped to the tile, even with a variance buffer.
TEST(MultiDeviceStrips, FirstFramesResetAndSplitEvenly)
{
    LbPtr b(new SemiStaticLoadBalancer);
    EXPECT_EQ(lbSplits(*b, 0, false, 8, {0, 1920}, 3), (std::vector<int>{0, 640, 1280, 1920}));
    EXPECT_FLOAT_EQ(b->getScore(2), 1.f / 3.f);
    const std::vector<int> seven = lbSplits(*b, 1, true, 8, {0, 1920}, 7);
    EXPECT_EQ(seven[1], 274);
    EXPECT_EQ(seven[6], 1644);
    EXPECT_EQ(seven[7], 1920);
    // One column for two devices gives a width of 0, so the first strip is empty and the last
    // takes the column.
    EXPECT_EQ(lbSplits(*b, 0, false, 8, {100, 101}, 2), (std::vector<int>{100, 100, 101}));
}

TEST(MultiDeviceStrips, WhichFramesStepTheBalancer)
{
    struct Case
    {
        int frame;
        bool variance;
        int resets, steps;
    };
    // Frames below 2 reset, later ones step. With a variance buffer stepping stops at frame 32, so
    // 31 is the last frame that can still move the strips.
    const Case cases[] = {{0, false, 1, 0}, {1, true, 1, 0},  {2, false, 0, 1},  {31, true, 0, 1},
                          {32, true, 0, 0}, {40, true, 0, 0}, {32, false, 0, 1}, {500, false, 0, 1}};
    for (const Case& c : cases)
    {
        LbFixedScores b({0.5f, 0.5f});
        lbSplits(b, c.frame, c.variance, 8, {0, 64}, 2);
        EXPECT_EQ(b.resets, c.resets) << "frame " << c.frame;
        EXPECT_EQ(b.steps, c.steps) << "frame " << c.frame;
    }
}

TEST(MultiDeviceStrips, ScoreSplitSnapsToTheTileAndStaysInTheRegion)
{
    struct Case
    {
        const char* name;
        std::vector<float> scores;
        bool variance;
        int tile;
        Tarnel::int2 x;
        std::vector<int> expected;
    };
    // Snapping needs the variance flag and rounds to the nearest tile: 500 / 8 = 62.5 becomes 504.
    // The next boundary builds on the unsnapped 500, hence 800 and not 808. Snapping 1001 to 16
    // gives 1008, which is cut back to the region's end. NaN and negative scores count as empty
    // strips, and the last boundary is the region's end whatever the scores say.
    const Case cases[] = {
        {"scores", {0.5f, 0.3f, 0.2f}, false, 8, {0, 1000}, {0, 500, 800, 1000}},
        {"snapped", {0.5f, 0.3f, 0.2f}, true, 8, {0, 1000}, {0, 504, 800, 1000}},
        {"804 snaps up", {0.5f, 0.3045f, 0.1955f}, true, 8, {0, 1000}, {0, 504, 808, 1000}},
        {"truncation per term", {0.3339f, 0.3339f, 0.3322f}, false, 8, {10, 20}, {10, 13, 16, 20}},
        {"snap past the end", {1.f, 0.f}, true, 16, {0, 1001}, {0, 1001, 1001}},
        {"scores above one", {0.8f, 0.8f, 0.8f}, false, 8, {0, 100}, {0, 80, 100, 100}},
        {"broken scores", {NAN, -1.f, 0.5f}, true, 4, {0, 64}, {0, 0, 0, 64}},
        {"tile 0 keeps", {0.5f, 0.5f}, true, 0, {0, 101}, {0, 50, 101}},
    };
    for (const Case& c : cases)
    {
        // Frame 5 is past the resetting frames, which would split evenly and hide the scores.
        LbFixedScores b(c.scores);
        EXPECT_EQ(lbSplits(b, 5, c.variance, c.tile, c.x, int(c.scores.size())), c.expected) << c.name;
    }
}

// The strips of frames 0, 2 and 32 over 1920 columns with a variance buffer
// (tile 8): even at first, then following the measured times, then fixed.
TEST(MultiDeviceStrips, FramesZeroTwoAndThirtyTwo)
{
    LbPtr b(new SemiStaticLoadBalancer);
    EXPECT_EQ(lbSplits(*b, 0, true, 8, {0, 1920}, 2), (std::vector<int>{0, 960, 1920}));
    // lbSplits steps the balancer itself, so the times of a frame must be recorded before the next
    // split is asked for.
    b->record(0, 960.f, 300.f);
    b->record(1, 960.f, 100.f);
    EXPECT_EQ(lbSplits(*b, 2, true, 8, {0, 1920}, 2), (std::vector<int>{0, 960, 1920}));
    b->record(0, 960.f, 300.f);
    b->record(1, 960.f, 100.f);
    // 0.3125 * 1920 = 600.
    EXPECT_EQ(lbSplits(*b, 3, true, 8, {0, 1920}, 2), (std::vector<int>{0, 600, 1920}));
    // These times would move the boundary if the balancer stepped, so an unchanged 600 shows that
    // frame 32 leaves them unused.
    b->record(0, 600.f, 900.f);
    b->record(1, 1320.f, 10.f);
    const int steps = b->getStepCount();
    EXPECT_EQ(lbSplits(*b, 32, true, 8, {0, 1920}, 2), (std::vector<int>{0, 600, 1920}));
    EXPECT_EQ(b->getStepCount(), steps);
}
