// The host build of the texture fetch: wrapping, texel decoding (shared
// exponent, RGBA8, BC3 against the common block decoder), filtering and
// gamma, mip chains with padded sizes, the level of detail of a ray cone,
// tiled textures, zero-resolution headers, the out-of-core fetch against the
// engine's own host cache, and the summed-area table.
#include "TextureFixture.h"

#include "Common/FileCacheMem.h"

#include <Image/DxtDecoder.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>

namespace nexttest
{
namespace
{
using namespace TarnelNext;



// Packs fetch options the way the fetch functions read them: the wrap mode per axis, then the
// filter, where 0 is bilinear and 1 the nearest texel.
uint4 opts(uint32_t wu, uint32_t wv, uint32_t filter = 0) { return make_uint4(wu, wv, filter, 0u); }

TEST(KernelTexture, WrapModes)
{
    struct Case
    {
        int u;
        uint32_t mode;
        int res;
        int want;
    };
    // Mirroring repeats the edge texel: with 5 texels, -1 gives 0, 5 gives 4, and -6 and 10 fall
    // in the neighbouring periods. WRAP_NONE behaves as periodic for -1, and the unknown modes 4
    // and 99 clamp. A resolution of 0 returns 0 instead of dividing by it. The last row checks a
    // coordinate near the int limit: 2147483647 % 7 is 1, so 6 is expected.
    const Case cases[] = {
        {-5, WRAP_PERIODIC, 5, 0}, {-1, WRAP_PERIODIC, 5, 4}, {5, WRAP_PERIODIC, 5, 0}, {12, WRAP_PERIODIC, 5, 2},
        {-1, WRAP_NONE, 5, 4},     {-1, WRAP_MIRROR, 5, 0},   {5, WRAP_MIRROR, 5, 4},   {10, WRAP_MIRROR, 5, 0},
        {-6, WRAP_MIRROR, 5, 4},   {-1, WRAP_CLAMP, 5, 0},    {9, WRAP_CLAMP, 5, 4},    {7, 4u, 5, 4},
        {-3, 99u, 5, 0},           {3, WRAP_MIRROR, 0, 0},    {-2147483647, WRAP_PERIODIC, 7, (7 - 2147483647 % 7) % 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wrap(c.u, c.mode, c.res), c.want) << c.u << " mode " << c.mode << " res " << c.res;
}

TEST(KernelTexture, SharedExponentAndRgba8Texels)
{
    TextureSet set;
    // 2 x 2 shared-exponent: word 0 (black), then colours.
    std::vector<uint8_t> se;
    // The colours are powers of two or zero and differ by small factors, so the shared exponent
    // stores them exactly and the results can be compared without rounding.
    const uint32_t words[4] = {0u, encodeRgb(make_float4(1.f, 0.5f, 0.25f, 0.f)),
                               encodeRgb(make_float4(4.f, 2.f, 1.f, 0.f)), encodeRgb(make_float4(0.f, 1.f, 0.f, 0.f))};
    for (int i = 0; i < 4; ++i) putU32(se, size_t(4 * i), words[i]);
    const uint32_t tSe = set.add(header(TEX_RGBA16F, TEX_FLAG_RESIDENT, 2, 2), se);
    // Four texels of four bytes. The same bytes also back the R8 texture, which shows that its
    // zeros come from the type and not from the data.
    std::vector<uint8_t> rgba = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160};
    const uint32_t tRgba = set.add(header(TEX_RGBA8, TEX_FLAG_RESIDENT, 2, 2), rgba);
    const uint32_t tR8 = set.add(header(TEX_R8, TEX_FLAG_RESIDENT, 2, 2), rgba);

    // Texel 0 decodes to black with alpha 0; a nearest fetch sets alpha 1.
    expectF4(texFetchImpl(set.start(tSe), uv3(0.f, 0.f), opts(WRAP_CLAMP, WRAP_CLAMP), &set[tSe]),
             make_float4(0.f, 0.f, 0.f, 0.f));
    // 0.1 * 2 lies in texel 0. Compared with the check above, alpha turns from 0 to 1 because the
    // nearest path sets it itself.
    expectF4(texFetchImpl(set.start(tSe), uv3(0.1f, 0.1f), opts(WRAP_CLAMP, WRAP_CLAMP, 1), &set[tSe]),
             make_float4(0.f, 0.f, 0.f, 1.f));
    expectF4(texFetchImpl(set.start(tSe), uv3(0.9f, 0.1f), opts(WRAP_CLAMP, WRAP_CLAMP, 1), &set[tSe]),
             make_float4(1.f, 0.5f, 0.25f, 1.f));
    // Clamped bilinear at (0, 0) is texel (0, 0); at the centre the average.
    expectF4(texFetchImpl(set.start(tRgba), uv3(0.f, 0.f), opts(WRAP_CLAMP, WRAP_CLAMP), &set[tRgba]),
             make_float4(10.f, 20.f, 30.f, 40.f) * (1.f / 255.f));
    // The centre is half a texel from all four, so red is (10 + 50 + 90 + 130) / 4 = 70.
    expectF4(texFetchImpl(set.start(tRgba), uv3(0.5f, 0.5f), opts(WRAP_CLAMP, WRAP_CLAMP), &set[tRgba]),
             make_float4(70.f, 80.f, 90.f, 100.f) * (1.f / 255.f), 1e-5f);
    // 0.75 * 2 - 0.5 = 1 and 0.25 * 2 - 0.5 = 0: exactly the centre of texel (1, 0), so nothing is
    // blended in. The filtered path leaves alpha at the decoded 0.
    expectF4(texFetchImpl(set.start(tSe), uv3(0.75f, 0.25f), opts(WRAP_CLAMP, WRAP_CLAMP), &set[tSe]),
             make_float4(1.f, 0.5f, 0.25f, 0.f));
    // Periodic: at (0, 0) the four corners average.
    expectF4(texFetchImpl(set.start(tRgba), uv3(0.f, 0.f), opts(WRAP_PERIODIC, WRAP_PERIODIC), &set[tRgba]),
             make_float4(70.f, 80.f, 90.f, 100.f) * (1.f / 255.f), 1e-5f);
    // Types that are not decoded.
    expectF4(texFetchImpl(set.start(tR8), uv3(0.3f, 0.3f), opts(WRAP_CLAMP, WRAP_CLAMP), &set[tR8]),
             make_float4(0.f, 0.f, 0.f, 0.f));
    // The alpha of 1 is independent of the type: the nearest path sets it even where nothing was
    // decoded.
    expectF4(texFetchImpl(set.start(tR8), uv3(0.3f, 0.3f), opts(WRAP_CLAMP, WRAP_CLAMP, 1), &set[tR8]),
             make_float4(0.f, 0.f, 0.f, 1.f));
    // Indexed texels: no filtering, wrapped by the options.
    expectF4(texFetchIndex(tRgba, 1, 1, opts(WRAP_CLAMP, WRAP_CLAMP), set.m_headers.data(), set.m_buffer.data()),
             make_float4(130.f, 140.f, 150.f, 160.f) * (1.f / 255.f));
    // Column -1 wraps to column 1 of the two, giving the second texel of row 0.
    expectF4(texFetchIndex(tRgba, -1, 0, opts(WRAP_PERIODIC, WRAP_CLAMP), set.m_headers.data(), set.m_buffer.data()),
             make_float4(50.f, 60.f, 70.f, 80.f) * (1.f / 255.f));
    expectF4(texFetchIndex(tSe, 0, 1, opts(WRAP_CLAMP, WRAP_CLAMP), set.m_headers.data(), set.m_buffer.data()),
             make_float4(4.f, 2.f, 1.f, 0.f));
    expectF4(texFetchIndex(tR8, 0, 1, opts(WRAP_CLAMP, WRAP_CLAMP), set.m_headers.data(), set.m_buffer.data()),
             make_float4(0.f, 0.f, 0.f, 0.f));
}

TEST(KernelTexture, GammaAppliesToColourOnly)
{
    TextureSet set;
    // In units of 1/255 these are 0.2, 0.4, 0.8 and 0.6.
    std::vector<uint8_t> one = {51, 102, 204, 153};
    for (float g : {2.f, -1.f, kNaN, 0.f})
    {
        TextureNodeHeader h = header(TEX_RGBA8, TEX_FLAG_RESIDENT, 1, 1);
        h.m_gamma = g;
        const uint32_t t = set.add(h, one);
        // A negative or NaN gamma means none, and the comparison is false for both. Zero is a
        // valid exponent and turns the colours into 1; 2 gives 0.04, 0.16 and 0.64. Alpha stays
        // 0.6 in all four cases.
        const float e = g >= 0.f ? g : 1.f;
        expectF4(texFetchImpl(set.start(t), uv3(0.5f, 0.5f), opts(WRAP_CLAMP, WRAP_CLAMP), &set[t]),
                 make_float4(std::pow(0.2f, e), std::pow(0.4f, e), std::pow(0.8f, e), 0.6f), 1e-5f);
        // Nearest fetches take no gamma.
        expectF4(texFetchImpl(set.start(t), uv3(0.5f, 0.5f), opts(WRAP_CLAMP, WRAP_CLAMP, 1), &set[t]),
                 make_float4(0.2f, 0.4f, 0.8f, 1.f), 1e-6f);
    }
}

TEST(KernelTexture, Bc3BlocksDecodeAsTheCommonDecoder)
{
    // Texel (x, y) has alpha index x + 4y modulo 8 and colour index x. So (2, 1) and (3, 1) reach
    // the alpha indices 6 and 7, and row 0 goes through the four colour indices.
    const uint8_t ramp[16] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7};
    const uint8_t cramp[16] = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};
    // c0 = c1: three-colour mode, index 3 black, index 2 the endpoint; a0 <=
    // a1: index 6 is 0 and 7 is 255.
    const uint16_t c = (21u << 11) | (40u << 5) | 9u;
    std::vector<uint8_t> b = bc3Block(40, 200, ramp, c, c, cramp);
    // Widening copies the top bits into the freed low ones: 21 becomes 168 + 5 = 173, 40 becomes
    // 160 + 2 = 162 and 9 becomes 72 + 2 = 74. The decoder returns red in the lowest byte and
    // alpha in the highest.
    const uint32_t r = (21u << 3) | (21u >> 2), g = (40u << 2) | (40u >> 4), bl = (9u << 3) | (9u >> 2);
    const uint32_t endpoint = r | (g << 8) | (bl << 16);
    EXPECT_EQ(TextureBc_decompressBlock(reinterpret_cast<const char*>(b.data()), 2, 0) & 0xffffffu, endpoint);
    EXPECT_EQ(TextureBc_decompressBlock(reinterpret_cast<const char*>(b.data()), 3, 0) & 0xffffffu, 0u);
    EXPECT_EQ(TextureBc_decompressBlock(reinterpret_cast<const char*>(b.data()), 2, 1) >> 24, 0u);   // k = 6
    EXPECT_EQ(TextureBc_decompressBlock(reinterpret_cast<const char*>(b.data()), 3, 1) >> 24, 255u); // k = 7
    EXPECT_EQ(TextureBc_decompressBlock(reinterpret_cast<const char*>(b.data()), 0, 0) >> 24, 40u);
    // With a0 <= a1 there are four steps between the ends, in fifths: (4 * 40 + 200) / 5 = 72.
    EXPECT_EQ(TextureBc_decompressBlock(reinterpret_cast<const char*>(b.data()), 2, 0) >> 24,
              (4u * 40u + 1u * 200u) / 5u);

    // Four-colour blocks (c0 > c1) and both alpha modes, 8 x 8 texels of
    // random blocks, against the common decoder: alpha exactly. Colours
    // differ by design: this decoder widens by bit replication and blends
    // the 5- and 6-bit values before widening, the common one widens with
    // rounding and blends after; so endpoints agree within 1 and every
    // colour is checked by the formula.
    std::mt19937 rng(11);
    std::vector<uint8_t> blocks;
    // Keeps the chosen indices so the loop below knows which palette entry a texel uses without
    // unpacking the block.
    uint8_t colourIndex[4][16];
    for (int k = 0; k < 4; ++k)
    {
        uint8_t ai[16], ci[16];
        for (int t = 0; t < 16; ++t)
        {
            ai[t] = uint8_t(rng() & 7);
            ci[t] = uint8_t(rng() & 3);
            colourIndex[k][t] = ci[t];
        }
        uint16_t c0 = uint16_t(rng()), c1 = uint16_t(rng());
        // Equal endpoints would select the three-colour mode. Flipping one bit makes them differ,
        // and the swap that follows must come after it, since the flip may leave c0 the smaller.
        if (c0 == c1) c0 ^= 1;
        if (c0 < c1) std::swap(c0, c1);
        uint8_t a0 = uint8_t(rng()), a1 = uint8_t(rng());
        if (k & 1) std::swap(a0, a1);
        const std::vector<uint8_t> one = bc3Block(a0, a1, ai, c0, c1, ci);
        blocks.insert(blocks.end(), one.begin(), one.end());
    }
    // The reference is heap memory released with std::free() below. The comparison loop uses
    // EXPECT macros, which go on after a failure; an ASSERT there would return early and leak it.
    unsigned char* ref = dds_load__DATA_ONLY(blocks.data(), unsigned(blocks.size()), 8, 8, 4, 4, 1, 5);
    ASSERT_NE(ref, nullptr);
    TextureSet set;
    const uint32_t tex = set.add(header(TEX_RGBA8, TEX_FLAG_RESIDENT | TEX_FLAG_COMPRESSED, 8, 8), blocks);
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i)
        {
            // Texels come back in the range 0 to 255, before the division that the filtered fetch
            // applies, so they compare directly with bytes.
            const float4 got = texGetTexel(set.start(tex), 1u, make_int2(8, 8), i, j, opts(WRAP_CLAMP, WRAP_CLAMP));
            const unsigned char* want = ref + 4 * (i + 8 * j);
            // Two blocks per row of the 8 x 8 image. Texel (5, 2) is in block 1 at local position
            // (1, 2), index 9.
            const int block = i / 4 + 2 * (j / 4);
            const uint8_t p = colourIndex[block][(i & 3) + 4 * (j & 3)];
            const uint8_t* raw = blocks.data() + 16 * block;
            // The first eight bytes of a block hold alpha; the two 16-bit endpoints follow, low
            // byte first, with red in their top five bits.
            const uint32_t c0 = raw[8] | (raw[9] << 8), c1 = raw[10] | (raw[11] << 8);
            const uint32_t a5 = c0 >> 11, b5 = c1 >> 11;
            // Blends the 5-bit values with integer division and widens afterwards. For 31 and 0 at
            // index 2 that is 62 / 3 = 20, which widens to 160 + 5 = 165.
            const uint32_t red = p == 0 ? a5 : p == 1 ? b5 : p == 2 ? (2 * a5 + b5) / 3 : (a5 + 2 * b5) / 3;
            EXPECT_EQ(got.x, float((red << 3) | (red >> 2))) << i << "," << j;
            // Interpolated colours round differently in the two decoders, so the common one is
            // consulted only for the two endpoint colours.
            if (p < 2)
            {
                EXPECT_NEAR(got.x, float(want[0]), 1.f) << i << "," << j;
                EXPECT_NEAR(got.y, float(want[1]), 1.f) << i << "," << j;
                EXPECT_NEAR(got.z, float(want[2]), 1.f) << i << "," << j;
            }
            EXPECT_EQ(got.w, float(want[3])) << i << "," << j;
        }
    std::free(ref);
}

// A chain of uncompressed levels at the padded sizes, every texel of level k
// (k + 1) * 20 in red and its column in green.
struct Chain
{
    TextureSet set;
    uint32_t tex = 0;
    // Writes the levels one after another and records where each begins, in 4-byte words. The
    // contents name their source: a wrong level shows in red, a wrong row length or column in
    // green and blue.
    Chain(int resx, int resy, int maxLevel)
    {
        TextureNodeHeader h = header(TEX_RGBA8, TEX_FLAG_RESIDENT, resx, resy);
        h.m_maxMipLevel = uint32_t(maxLevel);
        std::vector<uint8_t> bytes;
        for (int k = 0; k <= maxLevel; ++k)
        {
            const int2 res = texMipRes(&h, k);
            h.m_mipDataOffsets[k] = uint32_t(bytes.size() / 4);
            for (int j = 0; j < res.y; ++j)
                for (int i = 0; i < res.x; ++i)
                    for (uint8_t v : {uint8_t((k + 1) * 20), uint8_t(i), uint8_t(j), uint8_t(255)}) bytes.push_back(v);
        }
        tex = set.add(h, bytes);
    }
    // Clamps on both axes and filters bilinearly, so a coordinate at a texel's centre returns that
    // texel unblended.
    float4 fetch(float u, float v, float lod) const
    {
        return texFetchLod(tex, uv3(u, v), lod, opts(WRAP_CLAMP, WRAP_CLAMP), set.m_headers.data(),
                           set.m_buffer.data());
    }
};

TEST(KernelTexture, MipChainsReadPaddedLevelsAndClampTheLevel)
{
    Chain chain(50, 30, 2);
    const TextureNodeHeader& h = chain.set[chain.tex];
    // Sizes are halved and then rounded up to a multiple of 4: 50 x 30 becomes 52 x 32, its half
    // 25 x 15 becomes 28 x 16.
    EXPECT_EQ(texMipRes(&h, 0).x, 52);
    EXPECT_EQ(texMipRes(&h, 0).y, 32);
    EXPECT_EQ(texMipRes(&h, 1).x, 28);
    EXPECT_EQ(texMipRes(&h, 1).y, 16);
    // The centre of texel (51, 31) of level 0 reads that texel: rows are 52 long.
    expectF4(chain.fetch(51.5f / 52.f, 31.5f / 32.f, 0.f), make_float4(20.f, 51.f, 31.f, 255.f) * (1.f / 255.f),
             1e-6f);
    // The centre of texel (27, 15), the last of level 1. Stepping by an unpadded row of 25 would
    // land on another texel.
    expectF4(chain.fetch(27.5f / 28.f, 15.5f / 16.f, 1.f), make_float4(40.f, 27.f, 15.f, 255.f) * (1.f / 255.f),
             1e-6f);
    // 2.25 with a top level of 2 reads level 2 alone; -1 and NaN level 0.
    EXPECT_NEAR(chain.fetch(0.5f, 0.5f, 2.25f).x, 60.f / 255.f, 1e-6f);
    // Clamped to the last level rather than read beyond the recorded offsets.
    EXPECT_NEAR(chain.fetch(0.5f, 0.5f, 100.f).x, 60.f / 255.f, 1e-6f);
    EXPECT_NEAR(chain.fetch(0.5f, 0.5f, -1.f).x, 20.f / 255.f, 1e-6f);
    EXPECT_NEAR(chain.fetch(0.5f, 0.5f, kNaN).x, 20.f / 255.f, 1e-6f);
    // Between levels the two blend by the fraction.
    EXPECT_NEAR(chain.fetch(0.5f, 0.5f, 0.25f).x, (0.75f * 20.f + 0.25f * 40.f) / 255.f, 1e-6f);

    // Not resident: the low-resolution copy at the data start, whatever lod.
    Chain low(8, 8, 0);
    // Changed after the constructor has laid out the 8 x 8 texels. The header now claims 64 x 64
    // and isn't resident, so column 7 comes out only if the fetch uses the 8-texel copy and
    // ignores both the full size and the level of 3.
    low.set.m_headers[0].m_options = 0;
    low.set.m_headers[0].m_resx = 64;
    low.set.m_headers[0].m_resy = 64;
    EXPECT_NEAR(low.fetch(7.5f / 8.f, 0.5f, 3.f).y, 7.f / 255.f, 1e-6f);
}

TEST(KernelTexture, ZeroResolutionHeadersReadAsZero)
{
    TextureSet set;
    // Filled with a non-zero value, so a result of zero shows that no texel was used.
    std::vector<uint8_t> bytes(64, 200);
    // Two ways to have no texels: this resident texture is 0 wide, while the second one isn't
    // resident and has an empty low-resolution copy. Either is the size a fetch would use for its
    // kind.
    TextureNodeHeader h = header(TEX_RGBA8, TEX_FLAG_RESIDENT, 0, 4);
    h.m_maxMipLevel = 2;
    const uint32_t t = set.add(h, bytes);
    h = header(TEX_RGBA16F, 0, 4, 4);
    h.m_resLowx = 0;
    h.m_resLowy = 0;
    const uint32_t low = set.add(h, bytes);
    const float4 zero = make_float4(0.f, 0.f, 0.f, 0.f);
    for (uint32_t tex : {t, low})
    {
        SCOPED_TRACE(tex);
        // Zero includes alpha even with the nearest filter, which otherwise returns 1: the empty
        // size is dealt with before alpha is set.
        for (uint32_t filter : {0u, 1u})
            expectF4(texFetchImpl(set.start(tex), uv3(0.3f, 0.3f), opts(WRAP_CLAMP, WRAP_CLAMP, filter), &set[tex]), zero);
        expectF4(texFetch(tex, uv3(0.3f, 0.3f), set.m_headers.data(), set.m_buffer.data()), zero);
        expectF4(texFetchLod(tex, uv3(0.3f, 0.3f), 1.f, opts(WRAP_CLAMP, WRAP_CLAMP), set.m_headers.data(),
                             set.m_buffer.data()),
                 zero);
    }
    // The inner functions are called directly too, since they can be reached without the checks of
    // their callers; a level of 0.5 would blend two levels. The next call passes a height of 0
    // explicitly instead of taking it from the header.
    expectF4(texFetchLodImpl(set.start(t), uv3(0.3f, 0.3f), 0.5f, opts(WRAP_CLAMP, WRAP_CLAMP), &set[t]), zero);
    expectF4(texFetchResImpl(set.start(t), uv3(0.3f, 0.3f), make_int2(4, 0), opts(WRAP_CLAMP, WRAP_CLAMP), &set[t]),
             zero);
    expectF4(texFetchIndex(t, 0, 0, opts(WRAP_CLAMP, WRAP_CLAMP), set.m_headers.data(), set.m_buffer.data()), zero);
}

// Builds the inputs that texComputeLod() needs. The normal is +z and the view direction has unit
// length and points down, so the cosine between the normal and the reversed direction is exactly
// cosNv; 1 looks straight on and 0 is grazing.
ShaderInputs coneInputs(float width, float taPa, float cosNv)
{
    ShaderInputs in;
    std::memset(&in, 0, sizeof in);
    in.cone.width = width;
    in.cone.m_ta_pa = taPa;
    in.m_ng = make_float4(0.f, 0.f, 1.f, 0.f);
    in.m_inVec = make_float4(std::sqrt(1.f - cosNv * cosNv), 0.f, -cosNv, 0.f);
    return in;
}

TEST(KernelTexture, LevelOfDetailFromTheRayCone)
{
    const TextureNodeHeader h = header(TEX_RGBA8, TEX_FLAG_RESIDENT, 1024, 512);
    // A width of zero or less has no usable logarithm, so the cone isn't evaluated and the level
    // is 3 for both.
    EXPECT_FLOAT_EQ(texComputeLod(coneInputs(0.f, 1.f, 1.f), &h), 3.f);
    EXPECT_FLOAT_EQ(texComputeLod(coneInputs(-2.f, 1.f, 1.f), &h), 3.f);
    const TextureNodeHeader sq = header(TEX_RGBA8, TEX_FLAG_RESIDENT, 256, 256);
    // 0.5 log2(65536 / 4) + log2(0.25) - log2(0.5) = 7 - 2 + 1.
    EXPECT_NEAR(texComputeLod(coneInputs(0.25f, 0.25f, 0.5f), &sq), 6.f, 1e-5f);
    // A grazing view gives +infinity, the coarsest level after the clamp.
    EXPECT_EQ(texComputeLod(coneInputs(0.25f, 0.25f, 0.f), &sq), std::numeric_limits<float>::infinity());
}

TEST(KernelTexture, UdimTilesAndTheirMissingTiles)
{
    TextureSet set;
    // Tile (9, 3): a 4 x 4 texture whose texels hold their coordinates.
    std::vector<uint8_t> bytes;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            for (uint8_t v : {uint8_t(i), uint8_t(j), uint8_t(7), uint8_t(255)}) bytes.push_back(v);
    const uint32_t tile = set.add(header(TEX_RGBA8, TEX_FLAG_RESIDENT, 4, 4), bytes);
    // Carries no texels; its data offset refers to the tile table in m_aux, which starts at 0
    // here.
    TextureNodeHeader u = header(TEX_UDIM, TEX_FLAG_RESIDENT, 0, 0);
    u.m_dataOffset = 0;
    set.m_headers.push_back(u);
    const uint32_t udim = uint32_t(set.m_headers.size() - 1);
    // Four bytes of 0xff make the entry that marks a missing tile, so the table starts with 100
    // missing ones. Tile (9, 3) is then stored as entry 39, byte 156.
    set.m_aux.assign(400, char(0xff));
    std::memcpy(set.m_aux.data() + 4 * (9 + 10 * 3), &tile, 4);

    const ShaderInputs in = coneInputs(0.f, 1.f, 1.f);
    // Column 12 is beyond the ten of a row and clamps to 9, which finds the one tile present. The
    // fractions 0.5 and 0.25 times 4 select texel (2, 1), and the nearest filter sets alpha to 1.
    const float4 got = texUdimFetch(udim, uv3(12.5f, 3.25f), in, 0.f, opts(WRAP_CLAMP, WRAP_CLAMP, 1),
                                    set.m_headers.data(), set.m_buffer.data(), set.m_aux.data());
    expectF4(got, make_float4(2.f / 255.f, 1.f / 255.f, 7.f / 255.f, 1.f));
    // A missing tile answers with the fractional coordinates as its colour and alpha 0. The next
    // call does the same left of the first column, where -0.25 has the fraction 0.75.
    expectF4(texUdimFetch(udim, uv3(3.75f, 0.5f), in, 0.f, opts(WRAP_CLAMP, WRAP_CLAMP), set.m_headers.data(),
                          set.m_buffer.data(), set.m_aux.data()),
             make_float4(0.75f, 0.5f, 0.f, 0.f));
    expectF4(texUdimFetch(udim, uv3(-0.25f, 0.5f), in, 0.f, opts(WRAP_CLAMP, WRAP_CLAMP), set.m_headers.data(),
                          set.m_buffer.data(), set.m_aux.data()),
             make_float4(0.75f, 0.5f, 0.f, 0.f));
}

TEST(KernelTexture, LodColours)
{
    // Negative and NaN levels take the colour of level 0. Fractions are cut off, not rounded: 1.9
    // has the colour of level 1 and 5.5 that of level 5. Levels far past the palette are white.
    expectF4(lodColor(-3.f), make_float4(1.f, 0.f, 0.f, 1.f));
    expectF4(lodColor(kNaN), make_float4(1.f, 0.f, 0.f, 1.f));
    expectF4(lodColor(1.9f), make_float4(0.f, 0.f, 1.f, 1.f));
    expectF4(lodColor(3.f), make_float4(1.f, 0.f, 1.f, 1.f));
    expectF4(lodColor(5.5f), make_float4(1.f, 1.f, 0.f, 1.f));
    expectF4(lodColor(40.f), make_float4(1.f, 1.f, 1.f, 1.f));
}

// An out-of-core texture: a 16 x 16 BC3 chain (levels 0 and 1) as its file,
// its 4 x 4 low-resolution copy on the device.
struct OocTexture
{
    TextureSet set;
    uint32_t tex = 0;
    std::vector<uint8_t> file;
    OocTexture()
    {
        TextureNodeHeader h = header(TEX_RGBA8, TEX_FLAG_COMPRESSED, 16, 16);
        h.m_resLowx = 4;
        h.m_resLowy = 4;
        h.m_maxMipLevel = 2;
        std::mt19937 rng(3);
        // The block counts of 16 x 16, 8 x 8 and 4 x 4 texels. The file is 21 blocks or 336 bytes
        // long, and the levels start at words 0, 64 and 80.
        const int blocksPerLevel[3] = {16, 4, 1};
        for (int k = 0; k < 3; ++k)
        {
            h.m_mipDataOffsets[k] = uint32_t(file.size() / 4);
            for (int b = 0; b < blocksPerLevel[k]; ++b)
                for (int i = 0; i < 16; ++i) file.push_back(uint8_t(rng()));
        }
        // The device copy: the last level alone.
        tex = set.add(h, std::vector<uint8_t>(file.end() - 16, file.end()));
    }
};

TEST(KernelTexture, OutOfCoreFetchFallsBackThenReadsTheHostCache)
{
    OocTexture t;
    FileCacheMem cache;
    // Lines of 64 bytes, so the 336-byte file takes six, well within the 4096-byte cache.
    ASSERT_TRUE(cache.configure(64 * 64, "", 64));
    std::vector<unsigned char> lines(cache.getCacheBytes());
    cache.setCacheStorage(lines.data());
    ASSERT_EQ(cache.createDiskCache(int(t.tex), t.file.data(), unsigned(t.file.size())), int(t.tex));

    // The fetch looks lines up in this separate copy of the headers. While it is zeroed no line
    // matches, whatever the cache holds, so the first fetch has to miss.
    std::vector<unsigned long long> headers(cache.getHeaders().getSize(), 0ull);
    int nReq = 0;
    std::vector<int2> reqs(3);
    uint8_t fault = 0;
    // Line size, ways, number of sets and request capacity, in the order the lookup reads them.
    // The last value must not exceed the size of reqs, since it is what bounds the writes.
    const uint4 cfg = make_uint4(cache.getCacheLineSize(), FileCache::kWays, uint32_t(cache.getSetCount()), 3u);
    const uint4 o = opts(WRAP_CLAMP, WRAP_CLAMP);
    const float3 uv = uv3(0.3f, 0.6f);
    const float4 low = texFetchLod(t.tex, uv, 0.f, o, t.set.m_headers.data(), t.set.m_buffer.data());
    const float4 got = texFetchLodOoc(0, headers.data(), lines.data(), &nReq, reqs.data(), &fault, cfg, t.tex, uv,
                                      0.f, o, t.set.m_headers.data(), t.set.m_buffer.data());
    expectF4(got, low, 0.f);
    EXPECT_EQ(fault, 1);
    // Four texel reads missed; three fitted the list.
    EXPECT_EQ(nReq, 4);
    for (const int2& r : reqs) EXPECT_EQ(r.x, int(t.tex));

    // The host cache loads every line; the fetch then reads level 0 in full.
    for (uint32_t off = 0; off < t.file.size(); off += 16)
        ASSERT_NE(cache.fetch(t.tex, off), nullptr);
    // Loading changed the cache's own headers, so the copy has to be refreshed before the lookup
    // can hit. The line data needs no copy because both sides use the same storage.
    for (uint64_t s = 0; s < headers.size(); ++s) headers[s] = *cache.getHeader(s);
    // Must be cleared: a raised flag alone would force the low-resolution answer, as the end of
    // this test shows.
    fault = 0;
    nReq = 0;
    const float4 full = texFetchLodOoc(0, headers.data(), lines.data(), &nReq, reqs.data(), &fault, cfg, t.tex, uv,
                                       0.f, o, t.set.m_headers.data(), t.set.m_buffer.data());
    TextureSet resident;
    // The same texture with its whole file in the buffer and marked resident, so the ordinary
    // fetch gives the expected value.
    TextureNodeHeader h = t.set[t.tex];
    h.m_options |= TEX_FLAG_RESIDENT;
    resident.add(h, t.file);
    const float4 want = texFetchLod(0, uv, 0.f, o, resident.m_headers.data(), resident.m_buffer.data());
    EXPECT_EQ(fault, 0);
    EXPECT_EQ(nReq, 0);
    expectF4(full, want, 1e-6f);
    // Makes sure the two answers differ at this point; otherwise the comparison above would also
    // pass on the fallback.
    EXPECT_GT(std::fabs(full.x - low.x) + std::fabs(full.y - low.y) + std::fabs(full.w - low.w), 1e-3f);
    // Between levels 0 and 1, both through the cache.
    const float4 mid = texFetchLodOoc(0, headers.data(), lines.data(), &nReq, reqs.data(), &fault, cfg, t.tex, uv,
                                      0.5f, o, t.set.m_headers.data(), t.set.m_buffer.data());
    expectF4(mid, texFetchLod(0, uv, 0.5f, o, resident.m_headers.data(), resident.m_buffer.data()), 1e-6f);
    // A fault raised earlier in the launch keeps the low-resolution answer.
    fault = 1;
    expectF4(texFetchLodOoc(0, headers.data(), lines.data(), &nReq, reqs.data(), &fault, cfg, t.tex, uv, 0.f, o,
                            t.set.m_headers.data(), t.set.m_buffer.data()),
             low, 0.f);
}

TEST(KernelTexture, PageRequestsCountPastTheCapacity)
{
    int n = 0;
    int2 reqs[2] = {make_int2(-1, -1), make_int2(-1, -1)};
    const uint4 cfg = make_uint4(64u, 8u, 4u, 2u);
    for (uint32_t off : {0u, 130u, 900u}) putPageRequest(5u, off, nullptr, nullptr, &n, reqs, nullptr, cfg);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(reqs[0].x, 5);
    EXPECT_EQ(reqs[0].y, 0);
    EXPECT_EQ(reqs[1].y, 2);
    // The lookup's key and set are the host cache's.
    EXPECT_EQ(FileCache_getHeader(7, 9), Tarnel::oocLineHeader(7, 9));
    // The line number enters as 9 + 1.
    EXPECT_EQ(mixBits(7, 9), (7ull * 73856093ull) ^ (10ull * 19349663ull));
}

// ---------------------------------------------------------------------------
// Summed-area tables.

std::vector<uint32_t> summedArea(const std::vector<uint32_t>& v, int w, int h)
{
    // Filled row by row from the top, since a cell needs its left, upper and diagonal neighbours
    // finished. The diagonal is subtracted because both other sums include it.
    std::vector<uint32_t> s(v.size());
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
        {
            uint32_t x = v[size_t(i + w * j)];
            if (i) x += s[size_t(i - 1 + w * j)];
            if (j) x += s[size_t(i + w * (j - 1))];
            if (i && j) x -= s[size_t(i - 1 + w * (j - 1))];
            s[size_t(i + w * j)] = x;
        }
    return s;
}

TEST(KernelSat, SumsOfRectangles)
{
    const int w = 5, h = 4;
    std::vector<uint32_t> v(size_t(w * h));
    // The values 1, 4, 7 and so on are all different, so a rectangle off by one cell changes the
    // sum.
    for (size_t i = 0; i < v.size(); ++i) v[i] = uint32_t(i * 3 + 1);
    const std::vector<uint32_t> s = summedArea(v, w, h);
    const int2 res = make_int2(w, h);
    // Rectangles include both corners. If the far corner lies before the near one, in x here and
    // in y on the next line, the rectangle is empty and sums to 0.
    EXPECT_EQ(SAT_getSum(s.data(), res, 2, 1, 1, 3), 0.f);
    EXPECT_EQ(SAT_getSum(s.data(), res, 2, 1, 4, 0), 0.f);
    EXPECT_EQ(SAT_getSum(s.data(), res, 1, 1, 1, 1), float(v[6]));
    // Negative corners are cut at the table's edge, leaving the cells (0, 0) to (1, 1): 1 + 4 + 16
    // + 19 = 40.
    EXPECT_EQ(SAT_getSum(s.data(), res, -3, -2, 1, 1), float(v[0] + v[1] + v[5] + v[6]));
    EXPECT_EQ(SAT_getSum(s.data(), res, 0, 0, w - 1, h - 1), float(s.back()));
    // Taps outside the table read 0. For row -1 this is what lets a rectangle touching the edge
    // subtract its missing neighbour without a special case.
    EXPECT_EQ(SAT_tap(s.data(), res, w, 0), 0u);
    EXPECT_EQ(SAT_tap(s.data(), res, 0, -1), 0u);
}

TEST(KernelSat, SamplingPicksExactCdfsAndHandlesAnEmptyTable)
{
    const int w = 4, h = 3;
    const std::vector<uint32_t> v = {1, 2, 3, 4, 2, 2, 2, 2, 1, 1, 1, 1};
    const std::vector<uint32_t> s = summedArea(v, w, h);
    const int2 res = make_int2(w, h);
    // Column sums 4, 5, 6, 7 of 22: column 2 starts at 9/22.
    int2 xy;
    float pdf = 0.f;
    // A value exactly on the boundary belongs to the column that starts there, so column 2 and not
    // 1 is expected. Within it the rows hold 3, 2 and 1 of 6, and 0.1 falls into the first.
    SAT_sample(s.data(), res, make_float2(9.f / 22.f, 0.1f), make_int2(0, 0), res, &xy, &pdf);
    EXPECT_EQ(xy.x, 2);
    EXPECT_EQ(xy.y, 0);
    // The density refers to the unit square, so each probability is multiplied by the number of
    // cells along its axis. The product equals the cell's share times the cell count, 3 / 22 * 12.
    EXPECT_NEAR(pdf, (6.f / 22.f) * 4.f * (3.f / 6.f) * 3.f, 1e-6f);

    const std::vector<uint32_t> zero(12, 0u);
    // With a total of 0 there is nothing to divide by: the search ends at the last cell and the
    // density of 0 tells the caller that the sample carries no weight.
    SAT_sample(zero.data(), res, make_float2(0.5f, 0.5f), make_int2(0, 0), res, &xy, &pdf);
    EXPECT_EQ(xy.x, w - 1);
    EXPECT_EQ(xy.y, h - 1);
    EXPECT_EQ(pdf, 0.f);
}

TEST(KernelSat, SampleHistogramMatchesThePdf)
{
    const int w = 8, h = 6;
    std::mt19937 rng(21);
    std::vector<uint32_t> v(size_t(w * h));
    // Never 0, because the statistic below divides by the expected count. With a total of at most
    // 48 * 50 = 2400, even a cell of 1 expects over 80 of the 200000 samples.
    for (uint32_t& x : v) x = 1u + rng() % 50u;
    const std::vector<uint32_t> s = summedArea(v, w, h);
    const int2 res = make_int2(w, h);
    const int n = 200000;
    std::vector<int> hist(v.size(), 0);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    for (int k = 0; k < n; ++k)
    {
        int2 xy;
        float pdf;
        SAT_sample(s.data(), res, make_float2(u(rng), u(rng)), make_int2(0, 0), res, &xy, &pdf);
        // Has to stop the test before the histogram is indexed with a cell outside it.
        ASSERT_TRUE(xy.x >= 0 && xy.x < w && xy.y >= 0 && xy.y < h);
        ++hist[size_t(xy.x + w * xy.y)];
        // The density returned with a sample must equal the one evaluated for that cell alone,
        // since a renderer combines both.
        ASSERT_NEAR(pdf, SAT_getPdf(s.data(), res, make_int2(0, 0), res, xy), 1e-6f);
    }
    double chi2 = 0.0, total = 0.0;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
        {
            // Dividing the density by the 48 cells gives the cell's probability; these must add up
            // to 1.
            const double p = SAT_getPdf(s.data(), res, make_int2(0, 0), res, make_int2(i, j)) / double(w * h);
            total += p;
            const double e = p * n;
            chi2 += (hist[size_t(i + w * j)] - e) * (hist[size_t(i + w * j)] - e) / e;
        }
    EXPECT_NEAR(total, 1.0, 1e-5);
    // 47 degrees of freedom: 0.1% tail above 82.7.
    EXPECT_LT(chi2, 82.7);
}
} // namespace
} // namespace nexttest
