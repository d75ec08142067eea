/*
 * Keeps a placement at two shutter steps and maps points with the step-0 values alone. The
 * constructor marks the step-1 values as unset in the bits of x. A setter overwrites the whole
 * vector, marker included, which is what hasMotion detects.
 */
#include "Common/TransformNode.h"

#include <Math/Quaternion.h>
#include <Math/VectorMath.h>

#include <cstring>

namespace TarnelNext
{
namespace
{
float4 unsetValue()
{
    float4 v = {0.f, 0.f, 0.f, 0.f};
    const uint32_t bits = TransformNode::kUnsetBits;
    std::memcpy(&v.x, &bits, sizeof bits);
    return v;
}
} // namespace

TransformNode::TransformNode(Tarnel::NodeType type, unsigned id, const char* name)
    : Node(type, name),
      m_xformId(id),
      m_translation{{0.f, 0.f, 0.f, 0.f}, unsetValue()},
      m_quaternion{{0.f, 0.f, 0.f, 1.f}, unsetValue()},
      m_scale{{1.f, 1.f, 1.f, 1.f}, unsetValue()},
      m_uid(static_cast<uint16_t>(id & 0xFFFF))
{
}

void TransformNode::setTranslation(const float4& v, int step)
{
    m_translation[step ? 1 : 0] = v;
}

void TransformNode::setQuaternion(const float4& q, int step)
{
    m_quaternion[step ? 1 : 0] = q;
}

void TransformNode::setScale(const float4& s, int step)
{
    m_scale[step ? 1 : 0] = s;
}

float4 TransformNode::transform(const float4& p) const
{
    return Tarnel::qtRotate(m_quaternion[0], p * m_scale[0]) + m_translation[0];
}

float4 TransformNode::invTransform(const float4& p) const
{
    // Undoes transform in reverse order. The conjugate inverts only a unit quaternion, and no
    // scale component may be 0. With scale 2, translation 1 and no rotation, 3 maps to 7 and
    // returns as (7 - 1) / 2.
    return Tarnel::qtRotate(Tarnel::qtConjugate(m_quaternion[0]), p - m_translation[0]) / m_scale[0];
}

bool TransformNode::isSet(const float4& v)
{
    uint32_t bits;
    // The marker is a NaN, which compares unequal even to itself, so the bits are compared.
    std::memcpy(&bits, &v.x, sizeof bits);
    return bits != kUnsetBits;
}

bool TransformNode::hasMotion() const
{
    return isSet(m_translation[1]) || isSet(m_quaternion[1]) || isSet(m_scale[1]);
}
} // namespace TarnelNext
