/*
 * Checks whether a matrix has a usable inverse and splits it into translation, scale and rotation.
 * The two functions are independent: splitTransform does not run the invertibility test itself.
 */
#include "Plugin/TransformParts.h"

#include <algorithm>
#include <cmath>

#include <Math/KaltorMath.h>

namespace Tarnel
{
bool isInvertibleTransform(const Kaltor::matrix& m)
{
    // Double precision matters here: squaring an axis length of 1e-20 gives 1e-40, below float's
    // normal range.
    double a[3][3];
    double length[3];
    for (int r = 0; r < 3; ++r)
    {
        double sum = 0.0;
        for (int c = 0; c < 3; ++c)
        {
            a[r][c] = m.m[r][c];
            sum += a[r][c] * a[r][c];
        }
        length[r] = std::sqrt(sum);
        // A NaN or infinite element makes the length non-finite, so it is rejected here as well.
        if (!std::isfinite(length[r]) || length[r] < kMinTransformScale)
            return false;
    }
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    // Relative to the lengths, a uniform scale of 0.001 passes: det and product are both 1e-9.
    // Mirrored transforms pass too, since only the magnitude counts.
    return std::fabs(det) >= 1e-6 * length[0] * length[1] * length[2];
}

bool splitTransform(const Kaltor::matrix& m, TransformParts& out)
{
    out = TransformParts{};
    Kaltor::float3 shear;
    Kaltor::float3 angles;
    Kaltor::float3 perspective;
    if (!Kaltor::decompose(m, out.translation, out.scale, shear, angles, perspective))
        return false;

    const Kaltor::quaternion qx = Kaltor::rotation_quaternion(Kaltor::float3(1.0f, 0.0f, 0.0f), angles.x);
    const Kaltor::quaternion qy = Kaltor::rotation_quaternion(Kaltor::float3(0.0f, 1.0f, 0.0f), angles.y);
    const Kaltor::quaternion qz = Kaltor::rotation_quaternion(Kaltor::float3(0.0f, 0.0f, 1.0f), angles.z);
    const Kaltor::quaternion q = (qz * qy) * qx;
    out.quaternion = q;
    const Kaltor::float3 axis = Kaltor::axis_from_quaternion(q);
    // The product of unit quaternions can leave w a rounding step outside
    // [-1, 1], where acos has no value.
    const double w = std::clamp(static_cast<double>(q.w), -1.0, 1.0);
    // w = 1 gives angle 0 and w = 0 gives pi.
    out.rotation = Kaltor::float3(axis.x, axis.y, axis.z, static_cast<float>(2.0 * std::acos(w)));
    return true;
}
} // namespace Tarnel
