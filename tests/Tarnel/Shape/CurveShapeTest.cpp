// Curve shapes: the 40-byte segment record, the offset, per-segment boxes and
// the payload.
#include "ExpectFloat4.h"

#include "../../TarnelCommon/Sampling/MemoryStream.h"

#include "Notify/PointerTranslator.h"
#include "Shape/CurveShape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

using namespace Tarnel;
using TarnelTest::expectNear;

namespace
{
using Curve = CurveShape::Curve;

// Gives control point j of a segment in the shape's own space: the stored half coordinates are
// relative to the offset, so it is added back to x, y and z. The fourth component is never shifted
// and is returned as stored.
float4 cpAbsolute(const CurveShape& s, int segment, int j)
{
    const half4& h = s.m_curves[segment].m_cp[j];
    const float4& o = s.getCurveOffset();
    return {float(h.x) + o.x, float(h.y) + o.y, float(h.z) + o.z, float(h.w)};
}

TEST(CurveShape, RecordLayout)
{
    // 20 halves of 2 bytes: four control points of four, then u, v and the two radii.
    static_assert(sizeof(Curve) == 40);
    EXPECT_EQ(offsetof(Curve, m_cp), 0u);
    EXPECT_EQ(offsetof(Curve, m_u), 32u);
    EXPECT_EQ(offsetof(Curve, m_v), 34u);
    EXPECT_EQ(offsetof(Curve, m_r0), 36u);
    EXPECT_EQ(offsetof(Curve, m_r1), 38u);

    CurveShape s;
    s.pushback({1, 2, 3, 0.25f}, {4, 5, 6, 0.25f}, {7, 8, 9, 0.5f}, {10, 11, 12, 0.5f}, 0.1f, 0.3f, {0.75f, 0.5f});
    // Reading the record as a flat run of halves checks the values in memory order. Only 0.1 and
    // 0.3 need rounding in the expected list; the other values are exact in half precision.
    const auto* halves = reinterpret_cast<const half*>(s.getCurveVtxPtr());
    const float expected[20] = {1, 2, 3, 0.25f, 4, 5, 6, 0.25f, 7, 8, 9, 0.5f, 10, 11, 12, 0.5f, 0.75f, 0.5f,
                                float(half(0.1f)), float(half(0.3f))};
    for (int k = 0; k < 20; ++k) EXPECT_EQ(float(halves[k]), expected[k]) << k;
    EXPECT_EQ(static_cast<const void*>(s.getVtxPtr()), static_cast<const void*>(s.getCurveVtxPtr()));
}

TEST(CurveShape, ShapeInterface)
{
    CurveShape s;
    EXPECT_EQ(s.getShapeType(), SHAPE_CURVE);
    for (int i = 0; i < 7; ++i) s.pushback({}, {}, {}, {}, 0.f, 0.f, {0.f, 0.f});
    EXPECT_EQ(s.getNElements(), 7);
    // Five per segment, 7 * 5 = 35: a 40-byte record spans five 8-byte half4 units.
    EXPECT_EQ(s.getNVtx(), 35);
    EXPECT_EQ(s.getNUv(0), 1);
    EXPECT_EQ(s.getNUv(1), 0);
    EXPECT_EQ(s.getNNormal(), 0);
    EXPECT_EQ(s.getNormalPtr(), nullptr);
    EXPECT_EQ(s.getUvPtr(0), nullptr);
    EXPECT_EQ(s.getElement(0), nullptr);
    EXPECT_EQ(s.copy(), nullptr);
    EXPECT_FALSE(s.hasPerFaceMaterial());
    EXPECT_FALSE(s.hasUv1());
    // Segment 123 does not exist and the records hold uv (0, 0), so this constant comes from
    // neither the index nor the records.
    const float3 uv = s.getUv(123, 1);
    EXPECT_EQ(uv.x, 0.5f);
    EXPECT_EQ(uv.y, 0.5f);
    EXPECT_EQ(uv.z, 0.f);
    const void* m = reinterpret_cast<const void*>(0x40);
    s.setMaterial(m);
    // A per-face material has no effect here: the segments queried below still report the shape's
    // single material.
    s.setMaterialFace(reinterpret_cast<const void*>(0x41), 3);
    EXPECT_EQ(s.getMaterial(0), m);
    EXPECT_EQ(s.getMaterial(6), m);
    s.setUv({0.25f, 0.125f});
    EXPECT_EQ(float(s.m_curves[6].m_u), 0.25f);
    EXPECT_EQ(float(s.m_curves[6].m_v), 0.125f);
    // allocate empties the records and keeps the control points.
    s.allocate(3);
    EXPECT_EQ(s.getNElements(), 0);
    EXPECT_EQ(s.m_controlPoints.getSize(), 7u);
}

TEST(CurveShape, OffsetAndBoxes)
{
    CurveShape empty;
    // With no segments both calls must leave the shape at its initial state: zero offset, empty
    // box.
    empty.calculateAndApplyOffset();
    empty.computeAabbsForElements();
    expectNear(empty.getCurveOffset(), {0, 0, 0, 0}, 0.f);
    EXPECT_EQ(empty.m_aabbsForElements.getSize(), 0u);
    EXPECT_TRUE(empty.m_aabb.isEmpty());

    CurveShape s;
    s.pushback({0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 1}, {3, 0, 0, 1}, 0.1f, 0.3f, {0, 0});
    s.calculateAndApplyOffset();
    expectNear(s.getCurveOffset(), {1.5f, 0, 0, 0}, 0.f);
    const float xs[4] = {-1.5f, -0.5f, 0.5f, 1.5f};
    for (int j = 0; j < 4; ++j) EXPECT_EQ(float(s.m_curves[0].m_cp[j].x), xs[j]);
    EXPECT_EQ(float(s.m_curves[0].m_cp[2].w), 1.f); // w is not moved
    s.computeAabbsForElements();
    ASSERT_EQ(s.m_aabbsForElements.getSize(), 1u);
    // Both ends are padded by the larger radius, rounded to half as stored: the minimum is -0.3,
    // not -0.1, although the curve starts with radius 0.1. The boxes are absolute, with the offset
    // added back.
    const float r = float(half(0.3f));
    const Aabb& box = s.m_aabbsForElements[0];
    expectNear(box.m_max, {3 + r, r, r, r}, 0.f);
    expectNear(box.m_min, {-r, -r, -r, -r}, 0.f);
    EXPECT_EQ(s.m_aabb.m_max.x, 3 + r);
    EXPECT_EQ(s.m_aabb.m_min.z, -r);
    EXPECT_EQ(s.m_aabb.m_max.w, -FLT_MAX); // the local box's fourth lanes stay reset

    // Far from the centre only half precision remains; beyond the half range
    // a coordinate becomes an infinity.
    CurveShape far;
    // The largest finite half is 65504, so 70000 overflows. Between 2048 and 4096 halves are 2
    // apart, and 2049 ties to the even neighbour 2048.
    far.pushback({0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {70000, 2049, 0, 0}, 0, 0, {0, 0});
    EXPECT_TRUE(std::isinf(float(far.m_curves[0].m_cp[3].x)));
    EXPECT_EQ(float(far.m_curves[0].m_cp[3].y), 2048.f);
    // The stored x is already infinite, so the offset has to come from the full-precision control
    // points. It is the middle of the extent, (0 + 70000) / 2 = 35000, not the mean 17500. The
    // remaining 35000 rounds to 35008 because halves are 32 apart there.
    far.calculateAndApplyOffset();
    EXPECT_EQ(float(far.m_curves[0].m_cp[3].x), 35008.f); // 35000 to the nearest half
}

TEST(CurveShape, PayloadRoundTripKeepsTheOffset)
{
    CurveShape src;
    src.pushback({100, 200, 300, 0}, {101, 200, 300, 0}, {102, 201, 300, 0.5f}, {103, 202, 301, 0.5f}, 0.1f,
                 0.2f, {0.5f, 0.25f});
    src.pushback({103, 202, 301, 0.5f}, {104, 203, 301, 0.5f}, {105, 203, 302, 1}, {106, 204, 302, 1}, 0.2f,
                 0.05f, {0.5f, 0.25f});
    src.calculateAndApplyOffset();
    src.computeAabbsForElements();
    src.setMaterial(reinterpret_cast<const void*>(0x1234));
    TarnelTest::MemoryStream stream;
    src.serialize(stream);
    // After the base part come 16 bytes, the two records, 24 bytes for a material list with one
    // entry, and the offset as the last 16.
    EXPECT_EQ(stream.getSize(), ShapeBase::kPayloadBytes + 16 + 2 * 40 + 24 + 16);

    CurveShape dst;
    dst.deserialize(stream, CurveShape::kOffsetVersion);
    EXPECT_EQ(stream.position(), stream.getSize());
    ASSERT_EQ(dst.getNElements(), 2);
    expectNear(dst.getCurveOffset(), src.getCurveOffset(), 0.f);
    // Zero tolerance holds because the halves and the offset are restored exactly, not computed
    // again.
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 4; ++j) expectNear(cpAbsolute(dst, i, j), cpAbsolute(src, i, j), 0.f);
    expectNear(dst.m_aabb.m_min, src.m_aabb.m_min, 0.f);
    expectNear(dst.m_aabb.m_max, src.m_aabb.m_max, 0.f);
    // The payload size leaves no room for per-segment boxes, so loading has to rebuild them.
    ASSERT_EQ(dst.m_aabbsForElements.getSize(), 2u);
    // The lowest x is 100 - 0.2 = 99.8; a box that missed the offset would start near -3.2.
    EXPECT_GE(dst.m_aabb.m_min.x, 99.f);

    PointerTranslator translator;
    int material = 0;
    // The loaded material is still the address saved by the source; fixPointer replaces it through
    // this mapping.
    translator.pushBack(0x1234, &material);
    dst.fixPointer(&translator);
    EXPECT_EQ(static_cast<const void*>(dst.getMaterial(1)), &material);

    // An older payload has no offset: the records are read as they are, the
    // shape's offset stays, and the trailing bytes are not consumed.
    stream.reset();
    CurveShape old;
    old.deserialize(stream, CurveShape::kOffsetVersion - 1);
    EXPECT_EQ(stream.position(), stream.getSize() - 16);
    expectNear(old.getCurveOffset(), {0, 0, 0, 0}, 0.f);
    EXPECT_EQ(old.getNElements(), 2);
}

TEST(CurveShape, MaterialListOtherThanOneEntry)
{
    for (uint64_t count : {0ull, 3ull})
    {
        TarnelTest::MemoryStream stream;
        // The qualified call writes the base part alone, so the words below can stand in for the
        // curve part with any list length.
        CurveShape{}.ShapeBase::serialize(stream);
        const uint64_t words[] = {0, 2, count, 128, 7, 8, 9};
        // Writes the four leading words and just the entries that count announces: 32 bytes for 0,
        // 56 for 3.
        stream.write(words, sizeof(uint64_t) * (4 + count));
        CurveShape dst;
        // Starting from a non-null material shows that loading clears it instead of leaving it
        // alone.
        dst.setMaterial(reinterpret_cast<const void*>(0x5));
        dst.deserialize(stream, 13);
        // All list entries must be consumed even though none is used, or whatever follows in the
        // stream would be misread.
        EXPECT_EQ(stream.position(), stream.getSize()) << count;
        EXPECT_EQ(dst.getMaterial(0), nullptr) << count;
        EXPECT_EQ(dst.getNElements(), 0);
    }
}
} // namespace
