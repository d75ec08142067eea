#pragma once

// Vector helpers shared by the ray utilities.
#include "Math/VectorMath.h"

namespace Tarnel::RayVector
{
constexpr float kPi = 3.14159265358979323846f;
constexpr float kTwoPi = 6.28318530717958647692f;

// v divided (all four lanes) by its x, y, z length; a zero-length vector is
// returned unchanged.
inline float4 normalizeOrKeep(const float4& v)
{
    const float l = length3(v);
    return l > 0.f ? v / l : v;
}
} // namespace Tarnel::RayVector
