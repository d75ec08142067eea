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

// The smallest axis length (or scale magnitude) a transform may have: its
// inverse stays far inside float range.
constexpr float kMinTransformScale = 1e-20f;

// True when the linear part of m (its upper 3 x 3) can be inverted in float:
// every axis is finite and at least kMinTransformScale long, and the
// axes are far from coplanar (|det| at least 1e-6 of the product of their
// lengths, so a uniformly small but well-shaped transform passes). Both
// engines refuse a shape transform that fails it.
bool isInvertibleTransform(const Kaltor::matrix& m);

// Splits m into its parts; the angle is 2 acos w, taken in double precision.
// Returns false, leaving `out` zeroed, when the matrix cannot be decomposed
// (its homogeneous element is 0).
bool splitTransform(const Kaltor::matrix& m, TransformParts& out);
} // namespace Tarnel
