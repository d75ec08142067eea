#pragma once

// A core transform matrix as the engine's placed objects take it: a
// translation, a per-axis scale and a rotation given as axis and angle.
#include <Math/matrix.h>
#include <SGTypes.h>

namespace Tarnel
{
struct DecomposedTransform
{
    Kaltor::float3 translation;
    Kaltor::float3 scale;
    // Rotation axis (x, y, z) and angle in radians.
    Kaltor::float3 axis;
    float angle = 0.f;
};

// Splits m; the three rotation angles become q = (qz * qy) * qx and are sent
// as the axis and angle of q. A matrix that cannot be decomposed raises
// ObException (KZR_ERROR_INVALID_PARAMETER, "Singular transform matrix
// passed") on contextNode.
DecomposedTransform decomposeTransform(const Kaltor::matrix& m, SGNode* contextNode);
} // namespace Tarnel
