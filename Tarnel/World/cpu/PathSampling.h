#pragma once

// Small sampling steps of the CPU path tracer: turning a shape-space
// direction by a shape's rotation at a time of the shutter interval, a
// cosine-weighted direction about a normal, and the scatter distance along a
// ray through a heterogeneous medium by delta tracking. None allocates.
#include "Math/Quaternion.h"
#include "Math/VectorMath.h"
#include "Sampling/RandomNumberGenBase.h"
#include "Sampling/TurnSinCos.h"

#include <cmath>
#include <xmmintrin.h>

namespace Tarnel
{
// v turned by the rotation q0 followed by the angular motion (xyz axis, w
// angle per unit of shutter time, radians) over time t. With q0 the identity
// and no angle, v comes back bit for bit, w included; otherwise the w of
// the result is the product's scalar part (0 up to rounding). A zero-length
// axis is used as it is.
// Inline: every surface hit turns its two normals, mostly by no rotation.
inline float4 rotateByMotion(const float4& q0, const float4& angularMotion, const float4& v, float t)
{
    const float angle = angularMotion.w * t;
    if (q0.x == 0.f && q0.y == 0.f && q0.z == 0.f && q0.w == 1.f && angle == 0.f) return v;
    const float4 r = qtSet(angularMotion, angle);
    return qtRotate(qtMul(r, q0), v);
}

// The correctly rounded square root of x as one instruction: std::sqrt
// also tests the result for the errno of a negative argument and keeps a
// library call for it, which the samplers below never need (their arguments
// are sums of squares or clamped to 0).
[[gnu::always_inline]] inline float pathSamplingSqrt(float x) { return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(x))); }

// A direction about n with density cos(theta)/pi, unit length in xyz.
float4 getRandomHemiSphericalCosWeighted(const float4& n, RandomNumberGenBase* generator);

// What getRandomHemiSphericalCosWeighted returns, inline: the diffuse
// closures sample through it at every bounce, and with a call in between
// their caller keeps its record and vectors on the stack across it.
[[gnu::always_inline]] inline float4 sampleCosineHemisphere(const float4& n, RandomNumberGenBase* generator)
{
    // The tangent t = a x n for the reference axis a (y, or x when n is
    // nearly perpendicular to x), written out: the zero and unit entries of a
    // leave one product or none per component.
    const bool aboutY = std::fabs(n.x) > 0.0001f;
    float tx = aboutY ? n.z : 0.f;
    float ty = aboutY ? 0.f : -n.z;
    float tz = aboutY ? -n.x : n.y;
    const float lt = pathSamplingSqrt(tx * tx + ty * ty + tz * tz);
    if (lt != 0.f)
    {
        const float s = 1.f / lt;
        tx *= s, ty *= s, tz *= s;
    }
    // n and t are unit and perpendicular, so b = n x t is unit to rounding:
    // it needs no normalisation of its own (the result is normalised below).
    const float bx = n.y * tz - n.z * ty;
    const float by = n.z * tx - n.x * tz;
    const float bz = n.x * ty - n.y * tx;

    const float2 u = generator->draw2d();
    const float r = pathSamplingSqrt(u.x);
    const float2 sc = turnSinCos(u.y);
    const float x = r * sc.y, y = r * sc.x;
    // x^2 + y^2 = u.x up to rounding; a draw of 1 gives z = 0.
    const float z2 = 1.f - u.x;
    const float z = pathSamplingSqrt(z2 > 0.f ? z2 : 0.f);
    const float dx = tx * x + bx * y + n.x * z;
    const float dy = ty * x + by * y + n.y * z;
    const float dz = tz * x + bz * y + n.z * z;
    const float dw = n.w * z;
    const float ld = pathSamplingSqrt(dx * dx + dy * dy + dz * dz);
    const float s = ld != 0.f ? 1.f / ld : 1.f;
    return {dx * s, dy * s, dz * s, dw * s};
}

// Steps of delta tracking before a ray is taken to leave its segment.
constexpr int kMaxDeltaTrackingSteps = 10000;

// Delta tracking along origin + t direction from tMin: tentative collisions
// at exponential steps of the majorant, each accepted with probability
// density(p) / majorant. Returns the accepted distance, or tMax when the ray
// passes tMax or the step bound is reached. density(p) takes a world point
// and returns the medium's density there (0 outside it). The volume's own
// scatter search wraps this with its grid look-up.
template <typename Density>
float deltaTrack(const Density& density, float majorant, const float4& origin, const float4& direction,
                 RandomNumberGenBase* generator, float tMin, float tMax)
{
    if (!(majorant > 0.f)) return tMax; // an empty or broken majorant: nothing collides
    float t = tMin;
    for (int step = 0; step < kMaxDeltaTrackingSteps; ++step)
    {
        t -= std::log(1.f - generator->draw()) / majorant;
        if (t > tMax) return tMax;
        if (density(origin + direction * t) / majorant > generator->draw()) return t;
    }
    return tMax;
}
} // namespace Tarnel
