/*
 * Keeps two parallel lists, compact records and full-precision control points, in which entry i
 * describes the same segment. pushback fills both, and calculateAndApplyOffset then recentres the
 * records from the control points. The boxes are derived from records plus offset, so
 * computeAabbsForElements has to run again after either changes; deserialize does that itself. The
 * material goes through a stream as a plain address, which fixPointer must translate before it is
 * used.
 */
#include "Shape/CurveShape.h"

#include "Notify/PointerTranslator.h"
#include "Shape/PayloadArray.h"

#include <algorithm>
#include <cfloat>

namespace Tarnel
{
namespace
{
half4 toHalf(const float4& p) { return make_half4(p.x, p.y, p.z, p.w); }

// The list the payload writes for the one material: count 1 with the room a
// fresh list has.
constexpr uint64_t kMaterialListCapacity = 128;
} // namespace

CurveShape::CurveShape() : ShapeBase(SHAPE_CURVE) {}

void CurveShape::allocate(int) { m_curves.clear(); }

void CurveShape::pushback(const float4& p0, const float4& p1, const float4& p2, const float4& p3, float r0,
                          float r1, float2 uv)
{
    const Curve c = {{toHalf(p0), toHalf(p1), toHalf(p2), toHalf(p3)}, half(uv.x), half(uv.y), half(r0), half(r1)};
    if (!m_curves.pushBack(c)) return;
    // If this second append fails the record is taken back, so the two lists grow together or not
    // at all.
    if (!m_controlPoints.pushBack({{p0, p1, p2, p3}})) m_curves.popBack();
}

void CurveShape::calculateAndApplyOffset()
{
    m_curveOffset = {0.f, 0.f, 0.f, 0.f};
    if (m_curves.isEmpty() || m_controlPoints.isEmpty()) return;
    float4 lo = {FLT_MAX, FLT_MAX, FLT_MAX, 0.f}, hi = {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.f};
    for (const OriginalCurveCP& cp : m_controlPoints)
        for (const float4& p : cp.m_p)
            for (int a = 0; a < 3; ++a)
            {
                lo[a] = std::min(lo[a], p[a]);
                hi[a] = std::max(hi[a], p[a]);
            }
    // Centring keeps the stored values small, where half floats are finest: with x from 100 to 104
    // the offset is 102 and 100 is stored as -2. The fourth lane is 0 so that w, the position
    // along the curve, passes through unshifted.
    m_curveOffset = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f, 0.f};
    // Entry i of the control points belongs to record i.
    const uint64_t n = std::min(m_curves.getSize(), m_controlPoints.getSize());
    for (uint64_t i = 0; i < n; ++i)
        for (int j = 0; j < 4; ++j) m_curves[i].m_cp[j] = toHalf(m_controlPoints[i].m_p[j] - m_curveOffset);
}

void CurveShape::setUv(const float2& uv)
{
    for (Curve& c : m_curves)
    {
        c.m_u = half(uv.x);
        c.m_v = half(uv.y);
    }
}

Aabb CurveShape::getSegmentAabb(int k) const
{
    const Curve& c = m_curves[static_cast<uint64_t>(k)];
    Aabb box;
    for (const half4& h : c.m_cp)
        box.grow(float4{float(h.x) + m_curveOffset.x, float(h.y) + m_curveOffset.y, float(h.z) + m_curveOffset.z,
                        0.f});
    // A Bezier segment stays inside the hull of its control points, so their box widened by the
    // larger radius encloses it: x from 1 to 3 with radii 0.1 and 0.5 gives 0.5 to 3.5.
    const float r = std::max(float(c.m_r0), float(c.m_r1));
    const float4 widen = {r, r, r, r};
    // Growing by a point left the fourth lanes at 0; they carry no meaning.
    box.m_max = box.m_max + widen;
    box.m_min = box.m_min - widen;
    return box;
}

void CurveShape::computeAabbsForElements()
{
    m_aabb.reset();
    if (!m_aabbsForElements.setSize(m_curves.getSize(), false))
    {
        // Without room for the boxes the list is left empty and the local box stays as reset made
        // it.
        m_aabbsForElements.clear();
        return;
    }
    for (uint64_t i = 0; i < m_curves.getSize(); ++i)
    {
        const Aabb box = getSegmentAabb(static_cast<int>(i));
        m_aabbsForElements[i] = box;
        for (int a = 0; a < 3; ++a)
        {
            m_aabb.m_max[a] = std::max(m_aabb.m_max[a], box.m_max[a]);
            m_aabb.m_min[a] = std::min(m_aabb.m_min[a], box.m_min[a]);
        }
    }
}

void CurveShape::serialize(StreamBase& stream) const
{
    ShapeBase::serialize(stream);
    writePayloadArray(stream, m_curves);
    const uint64_t materialCount = 1, capacity = kMaterialListCapacity;
    // A null material is written as address 0, so the entry is there to match the count of 1.
    const uint64_t material = reinterpret_cast<uintptr_t>(m_material);
    stream.write(&materialCount, sizeof(materialCount));
    stream.write(&capacity, sizeof(capacity));
    stream.write(&material, sizeof(material));
    stream.write(&m_curveOffset, sizeof(m_curveOffset));
}

void CurveShape::deserialize(StreamBase& stream, unsigned version)
{
    ShapeBase::deserialize(stream, version);
    readPayloadArray(stream, m_curves);
    uint64_t materialCount = 0, capacity = 0, material = 0;
    stream.read(&materialCount, sizeof(materialCount));
    stream.read(&capacity, sizeof(capacity));
    // Only a one-entry list names the material; other entries are passed over.
    if (materialCount != 0) stream.read(&material, sizeof(material));
    // With a count of 3 the first address is read, the other two are skipped and the material
    // becomes null.
    if (materialCount > 1) stream.skip(skipBytes(materialCount - 1, sizeof(material)));
    m_material = materialCount == 1 ? reinterpret_cast<const void*>(static_cast<uintptr_t>(material)) : nullptr;
    if (version >= kOffsetVersion) stream.read(&m_curveOffset, sizeof(m_curveOffset));
    // The boxes are not in the stream. They are rebuilt last because they need both the records
    // and the offset.
    computeAabbsForElements();
}

void CurveShape::fixPointer(const PointerTranslator* translator)
{
    // Expects the address as read from the stream; null stays null.
    if (m_material) m_material = translator->translate(reinterpret_cast<uintptr_t>(m_material));
}
} // namespace Tarnel
