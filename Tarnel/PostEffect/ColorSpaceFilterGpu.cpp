/*
 * Converts colours with two matrices applied in turn by one pixel function, run on the host or as
 * a kernel. The constructor fixes m_rgb2xyz and a starting white point. Later calls to set change
 * only the target space and the white point, and exec derives the second matrix from both on each
 * run, so no stored matrix has to be kept in step.
 */
#include "PostEffect/ColorSpaceFilterGpu.h"

#include <Base/Error.h>

#include <Color/ColorUtils.h>
#include <Math/VectorMath.h>

#include <cmath>
#include <cstring>

namespace Tarnel
{
ColorSpaceFilterGpu::ColorSpaceFilterGpu()
    : m_rgb2xyz(ColorUtils::calcMatrixRgb2Xyz(s_srgb[0], s_srgb[1], s_srgb[2], kD65))
{
    float4 bb = ColorUtils::blackbodyRGB(6500.f);
    bb.w = 0.f;
    const float length = length3(bb);
    // The scaling leaves the chromaticity alone, since whiteFromRgb divides by X + Y + Z.
    if (length != 0.f) bb = bb / length;
    m_white = whiteFromRgb(bb);
}

const float2* ColorSpaceFilterGpu::primaries(int32_t colorspace)
{
    switch (colorspace)
    {
    case COLORSPACE_ADOBE_RGB: return s_adobergb;
    case COLORSPACE_REC2020: return s_rec2020;
    case COLORSPACE_DCI_P3: return s_dcip3;
    default: return s_srgb;
    }
}

float2 ColorSpaceFilterGpu::whiteFromRgb(const float4& rgb) const
{
    const float4 c = {rgb.x, rgb.y, rgb.z, 0.f};
    const float X = dot3(m_rgb2xyz.m_row[0], c);
    const float Y = dot3(m_rgb2xyz.m_row[1], c);
    const float Z = dot3(m_rgb2xyz.m_row[2], c);
    // Black gives 0 / 0 here, the NaN that set tests for. Equal r, g and b give the white of
    // m_rgb2xyz itself, about (0.3127, 0.3290), whatever their level.
    const float sum = X + Y + Z;
    return {X / sum, Y / sum};
}

Matrix3x3 ColorSpaceFilterGpu::targetMatrix() const
{
    const float2* p = primaries(m_colorspace);
    return ColorUtils::calcMatrixXyz2Rgb(p[0], p[1], p[2], m_white);
}

void ColorSpaceFilterGpu::set(const char* name, float* value)
{
    if (!value || !name) return;
    if (std::strcmp(name, "colorspace") == 0)
        m_colorspace = truncateParam(*value);
    else if (std::strcmp(name, "whitergb") == 0)
    {
        // A triple without chromaticity (black, or not finite) keeps the
        // white point rather than turning every pixel into NaN.
        const float2 white = whiteFromRgb({value[0], value[1], value[2], 0.f});
        if (std::isfinite(white.x) && std::isfinite(white.y)) m_white = white;
    }
}

void ColorSpaceFilterGpu::exec(const Option& option)
{
    TN_ASSERT(m_src && m_dst, "post effect frame buffer is 0", kErrorNullPointer);
    const Matrix3x3& a = m_rgb2xyz;
    const Matrix3x3 b = targetMatrix();
    if (isHostRun(m_src, m_dst))
    {
        runOnHost(option, [&](const HostImages& im, const Option&) {
            mapPixelsOnHost(im, [&](const float4& p) {
                return PostMath::postColorSpace(p, a.m_row[0], a.m_row[1], a.m_row[2], b.m_row[0], b.m_row[1],
                                                b.m_row[2]);
            });
        });
        return;
    }
    // The order is part of the kernel's signature: three rows to XYZ, then three rows to the
    // target. The entries point into b, which lives until exec returns.
    const KernelConst consts[] = {{&a.m_row[0], sizeof(float4)}, {&a.m_row[1], sizeof(float4)},
                                  {&a.m_row[2], sizeof(float4)}, {&b.m_row[0], sizeof(float4)},
                                  {&b.m_row[1], sizeof(float4)}, {&b.m_row[2], sizeof(float4)}};
    runOnDevice(option, kKernelName, "", consts, 6);
}
} // namespace Tarnel
