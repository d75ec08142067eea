/*
 * Maps points between a node's local space and the world, each direction undoing the other when
 * the quaternion has unit length.
 */
#include "Volume/TransformNode.h"

namespace Tarnel
{
float4 TransformNode::transform(const float4& p) const
{
    const float4 v = {m_scale.x * p.x, m_scale.y * p.y, m_scale.z * p.z, 0.f};
    const float4 r = qtMul(qtMul(m_quaternion, v), qtConjugate(m_quaternion));
    return r + m_translation;
}

float4 TransformNode::invTransform(const float4& p) const
{
    const float4 d = p - m_translation;
    const float4 v = {d.x, d.y, d.z, 0.f};
    // The conjugate equals the inverse only at unit length; at length 2 a round trip scales by 16.
    const float4 r = qtMul(qtMul(qtConjugate(m_quaternion), v), m_quaternion);
    return r / m_scale;
}
} // namespace Tarnel
