#pragma once

// Axis-aligned box: the maximum corner first, then the minimum corner; x, y, z
// are meaningful. A default box is empty (maximum at -FLT_MAX, minimum at
// +FLT_MAX), so growing it by any point gives that point.
#include "Math/VectorMath.h"

#include <cfloat>

namespace Tarnel
{
struct Aabb
{
    float4 m_max = {-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};
    float4 m_min = {FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX};

    Aabb() = default;
    Aabb(const float4& maxCorner, const float4& minCorner) : m_max(maxCorner), m_min(minCorner) {}

    void reset() { *this = Aabb(); }
    bool isEmpty() const { return m_min.x > m_max.x || m_min.y > m_max.y || m_min.z > m_max.z; }

    void grow(const float4& p)
    {
        m_max = max(m_max, p);
        m_min = min(m_min, p);
    }
    void grow(const Aabb& b)
    {
        m_max = max(m_max, b.m_max);
        m_min = min(m_min, b.m_min);
    }

    float4 getCenter() const { return (m_max + m_min) * 0.5f; }
    float4 getExtent() const { return m_max - m_min; }
    float getSurfaceArea() const
    {
        if (isEmpty()) return 0.f;
        const float4 e = getExtent();
        return 2.f * (e.x * e.y + e.y * e.z + e.z * e.x);
    }
    // True when the two boxes share at least one point (touching counts).
    bool overlaps(const Aabb& b) const
    {
        return m_min.x <= b.m_max.x && b.m_min.x <= m_max.x && m_min.y <= b.m_max.y &&
               b.m_min.y <= m_max.y && m_min.z <= b.m_max.z && b.m_min.z <= m_max.z;
    }
};
static_assert(sizeof(Aabb) == 32);
} // namespace Tarnel
