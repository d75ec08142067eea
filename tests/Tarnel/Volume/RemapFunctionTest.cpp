/*
 * Exercises the curve that maps a number to a colour, and the callback list it carries. Curves are
 * set from packed RGB triples, then evaluated, reduced to a maximum, and written in two layouts: a
 * block for the device and a stream that can be read back. The callback test follows one curve
 * from registration through set and deserialize to its destruction, logging who is told and in
 * what order.
 */
#include "Volume/RemapFunction.h"

#include "../TarnelCommon/Sampling/MemoryStream.h"

#include "ExpectFloat4.h"

#include <Base/Error.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Tarnel;
using TarnelTest::expectNear;

namespace
{
// Records every onDelete with the address it was given.
class RfRecorder : public CallbackBase
{
public:
    // The log is borrowed and must outlive the recorder. Several recorders share one log, so it
    // shows the order of calls between them.
    explicit RfRecorder(std::vector<std::pair<const RfRecorder*, const void*>>* log) : m_log(log) {}
    void onDelete(const void* object) override { m_log->push_back({this, object}); }

private:
    std::vector<std::pair<const RfRecorder*, const void*>>* m_log;
};
} // namespace

TEST(RemapFunction, MapInterpolatesExtrapolatesAndClamps)
{
    const float line[] = {0, 0, 0, 1, 1, 1};
    const float single[] = {0.3f, 0.6f, 0.9f};
    const float ramp[] = {0, 0, 0, 1, 2, 3, 2, 4, 6};
    // With n samples, x is scaled by n - 1 to find its segment. For ramp at 0.75 that is 1.5,
    // halfway between (1, 2, 3) and (2, 4, 6), hence (1.5, 3, 4.5). Below 0 the first segment's
    // slope goes on, above 1 the last sample holds. Sampled curves answer with w = 0, the identity
    // with w = x.
    const struct
    {
        const char* name;
        const float* rgb;
        int count;
        // The 1e30 case needs the upper limit applied before the position becomes an integer,
        // since such a conversion would overflow.
        float x;
        float4 expected;
    } cases[] = {
        {"between two samples", line, 2, 0.25f, {0.25f, 0.25f, 0.25f, 0}},
        {"above 1 gives the last sample", line, 2, 2.f, {1, 1, 1, 0}},
        {"below 0 continues the first segment", line, 2, -0.5f, {-0.5f, -0.5f, -0.5f, 0}},
        {"one sample everywhere", single, 1, 0.7f, {0.3f, 0.6f, 0.9f, 0}},
        {"one sample below 0", single, 1, -3.f, {0.3f, 0.6f, 0.9f, 0}},
        {"second segment of three samples", ramp, 3, 0.75f, {1.5f, 3, 4.5f, 0}},
        {"exactly the last sample", ramp, 3, 1.f, {2, 4, 6, 0}},
        {"far above 1 stays on the last sample", ramp, 3, 1e30f, {2, 4, 6, 0}},
        {"empty curve is the identity", nullptr, 0, 0.4f, {0.4f, 0.4f, 0.4f, 0.4f}},
        {"negative count is empty", line, -3, 7.f, {7, 7, 7, 7}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        RemapFunction f;
        f.set(c.count, c.rgb);
        expectNear(f.map(c.x), c.expected);
    }
}

TEST(RemapFunction, MaximumIsComponentwiseAndNeverNegative)
{
    RemapFunction f;
    expectNear(f.getMax(), {0, 0, 0, 0});
    // Two samples, (-1, 0.5, 2) and (0.2, 0.1, 3). Each component takes its own maximum, so the
    // result mixes both samples.
    const float rgb[] = {-1, 0.5f, 2, 0.2f, 0.1f, 3};
    f.set(2, rgb);
    expectNear(f.getMax(), {0.2f, 0.5f, 3, 0});
    const float negative[] = {-1, -2, -3};
    // Zero takes part in the maximum, so a curve with only negative values yields 0 instead of -1.
    f.set(1, negative);
    expectNear(f.getMax(), {0, 0, 0, 0});
}

TEST(RemapFunction, DeviceBlockHoldsCountMaximumAndSamples)
{
    RemapFunction empty;
    TarnelTest::MemoryStream s;
    empty.serializeForGpu(s);
    // An empty curve still takes 32 bytes: 16 for the part that starts with the count and 16 for
    // the maximum.
    ASSERT_EQ(s.bytes().size(), 32u);
    EXPECT_EQ(empty.getSerializedDataSize(), 32u);
    EXPECT_EQ(s.bytes(), std::vector<unsigned char>(32, 0));

    RemapFunction f;
    const float rgb[] = {1, 2, 3, 4, 5, 6};
    f.set(2, rgb);
    TarnelTest::MemoryStream d;
    f.serializeForGpu(d);
    ASSERT_EQ(d.bytes().size(), f.getSerializedDataSize());
    // The 32 bytes in front plus two samples of 16 bytes each.
    ASSERT_EQ(d.bytes().size(), 64u);
    uint32_t count = 0;
    float block[12];
    std::memcpy(&count, d.bytes().data(), 4);
    // Twelve floats from byte 16 on: the maximum first, then the samples, each widened from three
    // floats to four with a zero at the end.
    std::memcpy(block, d.bytes().data() + 16, sizeof block);
    EXPECT_EQ(count, 2u);
    const float expected[12] = {4, 5, 6, 0, 1, 2, 3, 0, 4, 5, 6, 0};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(block[i], expected[i]) << i;
}

TEST(RemapFunction, StreamRoundTripAndTruncatedInput)
{
    RemapFunction f;
    const float rgb[] = {0.1f, 0.2f, 0.3f, 0.9f, 0.8f, 0.7f, 0.5f, 0.5f, 0.5f};
    f.set(3, rgb);
    TarnelTest::MemoryStream s;
    f.serialize(s);
    // This layout differs from the device block: 84 bytes for three samples, where the device
    // block would take 32 + 48 = 80.
    EXPECT_EQ(s.bytes().size(), 4u + 16 + 8 + 8 + 3 * 16);

    RemapFunction g;
    g.deserialize(s, 13);
    EXPECT_EQ(s.getRemaining(), 0u);
    ASSERT_EQ(g.getCount(), 3u);
    expectNear(g.getMax(), f.getMax());
    // The points cover both ends, the middle sample at 0.5, and one value outside the range on
    // either side.
    for (float x : {-0.2f, 0.f, 0.3f, 0.5f, 0.8f, 1.f, 1.5f})
        expectNear(g.map(x), f.map(x));

    // A count beyond the bytes present is refused before anything is read.
    TarnelTest::MemoryStream cut;
    // One byte short: the count still says 3 samples, 48 bytes, but only 47 are left for them.
    cut.write(s.bytes().data(), s.bytes().size() - 1);
    RemapFunction h;
    try
    {
        h.deserialize(cut, 13);
        FAIL() << "a cut-short curve was read";
    }
    catch (const Tarnel::Exception& e)
    {
        EXPECT_EQ(e.getCode(), 4);
    }
    // The refused read must leave the curve empty, not with a count whose samples never arrived.
    EXPECT_EQ(h.getCount(), 0u);
}

TEST(GridCallback, ListWithoutDuplicatesToldOnSetAndDestruction)
{
    std::vector<std::pair<const RfRecorder*, const void*>> log;
    // Declared before the curve's block, so the recorders are still alive when its destructor
    // calls them.
    RfRecorder a(&log), b(&log), c(&log);
    const void* address = nullptr;
    {
        RemapFunction f;
        // Kept because f is gone when the log is checked. The address is only compared, never
        // followed.
        address = &f;
        f.addCallback(&a);
        f.addCallback(&b);
        f.addCallback(&a);
        f.addCallback(&c);
        ASSERT_EQ(f.getCallbackCount(), 3u);
        // Removal moves the last entry into the gap: a, b, c becomes c, b. Code that walks the
        // list can't rely on the order of registration.
        f.removeCallback(&a);
        ASSERT_EQ(f.getCallbackCount(), 2u);
        EXPECT_EQ(f.getCallback(0), &c);
        EXPECT_EQ(f.getCallback(1), &b);
        f.removeCallback(&a); // absent: nothing

        const float rgb[] = {1, 1, 1};
        f.set(1, rgb);
        // A set tells the listeners but keeps them registered, which is why the same two are told
        // again at destruction.
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0].first, &c);
        EXPECT_EQ(log[1].first, &b);
        TarnelTest::MemoryStream s;
        f.serialize(s);
        f.deserialize(s, 13); // reading tells nobody
        EXPECT_EQ(log.size(), 2u);
    }
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[2].first, &c);
    EXPECT_EQ(log[3].first, &b);
    for (const auto& entry : log)
        EXPECT_EQ(entry.second, address);
}
