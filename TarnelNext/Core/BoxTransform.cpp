/*
 * Builds the world box one axis at a time, starting from the translation and adding, for each
 * local axis, the smaller scaled product to the minimum and the larger to the maximum.
 */
#include "Core/BoxTransform.h"

#include <algorithm>

namespace TarnelNext
{
Rotation3 rotationMatrix(const float4& q)
{
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    return {{{1.f - 2.f * y * y - 2.f * z * z, 2.f * (x * y - z * w), 2.f * (x * z + y * w)},
             {2.f * (x * y + z * w), 1.f - 2.f * x * x - 2.f * z * z, 2.f * (y * z - x * w)},
             {2.f * (x * z - y * w), 2.f * (y * z + x * w), 1.f - 2.f * x * x - 2.f * y * y}}};
}

Tarnel::Aabb transformBox(const Tarnel::Aabb& local, const float4& t, const float4& q, const float4& s)
{
    if (local.isEmpty()) return Tarnel::Aabb();
    const Rotation3 r = rotationMatrix(q);
    Tarnel::Aabb box({t.x, t.y, t.z, t.w}, {t.x, t.y, t.z, t.w});
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            // A negative matrix entry or scale swaps which bound gives the larger product: entry
            // -1, scale 2 and bounds 1 to 3 give a = -6 and b = -2.
            const float a = r.m[i][j] * s[j] * local.m_max[j];
            const float b = r.m[i][j] * s[j] * local.m_min[j];
            box.m_max[i] += std::max(a, b);
            box.m_min[i] += std::min(a, b);
        }
    return box;
}
} // namespace TarnelNext
