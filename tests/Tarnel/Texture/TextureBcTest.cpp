/*
 * Exercises block-compressed textures from plain 4-byte pixels through compile() to lookups, cache
 * storage and payloads. Most tests start from bcTexture, which loads a fixed gradient and sets the
 * mipmap flag and gamma before compiling, since compile() depends on both. Offsets and counts are
 * in 4-byte elements: one pixel before compiling, a quarter of a 16-byte block of 4 x 4 texels
 * afterwards. The out-of-core test builds two textures from the same input, moves one into the
 * cache and compares them texel by texel.
 */
#include "Texture/TextureBc.h"
#include "Texture/TextureTestSupport.h"

#include "../../TarnelCommon/Sampling/MemoryStream.h"

#include <Image/DxtCompressor.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

using namespace Tarnel;
using Tarnel::float4;
using Tarnel::int2;
using Tarnel::TextureBc;
using Tarnel::u8x4;
using Tarnel::TEX_WRAP_CLAMP_ONE;
using Tarnel::TEX_WRAP_CLAMP_ZERO;
using Tarnel::TEXTURE_FILTER_LINEAR;
using Tarnel::TEXTURE_FILTER_NEAREST;
using Tarnel::TEXTURE_WRAP_CLAMP_TO_BORDER;
using Tarnel::TEXTURE_WRAP_CLAMP_TO_EDGE;
using Tarnel::TEXTURE_WRAP_MIRRORED_REPEAT;
using Tarnel::TEXTURE_WRAP_REPEAT;

namespace
{
// The pattern is a pure function of size, so two textures built from it have equal input. Values
// wrap at 256; pixel (5, 2) is 85, 58, 10, 240.
std::vector<u8x4> bcGradient(int w, int h)
{
    std::vector<u8x4> p;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.push_back({uint8_t(x * 17), uint8_t(y * 29), uint8_t((x * y) & 255), uint8_t(255 - x * 3)});
    return p;
}

std::unique_ptr<TextureBc> bcTexture(int w, int h, bool mipmap, float gamma = -1.f)
{
    auto t = std::make_unique<TextureBc>();
    const auto p = bcGradient(w, h);
    EXPECT_EQ(t->load(p.data(), {w, h}), 0);
    t->toggleMipmap(mipmap);
    t->m_gamma = gamma;
    t->compile();
    return t;
}

// Compares bits, without tolerance. Level counts are checked first because the sizes come from the
// first texture alone. A failed ASSERT leaves this helper, not the test that called it.
void expectSameTexels(const TextureBc& a, const TextureBc& b)
{
    ASSERT_EQ(a.m_maxLodLevel, b.m_maxLodLevel);
    for (int l = 0; l < a.m_maxLodLevel; ++l)
    {
        const int2 s = a.getLevelSize(l);
        for (int y = 0; y < s.y; ++y)
            for (int x = 0; x < s.x; ++x)
            {
                const float4 p = a.get(x, y, l), q = b.get(x, y, l);
                ASSERT_EQ(std::memcmp(&p, &q, sizeof p), 0) << "level " << l << " at " << x << "," << y;
            }
    }
}
} // namespace

TEST(TextureBc, LayoutsOfCompiledTextures)
{
    // Levels are widened to multiples of 4 and take 4 elements per block. For 12 x 12 that is 9
    // blocks or 36 elements; halving gives 6 x 6, stored as 8 x 8 with 16 more, 52 in total. The
    // chain ends there, as another halving would give 3 x 3, less than a block. The 10 x 5 image
    // is first widened to 12 x 8.
    struct Case
    {
        int w, h;
        bool mipmap;
        int2 res;
        std::vector<uint32_t> offsets; // one per level, then the element count
        std::vector<int2> sizes;
    };
    const Case cases[] = {
        {6, 6, false, {8, 8}, {0, 16}, {{8, 8}}},
        {12, 12, true, {12, 12}, {0, 36, 52}, {{12, 12}, {8, 8}}},
        {256, 256, true, {256, 256}, {0, 16384, 20480, 21504, 21760, 21824, 21840, 21844},
         {{256, 256}, {128, 128}, {64, 64}, {32, 32}, {16, 16}, {8, 8}, {4, 4}}},
        {10, 5, true, {12, 8}, {0, 24, 32}, {{12, 8}, {8, 4}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
        auto t = bcTexture(c.w, c.h, c.mipmap);
        EXPECT_TRUE(t->isCompressed());
        EXPECT_EQ(t->m_res.x, c.res.x);
        EXPECT_EQ(t->m_res.y, c.res.y);
        // The extra last entry is the end of the data, not the start of another level.
        const int levels = int(c.offsets.size()) - 1;
        ASSERT_EQ(t->m_maxLodLevel, levels);
        for (int l = 0; l < levels; ++l)
        {
            EXPECT_EQ(t->m_lodOffsetTable[l], c.offsets[l]);
            EXPECT_EQ(t->getLevelSize(l).x, c.sizes[l].x);
            EXPECT_EQ(t->getLevelSize(l).y, c.sizes[l].y);
        }
        EXPECT_EQ(t->getRawElementCount(), c.offsets.back());
        EXPECT_EQ(t->getRawSize(), c.offsets.back() * 4);
        EXPECT_EQ(t->m_data.getSize(), c.offsets.back());
        // Compiling again changes nothing.
        const std::vector<u8x4> before(t->m_data.begin(), t->m_data.end());
        // A second call has to notice that the data is already blocks; otherwise it would compress
        // them as if they were pixels.
        t->compile();
        EXPECT_EQ(std::memcmp(before.data(), t->m_data.getPtr(), before.size() * 4), 0);
    }
}

TEST(TextureBc, WideningRepeatsTheLastColumnAndRow)
{
    auto t = bcTexture(6, 6, false);
    const auto p = bcGradient(6, 6);
    std::vector<u8x4> widened;
    // Builds by hand what compile() should feed the compressor: indices past 5 fall back to 5, so
    // the 6 x 6 image grows to 8 x 8.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            widened.push_back(p[std::min(y, 5) * 6 + std::min(x, 5)]);
    // Four blocks of 16 bytes make the 64 bytes compared below.
    std::vector<unsigned> blocks(16);
    ASSERT_TRUE(Tarnel::DxtCompressor::compress(widened.data(), {8, 8}, blocks.data()));
    EXPECT_EQ(std::memcmp(blocks.data(), t->m_data.getPtr(), 64), 0);
    // Before compiling the raw data is the plain pixels.
    TextureBc plain;
    plain.load(p.data(), {6, 6});
    EXPECT_FALSE(plain.isCompressed());
    // Widening happens in compile(), so a merely loaded texture still has its 36 pixels.
    EXPECT_EQ(plain.getRawSize(), 36u * 4);
    tarneltest::expectF4(plain.get(5, 2, 0), {85 / 255.f, 58 / 255.f, 10 / 255.f, 240 / 255.f}, 1e-6f);
}

TEST(TextureBc, SolidColoursAndGammaMips)
{
    // Colours that 5:6:5 holds exactly, with any alpha, decode exactly.
    for (const u8x4 c : {u8x4{255, 255, 255, 77}, u8x4{0, 0, 0, 200}, u8x4{255, 0, 255, 1}})
    {
        std::vector<u8x4> solid(16 * 16, c);
        TextureBc t;
        t.load(solid.data(), {16, 16});
        t.toggleMipmap(true);
        t.compile();
        // 16 x 16 yields levels of 16, 8 and 4, so texel (3, 2) exists in all three.
        ASSERT_EQ(t.m_maxLodLevel, 3);
        for (int l = 0; l < 3; ++l)
            tarneltest::expectF4(t.get(3, 2, l), {c.r / 255.f, c.g / 255.f, c.b / 255.f, c.a / 255.f}, 1e-6f);
    }
    // A 0/255 checker averages to 127 in plain space, to 186 with gamma 2.2
    // (colour only; alpha is averaged directly). Gamma 0 means 1.
    std::vector<u8x4> checker;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            // Any 2 x 2 group of the checker holds two black and two white texels, so the smaller
            // levels are uniform and a single texel per level is enough to check.
            const uint8_t v = ((x + y) & 1) ? 255 : 0;
            checker.push_back({v, v, v, v});
        }
    const struct
    {
        // For 2.2 the mean 0.5 is taken in linear space and converted back: 0.5 to the power 1/2.2
        // is about 0.7297, times 255 is 186.08, truncated to 186. The plain mean 127.5 truncates
        // to 127.
        float gamma;
        float colour;
    } cases[] = {{2.2f, std::trunc(std::pow(0.5f, 1.f / 2.2f) * 255.f)}, {1.f, 127.f}, {0.f, 127.f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.gamma);
        TextureBc t;
        t.load(checker.data(), {16, 16});
        t.toggleMipmap(true);
        // Gamma has to be set before compile(), which averages the levels with it.
        t.m_gamma = c.gamma;
        t.compile();
        for (int l = 1; l < 3; ++l)
        {
            const float4 v = t.get(1, 2, l);
            // Six bits give green steps of about 4, so the decoded value may be off by around 2.
            // Alpha is held to a far tighter bound.
            EXPECT_NEAR(v.y * 255.f, c.colour, 3.f); // green keeps 6 bits in a block
            EXPECT_NEAR(v.w * 255.f, 127.f, 0.01f);
        }
    }
}

TEST(TextureBc, LookupsWrapAndIgnoreLevelsWithoutMipmaps)
{
    auto t = bcTexture(16, 16, true);
    // Turning mipmaps off after compiling leaves the chain in memory but sends every requested
    // level to level 0. Turning them on again below makes level 1 reachable without another
    // compile.
    t->toggleMipmap(false);
    t->m_options = TEXTURE_FILTER_NEAREST | TEXTURE_WRAP_REPEAT;
    for (int level : {1, 2, 9})
    {
        // 0.3 * 16 = 4.8 and 0.6 * 16 = 9.6 give texel (4, 9). On the 8 x 8 level the same
        // position is 2.4 and 4.8, texel (2, 4).
        const float4 a = t->fetch(0.3f, 0.6f, level), b = t->get(4, 9, 0);
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    }
    t->toggleMipmap(true);
    const float4 l1 = t->fetch(0.3f, 0.6f, 1), g1 = t->get(2, 4, 1);
    EXPECT_EQ(std::memcmp(&l1, &g1, sizeof l1), 0);

    const float4 inside = t->get(3, 5, 0);
    // The out-of-range coordinates are chosen to lead back to texel (3, 5): -13 + 16 = 3 and 37 -
    // 32 = 5 for repeat, and 31 - 28 = 3 for the mirror.
    const struct
    {
        uint32_t options;
        int x, y;
        float4 expected;
    } cases[] = {
        {TEXTURE_WRAP_REPEAT, 3 - 16, 5 + 32, inside},
        {TEXTURE_WRAP_MIRRORED_REPEAT, 31 - 3, 5, inside},
        {TEXTURE_WRAP_CLAMP_TO_BORDER, 16, 5, {0.f, 0.f, 0.f, 0.f}},
        {TEX_WRAP_CLAMP_ZERO, -1, 5, {0.f, 0.f, 0.f, 0.f}},
        {TEX_WRAP_CLAMP_ONE, 3, 99, {1.f, 1.f, 1.f, 1.f}},
        {TEXTURE_WRAP_CLAMP_TO_EDGE, 3, -40, t->get(3, 0, 0)},
    };
    for (const auto& c : cases)
    {
        t->m_options = TEXTURE_FILTER_NEAREST | c.options;
        tarneltest::expectF4(t->get(c.x, c.y, 0), c.expected, 0.f);
    }
    // Bilinear halfway between two texels of a row.
    t->m_options = TEXTURE_FILTER_LINEAR | TEXTURE_WRAP_CLAMP_TO_EDGE;
    // u maps to 4 - 0.5 = 3.5, halfway between columns 3 and 4, and v to exactly row 5, so just
    // two texels contribute, half each.
    const float4 a = t->get(3, 5, 0), b = t->get(4, 5, 0), m = t->fetch(4.f / 16.f, 5.5f / 16.f, 0);
    tarneltest::expectF4(m, {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2, (a.w + b.w) / 2}, 1e-6f);
}

TEST(TextureBc, SwappedOutReadsAndWritesTheSameData)
{
    tarneltest::DiskCache d(8 * 1024, 512); // 16 lines: reads must evict
    for (const bool mipmap : {false, true})
    {
        // The two are compiled separately, so the bitwise checks also require compile() to give
        // the same blocks for the same input.
        auto resident = bcTexture(40, 24, mipmap, 2.2f);
        auto swapped = bcTexture(40, 24, mipmap, 2.2f);
        TarnelTest::MemoryStream before;
        resident->serialize(before);
        swapped->setTexCache(&d.cache);
        ASSERT_TRUE(swapped->isSwappedOut());
        EXPECT_EQ(swapped->begin(), nullptr);
        EXPECT_LE(swapped->m_data.getCapacity(), 1u); // the host copy is freed
        expectSameTexels(*resident, *swapped);

        std::vector<uint8_t> a(resident->getRawSize()), b(swapped->getRawSize());
        resident->getRaw(a.data());
        swapped->getRaw(b.data());
        EXPECT_EQ(a, b);

        TarnelTest::MemoryStream after;
        swapped->serialize(after);
        ASSERT_EQ(after.bytes().size(), before.bytes().size());
        // The first 24 bytes hold the sides, count and capacity. Count and capacity are checked on
        // their own below, in elements of the compressed data rather than texels.
        EXPECT_EQ(std::memcmp(after.bytes().data() + 24, before.bytes().data() + 24, a.size()), 0);
        uint64_t countCap[2];
        std::memcpy(countCap, after.bytes().data() + 8, 16);
        EXPECT_EQ(countCap[0], swapped->getRawElementCount());
        EXPECT_EQ(countCap[1], swapped->getRawElementCount());

        // Read back, the texture knows its blocks and levels again.
        TextureBc reloaded;
        reloaded.deserialize(after, 13);
        EXPECT_TRUE(reloaded.isCompressed());
        // The payload holds sides, counts and elements but no mipmap flag, so it is set by hand
        // before the levels are compared.
        reloaded.toggleMipmap(mipmap);
        expectSameTexels(*resident, reloaded);
        reloaded.compile(); // already compressed: unchanged
        expectSameTexels(*resident, reloaded);

        // Leaving the cache brings the data back and deletes the file.
        const std::string file = d.cache.getPath(uint64_t(swapped->m_cacheFileIndex));
        ASSERT_TRUE(std::filesystem::exists(file));
        swapped->setTexCache(nullptr);
        EXPECT_FALSE(swapped->isSwappedOut());
        EXPECT_FALSE(std::filesystem::exists(file));
        expectSameTexels(*resident, *swapped);
        // Attaching again lets the same texture also cover the other way out, destruction without
        // detaching. The path is asked for anew, since the new attachment may use a different
        // file.
        swapped->setTexCache(&d.cache);
        const std::string again = d.cache.getPath(uint64_t(swapped->m_cacheFileIndex));
        swapped.reset(); // destruction removes the cache file
        EXPECT_FALSE(std::filesystem::exists(again));
    }
}

TEST(TextureBc, PayloadsRecoverTheirLayoutOrStayEmpty)
{
    // Writes a complete payload with as many elements as the count says and capacity equal to
    // count, so a refusal comes from the layout and not from missing bytes.
    auto write = [](int32_t w, int32_t h, uint64_t count) {
        TarnelTest::MemoryStream s;
        s.write(&w, 4);
        s.write(&h, 4);
        s.write(&count, 8);
        s.write(&count, 8);
        std::vector<u8x4> e(count, u8x4{1, 2, 3, 4});
        s.write(e.data(), count * 4);
        return s;
    };
    // The layout is worked out from sides and count alone. For 8 x 8, 64 elements would be pixels
    // and 16 are one level of blocks, so 17 fits neither. Zero levels marks the cases that must
    // end up empty.
    const struct
    {
        int32_t w, h;
        uint64_t count;
        bool compressed;
        int levels;
    } cases[] = {
        {6, 6, 36, false, 1},      // plain pixels
        {8, 8, 16, true, 1},       // one level of blocks
        {16, 16, 84, true, 3},     // 64 + 16 + 4: a mip chain
        {8, 8, 17, false, 0},      // no layout: empty
        {6, 6, 9, false, 0},       // blocks need sides of multiples of 4
        {0, 8, 0, false, 0},
        {-4, 8, 8, false, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " count " << c.count);
        auto s = write(c.w, c.h, c.count);
        TextureBc t;
        t.deserialize(s, 13);
        // The elements must be consumed even when the layout is refused, so that data after them
        // stays readable.
        EXPECT_EQ(s.getRemaining(), 0u);
        EXPECT_EQ(t.isCompressed(), c.compressed);
        EXPECT_EQ(t.getRawElementCount(), c.levels ? c.count : 0);
        if (c.levels == 0)
        {
            tarneltest::expectF4(t.get(0, 0, 0), {0.f, 0.f, 0.f, 0.f}, 0.f);
            continue;
        }
        EXPECT_EQ(t.m_maxLodLevel, c.levels);
        // For the mip chain this asks for (15, 15) on a 4 x 4 level, so the coordinates must be
        // brought back into that level. The value itself is not compared.
        t.get(c.w - 1, c.h - 1, c.levels - 1); // inside the data
    }
    // A count far beyond the bytes present is not allocated up front.
    TarnelTest::MemoryStream lie;
    // The count matches 16384 x 16384 plain pixels, 1 GiB, so it is not refused as a mismatch.
    // With no elements behind the header, the read runs off the end of the stream and that
    // exception must reach the caller.
    const int32_t side = 16384;
    const uint64_t count = uint64_t(side) * side;
    lie.write(&side, 4);
    lie.write(&side, 4);
    lie.write(&count, 8);
    lie.write(&count, 8);
    TextureBc t;
    EXPECT_THROW(t.deserialize(lie, 13), std::out_of_range);
}
