// Image textures: filling the raw store from bytes and floats, the size and
// data accessors of both store forms, and the host texel reader, whose BC3
// decoding must match the device's.
#include "TextureTestSupport.h"

#include "Common/Image/SharedExponent.h"
#include "Core/KernelLibrary.h"
#include "Common/NodeFactory.h"
#include "Core/Options.h"
#include "Material/Texture/UdimTexture.h"
#include "Material/Texture/TextureRecord.h"

#include <Base/Error.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

namespace texturetest
{
namespace
{
// Reads texel number y * width + x of the raw store as one word. The store is a byte array, so the
// copy avoids an unaligned or wrongly typed read.
uint32_t rawWord(const Texture& t, uint64_t texel)
{
    uint32_t w;
    std::memcpy(&w, t.beginRaw() + 4 * texel, 4);
    return w;
}

TEST(NextTexture, FactoryMakesInitialisedTexturesFromOneCounter)
{
    NodeFactory factory;
    std::unique_ptr<Node> f(factory.create(Tarnel::NODE_TEXTURE, 0));
    std::unique_ptr<Node> b(factory.create(Tarnel::NODE_TEXTURE, 1));
    std::unique_ptr<Node> u(factory.create(Tarnel::NODE_TEXTURE, 5));
    // The refused subtype is asked for after the three good ones, and the counter below still says
    // 3, so it used up no texture id.
    EXPECT_EQ(factory.create(Tarnel::NODE_TEXTURE, 2), nullptr);
    auto* ft = dynamic_cast<Texture*>(f.get());
    auto* bt = dynamic_cast<Texture*>(b.get());
    auto* ut = dynamic_cast<UdimTexture*>(u.get());
    ASSERT_TRUE(ft && bt && ut);
    EXPECT_EQ(ft->getTextureType(), TEX_RGBA16F);
    EXPECT_EQ(bt->getTextureType(), TEX_RGBA8);
    EXPECT_EQ(ut->getTextureType(), TEX_UDIM);
    // The flag is there from creation, before any image is loaded or compiled, and even on the
    // float type.
    EXPECT_EQ(ft->getFlags(), TEX_FLAG_COMPRESSED);
    EXPECT_EQ(ft->getTextureId(), 0u);
    EXPECT_EQ(bt->getTextureId(), 1u);
    EXPECT_EQ(ut->getTextureId(), 2u);
    EXPECT_EQ(factory.getTextureNodeCount(), 3u);
    EXPECT_STREQ(bt->getPath(), "");
}

TEST(NextTexture, Load8FlipsRowsAndFillsMissingChannels)
{
    // Source rows (A, B) and (C, D), three channels: row 0 becomes (C, D).
    Texture t(TEX_RGBA8, 0);
    t.setRes({2, 2});
    const uint8_t src[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    TextureBase::load8(&t, src, 3);
    const uint8_t want[] = {7, 8, 9, 255, 10, 11, 12, 255, 1, 2, 3, 255, 4, 5, 6, 255};
    ASSERT_EQ(t.getRawStoreSize(), 16u);
    EXPECT_EQ(std::memcmp(t.beginRaw(), want, 16), 0);
    // The channel count is that of the source image, although the store holds four bytes per
    // texel.
    EXPECT_EQ(t.getChannels(), 3);

    // One channel: (v, 0, 0, 255).
    Texture one(TEX_RGBA8, 1);
    one.setRes({1, 2});
    const uint8_t grey[] = {40, 80};
    TextureBase::load8(&one, grey, 1);
    const uint8_t wantOne[] = {80, 0, 0, 255, 40, 0, 0, 255};
    EXPECT_EQ(std::memcmp(one.beginRaw(), wantOne, 8), 0);

    // R8 keeps the bytes as they are, unflipped.
    Texture r8(TEX_R8, 2);
    r8.setRes({1, 2});
    // The source has only 2 bytes here while the argument says 4 channels, so an R8 load must take
    // its size from the resolution alone; 1 * 2 * 4 bytes would run past the array.
    TextureBase::load8(&r8, grey, 4);
    EXPECT_EQ(r8.beginRaw()[0], 40);
    EXPECT_EQ(r8.beginRaw()[1], 80);
    // The single R8 channel is read back through w.
    EXPECT_FLOAT_EQ(r8.get(0, 1, 0).w, 80.f / 255.f);

    // A float texture ignores bytes.
    Texture f(TEX_RGBA16F, 3);
    f.setRes({2, 2});
    TextureBase::load8(&f, src, 3);
    EXPECT_FALSE(f.isLoaded());
}

// A w x h image of one channel value pattern, four channels.
std::vector<float> floatImage(int w, int h, float (*value)(uint64_t))
{
    std::vector<float> px(size_t(w) * size_t(h) * 4);
    // i counts channel values, not texels: texel n starts at value 4 n.
    for (uint64_t i = 0; i < px.size(); ++i) px[i] = value(i);
    return px;
}

TEST(NextTexture, Load32ReducesEightBitImagesOnly)
{
    // It captures nothing, which lets it convert to the plain function pointer floatImage takes.
    auto steps = [](uint64_t i) { return float(i % 256) / 255.f; };
    // The first two rows sit on both sides of the size limit: 128 * 128 = 16384 texels are
    // reduced, 127 * 128 = 16256 are not. The thin images also have 16384 texels, so there only
    // the side of 1 can prevent the reduction.
    struct Case
    {
        const char* what;
        int w, h;
        bool indexed;
        float outlier; // placed at value 5 when not 0
        TextureType want;
    } cases[] = {
        {"128 x 128 of k / 255", 128, 128, false, 0.f, TEX_RGBA8},
        {"127 x 128 too few texels", 127, 128, false, 0.f, TEX_RGBA16F},
        {"a value above 1", 128, 128, false, 1.5f, TEX_RGBA16F},
        {"off an 8-bit step", 128, 128, false, 100.5f / 255.f, TEX_RGBA16F},
        {"indexed", 128, 128, true, 0.f, TEX_RGBA16F},
        {"one texel wide", 1, 16384, false, 0.f, TEX_RGBA16F},
        {"one texel high", 16384, 1, false, 0.f, TEX_RGBA16F},
    };
    for (const Case& c : cases)
    {
        Texture t(TEX_RGBA16F, 0);
        t.setRes({c.w, c.h});
        t.setIndexed(c.indexed);
        std::vector<float> px = floatImage(c.w, c.h, steps);
        if (c.outlier != 0.f) px[5] = c.outlier;
        TextureBase::load32(&t, px.data(), 4);
        EXPECT_EQ(t.getTextureType(), c.want) << c.what;
        // The size is the same for both outcomes: four bytes, or one shared-exponent word, per
        // texel.
        EXPECT_EQ(t.getRawStoreSize(), uint64_t(c.w) * uint64_t(c.h) * 4) << c.what;
    }

    // Within a tenth of a step: 199.95 / 255 gives 199 and 12.05 / 255 gives 12.
    Texture t(TEX_RGBA16F, 0);
    t.setRes({128, 128});
    std::vector<float> px = floatImage(128, 128, steps);
    // Rows are flipped on loading, so the source's last row lands at the start of the raw store.
    // Its first value has index 65024, a multiple of 256, and the pattern therefore restarts at 0
    // there.
    const uint64_t lastRow = 127 * 128 * 4;
    px[lastRow + 0] = 199.95f / 255.f;
    px[lastRow + 1] = 12.05f / 255.f;
    TextureBase::load32(&t, px.data(), 4);
    ASSERT_EQ(t.getTextureType(), TEX_RGBA8);
    EXPECT_EQ(t.getFlags(), TEX_FLAG_COMPRESSED);
    // The tolerance looks at the nearest step but the byte is cut, not rounded: 199.95 is close
    // enough to 200 to pass and is stored as 199.
    EXPECT_EQ(t.beginRaw()[0], 199);
    EXPECT_EQ(t.beginRaw()[1], 12);
    // Row 0 is the source's last row; the bytes are k.
    EXPECT_EQ(t.beginRaw()[2], (lastRow + 2) % 256);
    EXPECT_EQ(t.beginRaw()[4 * 128 * 127 + 7], 7);
}

TEST(NextTexture, Load32EncodesClampedSharedExponentWords)
{
    Texture t(TEX_RGBA16F, 0);
    t.setRes({3, 1});
    const float px[] = {1e6f, 0.f, 0.f, 1.f, -2.f, 0.5f, 0.25f, 1.f, 1.f, 0.5f, 0.25f, 9.f};
    TextureBase::load32(&t, px, 4);
    ASSERT_EQ(t.getTextureType(), TEX_RGBA16F);
    // 65504 is the largest finite half float; the 1e6 above is brought down to it before encoding.
    const float big[3] = {65504.f, 0.f, 0.f};
    EXPECT_EQ(rawWord(t, 0), SharedExponent::encode(big));
    // The negative red counts as 0.
    const float half[3] = {0.f, 0.5f, 0.25f};
    EXPECT_EQ(rawWord(t, 1), SharedExponent::encode(half));
    EXPECT_EQ(rawWord(t, 2), 0x80402081u);
    const float4 c = t.get(2, 0, 0);
    EXPECT_FLOAT_EQ(c.x, 1.f);
    EXPECT_FLOAT_EQ(c.z, 0.25f);
    // The word has no room for alpha, so the 9 in the source is dropped and alpha reads as 0.
    EXPECT_FLOAT_EQ(c.w, 0.f);

    // Two channels leave blue at 0.
    Texture two(TEX_RGBA16F, 1);
    two.setRes({1, 1});
    const float rg[] = {1.f, 0.5f};
    TextureBase::load32(&two, rg, 2);
    EXPECT_FLOAT_EQ(two.get(0, 0, 0).y, 0.5f);
    EXPECT_FLOAT_EQ(two.get(0, 0, 0).z, 0.f);
}

TEST(NextTexture, RefusesResolutionsPastTheHeaderLimit)
{
    Texture t(TEX_RGBA8, 0);
    t.setRes({70000, 1});
    // The array holds a single texel, so an oversized resolution must be refused before any pixel
    // is read.
    const uint8_t px[4] = {1, 2, 3, 4};
    TextureBase::load8(&t, px, 4);
    EXPECT_FALSE(t.isLoaded());
    t.setRes({0, 4});
    TextureBase::load8(&t, px, 4);
    EXPECT_FALSE(t.isLoaded());
    // A texel count whose byte size does not fit 32 bits is refused.
    EXPECT_FALSE(t.setSize(uint64_t(1) << 31));
    EXPECT_EQ(t.getRawStoreSize(), 0u);
}

TEST(NextTexture, AccessorsOfBothStoreForms)
{
    Texture c(TEX_RGBA8, 0);
    c.init();
    c.setRes({100, 60});
    // Each level halves the side and then pads it to a multiple of 4: 100 x 60 gives 50 x 30,
    // stored as 52 x 32, and level 2 gives 25 x 15, stored as 28 x 16.
    EXPECT_TRUE(sameRes(c.getResMip(1), int2{52, 32}));
    EXPECT_TRUE(sameRes(c.getResMip(2), int2{28, 16}));
    EXPECT_TRUE(sameRes(c.getResMip(33), c.getResMip(1))); // level modulo 32
    // One byte per texel in compressed form, 100 * 60, reported although nothing has been loaded.
    EXPECT_EQ(c.getRawSize(), 6000u);

    Texture f(TEX_RGBA16F, 1);
    f.setRes({2, 2});
    const float px[16] = {};
    TextureBase::load32(&f, px, 4);
    // A float texture has a single level, so a mip request of any number here falls back to the
    // whole raw store.
    EXPECT_EQ(f.getRawSizeMip(3), f.getRawSize());
    EXPECT_EQ(f.beginMip(3), f.beginRaw());
    EXPECT_TRUE(sameRes(f.getResLow(), int2{2, 2}));

    // No stores: (1, 0, 0, 0).
    Texture empty(TEX_RGBA8, 2);
    empty.setRes({4, 4});
    const float4 e = empty.get(1, 1, 0);
    EXPECT_EQ(e.x, 1.f);
    EXPECT_EQ(e.w, 0.f);
}

// Two hand-made blocks: a 4-colour block with 8 alpha levels, and a
// 3-colour block with 6 alpha levels plus 0 and 255.
TEST(NextTexture, HostBc3DecodeMatchesHandMadeBlocks)
{
    OpenTexture t(TEX_RGBA8, 0);
    t.init();
    t.setRes({8, 4});
    // 8 x 4 texels are two blocks of 16 bytes, 4 words each.
    std::vector<uint32_t> words(8, 0);
    uint8_t* b = reinterpret_cast<uint8_t*>(words.data());
    // Block 0: a0 200, a1 50; texel 0 code 0, texel 1 code 2, texel 5 code 7.
    b[0] = 200;
    b[1] = 50;
    // Alpha codes take 3 bits, so texel i starts at bit 3 i: texel 1 at bit 3, texel 5 at bit 15.
    // The 48 bits are then written lowest byte first.
    uint64_t alpha = (2ull << 3) | (7ull << 15);
    for (int i = 0; i < 6; ++i) b[2 + i] = uint8_t(alpha >> (8 * i));
    // c0 pure red > c1 pure blue; texel 1 code 2, texel 5 code 3, texel 15 code 1.
    b[8] = 0x00, b[9] = 0xF8, b[10] = 0x1F, b[11] = 0x00;
    // Colour codes take 2 bits, so texel i starts at bit 2 i: bits 2, 10 and 30 for texels 1, 5
    // and 15.
    uint32_t colour = (2u << 2) | (3u << 10) | (1u << 30);
    std::memcpy(b + 12, &colour, 4);
    // Block 1: a0 10 <= a1 100; texel 0 code 6, texel 1 code 7, texel 2 code 2.
    uint8_t* b1 = b + 16;
    b1[0] = 10;
    b1[1] = 100;
    alpha = 6ull | (7ull << 3) | (2ull << 6);
    for (int i = 0; i < 6; ++i) b1[2 + i] = uint8_t(alpha >> (8 * i));
    // c0 blue <= c1 red: texel 0 code 2 (half way), texel 1 code 3 (black).
    b1[8] = 0x1F, b1[9] = 0x00, b1[10] = 0x00, b1[11] = 0xF8;
    colour = 2u | (3u << 2);
    std::memcpy(b1 + 12, &colour, 4);
    t.setCompiledWords(words);

    // Colours are blended at endpoint precision with whole-number division and widened afterwards:
    // two thirds of 31 is 20, which widens to 165 and not to 170, and half of 31 is 15, giving
    // 123. Alpha is cut likewise: (6 * 200 + 50) / 7 = 178 for code 2 and (200 + 6 * 50) / 7 = 71
    // for code 7. In block 1, alpha codes 6 and 7 are the fixed 0 and 255.
    struct Case
    {
        int x, y;
        int r, g, b, a;
    } cases[] = {
        {0, 0, 255, 0, 0, 200},         {1, 0, 165, 0, 82, 178}, {1, 1, 82, 0, 165, 71},
        {3, 3, 0, 0, 255, 200},         {4, 0, 123, 0, 123, 0},  {5, 0, 0, 0, 0, 255},
        {6, 0, 0, 0, 255, (4 * 10 + 100) / 5},
    };
    for (const Case& c : cases)
    {
        const float4 v = t.get(c.x, c.y, 3); // the level is ignored
        EXPECT_EQ(int(std::lround(v.x * 255.f)), c.r) << c.x << "," << c.y;
        EXPECT_EQ(int(std::lround(v.y * 255.f)), c.g) << c.x << "," << c.y;
        EXPECT_EQ(int(std::lround(v.z * 255.f)), c.b) << c.x << "," << c.y;
        EXPECT_EQ(int(std::lround(v.w * 255.f)), c.a) << c.x << "," << c.y;
    }
}

// The host reader and the kernels' block decoder read every texel of random
// blocks alike.
TEST(NextTexture, HostBc3DecodeMatchesTheKernelDecoder)
{
    OpenTexture t(TEX_RGBA8, 0);
    t.init();
    t.setRes({64, 64});
    // The fixed seed gives the same blocks on every run, so a mismatch can be reproduced.
    std::mt19937 rng(7);
    std::vector<uint32_t> words(16 * 16 * 4);
    for (uint32_t& w : words) w = rng();
    // Equal endpoints and both endpoint orders occur.
    words[1] = (words[1] & 0xFFFF0000u) | (words[1] >> 16);
    // Word 2 of a block holds both 16-bit colour endpoints, so this makes them equal at 0x1234.
    words[2] = 0x12341234u;
    t.setCompiledWords(words);
    int mismatches = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
        {
            // 64 texels make 16 blocks per row of 16 bytes each: texel (5, 9) lies in block 1 + 16
            // * 2 = 33, at (1, 1) inside it.
            const char* block = reinterpret_cast<const char*>(words.data()) + 16 * ((x >> 2) + 16 * (y >> 2));
            const uint32_t k = TextureBc_decompressBlock(block, x & 3, y & 3);
            const float4 c = t.get(x, y, 0);
            // Packed with red in the lowest byte, as the kernel decoder returns it, so one
            // comparison covers all four channels.
            const uint32_t h = uint32_t(std::lround(c.x * 255.f)) | uint32_t(std::lround(c.y * 255.f)) << 8 |
                               uint32_t(std::lround(c.z * 255.f)) << 16 | uint32_t(std::lround(c.w * 255.f)) << 24;
            mismatches += h != k;
        }
    EXPECT_EQ(mismatches, 0);
}

TEST(NextTexture, CompiledGradientReadsBackWithinEightSteps)
{
    Texture t(TEX_RGBA8, 0);
    t.init();
    t.setRes({256, 256});
    std::vector<uint8_t> px(256 * 256 * 4);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
        {
            uint8_t* p = &px[size_t(y * 256 + x) * 4];
            // Colour along x, alpha along y.
            p[0] = uint8_t(x);
            p[1] = uint8_t(x / 2);
            p[2] = uint8_t(255 - x);
            p[3] = uint8_t(y);
        }
    TextureBase::load8(&t, px.data(), 4);
    Options options;
    t.compile(&options);
    ASSERT_TRUE(t.isCompressed());
    int worst = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
        {
            const float4 c = t.get(x, y, 0);
            // The raw store is already flipped and is kept by compile, so both sides use the same
            // (x, y) and the source order does not matter.
            const uint8_t* p = t.beginRaw() + size_t(y * 256 + x) * 4;
            const float v[4] = {c.x, c.y, c.z, c.w};
            for (int k = 0; k < 4; ++k) worst = std::max(worst, std::abs(int(std::lround(v[k] * 255.f)) - p[k]));
        }
    EXPECT_LE(worst, 8);
}

TEST(NextTexture, UncompressedDumpLeavesTheCompiledStore)
{
    texturetest::OpenTexture t(TEX_RGBA8, 0);
    t.init();
    t.setRes({4, 4});
    const std::vector<uint8_t> px = patternTexels(4, 4);
    TextureBase::load8(&t, px.data(), 4);
    // Made-up words for the single 4 x 4 block: if the dump compressed the texels and kept the
    // result, these values would be lost.
    t.setCompiledWords({1, 2, 3, 4});
    // mkdtemp writes the chosen name into this buffer, so it must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/nexttex-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/raw.png";
    t.saveUncompressedDataAsPng(path.c_str());
    EXPECT_TRUE(t.isCompressed());
    ASSERT_EQ(t.getCompiledWordCount(), 4u);
    EXPECT_EQ(t.beginCompiled()[3], 4u);
    // The file goes first, since rmdir only removes an empty directory.
    std::remove(path.c_str());
    rmdir(dir);

    // Nothing has been compiled into this texture, and the compressed dump reports that by
    // throwing.
    Texture plain(TEX_RGBA8, 1);
    EXPECT_THROW(plain.saveCompressedDataAsPng(path.c_str()), Tarnel::Exception);
}
} // namespace
} // namespace texturetest
