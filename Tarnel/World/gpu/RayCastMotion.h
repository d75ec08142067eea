#pragma once

// Boxes that cover a moving shape over the shutter interval, for the top
// levels of the GPU casters: the compile-time sweep of a local box through a
// shape's placement, and the update-time growth of a world box.
#include "Math/Aabb.h"
#include "Math/VectorTypes.h"

namespace Tarnel
{
class ShapeBase;
struct ShapeData;

namespace RayCastMotion
{
// Angle between two sampled orientations of a turning shape (pi / 8).
constexpr float kAngleStep = 0.3926991f;

// Rotation matrix of the quaternion q = (x, y, z, w).
Matrix3x3 rotationMatrix(const float4& q);

// Box of the corners lo..hi turned by m (each row's extent summed from the
// per-axis extremes) and moved by offset.
Aabb transformBox(const Matrix3x3& m, const float4& lo, const float4& hi, const float4& offset);

// The world box of the local box under the record's placement, grown over the
// motion of a shutter of length shutterInterval (0 without camera).
Aabb sweep(const Aabb& local, const ShapeData& rec, float shutterInterval);
} // namespace RayCastMotion

// Grows a world box to cover the shape's own motion over the shutter
// interval, about the world origin.
void applyMotion(const ShapeBase* shape, float shutterInterval, Aabb& box);
} // namespace Tarnel
