/*
 * Tests a node's translation, rotation and scale in turn and rejects it at the first part that
 * would spoil the inverse.
 */
#include "Volume/TransformCheck.h"

#include <cmath>

namespace Tarnel
{
bool hasInverse(const TransformNode& node)
{
    const float4& t = node.m_translation;
    const float4& q = node.m_quaternion;
    if (!std::isfinite(t.x) || !std::isfinite(t.y) || !std::isfinite(t.z))
        return false;
    // Squared in double, so a float component of 1e30 does not overflow; the limit 1e-12
    // corresponds to a quaternion length of 1e-6.
    const double qq = double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z + double(q.w) * q.w;
    if (!std::isfinite(qq) || qq < 1e-12)
        return false;
    for (const float s : {node.m_scale.x, node.m_scale.y, node.m_scale.z})
        if (!std::isfinite(s) || std::fabs(s) < kMinTransformScale)
            return false;
    return true;
}
} // namespace Tarnel
