/*
 * Breaks a matrix into translation, scale and three angles, then merges the angles into one
 * quaternion from which a single axis and angle are read.
 */
#include "Renderer/TransformDecomposition.h"

#include <Kaltor.h>
#include <ObException.h>

#include <Math/KaltorMath.h>

#include <cmath>

namespace Tarnel
{
DecomposedTransform decomposeTransform(const Kaltor::matrix& m, SGNode* contextNode)
{
    DecomposedTransform out;
    // The decompose call fills shear and perspective too, but they are dropped and do not reach
    // the result.
    Kaltor::float3 shear, rotation, perspective;
    if (!Kaltor::decompose(m, out.translation, out.scale, shear, rotation, perspective))
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "Singular transform matrix passed", contextNode);
    const Kaltor::quaternion qx = Kaltor::rotation_quaternion(Kaltor::float3(1.f, 0.f, 0.f), rotation.x);
    const Kaltor::quaternion qy = Kaltor::rotation_quaternion(Kaltor::float3(0.f, 1.f, 0.f), rotation.y);
    const Kaltor::quaternion qz = Kaltor::rotation_quaternion(Kaltor::float3(0.f, 0.f, 1.f), rotation.z);
    const Kaltor::quaternion q = (qz * qy) * qx;
    out.axis = Kaltor::axis_from_quaternion(q);
    // The w of a unit quaternion is the cosine of half the angle, hence the doubling: 1 gives 0,
    // and 0 gives pi.
    out.angle = static_cast<float>(2.0 * std::acos(static_cast<double>(q.w)));
    return out;
}
} // namespace Tarnel
