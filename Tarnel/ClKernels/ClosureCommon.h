#ifndef TARNEL_CLOSURE_COMMON_H
#define TARNEL_CLOSURE_COMMON_H

// The prelude of the closure sources. Everything below this file is written
// once and compiled twice: as C++ into the engine library and as OpenCL C 1.2
// into the device programs. The few places where the two builds differ are
// the macros defined here:
//   CLOSURE_FUNC          storage of the shared functions
//   CLOSURE_TABLE         storage of the shared constant tables
//   CLOSURE_RNG           the sample generator handed to samplers
//   CLOSURE_DRAW(r)       one number in [0, 1) from it
//   CLOSURE_DRAW2(r)      one pair of numbers
//   CLOSURE_F4(x,y,z,w)   a float4 initialiser inside a constant table
//   CLOSURE_USE_SQUARED_ROUGHNESS  the squared-roughness switch
// Out-arguments are pointers in both builds. The language spellings shared
// with the rest of the device code come from ClCompat.h, which a device
// program places before this file.

#ifdef __OPENCL_VERSION__

#define CLOSURE_FUNC GM_FUNC
// Samplers called from several closure cases: out of line, their random
// state and results would go through private memory on every call.
#define CLOSURE_INLINE_FUNC __attribute__((always_inline)) GM_FUNC
#define CLOSURE_TABLE __constant
#define CLOSURE_F4(x, y, z, w) (float4)((x), (y), (z), (w))

#ifndef make_float2
#define make_float2(x, y) ((float2)((x), (y)))
#endif

// The device random state comes with the device sources of the path tracer;
// a program may name another type and accessors before this prelude.
#ifndef CLOSURE_RNG
#define CLOSURE_RNG RandomState*
#define CLOSURE_DRAW(r) getRandom(r)
#define CLOSURE_DRAW2(r) getRandom2(r)
#endif

#ifndef USE_SQUARED_ROUGHNESS
#define USE_SQUARED_ROUGHNESS 1
#endif
#define CLOSURE_USE_SQUARED_ROUGHNESS (USE_SQUARED_ROUGHNESS != 0)

#ifndef FLT_EPSILON
#define FLT_EPSILON 1.1920929e-7f
#endif

// The small geometric helpers, unless the device math layer came first.
#ifndef TN_DEVICE_MATH_DEFINED
#define TN_DEVICE_MATH_DEFINED
#ifndef PI
#define PI 3.1415927f
#endif
CLOSURE_FUNC float dot3(float4 a, float4 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
CLOSURE_FUNC float4 cross3(float4 a, float4 b)
{
    return make_float4(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.f);
}
CLOSURE_FUNC float4 normalize3(float4 a)
{
    a.w = 0.f;
    float l = sqrt(dot3(a, a));
    return l > 0.f ? a / l : a;
}
#endif

// The host samplers' sine and cosine of a turn; the embedded text holds them
// in place of this line.
#include "TurnSinCos.h"

#else // C++

#include "ClKernels/ClCompat.h"
#include "Sampling/RandomNumberGenBase.h"
#include "Sampling/TurnSinCos.h"
#include "EngineBase/PathSampling.h"

#include <cfloat>
#include <math.h>

#define CLOSURE_FUNC GM_FUNC
#define CLOSURE_INLINE_FUNC GM_FUNC
#define CLOSURE_TABLE inline constexpr
#define CLOSURE_F4(x, y, z, w) {(x), (y), (z), (w)}
#define CLOSURE_RNG Tarnel::RandomNumberGenBase*
#define CLOSURE_DRAW(r) ((r)->draw())
#define CLOSURE_DRAW2(r) ((r)->draw2d())
#define CLOSURE_USE_SQUARED_ROUGHNESS (Tarnel::GraphMaterialSystem::s_useSquaredRoughness)

#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"

using Tarnel::cross3;
using Tarnel::dot3;
using Tarnel::float2;
using Tarnel::float4;
using Tarnel::make_float2;
using Tarnel::make_float4;
using Tarnel::normalize3;

#ifndef PI
#define PI 3.1415927f
#endif

#endif // __OPENCL_VERSION__

// Closure results leave the closures only finite and not negative: a NaN or
// an infinity in one sample would stay in a pixel's running sum for good.
CLOSURE_FUNC float closureSafe(float x) { return (isfinite(x) && x > 0.f) ? x : 0.f; }

// fmax(0, x): x when x >= 0 (-0 stays), else 0 (a NaN too). The host build
// spells it out rather than calling the library.
#ifdef __OPENCL_VERSION__
CLOSURE_FUNC float closureNotBelowZero(float x) { return fmax(0.f, x); }
#else
inline float closureNotBelowZero(float x) { return x >= 0.f ? x : 0.f; }
#endif

CLOSURE_FUNC float4 closureSplat(float x) { return make_float4(x, x, x, x); }

CLOSURE_FUNC float closureSquare(float x) { return x * x; }

// The tangent frame (t, b) about n; the reference axis is y unless n is
// (nearly) perpendicular to x.
CLOSURE_FUNC void getBasis(float4 n, float4* t, float4* b)
{
    float4 r = fabs(n.x) > 1e-4f ? make_float4(0.f, 1.f, 0.f, 0.f) : make_float4(1.f, 0.f, 0.f, 0.f);
    *t = normalize3(cross3(r, n));
    *b = normalize3(cross3(n, *t));
}

// {sin, cos} of the azimuth 2 pi u, from the host samplers' polynomial in
// both builds (the same bits for the same u).
CLOSURE_FUNC float2 closureTurnSinCos(float u)
{
#ifdef __OPENCL_VERSION__
    return turnSinCos(u);
#else
    return Tarnel::turnSinCos(u);
#endif
}

// A cosine-weighted direction about up: a disk point of radius sqrt(u.x) at
// angle 2 pi u.y lifted to the hemisphere. The CPU build uses the path
// tracer's sampler, the device build this twin of its steps: the tangent t
// about the reference axis of getBasis, normalised; b = up x t, unit to
// rounding for a unit up; the lift z = sqrt(1 - u.x); and the sum
// t x + b y + up z, normalised only when up is not unit (within 1e-5 in its
// squared length), with up.w z in the fourth lane.
#ifdef __OPENCL_VERSION__
CLOSURE_INLINE_FUNC float4 closureCosineHemisphere(float4 up, CLOSURE_RNG rng)
{
    const bool aboutY = fabs(up.x) > 1e-4f;
    const bool unit = fabs(up.x * up.x + up.y * up.y + up.z * up.z - 1.f) <= 1e-5f;
    float tx = aboutY ? up.z : 0.f;
    float ty = aboutY ? 0.f : -up.z;
    float tz = aboutY ? -up.x : up.y;
    const float lt = sqrt(tx * tx + ty * ty + tz * tz);
    if (lt != 0.f)
    {
        const float s = 1.f / lt;
        tx *= s, ty *= s, tz *= s;
    }
    const float bx = up.y * tz - up.z * ty;
    const float by = up.z * tx - up.x * tz;
    const float bz = up.x * ty - up.y * tx;

    const float2 u = CLOSURE_DRAW2(rng);
    const float r = sqrt(u.x);
    const float2 sc = turnSinCos(u.y);
    const float x = r * sc.y, y = r * sc.x;
    const float z = sqrt(fmax(1.f - u.x, 0.f));
    float4 d = make_float4(tx * x + bx * y + up.x * z, ty * x + by * y + up.y * z, tz * x + bz * y + up.z * z,
                           up.w * z);
    if (unit) return d;
    const float ld = sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return ld != 0.f ? d * (1.f / ld) : d;
}
#else
inline float4 closureCosineHemisphere(float4 up, CLOSURE_RNG rng) { return Tarnel::sampleCosineHemisphere(up, rng); }
#endif

#endif // TARNEL_CLOSURE_COMMON_H
