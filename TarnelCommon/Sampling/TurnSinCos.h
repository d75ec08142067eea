#ifndef TARNELCOMMON_SAMPLING_TURNSINCOS_H
#define TARNELCOMMON_SAMPLING_TURNSINCOS_H

// sin(2 pi u) and cos(2 pi u) of a fraction of a turn u, as the samplers need
// them for an azimuth drawn in [0, 1), without a library call. One text for
// the host samplers and the device kernels (it compiles as C++ and is
// embedded as OpenCL C into the first engine's kernels), so that both turn a
// draw into the same two numbers; the device build rounds every product and
// sum on its own, as the host does.
//
// u is taken to the nearest quarter turn k / 4 exactly (4 u and 4 u - k are
// exact in float), the rest f in [-1/8, 1/8] of a turn becomes the angle
// x = f pi / 2 in [-pi/4, pi/4] with one rounding, and sin and cos of x come
// from minimax polynomials of degree 7 and 8 on that interval (the usual
// single-precision ones). Every result is within 2.5e-7 of the exact value;
// quarter turns give 0 and +-1 exactly. For finite u with |u| < 2^20.
#ifdef __OPENCL_VERSION__
#define TSC_FUNC static inline
#define TSC_U32 uint
#define TSC_AS_U32(x) as_uint(x)
#define TSC_AS_F32(x) as_float(x)
#define TSC_FLOAT2(a, b) ((float2)((a), (b)))
#else
#include "Math/VectorTypes.h"

#include <bit>
#include <cstdint>
#define TSC_FUNC inline
#define TSC_U32 uint32_t
#define TSC_AS_U32(x) std::bit_cast<uint32_t>(x)
#define TSC_AS_F32(x) std::bit_cast<float>(x)
#define TSC_FLOAT2(a, b) float2{(a), (b)}
namespace Tarnel
{
#endif

// {sin(2 pi u), cos(2 pi u)}.
TSC_FUNC float2 turnSinCos(float u)
{
#ifdef __OPENCL_VERSION__
#pragma OPENCL FP_CONTRACT OFF
#endif
    const float q = u * 4.f;
    const int k = (int)(q >= 0.f ? q + 0.5f : q - 0.5f);
    const float x = (q - (float)k) * 1.57079632679489662f;
    const float x2 = x * x;
    const float s = x + x * x2 * (-1.6666654611e-1f + x2 * (8.3321608736e-3f + x2 * -1.9515295891e-4f));
    const float c =
        1.f - 0.5f * x2 + x2 * x2 * (4.166664568298827e-2f + x2 * (-1.388731625493765e-3f + x2 * 2.443315711809948e-5f));
    // Quarter k: (sin, cos) of k pi / 2 + x is (s, c), (c, -s), (-s, -c)
    // or (-c, s).
    // The quarter of a uniform draw is as often odd as even: chosen with a
    // branch, the swap would be mispredicted half the time. It is a mask.
    const TSC_U32 quarter = (TSC_U32)k & 3u;
    const TSC_U32 sBits = TSC_AS_U32(s);
    const TSC_U32 cBits = TSC_AS_U32(c);
    const TSC_U32 swap = (sBits ^ cBits) & (0u - (quarter & 1u));
    const TSC_U32 signA = (quarter & 2u) << 30;
    const TSC_U32 signB = ((quarter + 1u) & 2u) << 30;
    return TSC_FLOAT2(TSC_AS_F32(sBits ^ swap ^ signA), TSC_AS_F32(cBits ^ swap ^ signB));
}

#ifndef __OPENCL_VERSION__
} // namespace Tarnel
#endif
#undef TSC_FUNC
#undef TSC_U32
#undef TSC_AS_U32
#undef TSC_AS_F32
#undef TSC_FLOAT2

#endif
