/*
 * Builds sampling trees over small textures and checks them through the public interface: node
 * layout, weights, draws, densities and the serialized bytes. A build splits the image into
 * rectangles and stores the nodes in pre-order, which the tests read back through getNodes(). A
 * draw takes three uniform numbers: the first picks a leaf, the other two place the point inside
 * it. Texel weights are luminance times the sine of the row's centre angle, so expected values are
 * recomputed here from the texels. Fixed seeds keep the statistical checks repeatable.
 */
#include "Light/HierachicalImgSampler.h"

#include "Base/Error.h"
#include "Base/Thread/ThreadPool.h"
#include "Color/ColorUtils.h"
#include "Light/EnvLightTestSupport.h"

#include "../TarnelCommon/Sampling/MemoryStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace Tarnel;
using TarnelTest::GridTexture;
using TarnelTest::UniformRng;
using HisNode = HierachicalImgSampler::Node;

namespace
{
// What a test expects of one node. A leaf leaves secondRect zeroed, and only the size of its
// second slot is compared, not the origin.
struct HisExpectedNode
{
    bool leaf;
    int rect[4];       // leaf: own rectangle; inner: first child's
    int secondRect[4]; // inner: second child's
};

void hisExpectNodes(const HierachicalImgSampler& s, const std::vector<HisExpectedNode>& expected)
{
    const Array<HisNode>& nodes = s.getNodes();
    // Stops before the loop on a count mismatch, since indexing nodes by the expected length could
    // run past the end. It returns from this helper only; the calling test goes on.
    ASSERT_EQ(nodes.getSize(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE(i);
        const HisNode& n = nodes[i];
        const HisExpectedNode& e = expected[i];
        EXPECT_EQ(n.isLeaf(), e.leaf);
        EXPECT_EQ(n.m_ox[0], e.rect[0]);
        EXPECT_EQ(n.m_oy[0], e.rect[1]);
        EXPECT_EQ(n.m_nx[0], e.rect[2]);
        EXPECT_EQ(n.m_ny[0], e.rect[3]);
        if (e.leaf)
        {
            EXPECT_EQ(n.m_nx[1], 0);
            EXPECT_EQ(n.m_ny[1], 0);
        }
        else
        {
            EXPECT_EQ(n.m_ox[1], e.secondRect[0]);
            EXPECT_EQ(n.m_oy[1], e.secondRect[1]);
            EXPECT_EQ(n.m_nx[1], e.secondRect[2]);
            EXPECT_EQ(n.m_ny[1], e.secondRect[3]);
        }
    }
}

void hisFillRandom(GridTexture& t, unsigned seed)
{
    UniformRng rng(seed);
    // Braces evaluate left to right, so red, green and blue take their numbers from the generator
    // in a fixed order.
    for (float4& c : t.m_texels)
        c = {rng.draw() * 4.f, rng.draw(), rng.draw() * 2.f, 1.f};
}
} // namespace

TEST(HierachicalImgSampler, SplitsInPreOrder)
{
    HierachicalImgSampler s;

    GridTexture t22(2, 2);
    s.build(&t22, nullptr);
    // Four texels in a square are not split further: the root itself is the only leaf.
    hisExpectNodes(s, {{true, {0, 0, 2, 2}, {}}});

    // Wider than tall: the width is halved.
    GridTexture t42(4, 2);
    s.build(&t42, nullptr);
    hisExpectNodes(s, {{false, {0, 0, 2, 2}, {2, 0, 2, 2}}, {true, {0, 0, 2, 2}, {}}, {true, {2, 0, 2, 2}, {}}});
    // Pre-order puts the first child directly after its parent; the second follows the first
    // child's whole subtree, here a single leaf.
    EXPECT_EQ(s.getNodes()[0].m_child[0], 1u);
    EXPECT_EQ(s.getNodes()[0].m_child[1], 2u);

    // A tie halves the height (rounded down first); the 3 x 2 half splits
    // its width into 1 x 2 and 2 x 2.
    GridTexture t33(3, 3);
    s.build(&t33, nullptr);
    // Height 3 halves to 1 and 2. The 3 x 1 strip stays a leaf at index 1, so the lower half lands
    // at index 2 and its own children at 3 and 4.
    hisExpectNodes(s, {{false, {0, 0, 3, 1}, {0, 1, 3, 2}},
                       {true, {0, 0, 3, 1}, {}},
                       {false, {0, 1, 1, 2}, {1, 1, 2, 2}},
                       {true, {0, 1, 1, 2}, {}},
                       {true, {1, 1, 2, 2}, {}}});
    EXPECT_EQ(s.getResolution().x, 3);
    EXPECT_EQ(s.getResolution().y, 3);
}

TEST(HierachicalImgSampler, SingleLeafIsUniform)
{
    GridTexture t(2, 2);
    // One bright texel must not show in the results: inside a leaf the density is flat, and with a
    // single leaf it is 1 over the whole unit square.
    t.at(1, 1) = {9.f, 9.f, 9.f, 1.f};
    HierachicalImgSampler s;
    s.build(&t, nullptr);
    const HierachicalImgSampler::Sample d = s.draw(0.7f, 0.25f, 0.75f);
    EXPECT_FLOAT_EQ(d.density, 1.f);
    EXPECT_FLOAT_EQ(d.uv.x, 0.25f);
    EXPECT_FLOAT_EQ(d.uv.y, 0.75f);
    EXPECT_FLOAT_EQ(s.density(0.1f, 0.9f), 1.f);
}

TEST(HierachicalImgSampler, MeanAndRowWeights)
{
    // Constant white: the mean weight is the mean of the row sines, whose
    // top and bottom rows are sin(pi/2H), not 0.
    const int W = 8, H = 6;
    GridTexture t(W, H, {1.f, 1.f, 1.f, 1.f});
    HierachicalImgSampler s;
    const float4 mean = s.build(&t, nullptr);
    double sines = 0.0;
    // Rows are weighted at their centres. For H = 6 the sines are 0.259, 0.707 and 0.966, then
    // mirrored, giving a mean of about 0.644.
    for (int y = 0; y < H; ++y)
        sines += std::sin(3.14159265 * (y + 0.5) / H);
    EXPECT_NEAR(mean.x, 1.f, 1e-6f);
    EXPECT_NEAR(mean.z, 1.f, 1e-6f);
    EXPECT_NEAR(mean.w, sines / H, 1e-6);

    // The top-row leaf's weight: its texels times sin(pi x 0.5 / H).
    const Array<HisNode>& nodes = s.getNodes();
    // Guards against a vacuous pass: if no leaf were one row high at the top, the loop would check
    // nothing.
    bool sawTop = false;
    for (const HisNode& n : nodes)
        if (n.isLeaf() && n.m_oy[0] == 0 && n.m_ny[0] == 1)
        {
            sawTop = true;
            // A leaf holds the sum of its texel weights, not their mean: two texels in the top row
            // give 2 x 0.259 = 0.518.
            EXPECT_NEAR(n.m_values[0], n.m_nx[0] * std::sin(3.1415927f * 0.5f / H), 1e-6f);
        }
    EXPECT_TRUE(sawTop);
}

TEST(HierachicalImgSampler, DrawDensityMatchesPositionDensity)
{
    // A power-of-two size, an odd one whose halves are unequal, and a tall one that splits mostly
    // by height.
    for (const int2 size : {int2{16, 8}, int2{37, 19}, int2{5, 64}})
    {
        SCOPED_TRACE(size.x);
        GridTexture t(size.x, size.y);
        hisFillRandom(t, 7u + static_cast<unsigned>(size.x));
        HierachicalImgSampler s;
        s.build(&t, nullptr);
        UniformRng rng(3);
        for (int i = 0; i < 2000; ++i)
        {
            const HierachicalImgSampler::Sample d = s.draw(rng.draw(), rng.draw(), rng.draw());
            ASSERT_GE(d.uv.x, 0.f);
            ASSERT_LT(d.uv.x, 1.f);
            ASSERT_GE(d.uv.y, 0.f);
            ASSERT_LT(d.uv.y, 1.f);
            // The tolerance scales with the density, which varies widely between leaves. The
            // lookup by position has to reach the same leaf the draw chose.
            EXPECT_NEAR(s.density(d.uv.x, d.uv.y), d.density, 1e-4f * d.density);
        }
    }
}

TEST(HierachicalImgSampler, DrawsTexelsInProportionToWeight)
{
    const int W = 8, H = 4;
    GridTexture t(W, H);
    hisFillRandom(t, 11);
    // A strong peak makes the shares very uneven. The other texels of its leaf are drawn just as
    // often as the peak itself.
    t.at(5, 1) = {40.f, 40.f, 40.f, 1.f};
    HierachicalImgSampler s;
    s.build(&t, nullptr);
    // Leaves are drawn by the weight of their texels, and a point uniformly
    // inside the leaf: each texel gets its leaf's share over its size.
    std::vector<double> expectedShare(W * H, 0.0), count(W * H, 0.0);
    double total = 0.0;
    for (const HisNode& n : s.getNodes())
    {
        if (!n.isLeaf())
            continue;
        double leafWeight = 0.0;
        for (int y = n.m_oy[0]; y < n.m_oy[0] + n.m_ny[0]; ++y)
            for (int x = n.m_ox[0]; x < n.m_ox[0] + n.m_nx[0]; ++x)
                leafWeight += ColorUtils::rgb2luminance(t.at(x, y)) * std::sin(3.14159265 * (y + 0.5) / H);
        // Leaves cover the image without overlap, so dividing by this total makes the shares add
        // up to 1.
        total += leafWeight;
        for (int y = n.m_oy[0]; y < n.m_oy[0] + n.m_ny[0]; ++y)
            for (int x = n.m_ox[0]; x < n.m_ox[0] + n.m_nx[0]; ++x)
                expectedShare[y * W + x] = leafWeight / (n.m_nx[0] * n.m_ny[0]);
    }
    const int N = 200000;
    UniformRng rng(5);
    for (int i = 0; i < N; ++i)
    {
        const HierachicalImgSampler::Sample d = s.draw(rng.draw(), rng.draw(), rng.draw());
        // Relies on uv staying below 1; a coordinate of exactly 1 would index the next row or run
        // past the end.
        count[static_cast<int>(d.uv.y * H) * W + static_cast<int>(d.uv.x * W)] += 1.0;
    }
    for (int i = 0; i < W * H; ++i)
    {
        const double p = expectedShare[i] / total;
        // Binomial spread of a texel's count. With p = 1/32, 6250 hits are expected and sigma is
        // about 78, so roughly 390 either way passes; the extra 1 covers texels with tiny shares.
        const double sigma = std::sqrt(N * p * (1.0 - p));
        EXPECT_NEAR(count[i], N * p, 5.0 * sigma + 1.0) << "texel " << i;
    }
}

TEST(HierachicalImgSampler, BlackImageEndsAtTheLastLeaf)
{
    GridTexture t(8, 4, {0.f, 0.f, 0.f, 1.f});
    HierachicalImgSampler s;
    const float4 mean = s.build(&t, nullptr);
    EXPECT_EQ(mean.w, 0.f);
    for (const HisNode& n : s.getNodes())
        if (!n.isLeaf())
        {
            // Exact zeros also rule out NaN, which dividing by a zero sum would produce.
            EXPECT_EQ(n.m_values[0], 0.f);
            EXPECT_EQ(n.m_values[1], 0.f);
        }
    // Even the smallest first number, 0, ends at the last leaf when no branch has weight, and the
    // zero density marks the sample as impossible.
    const HierachicalImgSampler::Sample d = s.draw(0.f, 0.5f, 0.5f);
    EXPECT_EQ(d.density, 0.f);
    // The last leaf of the pre-order is the bottom-right corner.
    const HisNode& last = s.getNodes().back();
    ASSERT_TRUE(last.isLeaf());
    // The last leaf is 2 x 2 at (6, 2), so its middle is u = (0.5 x 2 + 6) / 8 = 0.875 and v =
    // (0.5 x 2 + 2) / 4 = 0.75.
    EXPECT_FLOAT_EQ(d.uv.x, (0.5f * last.m_nx[0] + last.m_ox[0]) / 8.f);
    EXPECT_FLOAT_EQ(d.uv.y, (0.5f * last.m_ny[0] + last.m_oy[0]) / 4.f);
    EXPECT_EQ(last.m_ox[0] + last.m_nx[0], 8);
    EXPECT_EQ(last.m_oy[0] + last.m_ny[0], 4);
}

TEST(HierachicalImgSampler, PoolAndCallingThreadBuildTheSameTree)
{
    GridTexture t(64, 32);
    hisFillRandom(t, 21);
    HierachicalImgSampler serial, parallel;
    const float4 a = serial.build(&t, nullptr);
    ThreadPool pool(3);
    const float4 b = parallel.build(&t, &pool);
    // Compared bit for bit, so the threaded build has to add floats in the same order as the
    // serial one; a different grouping could round differently.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof(a)), 0);
    ASSERT_EQ(serial.getNodes().getSize(), parallel.getNodes().getSize());
    EXPECT_EQ(std::memcmp(serial.getNodes().getPtr(), parallel.getNodes().getPtr(),
                          serial.getNodes().getSize() * sizeof(HisNode)),
              0);
}

TEST(HierachicalImgSampler, RejectsImagesBeyondSixteenBitCoordinates)
{
    GridTexture t(1, 1);
    t.m_res = {70000, 1}; // only the size is read before the check
    HierachicalImgSampler s;
    s_error.clear();
    try
    {
        s.build(&t, nullptr);
        FAIL() << "no error";
    }
    catch (const Exception& e)
    {
        EXPECT_EQ(e.getCode(), 4);
    }
    // A rejected build leaves no partial tree behind.
    EXPECT_TRUE(s.isEmpty());
}

TEST(HierachicalImgSampler, SerializedFormIsSizeCountNodes)
{
    GridTexture t(4, 2);
    HierachicalImgSampler s;
    s.build(&t, nullptr);
    TarnelTest::MemoryStream stream;
    s.serialize(stream);
    const std::vector<unsigned char>& b = stream.bytes();
    // Three 32-bit integers, then three nodes of 32 bytes: 12 + 96 = 108. The nodes are written as
    // their raw memory, so a change to the layout of Node changes the stored form.
    ASSERT_EQ(b.size(), 12u + 3u * 32u);
    int32_t head[3];
    std::memcpy(head, b.data(), sizeof(head));
    EXPECT_EQ(head[0], 4);
    EXPECT_EQ(head[1], 2);
    EXPECT_EQ(head[2], 3);
    EXPECT_EQ(std::memcmp(b.data() + 12, s.getNodes().getPtr(), 96), 0);
}
