#include "Shape/ShapeBase.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace Tarnel
{
std::atomic<uint32_t> ShapeBase::s_shapeCount{0};

ShapeBase::ShapeBase(ShapeType type)
    : TransformNode(kChangeKind), m_shapeType(type), m_sortedIdx(s_shapeCount.fetch_add(1, std::memory_order_relaxed))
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

namespace Tarnel
{
namespace
{
// One payload field: where it lives, its size, and the first stream version
// that carries it (0: every version).
struct PayloadField
{
    void* m_data;
    unsigned m_bytes;
    unsigned m_sinceVersion;
};

template <class T>
PayloadField field(T& member, unsigned sinceVersion = 0)
{
    return {const_cast<void*>(static_cast<const void*>(&member)), sizeof(T), sinceVersion};
}
} // namespace

// The payload fields of a shape in stream order. The shape is const for
// writing; reading goes through the same list.
static std::array<PayloadField, 10> payloadFields(const ShapeBase& s)
{
    return {field(s.m_aabb),          field(s.m_translation),    field(s.m_quaternion),
            field(s.m_linearMotion),  field(s.m_angularMotion),  field(s.m_scaleMotion, 6),
            field(s.m_scale),         field(s.m_flags),          field(s.m_objectGroupId),
            field(s.m_renderLayerMask, 7)};
}

void ShapeBase::serialize(StreamBase& stream) const
{
    for (const PayloadField& f : payloadFields(*this)) stream.write(f.m_data, f.m_bytes);
}

void ShapeBase::deserialize(StreamBase& stream, unsigned version)
{
    for (const PayloadField& f : payloadFields(*this))
        if (version >= f.m_sinceVersion) stream.read(f.m_data, f.m_bytes);
    // The first streams wrote no meaningful flags: everything is visible.
    if (version == 0) m_flags = kVisibleAll;
}

void ShapeBase::copy(ShapeBase* dst) const
{
    // Everything the payload carries, plus the light group and the values.
    const auto from = payloadFields(*this);
    const auto to = payloadFields(*dst);
    for (size_t i = 0; i < from.size(); ++i) std::memcpy(to[i].m_data, from[i].m_data, from[i].m_bytes);
    dst->m_lightGroupIdx = m_lightGroupIdx;
    dst->m_vtxValues = m_vtxValues;
}

void ShapeBase::setVertexValue(int channel, int vertex, float value)
{
    const int n = getNVtx();
    if (channel < 0 || vertex < 0 || vertex >= n) return;
    const uint64_t needed = (static_cast<uint64_t>(channel) + 1) * static_cast<uint64_t>(n);
    const uint64_t old = m_vtxValues.getSize();
    if (old < needed)
    {
        if (!m_vtxValues.setSize(needed)) return;
        std::fill(m_vtxValues.begin() + old, m_vtxValues.end(), half(0.f));
    }
    m_vtxValues[static_cast<uint64_t>(vertex) + static_cast<uint64_t>(channel) * n] = half(value);
}

float ShapeBase::getVertexValue(int channel, int vertex) const
{
    // Taken as unsigned, a negative index lands past the stored values.
    const uint64_t index = static_cast<uint64_t>(static_cast<int64_t>(vertex) +
                                                 static_cast<int64_t>(channel) * getNVtx());
    return index < m_vtxValues.getSize() ? static_cast<float>(m_vtxValues[index]) : 0.f;
}
} // namespace Tarnel
