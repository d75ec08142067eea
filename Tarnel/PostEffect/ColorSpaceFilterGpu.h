#pragma once

// Tarnel::ColorSpaceFilterGpu (post-effect kind 3): converts linear sRGB
// colours into one of four RGB colour spaces under a chosen white point.
// Each pixel goes to XYZ through the fixed sRGB / D65 matrix rgb2xyz, then to
// the target space through the matrix of its primaries and the white point.
#include "PostEffect/PostEffectBase.h"

namespace Tarnel
{
class ColorSpaceFilterGpu : public PostEffectBase
{
public:
    TN_DECLARE_ALLOCATOR(ColorSpaceFilterGpu)
    static constexpr const char* kKernelName = "ColorSpaceKernel";

    // Target colour spaces; the value indexes the primaries tables.
    enum ColorSpace : int32_t
    {
        COLORSPACE_SRGB = 0,
        COLORSPACE_ADOBE_RGB = 1,
        COLORSPACE_REC2020 = 2,
        COLORSPACE_DCI_P3 = 3,
    };
    // Red, green and blue chromaticities of each target space.
    static constexpr float2 s_srgb[3] = {{0.64f, 0.33f}, {0.30f, 0.60f}, {0.15f, 0.06f}};
    static constexpr float2 s_adobergb[3] = {{0.64f, 0.33f}, {0.21f, 0.71f}, {0.15f, 0.06f}};
    static constexpr float2 s_rec2020[3] = {{0.708f, 0.292f}, {0.170f, 0.797f}, {0.131f, 0.046f}};
    static constexpr float2 s_dcip3[3] = {{0.680f, 0.320f}, {0.265f, 0.690f}, {0.150f, 0.060f}};
    // The D65 white point.
    static constexpr float2 kD65 = {0.3127f, 0.3290f};

    // Colour space sRGB; rgb2xyz from the sRGB primaries and D65; the white
    // point of a 6500 K black body.
    ColorSpaceFilterGpu();

    // "colorspace": the target space (truncated); "whitergb": the white point
    // from the RGB triple value[0..2] (kept when the triple has no
    // chromaticity, such as black). A null value or another name changes
    // nothing.
    void set(const char* name, float* value) override;
    void exec(const Option& option) override;

    // The primaries of a colour-space value; a value outside 0..3 selects
    // sRGB, so that no value reaches past the four tables.
    static const float2* primaries(int32_t colorspace);
    // The chromaticity of a linear sRGB colour under rgb2xyz.
    float2 whiteFromRgb(const float4& rgb) const;
    // The XYZ -> target matrix of the current colour space and white point.
    Matrix3x3 targetMatrix() const;

    int32_t m_colorspace = COLORSPACE_SRGB;
    float2 m_white = kD65;
    Matrix3x3 m_rgb2xyz;
};
} // namespace Tarnel
