#pragma once

// Boxes of placed objects: the rotation matrix of a quaternion and a local
// box carried to the world under scale, rotation and translation, computed
// per axis without enumerating the eight corners.
#include <Math/Aabb.h>
#include <Math/VectorTypes.h>

namespace TarnelNext
{
using Tarnel::float4;

struct Rotation3
{
    float m[3][3];
};

// Rows (1 - 2y^2 - 2z^2, 2(xy - zw), 2(xz + yw)), ... of q = (x, y, z, w), as
// given (not normalised).
Rotation3 rotationMatrix(const float4& q);

// The box of the eight corners of `local` under p -> R (s * p) + t; both w
// components are t.w. An empty (invalid) box stays empty.
Tarnel::Aabb transformBox(const Tarnel::Aabb& local, const float4& t, const float4& q, const float4& s);
} // namespace TarnelNext
