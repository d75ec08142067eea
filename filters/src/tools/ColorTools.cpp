/*
 * Builds the matrices between linear RGB and XYZ from a gamut's primaries and white point, the
 * XYZ-to-RGB one by inverting the other.
 */
#include "tools/ColorTools.h"

#include "engine/Math.h"

namespace ColorTools
{
const std::vector<ColorSpaceGamut> colorSpaceGamuts = {
    {{0.64f, 0.33f, 0.03f}, {0.30f, 0.60f, 0.10f}, {0.15f, 0.06f, 0.79f}, {0.3127f, 0.329f, 0.3583f}},
    {{0.64f, 0.33f, 0.03f}, {0.21f, 0.71f, 0.08f}, {0.15f, 0.06f, 0.79f}, {0.3127f, 0.329f, 0.3583f}},
    {{0.708f, 0.292f, 0.0f}, {0.170f, 0.797f, 0.033f}, {0.131f, 0.046f, 0.823f}, {0.3127f, 0.329f, 0.3583f}},
    {{0.680f, 0.320f, 0.0f}, {0.265f, 0.690f, 0.045f}, {0.150f, 0.060f, 0.790f}, {0.3127f, 0.329f, 0.3583f}},
};

void getRgb2XyzMatrix(float (&m)[9], ColorSpaceGamut& g)
{
    // Columns: the chromaticities of the three primaries.
    float p[9] = {g.r[0], g.g[0], g.b[0], g.r[1], g.g[1], g.b[1], g.r[2], g.g[2], g.b[2]};
    float inverse[9];
    Math::InvertMatrix3x3(inverse, p);
    // White scaled to Y = 1: 0.3127 / 0.329 gives X of about 0.9505, and 0.3583 / 0.329 gives Z of
    // about 1.0891.
    float white[3] = {g.w[0] / g.w[1], 1.0f, g.w[2] / g.w[1]};
    float s[3];
    // s scales each primary so that the three columns add up to white, which RGB (1, 1, 1) then
    // maps to.
    Math::Vec3MatMult(s, white, inverse);
    for (int row = 0; row < 3; ++row)
        Math::Vec3Mult(&m[3 * row], &p[3 * row], s);
}

void getXyz2RgbMatrix(float (&m)[9], ColorSpaceGamut& g)
{
    float forward[9];
    getRgb2XyzMatrix(forward, g);
    Math::InvertMatrix3x3(m, forward);
}
} // namespace ColorTools
