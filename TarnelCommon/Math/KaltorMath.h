#pragma once

// The transform helpers of the core's math types that both engine front ends
// use when a core transform arrives: splitting a 4 x 4 matrix into its parts
// and building and combining rotations as quaternions.
#include <Math/matrix.h>

namespace Kaltor
{
// Splits m (row-major, translation in row 3) into translation, scale, shear
// (the xy, xz and yz terms in x, y, z), rotation (radians about x, y and z)
// and perspective. Returns 0 and writes nothing when m[3][3] is 0; returns 1
// otherwise. A singular upper 3 x 3 gives only the translation, every other
// output zero. A mirroring matrix gives three negative scale components.
int decompose(const matrix& m, float3& translation, float3& scale, float3& shear, float3& rotation,
              float3& perspective);

// The Hamilton product a b.
quaternion operator*(const quaternion& a, const quaternion& b);

// The unit quaternion of a rotation by `angle` radians about `axis` (which is
// normalised first; a zero axis is the caller's fault).
quaternion rotation_quaternion(const float3& axis, float angle);

// The rotation axis of a unit quaternion; (0, 1, 0) when the rotation is
// (nearly) the identity.
float3 axis_from_quaternion(const quaternion& q);
} // namespace Kaltor
