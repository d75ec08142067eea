#include "RayCast/RayCastUtils.h"
#include "RayCast/RayVector.h"

#include "Base/Error.h"
#include "Sampling/RandomNumberGenBase.h"

#include <cmath>

namespace Tarnel
{
namespace
{
using RayVector::kTwoPi;

// A point (a, b) of the unit aperture: the disc for fewer than three blades,
// else the regular polygon with corner j at angle j 2 pi / blades. The polygon
// side is chosen by one draw from the generator; the point is uniform in the
// triangle of the centre and the side's two corners.
float2 sampleAperture(const float2& u, int blades, RandomNumberGenBase* generator)
{
    if (blades < 3)
    {
        const float r = std::sqrt(u.x);
        const float angle = kTwoPi * u.y;
        return {r * std::cos(angle), r * std::sin(angle)};
    }
    TN_ASSERT(generator != nullptr, "a polygonal aperture needs a generator", 4);
    const float value = generator->draw();
    // The side: (int)(blades * value) clamped to 0 ... blades - 1, clamped in
    // float so that no value converts out of the int range.
    const float side = static_cast<float>(blades) * value;
    const int k = side > 0.f ? (side < static_cast<float>(blades - 1) ? static_cast<int>(side) : blades - 1) : 0;
    const float su = std::sqrt(u.x);
    const float alpha = 1.f - su;
    const float beta = su * u.y;
    const float a0 = static_cast<float>(k) * kTwoPi / static_cast<float>(blades);
    const float a1 = static_cast<float>(k + 1) * kTwoPi / static_cast<float>(blades);
    return {alpha * std::cos(a0) + beta * std::cos(a1), alpha * std::sin(a0) + beta * std::sin(a1)};
}

// Quaternions as (x, y, z, w) with w the real part.
float4 quatMul(const float4& a, const float4& b)
{
    const float4 v = a.w * make_float4(b.x, b.y, b.z) + b.w * make_float4(a.x, a.y, a.z) + cross3(a, b);
    return {v.x, v.y, v.z, a.w * b.w - dot3(a, b)};
}

// Rotates v (x, y, z) as conj(q) v q; w of v is kept.
float4 rotate(const float4& q, const float4& v)
{
    const float4 conj = {-q.x, -q.y, -q.z, q.w};
    const float4 r = quatMul(quatMul(conj, make_float4(v.x, v.y, v.z, 0.f)), q);
    return {r.x, r.y, r.z, v.w};
}

// Steps 5 and 6 of both lenses: the ray from the lens point to the focus point.
void finishRay(float4& origin, float4& direction, const float4& lensPoint, const float4& focusPoint, float near)
{
    const float4 d = RayVector::normalizeOrKeep(focusPoint - lensPoint);
    direction = d;
    origin = lensPoint + d * near;
}
} // namespace

void RayCastUtils::jitterOnLens(float4& origin, float4& direction, const CameraInfo& info, const float4& position,
                                const float4& lookAt, float near, float, float lensRadius, const float2& u,
                                int blades, RandomNumberGenBase* generator)
{
    const float f = length3(lookAt - position);
    const float2 ab = sampleAperture(u, blades, generator);
    const float4 offset = (lensRadius * ab.x) * info.right + (lensRadius * ab.y) * info.up;
    const float4 lensPoint = position + offset;
    const float4 focusPoint = position + direction * (f / dot3(info.forward, direction));
    finishRay(origin, direction, lensPoint, focusPoint, near);
}

void RayCastUtils::jitterOnTiltLens(float4& origin, float4& direction, const CameraInfo& info,
                                    const float4& position, const float4& lookAt, float near, float,
                                    float lensRadius, const float2& u, int blades, float tilt,
                                    RandomNumberGenBase* generator)
{
    const float f = length3(lookAt - position);
    const float2 ab = sampleAperture(u, blades, generator);

    const float rightLength = length3(info.right);
    const float4 axis = rightLength > 0.f ? info.right / rightLength : info.right;
    const float half = std::sin(tilt / 2.f);
    const float4 q = {axis.x * half, axis.y * half, axis.z * half, std::cos(tilt / 2.f)};

    // The plane of focus turns with the lens.
    const float4 forward = rotate(q, info.forward);
    const float4 offset = rotate(q, (lensRadius * ab.x) * info.right + (lensRadius * ab.y) * info.up);
    const float4 lensPoint = position + offset;
    const float4 focusPoint = position + direction * (std::cos(tilt) * f / dot3(forward, direction));
    finishRay(origin, direction, lensPoint, focusPoint, near);
}
} // namespace Tarnel
