// Pixel reconstruction filters: parameters, weights against values worked
// out by hand, the tabulated distribution and the draw.
#include <Base/Error.h>
#include <ImageFilter/ImageFilters.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using Tarnel::ImageFilter;
using Tarnel::ImageFilterSampler;

namespace
{
ImageFilter ifMake(int32_t type, float radius = -1.f)
{
    ImageFilter f;
    f.m_type = type;
    f.setDefaultParams();
    if (radius >= 0.f) f.m_radius = radius;
    return f;
}

void ifExpectNotImplemented(void (*call)(const ImageFilter&), const ImageFilter& f)
{
    try
    {
        call(f);
        ADD_FAILURE() << "no engine error";
    }
    catch (const Tarnel::Exception& e)
    {
        EXPECT_EQ(e.getCode(), 5);
        EXPECT_NE(std::string(Tarnel::s_error.m_message).find("not implemented"), std::string::npos);
    }
}
} // namespace

TEST(ImageFilter, DefaultsRadiusAndNegativeLobes)
{
    struct Row
    {
        int32_t type;
        float radius, p1, p2;
        bool minus;
    };
    const Row rows[] = {
        {IF_BOX, 1.f, 0.f, 0.f, false},           {IF_TRIANGLE, 1.5f, 0.f, 0.f, false},
        {IF_GAUSSIAN, 2.f, 2.f, 0.f, false},      {IF_MITCHELL, 2.f, 0.33333334f, 0.33333334f, true},
        {IF_LANCZOS, 2.f, 3.f, 0.f, true},        {IF_BLACKMANHARRIS, 2.f, 0.f, 0.f, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.type);
        const ImageFilter f = ifMake(row.type);
        EXPECT_EQ(f.m_radius, row.radius);
        EXPECT_EQ(f.m_param1, row.p1);
        EXPECT_EQ(f.m_param2, row.p2);
        EXPECT_EQ(f.getRadius(), row.radius);
        EXPECT_EQ(f.hasMinus(), row.minus);
    }
    // No filter: the defaults leave the fields, the radius reads as 1.
    ImageFilter none;
    none.m_radius = 5.f;
    none.m_param1 = 7.f;
    none.setDefaultParams();
    EXPECT_EQ(none.m_radius, 5.f);
    EXPECT_EQ(none.m_param1, 7.f);
    EXPECT_EQ(none.getRadius(), 1.f);
    EXPECT_FALSE(none.hasMinus());

    // An unknown kind keeps its fields and fails every query of its radius.
    for (int32_t type : {7, -1})
    {
        ImageFilter bad;
        bad.m_type = type;
        bad.m_radius = 3.f;
        bad.setDefaultParams();
        EXPECT_EQ(bad.m_radius, 3.f);
        ifExpectNotImplemented([](const ImageFilter& f) { (void)f.getRadius(); }, bad);
        ifExpectNotImplemented([](const ImageFilter& f) { (void)f.getWeight({0.f, 0.f}); }, bad);
        ifExpectNotImplemented([](const ImageFilter& f) { (void)f.getTotalWeight({0.f, 0.f}); }, bad);
    }
}

TEST(ImageFilter, WeightsAndTotals)
{
    const float B = 1.f / 3.f;
    const float m0 = (6.f - 2.f * B) / 6.f; // Mitchell at its centre
    // Mitchell at t = 1.5 (offset 1.5 of radius 2), on its outer cubic.
    const float m15 = ((-B - 6.f * B) * 3.375f + (6.f * B + 30.f * B) * 2.25f + (-12.f * B - 48.f * B) * 1.5f +
                       (8.f * B + 24.f * B)) /
                      6.f;
    const float pi = 3.14159265f;
    const float lanczosHalf = std::sin(pi * 0.5f * 3.f) / (pi * 0.5f * 3.f) * (std::sin(pi * 0.5f) / (pi * 0.5f));
    struct Row
    {
        const char* name;
        ImageFilter f;
        float x, y, want;
    };
    const Row rows[] = {
        {"box", ifMake(IF_BOX), 0.9f, -0.3f, 1.f},
        {"none", ImageFilter{}, 4.f, 4.f, 1.f},
        {"triangle", ifMake(IF_TRIANGLE), 0.5f, -1.f, 1.f * 0.5f},
        {"triangle outside", ifMake(IF_TRIANGLE), 2.f, 0.f, 0.f},
        {"gaussian centre", ifMake(IF_GAUSSIAN), 0.f, 0.f, (1.f - std::exp(-8.f)) * (1.f - std::exp(-8.f))},
        {"gaussian at radius", ifMake(IF_GAUSSIAN), 2.f, 0.f, 0.f},
        {"gaussian beyond radius", ifMake(IF_GAUSSIAN), 0.f, -3.f, 0.f},
        {"mitchell centre", ifMake(IF_MITCHELL), 0.f, 0.f, m0 * m0},
        {"mitchell outer lobe", ifMake(IF_MITCHELL), 1.5f, 0.f, m15 * m0},
        {"lanczos centre", ifMake(IF_LANCZOS), 0.f, 0.f, 1.f},
        {"lanczos half radius", ifMake(IF_LANCZOS), 1.f, 0.f, lanczosHalf},
        {"lanczos outside", ifMake(IF_LANCZOS), 2.5f, 0.f, 0.f},
        {"blackman-harris centre", ifMake(IF_BLACKMANHARRIS), 0.f, 0.f, 1.f},
        {"blackman-harris edge", ifMake(IF_BLACKMANHARRIS), 2.f, 0.f, 0.00006f},
    };
    for (const Row& row : rows)
        EXPECT_NEAR(row.f.getWeight({row.x, row.y}), row.want, 1e-5f) << row.name;
    EXPECT_LT(m15, 0.f); // the negative lobe is kept

    EXPECT_FLOAT_EQ(ifMake(IF_BOX).getTotalWeight({0.5f, 0.5f}), 4.f);
    EXPECT_FLOAT_EQ(ifMake(IF_TRIANGLE).getTotalWeight({0.f, 0.f}), 6.25f);
    // Off-centre: column offsets -1.25, -0.25, 0.75 (0.25 + 1.25 + 0.75),
    // row offsets -1, 0, 1 (0.5 + 1.5 + 0.5).
    EXPECT_FLOAT_EQ(ifMake(IF_TRIANGLE).getTotalWeight({0.25f, 0.f}), 2.25f * 2.5f);
    EXPECT_EQ(ImageFilter{}.getTotalWeight({0.f, 0.f}), 0.f);
    EXPECT_EQ(ifMake(IF_BOX, 0.4f).getTotalWeight({0.5f, 0.5f}), 0.f); // no centre in range
}

TEST(ImageFilter, Equality)
{
    ImageFilter a = ifMake(IF_BOX), b = ifMake(IF_BOX);
    b.m_param1 = 9.f;
    b.m_param2 = 9.f;
    EXPECT_TRUE(a == b);
    b.m_radius = 1.5f;
    EXPECT_FALSE(a == b);

    ImageFilter m1 = ifMake(IF_MITCHELL), m2 = ifMake(IF_MITCHELL);
    EXPECT_TRUE(m1 == m2);
    m2.m_param2 = 0.5f;
    EXPECT_FALSE(m1 == m2);

    ImageFilter g1 = ifMake(IF_GAUSSIAN), g2 = ifMake(IF_GAUSSIAN);
    g2.m_param2 = 4.f; // not a Gaussian parameter
    EXPECT_TRUE(g1 == g2);
    g2.m_param1 = 1.f;
    EXPECT_FALSE(g1 == g2);

    // No filter compares by its radius of 1, whatever the field holds.
    ImageFilter n1, n2;
    n2.m_radius = 3.f;
    EXPECT_TRUE(n1 == n2);
    EXPECT_FALSE(n1 == ifMake(IF_BOX));
}

TEST(ImageFilterSampler, TablesOfATriangle)
{
    // Triangle of radius 2 on a 4 x 4 grid: the cells' largest corner weight
    // is 1, 2, 2, 1 along each axis, so the grid is their outer product.
    ImageFilterSampler sampler;
    sampler.set(ifMake(IF_TRIANGLE, 2.f), 4);
    ASSERT_EQ(sampler.m_marginal.getSize(), 9u);
    ASSERT_EQ(sampler.m_conditional.getSize(), 36u);
    const float function[] = {2.f / 3, 4.f / 3, 4.f / 3, 2.f / 3};
    const float cdf[] = {0.f, 1.f / 6, 0.5f, 5.f / 6, 1.f};
    for (int row = -1; row < 4; ++row)
    {
        const float* table = row < 0 ? sampler.m_marginal.getPtr() : sampler.m_conditional.getPtr() + row * 9;
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(table[i], function[i], 1e-6f) << row << " " << i;
        for (int i = 0; i < 5; ++i) EXPECT_NEAR(table[4 + i], cdf[i], 1e-6f) << row << " " << i;
    }
    // u at the second cumulative step starts row 1 at its lower edge:
    // f = 1/4, an offset of -1; v = 1/2 is the centre.
    const Tarnel::float2 d = sampler.draw(sampler.m_marginal[5], 0.5f);
    EXPECT_NEAR(d.x, -1.f, 1e-5f);
    EXPECT_NEAR(d.y, 0.f, 1e-5f);
    // Halfway through the first row's step: f = 1/8.
    EXPECT_NEAR(sampler.draw(1.f / 12, 0.5f).x, (0.125f - 0.5f) * 4.f, 1e-5f);
}

TEST(ImageFilterSampler, DrawsOfBoxNoneAndZeroRadius)
{
    ImageFilterSampler sampler;
    sampler.set(ifMake(IF_BOX), 32);
    EXPECT_EQ(sampler.m_marginal.getSize(), 65u);
    EXPECT_EQ(sampler.m_conditional.getSize(), 2080u);
    EXPECT_EQ(sampler.getResolution(), 32);
    struct Row
    {
        float u, v, x, y;
    };
    for (const Row& r : {Row{0.5f, 0.5f, 0.f, 0.f}, Row{0.f, 0.f, -1.f, -1.f}, Row{1.f, 1.f, 1.f, 1.f},
                         Row{0.25f, 0.75f, -0.5f, 0.5f}, Row{-3.f, 7.f, -1.f, 1.f}})
    {
        const Tarnel::float2 d = sampler.draw(r.u, r.v);
        EXPECT_NEAR(d.x, r.x, 1e-6f) << r.u;
        EXPECT_NEAR(d.y, r.y, 1e-6f) << r.v;
    }

    // No filter tabulates a uniform grid over [-1, 1]^2.
    ImageFilter none;
    none.m_radius = 0.f;
    sampler.set(none, 32);
    EXPECT_NEAR(sampler.draw(0.f, 1.f).x, -1.f, 1e-6f);
    EXPECT_NEAR(sampler.draw(0.f, 1.f).y, 1.f, 1e-6f);

    // A filter whose radius is 0 draws the pixel centre.
    sampler.set(ifMake(IF_GAUSSIAN, 0.f), 8);
    EXPECT_EQ(sampler.draw(0.9f, 0.1f).x, 0.f);
    EXPECT_EQ(sampler.draw(0.9f, 0.1f).y, 0.f);

    // A resized sampler keeps the layout of the new resolution.
    sampler.set(ifMake(IF_TRIANGLE), 4);
    EXPECT_EQ(sampler.m_marginal.getSize(), 9u);
    EXPECT_EQ(sampler.m_conditional.getSize(), 36u);
}

TEST(ImageFilterSampler, DrawsFollowTheFilter)
{
    // Stratified draws of a Gaussian: their mean |offset| is well below the
    // uniform one (r / 2), every offset stays inside [-r, r], and the
    // Mitchell filter's negative lobes still get samples.
    for (int32_t type : {IF_GAUSSIAN, IF_MITCHELL})
    {
        ImageFilterSampler sampler;
        const ImageFilter f = ifMake(type);
        sampler.set(f, 32);
        const float r = f.getRadius();
        double meanAbs = 0.0;
        int outer = 0;
        const int n = 64;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
            {
                const Tarnel::float2 d = sampler.draw((i + 0.5f) / n, (j + 0.5f) / n);
                ASSERT_LE(std::fabs(d.x), r);
                ASSERT_LE(std::fabs(d.y), r);
                meanAbs += std::fabs(d.x) / (n * n);
                if (std::fabs(d.x) > 0.5f * r) ++outer;
            }
        EXPECT_LT(meanAbs, 0.4 * r) << type;
        EXPECT_GT(outer, 0) << type;
    }
}
