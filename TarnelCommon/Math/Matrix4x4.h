#pragma once

// A 4x4 float matrix as four float4 rows; a point transforms as the matrix
// times the column vector.
#include "Math/VectorMath.h"

namespace Tarnel
{
struct Matrix4x4
{
    float4 m_row[4];
};
static_assert(sizeof(Matrix4x4) == 64);

inline float4 operator*(const Matrix4x4& m, const float4& v)
{
    auto rowDot = [&v](const float4& r) { return r.x * v.x + r.y * v.y + r.z * v.z + r.w * v.w; };
    return {rowDot(m.m_row[0]), rowDot(m.m_row[1]), rowDot(m.m_row[2]), rowDot(m.m_row[3])};
}
} // namespace Tarnel
