#pragma once

// Quaternions of the engine: a float4 (x, y, z, w) with w the scalar part.
// Straight-line single-precision arithmetic, shared by every placed object.
#include "Math/VectorMath.h"

#include <cmath>

namespace Tarnel
{
// Rotation by angle (radians) about axis.xyz: (n sin(angle/2), cos(angle/2))
// with n the normalised axis; an axis of length 0 is used unchanged.
inline float4 qtSet(const float4& axis, float angle)
{
    const float s = std::sin(angle * 0.5f);
    const float c = std::cos(angle * 0.5f);
    const float l = length3(axis);
    const float4 n = l > 0.f ? float4{axis.x / l, axis.y / l, axis.z / l, 0.f}
                             : float4{axis.x, axis.y, axis.z, 0.f};
    return {n.x * s, n.y * s, n.z * s, c};
}

// Hamilton product a b, scalar last.
inline float4 qtMul(const float4& a, const float4& b)
{
    const float4 c = cross3(a, b);
    return {c.x + a.w * b.x + b.w * a.x, c.y + a.w * b.y + b.w * a.y, c.z + a.w * b.z + b.w * a.z,
            a.w * b.w - dot3(a, b)};
}

inline float4 qtConjugate(const float4& q) { return {-q.x, -q.y, -q.z, q.w}; }

// q (v.xyz, 0) q*: turns v by a unit quaternion (a non-unit one also scales
// by |q|^2). The w of the result is the product's scalar part, zero up to
// rounding; callers that need a direction ignore it.
inline float4 qtRotate(const float4& q, const float4& v)
{
    return qtMul(qtMul(q, float4{v.x, v.y, v.z, 0.f}), qtConjugate(q));
}

// Euler angles (radians about X, Y and Z in v.x, v.y, v.z) to a quaternion:
// qz (qy qx), so the X rotation applies first, then Y, then Z.
inline float4 qtGetQuaternion(const float4& v)
{
    const float4 qx = qtSet(float4{1.f, 0.f, 0.f, 0.f}, v.x);
    const float4 qy = qtSet(float4{0.f, 1.f, 0.f, 0.f}, v.y);
    const float4 qz = qtSet(float4{0.f, 0.f, 1.f, 0.f}, v.z);
    return qtMul(qz, qtMul(qy, qx));
}

// The axis (normalised) and angle (radians, in w) of a quaternion; a vector
// part shorter than the float epsilon gives (1, 0, 0, 0).
inline float4 qtToAxisAngle(const float4& q)
{
    const float l = length3(q);
    if (l < 1.1920929e-7f)
        return {1.f, 0.f, 0.f, 0.f};
    // w is clamped so that rounding past 1 gives 0 rather than NaN.
    const float w = q.w > 1.f ? 1.f : (q.w < -1.f ? -1.f : q.w);
    return {q.x / l, q.y / l, q.z / l, 2.f * std::acos(w)};
}
} // namespace Tarnel
