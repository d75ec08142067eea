#pragma once

// A core transform split into what the engines' transform nodes take: a
// translation, a rotation and a scale. Lights, shapes and volumes of both
// engines receive their matrices through this split.
#include <Math/matrix.h>

namespace Tarnel
{
struct TransformParts
{
    Kaltor::float3 translation;
    Kaltor::float3 scale;
    // The rotation as the product qz qy qx of the rotations about the three
    // axes by the decomposed angles...
    Kaltor::quaternion quaternion;
    // ...and as axis (x, y, z) and angle in radians (w).
    Kaltor::float3 rotation;
};

// Splits m into its parts; the angle is 2 acos w, taken in double precision.
// Returns false, leaving `out` zeroed, when the matrix cannot be decomposed
// (its homogeneous element is 0).
bool splitTransform(const Kaltor::matrix& m, TransformParts& out);
} // namespace Tarnel
