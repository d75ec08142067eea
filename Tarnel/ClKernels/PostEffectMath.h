#ifndef TARNEL_CLKERNELS_POSTEFFECTMATH_H
#define TARNEL_CLKERNELS_POSTEFFECTMATH_H

// Per-pixel arithmetic of the post effects that both paths run: the host
// compiles this text as C++ (namespace Tarnel::PostMath) and the device
// programs carry it as OpenCL C, after the frame-buffer access. Each function
// is the one place its formula is written, so that a host run and a device
// run of an effect compute alike.

#ifdef __OPENCL_VERSION__
#define POST_FUNC inline
#else
#include <Math/VectorTypes.h>

#include <cmath>

namespace Tarnel
{
namespace PostMath
{
using std::exp;
using std::fmax;
using std::pow;
#define POST_FUNC inline
#endif

// Display gamma: r, g and b raised to 1 / gamma; unchanged for gamma 1.
POST_FUNC float4 applyGammaCorrection(float gamma, float4 rgba)
{
    if (gamma == 1.f) return rgba;
    const float e = 1.f / gamma;
    return make_float4(pow(rgba.x, e), pow(rgba.y, e), pow(rgba.z, e), rgba.w);
}

// One row of a 3 x 3 colour matrix applied to the colour's r, g and b.
POST_FUNC float postRowDot(float4 row, float4 c) { return row.x * c.x + row.y * c.y + row.z * c.z; }

// Linear RGB to XYZ by the rows a0..a2, then XYZ to the target RGB by the
// rows b0..b2; alpha passes through.
POST_FUNC float4 postColorSpace(float4 p, float4 a0, float4 a1, float4 a2, float4 b0, float4 b1, float4 b2)
{
    const float4 xyz = make_float4(postRowDot(a0, p), postRowDot(a1, p), postRowDot(a2, p), 0.f);
    return make_float4(postRowDot(b0, xyz), postRowDot(b1, xyz), postRowDot(b2, xyz), p.w);
}

// A bloom source pixel takes part when its brightest colour channel reaches
// the threshold.
POST_FUNC bool postBloomBright(float4 p, float threshold) { return fmax(p.x, fmax(p.y, p.z)) >= threshold; }

// The bloom's Gaussian tap at offset j (in pixels) for deviation sigma.
POST_FUNC float postBloomTap(float j, float sigma) { return exp(-(j * j) / (2.f * sigma * sigma)); }

// The value of a pixel that has no source pixel behind it.
POST_FUNC float4 postOutsideSource(void) { return make_float4(0.f, 0.f, 0.f, 1.f); }

#ifndef __OPENCL_VERSION__
} // namespace PostMath
} // namespace Tarnel
#endif

#endif
