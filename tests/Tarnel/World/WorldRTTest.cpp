// The CPU world: accumulation of a region into frame buffers of every kind,
// the substitution of world-side output buffers with the three variance
// modes, read-back in half precision, the colour table and the forwarding
// to the render algorithm.
#include "World/cpu/WorldRT.h"

#include "Camera/Camera.h"
#include "FrameBufferTestSupport.h"
#include "TarnelTestSupport.h"
#include "Scene/Scene.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Tarnel;

namespace
{
// An algorithm whose region pixel i (row-major in the region) is
// (i + 1, 2 (i + 1), 0.5, 1), and that adds 1 to x of every pixel of every
// world-side output buffer it is given.
class WrtFillAlgorithm : public RtAlgorithmBase
{
public:
    int render(const WorldRT* world, int2 xRange, int2 yRange, int2 frameBufferSize, Array<float4>& out,
               Option options) override
    {
        ++m_renders;
        m_lastSize = frameBufferSize;
        std::memcpy(m_seenAovs, options.m_aovs, sizeof(m_seenAovs));
        const int count = (xRange.y - xRange.x) * (yRange.y - yRange.x);
        for (int i = 0; i < count; ++i)
            out[i] = {float(i + 1), float(2 * (i + 1)), 0.5f, 1.f};
        for (int c = 0; c < AOV_MAX; ++c)
            if (WorldRT::AovBuffer* own = world->getAovBuffer(c); own && options.m_aovs[c] == own)
                for (int i = 0; i < count; ++i)
                    own->begin()[i].x += 1.f;
        return 0;
    }
    int prepare(int2, int2, int2, Option) override { return 7; }
    int getActiveCounts() const override { return 42; }
    void reset() override { ++m_resets; }
    void setFrameCountOverride(unsigned n) override { m_frame = n; }

    int m_renders = 0;
    int m_resets = 0;
    unsigned m_frame = 0;
    int2 m_lastSize = {0, 0};
    FrameBufferBase* m_seenAovs[AOV_MAX] = {};
};

// A float4 frame buffer without the host flag that is not a device buffer:
// the world must go through read and write.
class WrtPlainFrameBuffer : public FrameBufferBase
{
public:
    WrtPlainFrameBuffer(int w, int h) : FrameBufferBase(PIXEL_FLOAT4) { setSize(w, h); }
    void setSize(int w, int h) override
    {
        m_width = w;
        m_height = h;
        m_pixels.assign(size_t(w) * h, float4{0.f, 0.f, 0.f, 0.f});
    }
    bool read(int x0, int x1, int y0, int y1, float* dst) override
    {
        ++m_reads;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x, dst += 4)
                std::memcpy(dst, &m_pixels[size_t(y) * m_width + x], sizeof(float4));
        return true;
    }
    bool write(int x0, int x1, int y0, int y1, const float* src) override
    {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x, src += 4)
                std::memcpy(&m_pixels[size_t(y) * m_width + x], src, sizeof(float4));
        return true;
    }
    bool clear() override
    {
        setSize(m_width, m_height);
        return true;
    }

    std::vector<float4> m_pixels;
    int m_reads = 0;
};

struct WrtWorld
{
    WrtWorld() : algorithm(new WrtFillAlgorithm) { world.setAlgorithm(algorithm); }
    WorldRT world;
    WrtFillAlgorithm* algorithm;
};

// The frame buffer's pixels after rendering the region twice, checked
// against base + k x the algorithm's values inside and base outside.
void wrtCheckAccumulation(FrameBufferBase& fb)
{
    const int w = fb.getWidth(), h = fb.getHeight();
    std::vector<float> base(size_t(w) * h * 4, 0.25f);
    tarneltest::writeAll(fb, base);
    WrtWorld f;
    const int2 xr{1, 4}, yr{2, 4};
    for (int pass = 1; pass <= 2; ++pass)
    {
        ASSERT_EQ(f.world.render(xr, yr, &fb, Option{}), 0);
        const std::vector<float> px = tarneltest::readAll(fb);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const float* p = &px[(size_t(y) * w + x) * 4];
                const bool inside = x >= xr.x && x < xr.y && y >= yr.x && y < yr.y;
                const int i = (y - yr.x) * (xr.y - xr.x) + (x - xr.x) + 1;
                const float k = inside ? float(pass) : 0.f;
                EXPECT_EQ(p[0], 0.25f + k * i) << x << "," << y;
                EXPECT_EQ(p[1], 0.25f + k * 2 * i) << x << "," << y;
                EXPECT_EQ(p[2], 0.25f + k * 0.5f) << x << "," << y;
                EXPECT_EQ(p[3], 0.25f + k) << x << "," << y; // samples in w
            }
    }
    EXPECT_EQ(f.algorithm->m_lastSize.x, w);
    EXPECT_EQ(f.algorithm->m_lastSize.y, h);
}

class WorldRTDevice : public kvntest::ClFixture
{
};
} // namespace

TEST(WorldRT, AccumulatesOnlyTheRegion)
{
    for (int format : {FrameBufferBase::PIXEL_FLOAT4, FrameBufferBase::PIXEL_HALF4})
    {
        SCOPED_TRACE(format);
        tarneltest::FrameBufferPtr fb = tarneltest::makeHostFrameBuffer(format, 6, 5);
        wrtCheckAccumulation(*fb);
    }
    WrtPlainFrameBuffer plain(6, 5);
    wrtCheckAccumulation(plain);
}

TEST_F(WorldRTDevice, AccumulatesOnlyTheRegion)
{
    tarneltest::FrameBufferPtr fb = tarneltest::makeDeviceFrameBuffer(m_device.get(), FrameBufferBase::PIXEL_FLOAT4, 6, 5);
    wrtCheckAccumulation(*fb);
}

TEST(WorldRT, WithoutAlgorithmOrRegion)
{
    WorldRT bare;
    tarneltest::FrameBufferPtr fb = tarneltest::makeHostFrameBuffer(FrameBufferBase::PIXEL_FLOAT4, 2, 2);
    tarneltest::writeAll(*fb, std::vector<float>(16, 3.f));
    EXPECT_EQ(bare.render({0, 2}, {0, 2}, fb.get(), Option{}), 1);
    EXPECT_EQ(bare.prepare({0, 2}, {0, 2}, {2, 2}, Option{}), 1);
    EXPECT_EQ(tarneltest::readAll(*fb), std::vector<float>(16, 3.f));
    EXPECT_EQ(bare.getActiveCounts(), 0);

    WrtWorld f;
    EXPECT_EQ(f.world.prepare({0, 2}, {0, 2}, {2, 2}, Option{}), 7);
    // Empty regions, including one inverted in both directions, do nothing.
    EXPECT_EQ(f.world.render({1, 1}, {0, 2}, fb.get(), Option{}), 0);
    EXPECT_EQ(f.world.render({2, 0}, {2, 0}, int2{2, 2}, Option{}, true), 0);
    EXPECT_EQ(f.algorithm->m_renders, 0);
    EXPECT_EQ(f.world.render({0, 2}, {0, 2}, nullptr, Option{}), 1);
}

TEST(WorldRT, RegionPastTheFrameBufferIsClipped)
{
    // Region [-2, 3) x [3, 7) over a 4 x 5 buffer: only [0, 3) x [3, 5) is
    // added, from the matching region pixels.
    for (int format : {FrameBufferBase::PIXEL_FLOAT4, FrameBufferBase::PIXEL_HALF4})
    {
        tarneltest::FrameBufferPtr fb = tarneltest::makeHostFrameBuffer(format, 4, 5);
        tarneltest::writeAll(*fb, std::vector<float>(80, 0.f));
        WrtWorld f;
        ASSERT_EQ(f.world.render({-2, 3}, {3, 7}, fb.get(), Option{}), 0);
        const std::vector<float> px = tarneltest::readAll(*fb);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 4; ++x)
            {
                const bool inside = x < 3 && y >= 3;
                const float expected = inside ? float((y - 3) * 5 + (x + 2) + 1) : 0.f;
                EXPECT_EQ(px[(size_t(y) * 4 + x) * 4], expected) << format << ": " << x << "," << y;
            }
    }
}

TEST(WorldRT, OutputBuffersAndVarianceModes)
{
    WrtWorld f;
    WrtPlainFrameBuffer depth(8, 8), variance(8, 8);
    for (size_t i = 0; i < variance.m_pixels.size(); ++i)
        variance.m_pixels[i] = {10.f + float(i), 1.f, 2.f, 3.f};
    tarneltest::FrameBufferPtr hostAov = tarneltest::makeHostFrameBuffer(FrameBufferBase::PIXEL_FLOAT4, 8, 8);
    Option options;
    options.m_aovs[AOV_DEPTH] = &depth;
    options.m_aovs[AOV_VARIANCE] = &variance;
    options.m_aovs[AOV_GEOM_NORMAL] = hostAov.get();
    tarneltest::FrameBufferPtr fb = tarneltest::makeHostFrameBuffer(FrameBufferBase::PIXEL_FLOAT4, 8, 8);
    const int2 xr{2, 4}, yr{3, 6}; // 2 x 3 pixels

    // Non-host outputs are replaced by world buffers of the region's size;
    // a host output stays in place; the caller's option is not changed.
    options.m_varianceBufferMode = 0;
    ASSERT_EQ(f.world.render(xr, yr, fb.get(), options), 0);
    WorldRT::AovBuffer* ownDepth = f.world.getAovBuffer(AOV_DEPTH);
    WorldRT::AovBuffer* ownVariance = f.world.getAovBuffer(AOV_VARIANCE);
    ASSERT_NE(ownDepth, nullptr);
    ASSERT_NE(ownVariance, nullptr);
    EXPECT_EQ(f.world.getAovBuffer(AOV_GEOM_NORMAL), nullptr);
    EXPECT_EQ(f.algorithm->m_seenAovs[AOV_DEPTH], ownDepth);
    EXPECT_EQ(f.algorithm->m_seenAovs[AOV_GEOM_NORMAL], hostAov.get());
    EXPECT_EQ(options.m_aovs[AOV_DEPTH], &depth);
    EXPECT_EQ(ownDepth->getWidth(), 2);
    EXPECT_EQ(ownDepth->getHeight(), 3);
    EXPECT_EQ(ownVariance->begin()[0].x, 1.f); // mode 0: from zero

    // Mode 2 keeps the sums from pass to pass; other channels always clear.
    options.m_varianceBufferMode = 2;
    ASSERT_EQ(f.world.render(xr, yr, fb.get(), options), 0);
    EXPECT_EQ(ownVariance->begin()[5].x, 2.f);
    EXPECT_EQ(ownDepth->begin()[5].x, 1.f);

    // Mode 1 starts from the caller's variance buffer over the region.
    options.m_varianceBufferMode = 1;
    ASSERT_EQ(f.world.render(xr, yr, fb.get(), options), 0);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c)
        {
            const float4 p = ownVariance->begin()[r * 2 + c];
            EXPECT_EQ(p.x, 10.f + float((yr.x + r) * 8 + xr.x + c) + 1.f);
            EXPECT_EQ(p.w, 3.f);
        }

    // The buffer-size form fills the same world buffers.
    options.m_varianceBufferMode = 0;
    ASSERT_EQ(f.world.render({0, 4}, {0, 1}, int2{8, 8}, options, true), 0);
    EXPECT_EQ(ownDepth->getWidth(), 4);
    EXPECT_EQ(f.world.getRenderBuffer().getSize(), 64u);
}

TEST(WorldRT, ReadBack)
{
    WrtWorld f;
    WrtPlainFrameBuffer depth(4, 4);
    Option options;
    options.m_aovs[AOV_DEPTH] = &depth;
    // The region's colour is kept in the render buffer, whose size is the
    // caller's buffer size after a buffer-size render.
    ASSERT_EQ(f.world.render({0, 2}, {0, 1}, int2{1, 3}, options, false), 0);
    ASSERT_EQ(f.world.getRenderBuffer().getSize(), 3u);

    std::vector<half4> halves(5, make_half4(9.f, 9.f, 9.f, 9.f));
    f.world.readRenderBuffer(halves.data(), 5, WorldRT::kRenderBufferChannel);
    EXPECT_EQ(float(halves[0].x), 1.f);
    EXPECT_EQ(float(halves[1].y), 4.f);
    EXPECT_EQ(float(halves[1].z), 0.5f);
    for (int i = 3; i < 5; ++i) // past the buffer: zeros
        EXPECT_EQ(float(halves[i].x) + float(halves[i].y) + float(halves[i].z) + float(halves[i].w), 0.f);

    // Conversion rounds to the nearest half, ties to even.
    f.world.clearRenderBuffer({1, 1});
    const float third = 1.f / 3.f;
    WorldRT::AovBuffer* ownDepth = f.world.getAovBuffer(AOV_DEPTH);
    ASSERT_NE(ownDepth, nullptr);
    ownDepth->begin()[0] = {third, 2049.f, 2051.f, -0.f};
    f.world.readRenderBuffer(halves.data(), 1, AOV_DEPTH);
    EXPECT_EQ(halves[0].x.bits(), half(third).bits());
    EXPECT_EQ(float(halves[0].y), 2048.f);
    EXPECT_EQ(float(halves[0].z), 2052.f);

    // A channel the world never made a buffer for reads as zeros.
    std::fill(halves.begin(), halves.end(), make_half4(9.f, 9.f, 9.f, 9.f));
    f.world.readRenderBuffer(halves.data(), 5, AOV_OBJECT_ID);
    for (const half4& h : halves)
        EXPECT_EQ(float(h.x) + float(h.w), 0.f);

    // clearRenderBuffer sizes and zeroes the colour, and clears the outputs.
    f.world.clearRenderBuffer({2, 2});
    EXPECT_EQ(ownDepth->begin()[0].y, 0.f);
    std::vector<float4> colour(6, float4{5.f, 5.f, 5.f, 5.f});
    f.world.readRenderBuffer(colour.data(), 6);
    for (const float4& c : colour)
        EXPECT_EQ(c.x + c.y + c.z + c.w, 0.f);
}

TEST(WorldRT, ColourTable)
{
    WorldRT world;
    const float4 grey = world.lookupColorTable(300);
    EXPECT_FLOAT_EQ(grey.x, 300.f / 255.f);
    EXPECT_FLOAT_EQ(grey.z, 300.f / 255.f);
    EXPECT_EQ(grey.w, 1.f);
    for (int i = 0; i < 4; ++i)
        world.m_colorTable.pushBack(make_half4(float(i), 0.5f, 0.25f, 1.f));
    EXPECT_EQ(world.lookupColorTable(-1).x, 3.f); // (2^64 - 1) mod 4
    EXPECT_EQ(world.lookupColorTable(6).x, 2.f);
    EXPECT_EQ(world.lookupColorTable(1).y, 0.5f);
}

TEST(WorldRT, ReferencesAndForwarding)
{
    WrtWorld f;
    EXPECT_EQ(f.world.getWorldType(), WorldBase::WORLD_TYPE_CPU);
    EXPECT_EQ(f.world.getWorkLoad(0), 1.f);
    EXPECT_EQ(f.world.getWorkLoad(1), 0.f);
    EXPECT_EQ(f.world.getDevice(), nullptr);

    Camera first, second;
    f.world.setCamera(&first);
    f.world.setCamera(&first);
    EXPECT_EQ(first.getRefCount(), 1);
    f.world.setCamera(&second);
    EXPECT_EQ(first.getRefCount(), 0);
    EXPECT_EQ(second.getRefCount(), 1);

    Scene scene;
    f.world.setScene(&scene);
    EXPECT_EQ(scene.getRefCount(), 1);
    f.world.copyShapes(&scene);
    EXPECT_EQ(f.world.m_shapes.getSize(), 0u);

    f.world.setRandomNumberType("cmj");
    f.world.setRandomNumberOffset(11);
    f.world.setFrameCountOverride(5);
    f.world.reset();
    EXPECT_STREQ(f.algorithm->getRandomNumberType(), "cmj");
    EXPECT_EQ(f.algorithm->getRandomNumberOffset(), 11u);
    EXPECT_EQ(f.algorithm->m_frame, 5u);
    EXPECT_EQ(f.algorithm->m_resets, 1);
    EXPECT_EQ(f.world.getActiveCounts(), 42);

    f.world.setCamera(nullptr);
    f.world.setScene(nullptr);
    EXPECT_EQ(second.getRefCount(), 0);
    EXPECT_EQ(scene.getRefCount(), 0);
}
