/*
 * Grows boxes over what a shape covers while it moves, turns and scales during the shutter. Both
 * entry points, sweep for a shape's local box and applyMotion for a world box, return early for a
 * motionless shape; otherwise they walk sampled angles of the turn and merge one transformed box
 * per sample. Each sample goes from axis and angle to quaternion, then to matrix, then to box.
 * Angular motion is read as an axis in xyz and a rate in w. No state is kept between calls.
 */
#include "World/gpu/RayCastMotion.h"

#include "Math/Quaternion.h"
#include "Shape/ShapeBase.h"
#include "Shape/RayCastRecords.h"

#include <algorithm>
#include <cmath>

namespace Tarnel
{
namespace
{
bool motionIsZero(const float4& v) { return v.x == 0.f && v.y == 0.f && v.z == 0.f && v.w == 0.f; }

// The sampled angles of a rotation by total angle a: 0, s, 2s, ... (n steps
// of kAngleStep in a's direction) and finally a itself. Past a full turn the
// samples repeat, so at most one turn's worth is taken; a non-finite angle
// keeps the full turn and skips the final sample.
template <typename F>
void motionForEachAngle(float a, F&& f)
{
    const float mag = std::fabs(a);
    const float sign = a > 0.f ? 1.f : (a < 0.f ? -1.f : 0.f);
    constexpr int kFullTurn = 16;
    const bool finite = std::isfinite(mag);
    // For a = 1, 1 / 0.3926991 + 1 is about 3.55, so n is 3 and the samples are 0, 0.393 and
    // 0.785, followed by 1 itself. The finite and range tests come before the cast because
    // converting a huge or non-finite float to int is undefined.
    const int n = finite && mag < kFullTurn * RayCastMotion::kAngleStep
                      ? static_cast<int>(mag / RayCastMotion::kAngleStep + 1.f)
                      : kFullTurn;
    for (int k = 0; k < n; ++k)
        f(sign * RayCastMotion::kAngleStep * static_cast<float>(k));
    if (finite) f(a);
}

float4 motionAxis(const float4& angular)
{
    const float l = std::sqrt(angular.x * angular.x + angular.y * angular.y + angular.z * angular.z);
    // A zero axis is returned as it is instead of being divided by zero. The quaternion built from
    // it has no vector part, which rotationMatrix turns into the identity.
    return l > 0.f ? float4{angular.x / l, angular.y / l, angular.z / l, 0.f}
                   : float4{angular.x, angular.y, angular.z, 0.f};
}

float4 motionAxisAngle(const float4& axis, float theta)
{
    const float s = std::sin(theta * 0.5f);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(theta * 0.5f)};
}
} // namespace

namespace RayCastMotion
{
// Expects a unit quaternion, as nothing is normalised here. For q = (0, 0, 0.7071, 0.7071) the
// rows are about (0, -1, 0), (1, 0, 0) and (0, 0, 1), a quarter turn about z.
Matrix3x3 rotationMatrix(const float4& q)
{
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    Matrix3x3 m;
    m.m_row[0] = {1.f - 2.f * y * y - 2.f * z * z, 2.f * x * y - 2.f * z * w, 2.f * x * z + 2.f * y * w, 0.f};
    m.m_row[1] = {2.f * x * y + 2.f * z * w, 1.f - 2.f * x * x - 2.f * z * z, 2.f * y * z - 2.f * x * w, 0.f};
    m.m_row[2] = {2.f * x * z - 2.f * y * w, 2.f * y * z + 2.f * x * w, 1.f - 2.f * x * x - 2.f * y * y, 0.f};
    return m;
}

Aabb transformBox(const Matrix3x3& m, const float4& lo, const float4& hi, const float4& offset)
{
    const float l[3] = {lo.x, lo.y, lo.z};
    const float h[3] = {hi.x, hi.y, hi.z};
    const float o[3] = {offset.x, offset.y, offset.z};
    float mx[3], mn[3];
    for (int i = 0; i < 3; ++i)
    {
        const float r[3] = {m.m_row[i].x, m.m_row[i].y, m.m_row[i].z};
        mx[i] = mn[i] = o[i];
        for (int j = 0; j < 3; ++j)
        {
            // Sorting the two products handles negative matrix entries as well as lo above hi,
            // which a negative scale produces. A row (0, -1, 0) with y from 1 to 3 and no offset
            // gives -3 to -1.
            const float a = r[j] * l[j], b = r[j] * h[j];
            mx[i] += std::max(a, b);
            mn[i] += std::min(a, b);
        }
    }
    // The maximum corner is the constructor's first argument.
    return Aabb({mx[0], mx[1], mx[2], 0.f}, {mn[0], mn[1], mn[2], 0.f});
}

Aabb sweep(const Aabb& local, const ShapeData& rec, float interval)
{
    const float4& s = rec.m_scale;
    const float4 lo = local.m_min * s, hi = local.m_max * s;
    Aabb b = transformBox(rotationMatrix(rec.m_quaternion), lo, hi, rec.m_translation);
    const float rate = rec.m_angularMotion.w;
    if (motionIsZero(rec.m_linearMotion) && rate == 0.f && motionIsZero(rec.m_scaleMotion)) return b;

    // Every sampled angle uses the scale and position at the end of the shutter; b already holds
    // the box at its start. A scale motion of 0.5 over an interval of 0.5 gives a factor of 1.25.
    const float4 grow = rec.m_scaleMotion * interval + float4{1.f, 1.f, 1.f, 1.f};
    const float4 lo2 = lo * grow, hi2 = hi * grow;
    const float4 offset = rec.m_translation + rec.m_linearMotion * interval;
    const float4 axis = motionAxis(rec.m_angularMotion);
    motionForEachAngle(rate * interval, [&](float theta) {
        const float4 q = qtMul(rec.m_quaternion, motionAxisAngle(axis, theta));
        b.grow(transformBox(rotationMatrix(q), lo2, hi2, offset));
    });
    return b;
}
} // namespace RayCastMotion

void applyMotion(const ShapeBase* shape, float interval, Aabb& box)
{
    if (!shape) return;
    const float4& mt = shape->m_linearMotion;
    const float4& sm = shape->m_scaleMotion;
    const float rate = shape->m_angularMotion.w;
    if (box.isEmpty() || (motionIsZero(mt) && rate == 0.f && motionIsZero(sm))) return;

    const float4 grow = sm * interval + float4{1.f, 1.f, 1.f, 1.f};
    const float4 offset = mt * interval;
    const float4 axis = motionAxis(shape->m_angularMotion);
    motionForEachAngle(rate * interval, [&](float theta) {
        // Each sample starts from the box the earlier ones have already grown, so growth
        // accumulates from sample to sample.
        const Aabb cur = box;
        box.grow(RayCastMotion::transformBox(RayCastMotion::rotationMatrix(motionAxisAngle(axis, theta)),
                                             cur.m_min * grow, cur.m_max * grow, offset));
    });
}
} // namespace Tarnel
