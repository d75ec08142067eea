#pragma once

// Hair and fibre shape (shape kind 3): cubic Bezier segments kept as 40-byte
// half-float records relative to one offset per shape, the form the worlds
// intersect, beside a full-precision copy of the control points used to
// compute that offset.
#include "Shape/ShapeBase.h"

namespace Tarnel
{
class CurveShape : public ShapeBase
{
public:
    // One segment: control points 0 to 3 (x, y, z relative to the curve
    // offset, w the position along the curve), the texture coordinate and
    // the radius at the start and at the end.
    struct Curve
    {
        half4 m_cp[4];
        half m_u;
        half m_v;
        half m_r0;
        half m_r1;
    };

    // The control points of one segment as they were pushed.
    struct OriginalCurveCP
    {
        float4 m_p[4];
    };

    // First stream version whose curve payload carries the curve offset.
    static constexpr unsigned kOffsetVersion = 14;

    CurveShape();

    // Base payload, the segment records, a one-entry material list, then the
    // curve offset.
    void serialize(StreamBase& stream) const override;
    // Streams older than kOffsetVersion carry no offset; the shape's current
    // one is kept.
    void deserialize(StreamBase& stream, unsigned version) override;
    void fixPointer(const PointerTranslator* translator) override;

    // Empties the segment records; the control points are kept.
    void allocate(int count);
    void pushback(const float4& p0, const float4& p1, const float4& p2, const float4& p3, float r0, float r1,
                  float2 uv);
    // The offset becomes the centre of all control points, and every record
    // is rewritten relative to it.
    void calculateAndApplyOffset();
    const Curve* getCurveVtxPtr() const { return m_curves.getPtr(); }
    void setUv(const float2& uv);
    const float4& getCurveOffset() const { return m_curveOffset; }

    void setMaterial(const void* material) override { m_material = material; }
    void setMaterialFace(const void*, int) override {}
    bool hasPerFaceMaterial() const override { return false; }
    bool hasUv1() const override { return false; }
    const MaterialNode* getMaterial(int) const override { return static_cast<const MaterialNode*>(m_material); }
    const Aabb* getAabbsForElements() const override { return m_aabbsForElements.getPtr(); }
    int getNElements() const override { return static_cast<int>(m_curves.getSize()); }
    // One half4 group per control point and one for u, v and the radii.
    int getNVtx() const override { return 5 * getNElements(); }
    int getNUv(int channel) const override { return channel == 0 ? 1 : 0; }
    const float4* getVtxPtr() const override { return reinterpret_cast<const float4*>(m_curves.getPtr()); }
    float3 getUv(int, int) const override { return {0.5f, 0.5f, 0.f}; }
    // Box of segment k: its stored control points plus the offset, widened
    // by the larger radius.
    Aabb getSegmentAabb(int k) const;
    // One box per segment (getSegmentAabb); the local box encloses them.
    void computeAabbsForElements() override;

    Array<Curve> m_curves;
    Array<OriginalCurveCP> m_controlPoints;
    float4 m_curveOffset = {0.f, 0.f, 0.f, 0.f};
    const void* m_material = nullptr;
    Array<Aabb, 0> m_aabbsForElements;
};
static_assert(sizeof(CurveShape::Curve) == 40);
static_assert(sizeof(CurveShape::OriginalCurveCP) == 64);
} // namespace Tarnel
