#include "Common/FrameBufferHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using FrameBuffer = TarnelNext::FrameBufferHostBase<TarnelNext::float4, TarnelNext::f4_f4>;

namespace
{
// Pixel (x, y) of a test pattern: (x, y, x + 10 y, 1).
std::vector<float> pattern(int width, int height)
{
    std::vector<float> v;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) v.insert(v.end(), {float(x), float(y), float(x + 10 * y), 1.f});
    return v;
}

std::unique_ptr<FrameBuffer> filled(int width, int height)
{
    auto fb = std::make_unique<FrameBuffer>();
    fb->setSize(width, height);
    const std::vector<float> all = pattern(width, height);
    fb->write(0, width, 0, height, all.data());
    return fb;
}
} // namespace

TEST(NextFrameBuffer, StartsEmptyAsAFrameBufferNode)
{
    FrameBuffer fb;
    EXPECT_EQ(fb.getType(), Tarnel::NODE_FRAME_BUFFER);
    EXPECT_EQ(fb.getWidth(), 0);
    EXPECT_EQ(fb.getHeight(), 0);
    EXPECT_STREQ(fb.getLpe(), "");
    EXPECT_EQ(fb.getSpp(), 0);
    EXPECT_EQ(fb.getJobStart(), 0);
    EXPECT_EQ(fb.getPixels().getCapacity(), 128u);
    EXPECT_EQ(fb.getSampleCounts().getCapacity(), 128u);
    EXPECT_EQ(fb.getMemObject(), nullptr);
    fb.acquireInteropBuffer();
    fb.releaseInteropBuffer();
    fb.setLpe("C.*L");
    EXPECT_STREQ(fb.getLpe(), "C.*L");
    fb.setLpe(nullptr);
    EXPECT_STREQ(fb.getLpe(), "");
}

TEST(NextFrameBuffer, ReadsAndWritesRectanglesInsideOnly)
{
    auto fb = filled(4, 4);
    const struct
    {
        int x0, x1, y0, y1;
        std::vector<float> expected; // empty: nothing moves
    } cases[] = {
        {0, 2, 0, 1, {0, 0, 0, 1, 1, 0, 1, 1}},
        {3, 4, 2, 4, {3, 2, 23, 1, 3, 3, 33, 1}},
        {1, 1, 0, 4, {}},  // empty columns
        {0, 4, 2, 2, {}},  // empty rows
        {2, 1, 0, 1, {}},  // reversed
        {0, 5, 0, 1, {}},  // past the right edge
        {-1, 2, 0, 1, {}}, // before the left edge
        {0, 1, 3, 5, {}},  // past the bottom
    };
    for (const auto& c : cases)
    {
        std::vector<float> out(64, -7.f);
        fb->read(c.x0, c.x1, c.y0, c.y1, out.data());
        for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(out[i], c.expected[i]) << i;
        EXPECT_EQ(out[c.expected.size()], -7.f);

        // A write of the same rectangle touches exactly those pixels.
        std::vector<float> ones(64, 9.f);
        auto copy = filled(4, 4);
        copy->write(c.x0, c.x1, c.y0, c.y1, ones.data());
        std::vector<float> all(64);
        copy->read(0, 4, 0, 4, all.data());
        const std::vector<float> before = pattern(4, 4);
        int changed = 0;
        for (size_t i = 0; i < all.size(); ++i) changed += all[i] != before[i];
        EXPECT_EQ(changed > 0, !c.expected.empty());
    }
}

TEST(NextFrameBuffer, ClearZeroesPixelsCountsAndDispatchState)
{
    auto fb = filled(3, 2);
    for (int i = 0; i < 6; ++i) fb->beginCounter()[i] = 5;
    fb->incrementSpp(4);
    fb->incrementSpp(3);
    fb->setJobStart(11);
    EXPECT_EQ(fb->getSpp(), 7);
    fb->clear();
    std::vector<float> all(24, 1.f);
    fb->read(0, 3, 0, 2, all.data());
    for (float v : all) EXPECT_EQ(v, 0.f);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(fb->beginCounter()[i], 0u);
    EXPECT_EQ(fb->getSpp(), 0);
    EXPECT_EQ(fb->getJobStart(), 0);
}

TEST(NextFrameBuffer, ShrinkingKeepsStorageAndTheFirstValues)
{
    auto fb = filled(20, 10); // 200 pixels: beyond the first 128
    fb->beginCounter()[3] = 42;
    const uint64_t capacity = fb->getPixels().getCapacity();
    fb->setSize(5, 2);
    EXPECT_EQ(fb->getWidth(), 5);
    EXPECT_EQ(fb->getPixels().getCapacity(), capacity);
    EXPECT_EQ(fb->getPixels().getSize(), 10u);
    EXPECT_EQ(fb->getSampleCounts().getSize(), 10u);
    EXPECT_EQ(fb->beginCounter()[3], 42u);
    EXPECT_EQ(fb->begin()[7].z, 7.f); // element 7 of the old 20-wide rows
    // Negative sizes count as empty.
    fb->setSize(-3, 4);
    EXPECT_EQ(fb->getWidth(), 0);
    EXPECT_EQ(fb->getHeight(), 0);
    std::vector<float> out(4, -1.f);
    fb->read(0, 1, 0, 1, out.data());
    EXPECT_EQ(out[0], -1.f);
}

TEST(NextFrameBuffer, GrowthKeepsOldValuesAndZeroesTheNewOnes)
{
    auto fb = filled(2, 2);
    fb->beginCounter()[1] = 9;
    fb->setSize(8, 8);
    EXPECT_EQ(fb->begin()[3].z, 11.f);
    EXPECT_EQ(fb->beginCounter()[1], 9u);
    for (int i = 4; i < 64; ++i)
    {
        EXPECT_EQ(fb->begin()[i].x, 0.f) << i;
        EXPECT_EQ(fb->begin()[i].w, 0.f) << i;
        EXPECT_EQ(fb->beginCounter()[i], 0u) << i;
    }
}
