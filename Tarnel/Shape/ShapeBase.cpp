#include "Shape/ShapeBase.h"

#include <algorithm>

namespace Tarnel
{
uint32_t ShapeBase::s_shapeCount = 0;

ShapeBase::ShapeBase(ShapeType type)
    : TransformNode(kChangeKind), m_shapeType(type), m_sortedIdx(s_shapeCount++)
{
    m_type = NODE_SHAPE;
    m_angularMotion = {1.f, 0.f, 0.f, 0.f};
}

Aabb ShapeBase::getWorldAabb() const
{
    const float4& q = m_quaternion;
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    const float r[3][3] = {
        {1.f - 2.f * (y * y + z * z), 2.f * (x * y - z * w), 2.f * (x * z + y * w)},
        {2.f * (x * y + z * w), 1.f - 2.f * (x * x + z * z), 2.f * (y * z - x * w)},
        {2.f * (x * z - y * w), 2.f * (y * z + x * w), 1.f - 2.f * (x * x + y * y)},
    };
    Aabb out(m_translation, m_translation);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            const float a = r[i][j] * m_scale[j] * m_aabb.m_min[j];
            const float b = r[i][j] * m_scale[j] * m_aabb.m_max[j];
            out.m_min[i] += std::min(a, b);
            out.m_max[i] += std::max(a, b);
        }
    return out;
}
} // namespace Tarnel
