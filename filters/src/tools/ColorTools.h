#pragma once

// The RGB colour spaces the colour-space filter converts between: their
// primaries and white points, and the RGB-to-XYZ matrices built from them.
#include <vector>

namespace ColorTools
{
// Chromaticities (x, y, z = 1 - x - y) of red, green, blue and white.
struct ColorSpaceGamut
{
    float r[3];
    float g[3];
    float b[3];
    float w[3];
};

// By colour-space code minus one: sRGB, Adobe RGB (1998), BT.2020, P3 with
// a D65 white point.
extern const std::vector<ColorSpaceGamut> colorSpaceGamuts;

// m (row-major) = the matrix taking linear RGB of g to XYZ, white mapping
// to luminance 1.
void getRgb2XyzMatrix(float (&m)[9], ColorSpaceGamut& g);
// m = the inverse of getRgb2XyzMatrix's matrix.
void getXyz2RgbMatrix(float (&m)[9], ColorSpaceGamut& g);
} // namespace ColorTools
