#pragma once

// Stateless colour functions of the engine: CIE XYZ to RGB, black-body
// colours, luminance, and the RGB <-> XYZ matrices of an RGB colour space
// given by its primaries and white point. Single precision unless noted.
#include "Math/VectorTypes.h"

namespace Tarnel
{
class ColorUtils
{
public:
    // Fixed XYZ -> RGB matrix (CIE RGB, equal-energy white); w of the result is 0.
    static float4 xyz2rgb(const float4& xyz);

    // XYZ -> linear sRGB (D65); w of the result is 0.
    static float4 xyz2sRgb(const float4& xyz);

    // Colour of a black body at the temperature (kelvin), integrated over the
    // colour-matching functions and converted to linear sRGB with negative
    // components raised to 0. Not normalised: callers scale it.
    static float4 blackbodyRGB(float kelvin);

    // 0.299 r + 0.587 g + 0.114 b.
    static float rgb2luminance(const float4& rgb);

    // The normalised primary matrix (RGB -> XYZ, white maps to Y = 1) of the
    // colour space with the given chromaticities.
    static Matrix3x3 calcMatrixRgb2Xyz(float2 r, float2 g, float2 b, float2 white);

    // The inverse (XYZ -> RGB), with the white point first moved strictly
    // inside the primaries' triangle.
    static Matrix3x3 calcMatrixXyz2Rgb(float2 r, float2 g, float2 b, float2 white);

    // Applies a matrix to (x, y, z); w of the result is 0.
    static float4 transform(const Matrix3x3& m, const float4& v);

    // Inverse by the adjugate over the determinant (determinant in float, its
    // reciprocal in double); the identity when the determinant is 0.
    static Matrix3x3 invert(const Matrix3x3& m);
};
} // namespace Tarnel
