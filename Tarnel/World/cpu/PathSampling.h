#pragma once

// Small sampling steps of the CPU path tracer: turning a shape-space
// direction by a shape's rotation at a time of the shutter interval, a
// cosine-weighted direction about a normal, and the scatter distance along a
// ray through a heterogeneous medium by delta tracking. None allocates.
#include "Math/Quaternion.h"
#include "Math/VectorMath.h"
#include "Sampling/RandomNumberGenBase.h"

#include <cmath>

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
