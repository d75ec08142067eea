// The tile renderer's state: the multiply-with-carry generator, the
// per-sample updates of the tile and variance pixels, and dist2.
#include "World/cpu/RandomNumberGenRNG.h"
#include "World/cpu/RtEmbree.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Tarnel;

namespace
{
// The renderer's own render belongs to the tile renderer; the state needs
// none.
class ResStateOnly : public RtEmbree
{
public:
    ResStateOnly() : RtEmbree(true, std::make_unique<EmbreeAdapter>("threads=1")) {}
    int render(const WorldRT*, int2, int2, int2, Array<float4>&, Option) override { return 0; }
};

uint32_t resBits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}
} // namespace

TEST(RtEmbreeState, MultiplyWithCarryGoldenValues)
{
    // Values of the recurrence computed independently, bit for bit.
    RandomNumberGenRNG rng;
    rng.set(make_uint2(0xCAFC0FEEu, 0xDEADC0DEu));
    const struct
    {
        uint32_t x, y, bits;
    } golden[] = {{0x08fd339au, 0x34f9d80du, 0x3ed127b0u},
                  {0x1d1bd327u, 0x3b574709u, 0x3d67e471u},
                  {0x771ca81au, 0x1382e427u, 0x3f3b9ce4u},
                  {0x5ed409c6u, 0x3eaa09b2u, 0x3e90e013u}};
    for (const auto& g : golden)
    {
        EXPECT_EQ(resBits(rng.draw()), g.bits);
        EXPECT_EQ(rng.m_seed.x, g.x);
        EXPECT_EQ(rng.m_seed.y, g.y);
    }

    // The largest value (x << 16) + y = 0xFFFFFFFF rounds to 1 in float and
    // wraps to 0: a draw is never 1.
    rng.set(make_uint2(0xFFFF0000u, 0xFFFF0000u));
    EXPECT_EQ(rng.draw(), 0.f);
    // The zero state stays at the smallest value.
    rng.set(make_uint2(0u, 0u));
    EXPECT_EQ(rng.draw(), float(2.328306435454494e-10));
    rng.set(make_uint2(0x12345u, 0x6789Au));
    for (int i = 0; i < 100000; ++i)
    {
        const float v = rng.draw();
        ASSERT_GE(v, 0.f);
        ASSERT_LT(v, 1.f);
    }
}

TEST(RtEmbreeState, EndOfSample)
{
    // Column + row + frame even: the checkerboard half and the full mean.
    const float4 start{1.f, 1.f, 1.f, 4.f};
    float4 tile{1.f + 0.3f, 1.f + 0.6f, 1.f + 0.9f, 4.f};
    float4 variance{0.f, 0.f, 0.f, 0.f};
    RtEmbree::endSample(tile, start, &variance, 3, 4, 1);
    EXPECT_EQ(tile.w, 5.f);
    EXPECT_NEAR(variance.x, 0.6f, 1e-6f);
    EXPECT_EQ(variance.y, 1.f);
    EXPECT_NEAR(variance.z, 0.6f, 1e-6f);
    EXPECT_EQ(variance.w, 1.f);

    // Odd: only the full mean.
    RtEmbree::endSample(tile, tile, &variance, 3, 4, 2);
    EXPECT_EQ(tile.w, 6.f);
    EXPECT_EQ(variance.y, 1.f);
    EXPECT_EQ(variance.w, 2.f);

    // Without a variance buffer only the count moves; it restarts from the
    // value at the start of the sample, whatever w holds now.
    tile.w = 100.f;
    RtEmbree::endSample(tile, start, nullptr, 0, 0, 0);
    EXPECT_EQ(tile.w, 5.f);
}

TEST(RtEmbreeState, Dist2)
{
    const float4 a{0.f, 0.f, 0.f, 0.f}, b{2.f, 0.f, 0.f, 0.f};
    const struct
    {
        float4 a, b, p;
        float expected;
    } cases[] = {
        {a, b, {5.f, 0.f, 0.f, 9.f}, 0.f},            // on the line, past b
        {a, b, {1.f, 3.f, 4.f, 0.f}, 25.f},           // off the line
        {a, a, {1.f, 2.f, 2.f, 0.f}, 9.f},            // a = b: |a - p|^2
        {{1.f, 1.f, 1.f, 7.f}, {1.f, 1.f, 3.f, 0.f}, {1.f, 4.f, 0.f, 0.f}, 9.f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(dist2(c.a, c.b, c.p), c.expected, 1e-5f);
}

TEST(RtEmbreeState, FrameCounterAndDefaults)
{
    ResStateOnly state;
    EXPECT_STREQ(state.getRandomNumberType(), "sobol");
    EXPECT_EQ(state.m_frameIndex, 0u);
    EXPECT_EQ(state.getActiveCounts(), 0);
    EXPECT_EQ(state.m_lightSampler, nullptr);
    EXPECT_NE(state.m_filterSampler, nullptr);
    EXPECT_TRUE(state.m_spinWait);
    // The seeds cover 128 x 128 from the start; the top-level scene exists.
    EXPECT_EQ(state.m_seedSize.x, 128);
    EXPECT_EQ(state.m_seedSize.y, 128);
    EXPECT_EQ(state.m_pixelSeeds.getSize(), 128u * 128u);
    EXPECT_NE(state.m_rtcScene, nullptr);
    state.setFrameCountOverride(9);
    EXPECT_EQ(state.m_frameIndex, 9u);
    state.reset();
    EXPECT_EQ(state.m_frameIndex, 0u);
}
