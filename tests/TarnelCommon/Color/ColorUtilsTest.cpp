/*
 * Checks the colour conversions against known constants, against each other and at degenerate
 * inputs. The matrix tests feed the same primaries and white point to calcMatrixRgb2Xyz and
 * calcMatrixXyz2Rgb and multiply the results, expecting the identity within a tolerance. The
 * remaining tests look at single table rows, matrix columns, or channel ratios where the absolute
 * scale does not matter. Inputs that would make a matrix singular must still give finite numbers.
 */
#include "Color/CieColorMatching.h"
#include "Color/ColorUtils.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Tarnel;

namespace
{
// CIE xy chromaticities of the sRGB primaries and of the D65 white point; z follows as 1 - x - y.
const float2 kRed = {0.64f, 0.33f}, kGreen = {0.30f, 0.60f}, kBlue = {0.15f, 0.06f}, kD65 = {0.3127f, 0.3290f};

Matrix3x3 multiply(const Matrix3x3& a, const Matrix3x3& b)
{
    // Starts at zero because the loops accumulate into it; the fourth component of each row stays
    // 0.
    Matrix3x3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r.m_row[i][j] += a.m_row[i][k] * b.m_row[k][j];
    return r;
}

// A tolerance of 0 demands an exact identity, as the test of invert on a zero matrix does.
void expectIdentity(const Matrix3x3& m, float tol)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(m.m_row[i][j], i == j ? 1.f : 0.f, tol) << i << "," << j;
}

// Looks at x, y and z only, since w takes no part in the 3x3 matrix.
bool finite(const Matrix3x3& m)
{
    for (const float4& r : m.m_row)
        if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.z)) return false;
    return true;
}
} // namespace

TEST(ColorUtils, ColorMatchingTableRows)
{
    struct Row
    {
        int nm;
        double x, y, z;
    } rows[] = {{380, 0.0014, 0.0000, 0.0065}, {555, 0.5121, 1.0000, 0.0057}, {600, 1.0622, 0.6310, 0.0008},
                {780, 0, 0, 0}};
    for (const Row& r : rows)
    {
        // The table begins at 380 nm in steps of 5 nm, so 555 nm is row (555 - 380) / 5 = 35 and
        // 780 nm is row 80.
        const double* t = CieColorMatching::s_table[(r.nm - 380) / 5];
        EXPECT_EQ(t[0], r.x) << r.nm;
        EXPECT_EQ(t[1], r.y) << r.nm;
        EXPECT_EQ(t[2], r.z) << r.nm;
    }
    // y-bar peaks at 555 nm.
    for (int i = 0; i < CieColorMatching::s_count; ++i) EXPECT_LE(CieColorMatching::s_table[i][1], 1.0);
}

TEST(ColorUtils, Luminance)
{
    EXPECT_FLOAT_EQ(ColorUtils::rgb2luminance({1, 0, 0, 0}), 0.299f);
    EXPECT_FLOAT_EQ(ColorUtils::rgb2luminance({0, 1, 0, 0}), 0.587f);
    EXPECT_FLOAT_EQ(ColorUtils::rgb2luminance({0, 0, 1, 0}), 0.114f);
    // The weights add up to 1, and the 7 in w must not leak into the sum.
    EXPECT_NEAR(ColorUtils::rgb2luminance({1, 1, 1, 7}), 1.f, 1e-6f);
}

TEST(ColorUtils, FixedMatrices)
{
    // A unit vector picks out one matrix column: X alone gives the first, and Z alone gives the
    // third below. The 5 in w must come back as 0.
    const float4 x = ColorUtils::xyz2rgb({1, 0, 0, 5});
    EXPECT_FLOAT_EQ(x.x, 2.3655f);
    EXPECT_FLOAT_EQ(x.y, -0.5151f);
    EXPECT_FLOAT_EQ(x.z, 0.0052f);
    EXPECT_EQ(x.w, 0.f);
    const float4 s = ColorUtils::xyz2sRgb({0, 0, 1, 5});
    EXPECT_FLOAT_EQ(s.x, -0.4986f);
    EXPECT_FLOAT_EQ(s.y, 0.0415f);
    EXPECT_FLOAT_EQ(s.z, 1.057f);
    EXPECT_EQ(s.w, 0.f);
    // D65 white (Y = 1) comes out close to equal-energy RGB.
    const float4 white = ColorUtils::xyz2sRgb({0.95047f, 1.f, 1.08883f, 0});
    EXPECT_NEAR(white.x, 1.f, 2e-3f);
    EXPECT_NEAR(white.y, 1.f, 2e-3f);
    EXPECT_NEAR(white.z, 1.f, 2e-3f);
}

TEST(ColorUtils, Blackbody)
{
    const float4 warm = ColorUtils::blackbodyRGB(1000.f);
    EXPECT_EQ(warm.z, 0.f);
    EXPECT_GT(warm.x, 0.f);
    EXPECT_GT(warm.x, 3.f * warm.y);

    const float4 daylight = ColorUtils::blackbodyRGB(6500.f);
    EXPECT_GT(daylight.x, 0.f);
    EXPECT_GT(daylight.y, 0.f);
    EXPECT_GT(daylight.z, 0.f);
    const float lo = std::fmin(daylight.x, std::fmin(daylight.y, daylight.z));
    const float hi = std::fmax(daylight.x, std::fmax(daylight.y, daylight.z));
    // The ratio of the largest to the smallest channel tests for a near-neutral colour whatever
    // the brightness.
    EXPECT_LT(hi / lo, 1.25f);

    // Hotter is bluer.
    const float4 hot = ColorUtils::blackbodyRGB(12000.f);
    EXPECT_GT(hot.z / hot.x, daylight.z / daylight.x);
    // Zero kelvin would divide by zero in Planck's law. The result must be black, and a NaN in any
    // channel would fail the comparison.
    const float4 none = ColorUtils::blackbodyRGB(0.f);
    EXPECT_EQ(none.x + none.y + none.z, 0.f);
}

TEST(ColorUtils, SrgbPrimaryMatrix)
{
    const Matrix3x3 m = ColorUtils::calcMatrixRgb2Xyz(kRed, kGreen, kBlue, kD65);
    // Each row sum is one component of the XYZ of RGB (1, 1, 1), which must be the white point
    // scaled to Y = 1: X = 0.3127 / 0.3290 = 0.9505 and Z = 0.3583 / 0.3290 = 1.0891.
    EXPECT_NEAR(m.m_row[1].x + m.m_row[1].y + m.m_row[1].z, 1.f, 1e-6f);
    EXPECT_NEAR(m.m_row[0].x + m.m_row[0].y + m.m_row[0].z, 0.3127f / 0.3290f, 1e-5f);
    EXPECT_NEAR(m.m_row[2].x + m.m_row[2].y + m.m_row[2].z, (1.f - 0.3127f - 0.3290f) / 0.3290f, 1e-5f);
    EXPECT_NEAR(m.m_row[0].x, 0.4124f, 1e-4f);
    EXPECT_NEAR(m.m_row[1].y, 0.7152f, 1e-4f);

    // The table's sRGB matrix is close to the inverse.
    const Matrix3x3 table = {{{3.2406f, -1.5372f, -0.4986f, 0}, {-0.9689f, 1.8758f, 0.0415f, 0},
                              {0.0557f, -0.204f, 1.057f, 0}}};
    // The tolerance is wider than for the computed inverse below because the table's entries are
    // rounded to about four decimals.
    expectIdentity(multiply(table, m), 1e-3f);

    // The inverse maps the white point's XYZ to (1, 1, 1).
    const Matrix3x3 inv = ColorUtils::calcMatrixXyz2Rgb(kRed, kGreen, kBlue, kD65);
    expectIdentity(multiply(inv, m), 1e-4f);
    const float4 rgb = ColorUtils::transform(inv, {0.3127f / 0.3290f, 1.f, (1.f - 0.3127f - 0.3290f) / 0.3290f, 0});
    EXPECT_NEAR(rgb.x, 1.f, 1e-4f);
    EXPECT_NEAR(rgb.y, 1.f, 1e-4f);
    EXPECT_NEAR(rgb.z, 1.f, 1e-4f);
}

TEST(ColorUtils, CollinearPrimariesUseTheIdentityInverse)
{
    // All three points lie on y = x, so the first two rows of the primaries' matrix are equal and
    // it has no inverse.
    const Matrix3x3 m = ColorUtils::calcMatrixRgb2Xyz({0.1f, 0.1f}, {0.2f, 0.2f}, {0.3f, 0.3f}, kD65);
    ASSERT_TRUE(finite(m));
    // With P^-1 = I the scale factors are the white point's (x, y, z) / y.
    EXPECT_FLOAT_EQ(m.m_row[0].x, 0.1f * 0.3127f / 0.3290f);
    // White's y / y is 1, so green's own y of 0.2 comes through unscaled.
    EXPECT_FLOAT_EQ(m.m_row[1].y, 0.2f);
    EXPECT_TRUE(finite(ColorUtils::calcMatrixXyz2Rgb({0.1f, 0.1f}, {0.2f, 0.2f}, {0.3f, 0.3f}, kD65)));
    // The same fallback seen directly: a zero matrix inverts to the exact identity.
    expectIdentity(ColorUtils::invert(Matrix3x3{}), 0.f);
}

TEST(ColorUtils, WhitePointOutsideTheTriangleIsMovedInside)
{
    // A white point on the red primary: alpha 1 clamps to 0.999, beta 0 to
    // 0.001, and gamma = 0 < 0.001 moves both by 0.0005.
    const float alpha = 0.9985f, beta = 0.0005f, gamma = 0.001f;
    // The weights add up to 1, so the moved point stays in the triangle: x = 0.00015 + 0.63904 +
    // 0.00015 = 0.63934 and y = 0.329505 + 0.0003 + 0.00006 = 0.329865.
    const float2 moved = {(beta * kGreen.x + alpha * kRed.x) + gamma * kBlue.x,
                          (alpha * kRed.y + beta * kGreen.y) + gamma * kBlue.y};
    const Matrix3x3 expected = ColorUtils::invert(ColorUtils::calcMatrixRgb2Xyz(kRed, kGreen, kBlue, moved));
    // Passes the red primary as the white point. Left where it is, it would give green and blue a
    // scale of zero and make the matrix singular.
    const Matrix3x3 got = ColorUtils::calcMatrixXyz2Rgb(kRed, kGreen, kBlue, kRed);
    ASSERT_TRUE(finite(got));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(got.m_row[i][j], expected.m_row[i][j], 1e-3f) << i << "," << j;

    // Far outside: still a finite matrix that maps some inside white to 1.
    EXPECT_TRUE(finite(ColorUtils::calcMatrixXyz2Rgb(kRed, kGreen, kBlue, {0.9f, 0.9f})));
}
