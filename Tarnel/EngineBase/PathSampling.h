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
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// A direction about n with density cos(theta)/pi, unit length in xyz.
float4 getRandomHemiSphericalCosWeighted(const float4& n, RandomNumberGenBase* generator);

// What getRandomHemiSphericalCosWeighted returns, inline for the closures'
// cosine sampler.
//
// The tangent t = a x n for the reference axis a (y, or x when n is nearly
// perpendicular to x) is normalised; n and t are unit and perpendicular, so
// b = n x t is unit to rounding and needs no normalisation of its own. A disk
// point of radius sqrt(u.x) at the angle 2 pi u.y, lifted by z =
// sqrt(1 - u.x), gives d = t x + b y + n z; the fourth lane is n.w z.
// For a unit n (|n|^2 within kUnitNormalTolerance of 1) d is unit to
// rounding, |d|^2 = x^2 + y^2 + z^2 = 1, and is returned as it is: its
// normalisation would be a square root and a division at the end of the
// bounce's chain of dependent steps. Any other n (scaled, degenerate) is
// normalised as d, both lanes by 1 / |d|.
inline constexpr float kUnitNormalTolerance = 1e-5f;
// n is unit in xyz as sampleCosineHemisphere tells: its cosine sample is
// then unit to rounding as it stands.
inline bool isUnitNormal(const float4& n)
{
    return std::fabs(n.x * n.x + n.y * n.y + n.z * n.z - 1.f) <= kUnitNormalTolerance;
}

[[gnu::always_inline]] inline float4 sampleCosineHemisphere(const float4& n, RandomNumberGenBase* generator)
{
    const bool aboutY = std::fabs(n.x) > 0.0001f;
    const bool unit = isUnitNormal(n);
#if defined(__SSE2__)
    // The scalar steps below in vector lanes, operation for operation (the
    // same products, sums in the same order, correctly rounded square roots
    // and quotients), so that both give the same bits.
    // The normal's lanes as values: a caller's n is often made in
    // registers just before (a closure's normal, a normal with w cleared)
    // and stored in halves, which a whole load from memory would wait on.
    const __m128 nv = _mm_setr_ps(n.x, n.y, n.z, n.w);
    // t = (n.z, 0, -n.x) or (0, -n.z, n.y); |t|^2 = (tx^2 + ty^2) + tz^2,
    // where the zero square adds nothing: n.z^2 + n.x^2 or n.z^2 + n.y^2.
    const __m128 t = aboutY ? _mm_set_ps(0.f, -n.x, 0.f, n.z) : _mm_set_ps(0.f, n.y, -n.z, 0.f);
    const float other = aboutY ? n.x : n.y;
    const float2 u = generator->draw2d();
    const float z2 = 1.f - u.x;
    // The three square roots at once: |t|, r = sqrt(u.x) and z.
    const __m128 roots = _mm_sqrt_ps(_mm_set_ps(0.f, z2 > 0.f ? z2 : 0.f, u.x, n.z * n.z + other * other));
    const float lt = _mm_cvtss_f32(roots);
    const __m128 tn = _mm_mul_ps(t, _mm_set1_ps(lt != 0.f ? 1.f / lt : 1.f));
    // b = n x t: (ny tz - nz ty, nz tx - nx tz, nx ty - ny tx).
    const __m128 nYzx = _mm_shuffle_ps(nv, nv, _MM_SHUFFLE(3, 0, 2, 1));
    const __m128 nZxy = _mm_shuffle_ps(nv, nv, _MM_SHUFFLE(3, 1, 0, 2));
    const __m128 tYzx = _mm_shuffle_ps(tn, tn, _MM_SHUFFLE(3, 0, 2, 1));
    const __m128 tZxy = _mm_shuffle_ps(tn, tn, _MM_SHUFFLE(3, 1, 0, 2));
    const __m128 b = _mm_sub_ps(_mm_mul_ps(nYzx, tZxy), _mm_mul_ps(nZxy, tYzx));

    const float2 sc = turnSinCos(u.y);
    const __m128 r = _mm_shuffle_ps(roots, roots, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 x = _mm_mul_ps(r, _mm_set1_ps(sc.y));
    const __m128 y = _mm_mul_ps(r, _mm_set1_ps(sc.x));
    const __m128 nz = _mm_mul_ps(nv, _mm_shuffle_ps(roots, roots, _MM_SHUFFLE(2, 2, 2, 2)));
    const __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(tn, x), _mm_mul_ps(b, y)), nz);
    // |d|^2 = (dx^2 + dy^2) + dz^2.
    const __m128 d2 = _mm_mul_ps(d, d);
    const __m128 ld2 = _mm_add_ss(_mm_add_ss(d2, _mm_shuffle_ps(d2, d2, _MM_SHUFFLE(1, 1, 1, 1))),
                                  _mm_movehl_ps(d2, d2));
    // The lanes x, y, z of d and w of n z (n.w z).
    const __m128 zw = _mm_shuffle_ps(d, nz, _MM_SHUFFLE(3, 3, 2, 2));
    __m128 out = _mm_shuffle_ps(d, zw, _MM_SHUFFLE(2, 0, 1, 0));
    if (!unit) [[unlikely]]
    {
        const float ld = _mm_cvtss_f32(_mm_sqrt_ss(ld2));
        out = _mm_mul_ps(out, _mm_set1_ps(ld != 0.f ? 1.f / ld : 1.f));
    }
    float4 result;
    _mm_store_ps(&result.x, out);
    return result;
#else
    float tx = aboutY ? n.z : 0.f;
    float ty = aboutY ? 0.f : -n.z;
    float tz = aboutY ? -n.x : n.y;
    const float lt = std::sqrt(tx * tx + ty * ty + tz * tz);
    if (lt != 0.f)
    {
        const float s = 1.f / lt;
        tx *= s, ty *= s, tz *= s;
    }
    const float bx = n.y * tz - n.z * ty;
    const float by = n.z * tx - n.x * tz;
    const float bz = n.x * ty - n.y * tx;

    const float2 u = generator->draw2d();
    const float r = std::sqrt(u.x);
    const float2 sc = turnSinCos(u.y);
    const float x = r * sc.y, y = r * sc.x;
    // x^2 + y^2 = u.x up to rounding; a draw of 1 gives z = 0.
    const float z2 = 1.f - u.x;
    const float z = std::sqrt(z2 > 0.f ? z2 : 0.f);
    const float dx = tx * x + bx * y + n.x * z;
    const float dy = ty * x + by * y + n.y * z;
    const float dz = tz * x + bz * y + n.z * z;
    const float dw = n.w * z;
    if (unit) return {dx, dy, dz, dw};
    const float ld = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float s = ld != 0.f ? 1.f / ld : 1.f;
    return {dx * s, dy * s, dz * s, dw * s};
#endif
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
