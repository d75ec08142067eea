#include "Color/ColorUtils.h"

#include "Color/CieColorMatching.h"

#include <algorithm>
#include <cmath>

namespace Tarnel
{
namespace
{
constexpr Matrix3x3 kXyzToRgb = {{{2.3655f, -0.8971f, -0.4683f, 0.f},
                                  {-0.5151f, 1.4264f, 0.0887f, 0.f},
                                  {0.0052f, -0.0144f, 1.0089f, 0.f}}};

constexpr Matrix3x3 kXyzToSrgb = {{{3.2406f, -1.5372f, -0.4986f, 0.f},
                                   {-0.9689f, 1.8758f, 0.0415f, 0.f},
                                   {0.0557f, -0.204f, 1.057f, 0.f}}};

// Planck's law for a wavelength in metres, with the constants 2 pi h c^2 and
// h c / k of the radiance formula.
double planckRadiance(double lambda, float kelvin)
{
    return 3.74183e-16 * std::pow(lambda, -5.0) / (std::exp(0.014388 / (lambda * kelvin)) - 1.0);
}

Matrix3x3 identity()
{
    return {{{1.f, 0.f, 0.f, 0.f}, {0.f, 1.f, 0.f, 0.f}, {0.f, 0.f, 1.f, 0.f}}};
}

// z of the cross product of two points taken as 3-vectors with z = 0.
float crossLength(float ax, float ay, float bx, float by) { return std::fabs(ax * by - ay * bx); }
} // namespace

float4 ColorUtils::transform(const Matrix3x3& m, const float4& v)
{
    float4 r;
    for (int i = 0; i < 3; ++i)
        r[i] = m.m_row[i].x * v.x + m.m_row[i].y * v.y + m.m_row[i].z * v.z;
    r.w = 0.f;
    return r;
}

float4 ColorUtils::xyz2rgb(const float4& xyz) { return transform(kXyzToRgb, xyz); }

float4 ColorUtils::xyz2sRgb(const float4& xyz) { return transform(kXyzToSrgb, xyz); }

float4 ColorUtils::blackbodyRGB(float kelvin)
{
    float x = 0.f, y = 0.f, z = 0.f;
    for (int i = 0; i < CieColorMatching::s_count; ++i)
    {
        const float nm = static_cast<float>(CieColorMatching::s_step * i + CieColorMatching::s_firstWavelength);
        const double lambda = nm * 1e-9;
        const float radiance = static_cast<float>(planckRadiance(lambda, kelvin));
        const float weight = static_cast<float>(radiance * 5e-9); // the 5 nm step in metres
        const double* cmf = CieColorMatching::s_table[i];
        x += static_cast<float>(cmf[0] * weight);
        y += static_cast<float>(cmf[1] * weight);
        z += static_cast<float>(cmf[2] * weight);
    }
    float4 rgb = xyz2sRgb({x, y, z, 0.f});
    rgb.x = std::max(rgb.x, 0.f);
    rgb.y = std::max(rgb.y, 0.f);
    rgb.z = std::max(rgb.z, 0.f);
    return rgb;
}

float ColorUtils::rgb2luminance(const float4& rgb) { return 0.299f * rgb.x + (0.114f * rgb.z + 0.587f * rgb.y); }

Matrix3x3 ColorUtils::invert(const Matrix3x3& m)
{
    const float4* r = m.m_row;
    // The triple product row2 . (row0 x row1): exactly 0 when two rows or two
    // columns are equal, as for primaries that share a chromaticity or lie on
    // the line x = y.
    const float c0 = r[0].y * r[1].z - r[0].z * r[1].y;
    const float c1 = r[0].z * r[1].x - r[0].x * r[1].z;
    const float c2 = r[0].x * r[1].y - r[0].y * r[1].x;
    const float det = r[2].x * c0 + r[2].y * c1 + r[2].z * c2;
    if (det == 0.f) return identity();
    const float inv = static_cast<float>(1.0 / static_cast<double>(det));
    Matrix3x3 out;
    out.m_row[0] = {(r[1].y * r[2].z - r[1].z * r[2].y) * inv, (r[0].z * r[2].y - r[0].y * r[2].z) * inv,
                    (r[0].y * r[1].z - r[0].z * r[1].y) * inv, 0.f};
    out.m_row[1] = {(r[1].z * r[2].x - r[1].x * r[2].z) * inv, (r[0].x * r[2].z - r[0].z * r[2].x) * inv,
                    (r[0].z * r[1].x - r[0].x * r[1].z) * inv, 0.f};
    out.m_row[2] = {(r[1].x * r[2].y - r[1].y * r[2].x) * inv, (r[0].y * r[2].x - r[0].x * r[2].y) * inv,
                    (r[0].x * r[1].y - r[0].y * r[1].x) * inv, 0.f};
    return out;
}

Matrix3x3 ColorUtils::calcMatrixRgb2Xyz(float2 r, float2 g, float2 b, float2 white)
{
    // Columns are the primaries' (x, y, z) chromaticity coordinates.
    Matrix3x3 p = {{{r.x, g.x, b.x, 0.f}, {r.y, g.y, b.y, 0.f}, {1.f - r.x - r.y, 1.f - g.x - g.y, 1.f - b.x - b.y, 0.f}}};
    const Matrix3x3 pInv = invert(p);
    const float4 w = {white.x / white.y, white.y / white.y, (1.f - white.x - white.y) / white.y, 0.f};
    const float4 s = transform(pInv, w);
    for (int i = 0; i < 3; ++i)
    {
        p.m_row[i].x *= s.x;
        p.m_row[i].y *= s.y;
        p.m_row[i].z *= s.z;
    }
    return p;
}

Matrix3x3 ColorUtils::calcMatrixXyz2Rgb(float2 r, float2 g, float2 b, float2 white)
{
    // Barycentric weights of the white point from the areas of the
    // sub-triangles opposite each corner.
    float alpha = crossLength(white.x - g.x, white.y - g.y, b.x - g.x, b.y - g.y);
    float beta = crossLength(white.x - b.x, white.y - b.y, r.x - b.x, r.y - b.y);
    const float gammaArea = crossLength(white.x - r.x, white.y - r.y, g.x - r.x, g.y - r.y);
    const float sum = alpha + beta + gammaArea;
    if (sum < 1.1920929e-7f)
    {
        alpha = 1.f;
        beta = 0.f;
    }
    else
    {
        alpha /= sum;
        beta /= sum;
    }

    // Keep the white point strictly inside the triangle.
    alpha = std::clamp(alpha, 0.001f, 0.999f);
    beta = std::clamp(beta, 0.001f, 0.999f);
    float gamma = (1.f - alpha) - beta;
    if (gamma < 0.001f)
    {
        alpha -= 0.0005f;
        beta -= 0.0005f;
        gamma = (1.f - alpha) - beta;
    }
    const float2 moved = {(beta * g.x + alpha * r.x) + gamma * b.x, (alpha * r.y + beta * g.y) + gamma * b.y};
    return invert(calcMatrixRgb2Xyz(r, g, b, moved));
}
} // namespace Tarnel
