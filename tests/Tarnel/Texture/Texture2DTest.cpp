// Uncompressed textures: tiled storage, wraps, point and bilinear lookups,
// texel conversions, payloads, and reads through the out-of-core cache.
#include "Texture/AllocationCounter.h"
#include "Texture/TextureTestSupport.h"

#include "../../TarnelCommon/Sampling/MemoryStream.h"

#include <atomic>
#include <cstdlib>
#include <thread>

using namespace Tarnel;
using tarneltest::expectF4;
using tarneltest::makeFloatTexture;
using tarneltest::testTexel;

TEST(Texture2D, LoadPadsToTilesOfFour)
{
    // Sides are rounded up to multiples of 4: 5 x 3 becomes 8 x 4, so 32 texels of 16 bytes give
    // 512. The added texels repeat the last source column and row, which is why the loop below
    // clamps the expected x to 4 and y to 2.
    auto t = makeFloatTexture(5, 3);
    EXPECT_EQ(t->m_res.x, 8);
    EXPECT_EQ(t->m_res.y, 4);
    EXPECT_EQ(t->m_texelCount, 32u);
    EXPECT_EQ(t->getRawSize(), 512u);
    t->m_options = TEXTURE_FILTER_NEAREST | TEXTURE_WRAP_CLAMP_TO_EDGE;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            expectF4(t->get(x, y, 0), testTexel(std::min(x, 4), std::min(y, 2)));
    // The raw layout: 4 x 4 tiles, row by row.
    EXPECT_EQ(Texture2DFloat4::getIdx(5, 1, {8, 4}), 16u + 1 + 4);
    std::vector<float4> raw(32);
    t->getRaw(raw.data());
    // Index 21 is the one computed above for texel (5, 1): the second tile starts at 16, then
    // column 1 and row 1 inside it add 1 + 4. Column 5 is padding, so it holds source column 4.
    expectF4(raw[21], testTexel(4, 1));

    Texture2DFloat4 empty;
    const float4 px = {1, 1, 1, 1};
    // A zero or negative side makes load return 2 and leaves the texture empty. Lookups on it must
    // return zeros under the default options as well as with the point filter set below.
    EXPECT_EQ(empty.load(&px, {0, 0}), 2);
    EXPECT_EQ(empty.load(&px, {-3, 4}), 2);
    expectF4(empty.get(0, 0, 0), {0, 0, 0, 0});
    expectF4(empty.fetch(0.5f, 0.5f, 0), {0, 0, 0, 0});
    empty.m_options = TEXTURE_FILTER_NEAREST;
    expectF4(empty.fetch(0.5f, 0.5f, 0), {0, 0, 0, 0});
}

TEST(Texture2D, WrapModes)
{
    auto t = makeFloatTexture(8, 4);
    // Both sides are already multiples of 4, so padding does not change the wrap period. Mirroring
    // has a period of twice the side: x = 17 is 1 modulo 16, and y = -6 is 2 modulo 8, hence texel
    // (1, 2). Repeat takes y = 5 to 1 modulo 4.
    struct Case
    {
        uint32_t wrap;
        int x, y;
        float4 expect;
    } cases[] = {
        {TEXTURE_WRAP_REPEAT, -1, 0, testTexel(7, 0)},
        {TEXTURE_WRAP_REPEAT, 8, 5, testTexel(0, 1)},
        {TEXTURE_WRAP_MIRRORED_REPEAT, 8, 0, testTexel(7, 0)},
        {TEXTURE_WRAP_MIRRORED_REPEAT, -1, 0, testTexel(0, 0)},
        {TEXTURE_WRAP_MIRRORED_REPEAT, 17, -6, testTexel(1, 2)},
        {TEXTURE_WRAP_CLAMP_TO_EDGE, -5, 9, testTexel(0, 3)},
        {TEXTURE_WRAP_CLAMP_TO_BORDER, -1, 0, {0, 0, 0, 0}},
        {TEX_WRAP_CLAMP_ZERO, 3, 4, {0, 0, 0, 0}},
        {TEX_WRAP_CLAMP_ZERO, 3, 3, testTexel(3, 3)},
        {TEX_WRAP_CLAMP_ONE, -1, 0, {1, 1, 1, 1}},
        {0, 100, -100, testTexel(7, 0)}, // no wrap bit: clamp to the edge
    };
    for (const Case& c : cases)
    {
        t->m_options = TEXTURE_FILTER_NEAREST | c.wrap;
        expectF4(t->get(c.x, c.y, 0), c.expect);
    }
}

TEST(Texture2D, PointAndBilinearFetch)
{
    auto t = makeFloatTexture(4, 4);
    t->m_options = TEXTURE_FILTER_LINEAR | TEXTURE_WRAP_REPEAT;
    const float4 mid = {1.5f, 1.5f, 16.5f, 1.f}; // mean of (1,1), (2,1), (1,2), (2,2)
    // Texel centres lie at half positions, so 0.5 maps to 0.5 * 4 - 0.5 = 1.5, halfway between
    // texels 1 and 2 on both axes. All four neighbours are inside, so the wrap mode must not
    // change this result.
    expectF4(t->fetch(0.5f, 0.5f, 0), mid);
    // Across the edge with repeat: half of column 3, half of column 0.
    expectF4(t->fetch(0.f, 0.625f, 0), {1.5f, 2.f, 21.5f, 1.f});
    for (uint32_t wrap : {TEXTURE_WRAP_MIRRORED_REPEAT, TEX_WRAP_CLAMP_ZERO})
    {
        t->m_options = TEXTURE_FILTER_LINEAR | wrap;
        expectF4(t->fetch(0.5f, 0.5f, 0), mid);
    }
    t->m_options = TEXTURE_FILTER_LINEAR | TEX_WRAP_CLAMP_ZERO;
    // Here x is -0.5 and y is 0, so the blend is half of column -1 and half of column 0 in row 0.
    // The outside texel is zero in alpha too, which leaves an alpha of 0.5.
    expectF4(t->fetch(0.f, 0.125f, 0), {0.f, 0.f, 0.f, 0.5f});

    t->m_options = TEXTURE_FILTER_NEAREST | TEXTURE_WRAP_REPEAT;
    // The point filter takes the floor without the half-texel shift: 1.0 * 4 = 4 wraps to column
    // 0, and 0.3 * 4 = 1.2 gives row 1.
    expectF4(t->fetch(1.f, 0.3f, 0), testTexel(0, 1));
    expectF4(t->fetch(0.99f, 0.99f, 0), testTexel(3, 3));
    // Extreme and NaN coordinates stay inside the level.
    t->fetch(NAN, 1e30f, 0);
    // Results of the extreme lookups are not compared, since the point is that they return without
    // reading outside the data. The next one also asks for level 3 although this test builds no
    // mip chain.
    t->m_options = TEXTURE_FILTER_LINEAR | TEXTURE_WRAP_REPEAT;
    t->fetch(-1e30f, NAN, 3);
    t->m_options = TEXTURE_FILTER_LINEAR; // no wrap bit
    // Without a wrap bit the bilinear path clamps as well: both neighbours in x land on column 3
    // and both in y on row 0, so the blend returns one texel unchanged.
    expectF4(t->fetch(2.f, -1.f, 0), testTexel(3, 0));
}

TEST(Texture2D, HalfAndByteConversions)
{
    Texture2D<half, half_f4> h;
    const half hv[4] = {half(0.5f), half(-2.f), half(65504.f), half(0.1f)};
    ASSERT_EQ(h.load(hv, {2, 2}), 0);
    // A single-channel texel is copied into all four components, alpha included.
    expectF4(h.get(1, 0, 0), {-2.f, -2.f, -2.f, -2.f});
    // 0.1 has no exact half representation, so the expected value makes the same trip through half
    // before it is compared.
    expectF4(h.get(1, 1, 0), {float(half(0.1f)), float(half(0.1f)), float(half(0.1f)), float(half(0.1f))});

    Texture2D<unsigned char, u8_f4> b;
    const unsigned char bv[2] = {255, 51};
    ASSERT_EQ(b.load(bv, {2, 1}), 0);
    expectF4(b.get(0, 0, 0), {1, 1, 1, 1});
    // 51 / 255 is 0.2, which shows bytes are scaled to the range 0 to 1.
    expectF4(b.get(1, 0, 0), {0.2f, 0.2f, 0.2f, 0.2f});

    Texture2D<u8x4, u8x4_f4> c;
    const u8x4 cv = {255, 0, 128, 1};
    ASSERT_EQ(c.load(&cv, {1, 1}), 0);
    const float4 got = c.get(0, 0, 0);
    // The comparison is exact, so the conversion has to multiply by this rounded constant. A
    // division by 255 may differ in the last bit and is not interchangeable here.
    EXPECT_EQ(got.x, 255 * 0.003921569f);
    EXPECT_EQ(got.z, 128 * 0.003921569f);
    // One pixel still occupies a full 4 x 4 tile: 16 texels of 4 bytes.
    EXPECT_EQ(c.getRawSize(), 64u);

    Texture2D<half4, half4_f4> d;
    const half4 dv = make_half4(1.f, 2.f, 3.f, 4.f);
    ASSERT_EQ(d.load(&dv, {1, 1}), 0);
    // Texel (3, 3) lies in the padding of the 1 x 1 image and repeats its one pixel.
    expectF4(d.get(3, 3, 0), {1, 2, 3, 4});
}

TEST(Texture2D, PayloadRoundTripsAndVersionOneIsUntiled)
{
    auto t = makeFloatTexture(5, 3);
    TarnelTest::MemoryStream s;
    t->serialize(s);
    // The payload is two 4-byte sides, an 8-byte count, an 8-byte capacity and then 512 bytes of
    // texels. The version is not part of it, so the reader has to pass it to deserialize.
    EXPECT_EQ(s.getSize(), 4u + 4 + 8 + 8 + 512);
    Texture2DFloat4 back;
    back.deserialize(s, 2);
    EXPECT_EQ(back.m_res.x, 8);
    EXPECT_EQ(back.m_texelCount, 32u);
    std::vector<float4> a(32), b(32);
    t->getRaw(a.data());
    back.getRaw(b.data());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), 512), 0);

    // Version 1: an untiled row-major image of the given size.
    TarnelTest::MemoryStream v1;
    const int32_t w = 5, h = 3;
    const uint64_t count = 15;
    v1.write(&w, 4);
    v1.write(&h, 4);
    v1.write(&count, 8);
    v1.write(&count, 8);
    const auto pixels = tarneltest::testImage(5, 3);
    v1.write(pixels.data(), 15 * sizeof(float4));
    Texture2DFloat4 old;
    // Reading version 1 must pad and tile the 15 pixels just as load does, so the raw bytes match
    // those of the texture made above from a 5 x 3 image.
    old.deserialize(v1, 1);
    old.getRaw(b.data());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), 512), 0);

    // Counts that disagree with the size leave the texture empty and the
    // stream past the payload.
    struct Bad
    {
        // An 8 x 4 image needs exactly 32 texels, so 31 and 33 both fail. Version 2 expects padded
        // sides, which rules out 5 x 3 with 15, while version 1 wants 15 there and not 16. The
        // last row's count does equal its width times height, so it has to be refused for its
        // sheer size.
        int32_t w, h;
        uint64_t count;
        unsigned version;
    } bad[] = {{8, 4, 31, 2}, {8, 4, 33, 2}, {5, 3, 15, 2}, {5, 3, 16, 1}, {-8, 4, 0, 2},
               {1 << 20, 1 << 20, 1ull << 40, 2}};
    for (const Bad& c : bad)
    {
        TarnelTest::MemoryStream p;
        p.write(&c.w, 4);
        p.write(&c.h, 4);
        p.write(&c.count, 8);
        p.write(&c.count, 8);
        // The huge case gets no texel bytes at all, so its stream position is not checked further
        // down.
        const uint64_t bytes = c.count < 64 ? c.count * sizeof(float4) : 0;
        std::vector<uint8_t> zero(bytes);
        p.write(zero.data(), bytes);
        // Reading this value back after the payload shows that deserialize consumed exactly the
        // bytes of the refused texels, so whatever follows in a stream can still be read.
        const uint32_t marker = 0xC0FFEE;
        p.write(&marker, 4);
        Texture2DFloat4 x;
        if (c.count < 64)
        {
            x.deserialize(p, c.version);
            uint32_t next = 0;
            p.read(&next, 4);
            EXPECT_EQ(next, marker) << c.w << "x" << c.h << " " << c.count;
        }
        else
        {
            x.deserialize(p, c.version); // refused before any allocation
        }
        EXPECT_EQ(x.m_texelCount, 0u);
        expectF4(x.get(0, 0, 0), {0, 0, 0, 0});
    }
}

TEST(Texture2D, SwappedOutReadsMatchResidentOnes)
{
    tarneltest::DiskCache d(8 * 1024, 512); // 16 lines: reads must evict
    auto resident = makeFloatTexture(20, 12);
    auto swapped = makeFloatTexture(20, 12);
    resident->toggleMipmap(true);
    swapped->toggleMipmap(true);
    resident->compile();
    TarnelTest::MemoryStream before;
    resident->serialize(before);

    // Nothing in this test compiles this texture, yet its level count must equal that of the
    // compiled one once it is attached.
    swapped->setTexCache(&d.cache);
    ASSERT_TRUE(swapped->isSwappedOut());
    EXPECT_EQ(swapped->m_maxLodLevel, resident->m_maxLodLevel);
    EXPECT_EQ(swapped->begin(), nullptr);
    // With no host pointer to hash, the hash falls back to the size, width in the upper 32 bits
    // and height in the lower.
    EXPECT_EQ(swapped->getHash(), (20ull << 32) | 12);

    std::vector<uint8_t> a(resident->getRawSize()), b(swapped->getRawSize());
    resident->getRaw(a.data());
    swapped->getRaw(b.data());
    EXPECT_EQ(a, b);
    TarnelTest::MemoryStream after;
    swapped->serialize(after);
    EXPECT_EQ(after.bytes().size(), before.bytes().size());
    // Same texels; count and capacity both equal the texel count.
    EXPECT_EQ(std::memcmp(after.bytes().data() + 24, before.bytes().data() + 24, a.size()), 0);
    // Both fields start at byte 8, behind the two sides. The comparison above begins at byte 24
    // and so skips them.
    uint64_t countCap[2];
    std::memcpy(countCap, after.bytes().data() + 8, 16);
    EXPECT_EQ(countCap[0], swapped->m_texelCount);
    EXPECT_EQ(countCap[1], swapped->m_texelCount);

    // Eight readers at once, through the cache, against the resident copy.
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < 8; ++k)
        threads.emplace_back([&, k] {
            for (int i = 0; i < 2000; ++i)
            {
                // The multipliers and the offset k spread the lookups over the image and start the
                // threads at different places. For k = 0 and i = 1 this gives u = 37/97, v = 53/89
                // and level 1.
                const float u = float((i * 37 + k * 11) % 97) / 97.f, v = float((i * 53 + k) % 89) / 89.f;
                const int level = i % 3;
                const float4 p = resident->fetch(u, v, level), q = swapped->fetch(u, v, level);
                // x runs from -5 to 24 and y from -3 to 4, so wrapping is exercised through the
                // cache too. The comparison is bitwise, with no tolerance.
                const float4 g = resident->get(i % 30 - 5, k - 3, level), h = swapped->get(i % 30 - 5, k - 3, level);
                if (std::memcmp(&p, &q, sizeof p) || std::memcmp(&g, &h, sizeof g)) ++mismatches;
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(mismatches.load(), 0);

    // The path must be taken before reset, because the file index is stored in the texture.
    const std::string file = d.cache.getPath(uint64_t(swapped->m_cacheFileIndex));
    swapped.reset(); // detaching on destruction removes the cache file
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(Texture2D, ResidentLookupsAllocateNothing)
{
    if (!tarneltest::allocationCounterAvailable()) GTEST_SKIP() << "needs the address sanitizer's allocation hooks";
    auto t = makeFloatTexture(64, 64);
    t->toggleMipmap(true);
    t->compile();
    const uint64_t start = tarneltest::allocationCount();
    // Without this check a counter that stays at zero would let the test pass. The baseline used
    // for the lookups is therefore read after this allocation.
    std::vector<float4> probe(100); // the counter sees allocations
    EXPECT_GT(tarneltest::allocationCount(), start);
    const uint64_t before = tarneltest::allocationCount();
    float sum = 0.f;
    for (int i = 0; i < 1000; ++i)
    {
        // Coordinates run up to about 13 and the levels change from call to call, so wrapping and
        // level selection are covered as well as the plain path.
        sum += t->fetch(i * 0.013f, i * 0.007f, i % 4).x;
        sum += t->fetchLerp(i * 0.013f, i * 0.007f, float(i % 50) / 10.f).y;
        sum += t->get(i, -i, 1).z;
        sum += t->computeLod({0.01f, 0.f}, {0.f, 0.01f});
    }
    EXPECT_EQ(tarneltest::allocationCount(), before);
    // Using the sum keeps the lookups from being optimised away.
    EXPECT_TRUE(std::isfinite(sum));
}
