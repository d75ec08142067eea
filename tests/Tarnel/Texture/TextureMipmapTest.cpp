// The mipmap chain: level count and placement, the box and resample steps,
// gamma and the rounding of each storage type.
#include "Texture/TextureTestSupport.h"

#include <cmath>

using namespace Tarnel;
using tarneltest::expectF4;

namespace
{
template <typename Tex>
void buildChain(Tex& t, float gamma = -1.f)
{
    t.m_gamma = gamma;
    t.toggleMipmap(true);
    EXPECT_EQ(t.compile(), 0);
}
} // namespace

TEST(TextureMipmap, LevelTables)
{
    struct Case
    {
        int w, h, levels;
        std::vector<uint32_t> offsets;
        uint32_t count;
    } cases[] = {
        {8, 8, 3, {0, 64, 80}, 96},
        {10, 10, 3, {0, 144, 208}, 224},
        {4, 4, 2, {0, 16}, 32},
        {1024, 512, 9, {0, 524288, 655360, 688128, 696320, 698368, 698880, 699008, 699040}, 699056},
        {200000, 4, 2, {0, 800000}, 1200000},
    };
    for (const Case& c : cases)
    {
        Texture2D<unsigned char, u8_f4> t;
        std::vector<unsigned char> px(size_t(c.w) * c.h, 7);
        ASSERT_EQ(t.load(px.data(), {c.w, c.h}), 0);
        buildChain(t);
        EXPECT_EQ(t.m_maxLodLevel, c.levels) << c.w << "x" << c.h;
        EXPECT_EQ(t.m_texelCount, c.count) << c.w << "x" << c.h;
        for (size_t l = 0; l < c.offsets.size(); ++l)
            EXPECT_EQ(t.m_lodOffsetTable[l], c.offsets[l]) << c.w << "x" << c.h << " level " << l;
        // A constant image stays constant on every level.
        for (int l = 0; l < c.levels; ++l)
            EXPECT_NEAR(t.get(1, 1, l).x, 7 / 255.f, 1.5f / 255.f);
    }
}

TEST(TextureMipmap, BoxThenResampleToTheStoredSize)
{
    // Columns 0..3 of level 0 hold a, 4..7 hold b: level 1 (4 x 4, copied)
    // holds a a b b, and level 2 (2 x 2 stored 4 x 4) the resampled row.
    const float a = 0.2f, b = 1.f;
    std::vector<float4> px;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            px.push_back({x < 4 ? a : b, float(y), 0.f, 1.f});
    Texture2DFloat4 t;
    ASSERT_EQ(t.load(px.data(), {8, 8}), 0);
    buildChain(t);
    t.m_options = TEXTURE_FILTER_NEAREST | TEXTURE_WRAP_CLAMP_TO_EDGE;
    EXPECT_FLOAT_EQ(t.get(1, 0, 1).x, a);
    EXPECT_FLOAT_EQ(t.get(2, 3, 1).x, b);
    EXPECT_FLOAT_EQ(t.get(0, 2, 1).y, 4.5f); // rows 4 and 5
    const float near = 0.75f * a + 0.25f * b, far = 0.25f * a + 0.75f * b;
    for (int y = 0; y < 4; ++y)
    {
        EXPECT_FLOAT_EQ(t.get(0, y, 2).x, near);
        EXPECT_FLOAT_EQ(t.get(1, y, 2).x, near);
        EXPECT_FLOAT_EQ(t.get(2, y, 2).x, far);
        EXPECT_FLOAT_EQ(t.get(3, y, 2).x, far);
    }

    // Twice builds once; switched off changes nothing.
    const uint32_t count = t.m_texelCount;
    t.compile();
    EXPECT_EQ(t.m_texelCount, count);
    Texture2DFloat4 off;
    ASSERT_EQ(off.load(px.data(), {8, 8}), 0);
    off.compile();
    EXPECT_EQ(off.m_maxLodLevel, 1);
    EXPECT_EQ(off.m_texelCount, 64u);
    // With mipmapping off, fetch reads level 0 whatever level is asked.
    t.toggleMipmap(false);
    expectF4(t.fetch(0.1f, 0.1f, 2), t.fetch(0.1f, 0.1f, 0));
}

TEST(TextureMipmap, GammaAndRounding)
{
    // Two texels of red 0 and two of red 1 per box: with gamma 2.2 the level
    // 1 red is 0.5^(1/2.2); alpha is averaged linearly.
    std::vector<float4> px;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            px.push_back({float(x & 1), 0.f, 0.f, float(x & 1)});
    Texture2DFloat4 t;
    ASSERT_EQ(t.load(px.data(), {8, 8}), 0);
    buildChain(t, 2.2f);
    const float4 l1 = t.get(0, 0, 1);
    EXPECT_NEAR(l1.x, std::pow(0.5f, 1.f / 2.2f), 1e-5f);
    EXPECT_NEAR(l1.x, 0.73f, 0.005f);
    EXPECT_FLOAT_EQ(l1.w, 0.5f);

    Texture2DFloat4 linear;
    ASSERT_EQ(linear.load(px.data(), {8, 8}), 0);
    buildChain(linear, std::nanf(""));
    EXPECT_FLOAT_EQ(linear.get(0, 0, 1).x, 0.5f);

    // Bytes truncate: 255, 255, 255 and 254 give 254.
    Texture2D<u8x4, u8x4_f4> bytes;
    std::vector<u8x4> bp(64, u8x4{255, 255, 255, 255});
    bp[0] = {254, 254, 254, 254};
    ASSERT_EQ(bytes.load(bp.data(), {8, 8}), 0);
    buildChain(bytes);
    const u8x4 stored = bytes.m_texels[bytes.m_lodOffsetTable[1]];
    EXPECT_EQ(stored.r, 254);
    EXPECT_EQ(stored.a, 254);

    // Half rounds to nearest.
    Texture2D<half, half_f4> halves;
    std::vector<half> hp(64, half(1.f));
    hp[0] = half(0.f);
    ASSERT_EQ(halves.load(hp.data(), {8, 8}), 0);
    buildChain(halves);
    EXPECT_EQ(float(halves.m_texels[halves.m_lodOffsetTable[1]]), float(half(0.75f)));
}
