/*
 * Implements what shapes have in common: the world box under motion, the stored form of box and
 * placement, and integer parameters by key. The world box starts from the local box, which is
 * computed on demand when invalid, and is then grown over samples of the motion, with
 * quaternionSlerp supplying the rotations. serialize and deserialize form a pair that must keep
 * the same field order and sizes.
 */
#include "Core/ShapeBase.h"

#include "Common/KeyHash.h"
#include "Common/LogWriter.h"
#include "Core/BoxTransform.h"

#include <Serialization/StreamBase.h>

#include <cmath>

namespace TarnelNext
{
namespace
{
bool hasInvalidShapeAxis(const Aabb& b)
{
    // The comparison is strict, so a flat box with equal bounds on an axis, such as that of a
    // planar mesh, still counts as valid.
    return b.m_max.x < b.m_min.x || b.m_max.y < b.m_min.y || b.m_max.z < b.m_min.z;
}

// A step-1 value that is not set takes the step-0 value.
float4 shutterCloseValue(const float4& v0, const float4& v1)
{
    return TransformNode::isSet(v1) ? v1 : v0;
}

void normalizeQuaternionD(double q[4])
{
    const double l = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (l > 0.0)
        for (int i = 0; i < 4; ++i) q[i] /= l;
}
} // namespace

float4 quaternionSlerp(const float4& a, const float4& b, float u)
{
    double q0[4] = {a.x, a.y, a.z, a.w};
    double q1[4] = {b.x, b.y, b.z, b.w};
    normalizeQuaternionD(q0);
    normalizeQuaternionD(q1);
    double d = q0[0] * q1[0] + q0[1] * q1[1] + q0[2] * q1[2] + q0[3] * q1[3];
    // q and -q are the same rotation; flipping one of them makes the interpolation take the
    // shorter arc.
    if (d < 0.0)
    {
        for (double& c : q1) c = -c;
        d = -d;
    }
    double r[4];
    const double t = u;
    // Nearly equal rotations would divide by a sine close to zero. Below this limit the sine is at
    // least about 0.03.
    if (d > 0.9995)
    {
        for (int i = 0; i < 4; ++i) r[i] = q0[i] + t * (q1[i] - q0[i]);
        normalizeQuaternionD(r);
    }
    else
    {
        const double angle = std::acos(d);
        const double s = std::sin(angle);
        // This equals sin((1 - t) * angle) / sin(angle). For rotations with d = 0 and t = 0.5,
        // both weights are 0.7071.
        const double w0 = std::cos(t * angle) - d * std::sin(t * angle) / s;
        const double w1 = std::sin(t * angle) / s;
        for (int i = 0; i < 4; ++i) r[i] = w0 * q0[i] + w1 * q1[i];
    }
    return {static_cast<float>(r[0]), static_cast<float>(r[1]), static_cast<float>(r[2]), static_cast<float>(r[3])};
}

ShapeBase::ShapeBase(Tarnel::ShapeType kind, uint32_t id) : TransformNode(Tarnel::NODE_SHAPE, id)
{
    setKind(static_cast<uint32_t>(kind));
}

const uint8_t* ShapeBase::getLocalMaterialIdx() const
{
    return m_localMaterialIdx.isEmpty() ? nullptr : m_localMaterialIdx.getPtr();
}

Aabb ShapeBase::getWorldAabb() const
{
    // The box is filled in lazily, so this const method can modify the shape. If it is still
    // invalid afterwards, an empty box is returned.
    if (hasInvalidShapeAxis(m_localAabb)) const_cast<ShapeBase*>(this)->computeLocalAabb();
    const Aabb local = getLocalAabb();
    if (hasInvalidShapeAxis(local)) return Aabb();
    const float4 t0 = getTranslation(0), q0 = getQuaternion(0), s0 = getScale(0);
    Aabb box = transformBox(local, t0, q0, s0);
    if (!hasMotion()) return box;
    const float4 t1 = shutterCloseValue(t0, getTranslation(1));
    const float4 q1 = shutterCloseValue(q0, getQuaternion(1));
    const float4 s1 = shutterCloseValue(s0, getScale(1));
    // The step-0 box already covers u = 0; the samples run from 1/8 to 1, so shutter close is
    // included exactly.
    for (int k = 1; k <= 8; ++k)
    {
        const float u = static_cast<float>(k) / 8.f;
        const float4 t = t0 * (1.f - u) + t1 * u;
        const float4 s = s0 * (1.f - u) + s1 * u;
        const Aabb b = transformBox(local, t, quaternionSlerp(q0, q1, u), s);
        for (int i = 0; i < 3; ++i)
        {
            box.m_max[i] = std::fmax(box.m_max[i], b.m_max[i]);
            box.m_min[i] = std::fmin(box.m_min[i], b.m_min[i]);
        }
    }
    return box;
}

void ShapeBase::serialize(Tarnel::StreamBase& stream) const
{
    // Five float4 values and one 32-bit word: 5 * 16 + 4 = 84 bytes, which is kSerializedBytes.
    stream.write(&m_localAabb.m_max, sizeof(float4));
    stream.write(&m_localAabb.m_min, sizeof(float4));
    stream.write(&getTranslation(0), sizeof(float4));
    stream.write(&getQuaternion(0), sizeof(float4));
    stream.write(&getScale(0), sizeof(float4));
    stream.write(&m_serializedWord, sizeof m_serializedWord);
}

void ShapeBase::deserialize(Tarnel::StreamBase& stream, uint32_t)
{
    float4 v[3];
    stream.read(&m_localAabb.m_max, sizeof(float4));
    stream.read(&m_localAabb.m_min, sizeof(float4));
    for (float4& x : v) stream.read(&x, sizeof(float4));
    stream.read(&m_serializedWord, sizeof m_serializedWord);
    // The step-0 placement.
    TransformNode::setTranslation(v[0], 0);
    TransformNode::setQuaternion(v[1], 0);
    TransformNode::setScale(v[2], 0);
}

void ShapeBase::setI(const char* key, int value)
{
    const char* text = key ? key : "";
    const uint32_t h = keyHash(text);
    if (*text && h == keyHash("subd"))
        setSubdLevel(value);
    else if (*text && h == keyHash("id"))
        setUid(static_cast<uint16_t>(value & 0xFFFF));
    else
    {
        int32_t x = 0;
        // Keys with the same characters in another order share one log entry: "ab" and "ba" both
        // give 3.
        for (const char* c = text; *c; ++c) x ^= static_cast<int32_t>(static_cast<signed char>(*c));
        LogWriter::getInstance().printOnce(x, Tarnel::LOG_DEBUG, "set unimplemented [%s]\n", text);
    }
}
} // namespace TarnelNext
