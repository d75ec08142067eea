// The shape base through the polygon mesh: defaults, placement, world box,
// per-vertex values and the common payload.
#include "ExpectFloat4.h"
#include "MeshTestSupport.h"
#include "../../TarnelCommon/Sampling/MemoryStream.h"

#include "Math/Quaternion.h"
#include <Base/NodeType.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

using namespace Tarnel;
using TarnelTest::expectNear;

namespace
{
// Two shapes are built back to back because the sorted index comes from a running count. Any shape
// constructed between them would break the check that b follows a by exactly one.
TEST(ShapeBase, DefaultsOfANewShape)
{
    PolygonMesh a, b;
    EXPECT_EQ(a.m_shapeType, SHAPE_POLYGON_MESH);
    EXPECT_EQ(a.getType(), NODE_SHAPE);
    EXPECT_TRUE(a.m_aabb.isEmpty());
    // An empty box is inside out, with max at the lowest float and min at the highest, in all four
    // lanes including w.
    expectNear(a.m_aabb.m_max, {-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX}, 0.f);
    expectNear(a.m_aabb.m_min, {FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX}, 0.f);
    EXPECT_EQ(a.m_flags, 0xFFFFu);
    EXPECT_EQ(a.m_objectGroupId, 0u);
    EXPECT_EQ(a.m_lightGroupIdx, 0xFFFFFFFFu);
    EXPECT_EQ(a.m_renderLayerMask, 0xFFFFFFFFu);
    EXPECT_EQ(a.m_shapeId, 0xFFFF);
    EXPECT_EQ(a.m_sortedParentIdx, 0xFFFFFFFFu);
    // While the parent index still holds 0xFFFFFFFF, the getter answers with the shape's own
    // sorted index.
    EXPECT_EQ(a.getSortedParentIdx(), a.m_sortedIdx);
    EXPECT_EQ(b.m_sortedIdx, a.m_sortedIdx + 1);
    expectNear(a.m_translation, {0, 0, 0, 0}, 0.f);
    expectNear(a.m_quaternion, {0, 0, 0, 1}, 0.f);
    expectNear(a.m_scale, {1, 1, 1, 1}, 0.f);
    expectNear(a.m_linearMotion, {0, 0, 0, 0}, 0.f);
    // Unlike the linear and scale motions, the angular motion does not start at zero: its x lane
    // is 1.
    expectNear(a.m_angularMotion, {1, 0, 0, 0}, 0.f);
    expectNear(a.m_scaleMotion, {0, 0, 0, 0}, 0.f);
    EXPECT_EQ(a.getNVertexValue(), 0u);
    EXPECT_EQ(a.m_vtxValues.getCapacity(), 0u);
}

TEST(ShapeBase, TransformThenInverseReturnsThePoint)
{
    PolygonMesh m;
    m.m_translation = {3.f, -2.f, 5.f, 0.f};
    // The rotation axis is not of unit length, and the scale below is uneven and mirrors z, so the
    // inverse has to undo scale, rotation and translation in exactly the reverse order.
    m.m_quaternion = qtSet({1.f, 2.f, 3.f, 0.f}, 0.7f);
    m.m_scale = {2.f, 0.5f, -3.f, 1.f};
    for (const float4& p : {float4{0, 0, 0, 0}, float4{1, 2, 3, 0}, float4{-7.5f, 0.25f, 100.f, 0}})
    {
        const float4 back = m.invTransform(m.transform(p));
        // The tolerance grows with the point's length, as float error does: about 0.0001 at the
        // origin, about 0.01 for the point with z = 100.
        expectNear(back, {p.x, p.y, p.z, 0.f}, 1e-4f * (1.f + length3(p)));
    }
    // The world point of the origin is the translation.
    expectNear(m.transform({0, 0, 0, 0}), m.m_translation, 1e-6f);
}

TEST(ShapeBase, WorldBoxOfAQuarterTurnSwapsExtents)
{
    PolygonMesh m;
    // Aabb takes the max corner first, then the min.
    m.m_aabb = Aabb({2.f, 1.f, 3.f, 0.f}, {0.f, 0.f, 0.f, 0.f});
    m.m_quaternion = qtSet({0.f, 0.f, 1.f, 0.f}, float(M_PI / 2));
    m.m_translation = {10.f, 20.f, 30.f, 0.f};
    const Aabb w = m.getWorldAabb();
    // x -> y and y -> -x: x spans [-1, 0] + 10, y spans [0, 2] + 20.
    EXPECT_NEAR(w.m_min.x, 9.f, 1e-5f);
    EXPECT_NEAR(w.m_max.x, 10.f, 1e-5f);
    EXPECT_NEAR(w.m_min.y, 20.f, 1e-5f);
    EXPECT_NEAR(w.m_max.y, 22.f, 1e-5f);
    EXPECT_NEAR(w.m_min.z, 30.f, 1e-5f);
    EXPECT_NEAR(w.m_max.z, 33.f, 1e-5f);
    // Asking for the world box leaves the local one as it was.
    expectNear(m.getLocalAabb().m_max, {2.f, 1.f, 3.f, 0.f}, 0.f);
}

TEST(ShapeBase, VertexValuesGrowByWholeChannels)
{
    PolygonMesh m;
    // The vertex count sets the length of a channel, so the vertices must exist before any value
    // is set.
    for (int i = 0; i < 10; ++i) m.m_vtx.pushBack({float(i), 0, 0, 0});
    // Setting channel 2 makes room for channels 0 to 2 at once, 3 * 10 = 30 values, and the ones
    // not set read 0.
    m.setVertexValue(2, 5, 1.5f);
    ASSERT_EQ(m.getNVertexValue(), 30u);
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 10; ++v) EXPECT_EQ(m.getVertexValue(c, v), c == 2 && v == 5 ? 1.5f : 0.f) << c << v;
    // Values lie channel after channel: channel 2, vertex 5 is at 2 * 10 + 5 = 25.
    EXPECT_EQ(float(m.getVertexValuePtr()[25]), 1.5f);
    // Past the stored values, and a negative vertex, read 0.
    EXPECT_EQ(m.getVertexValue(3, 0), 0.f);
    EXPECT_EQ(m.getVertexValue(0, -1), 0.f);
    // A lower channel does not shrink the array; calls outside the vertex
    // range change nothing.
    m.setVertexValue(0, 9, 2.f);
    // Vertex 10 is one past the end. Unchecked, index 0 * 10 + 10 would land on channel 1, vertex
    // 0.
    m.setVertexValue(0, 10, 4.f);
    m.setVertexValue(-1, 0, 4.f);
    // The vertex is checked before the array grows; otherwise channel 5 would leave 60 values
    // here.
    m.setVertexValue(5, -1, 4.f);
    EXPECT_EQ(m.getNVertexValue(), 30u);
    EXPECT_EQ(m.getVertexValue(0, 9), 2.f);
}

TEST(ShapeBase, VertexValuesAreStoredAsHalves)
{
    PolygonMesh m;
    m.m_vtx.pushBack({0, 0, 0, 0});
    struct Case
    {
        float in, out;
    };
    // A half keeps 11 significant bits. Near 0.1 the step is 1/16384, so 0.1 becomes 1638/16384;
    // near 1/3 it is 1/4096, giving 1365/4096. 65504 is the largest finite half and comes back
    // unchanged.
    for (const Case& c : {Case{0.1f, 0.0999755859375f}, Case{1.f / 3.f, 0.333251953125f}, Case{65504.f, 65504.f}})
    {
        m.setVertexValue(0, 0, c.in);
        EXPECT_EQ(m.getVertexValue(0, 0), c.out) << c.in;
    }
    // Too large for a half: the value turns into infinity and is not clamped to 65504.
    m.setVertexValue(0, 0, 70000.f);
    EXPECT_TRUE(std::isinf(m.getVertexValue(0, 0)) && m.getVertexValue(0, 0) > 0.f);
    m.setVertexValue(0, 0, -0.f);
    EXPECT_EQ(m.getVertexValue(0, 0), 0.f);
    // -0 compares equal to 0, so only the sign bit shows that the sign was kept.
    EXPECT_TRUE(std::signbit(m.getVertexValue(0, 0)));
}

// A shape with every payload field set to a distinct value.
void fillPayload(ShapeBase& s, float base)
{
    // Max lies above base and min below it, so the box is valid for any moderate base.
    s.m_aabb = Aabb({base + 1, base + 2, base + 3, base + 4}, {base - 1, base - 2, base - 3, base - 4});
    s.m_translation = {base, base + 0.5f, base + 1.5f, 0};
    // Unit length, since 0.36 + 0.64 = 1.
    s.m_quaternion = {0.f, 0.6f, 0.f, 0.8f};
    s.m_linearMotion = {base, 0, 0, 0};
    s.m_angularMotion = {0, base, 0, 0};
    s.m_scaleMotion = {0, 0, base, 0};
    s.m_scale = {2, 3, 4, 1};
    s.m_flags = 0x1234;
    s.m_objectGroupId = 77;
    s.m_renderLayerMask = 0x0F0F;
}

TEST(ShapeBase, PayloadIsVersioned)
{
    PolygonMesh src;
    fillPayload(src, 10.f);
    TarnelTest::MemoryStream full;
    // The qualified call writes the base payload alone, without what PolygonMesh itself would add.
    src.ShapeBase::serialize(full);
    ASSERT_EQ(full.getSize(), ShapeBase::kPayloadBytes);

    struct Case
    {
        unsigned version;
        unsigned long long bytes;
        bool scaleMotion, layerMask;
        uint32_t flags;
    };
    // The full 140 bytes are 32 for the box, six vectors of 16 and three 4-byte fields. Without
    // the layer mask that is 136, and without the scale motion too, 120. Version 0 has the same
    // size as 5, but its stored flags are passed over and the shape ends up with 0xFFFF. Version 9
    // reads like 7.
    const Case cases[] = {{0, 120, false, false, 0xFFFF}, {5, 120, false, false, 0x1234},
                          {6, 136, true, false, 0x1234},  {7, 140, true, true, 0x1234},
                          {9, 140, true, true, 0x1234}};
    for (const Case& c : cases)
    {
        // An older stream is the new payload without the fields it lacks.
        TarnelTest::MemoryStream in;
        PolygonMesh scratch;
        fillPayload(scratch, 10.f);
        in.write(&scratch.m_aabb, 32);
        in.write(&scratch.m_translation, 16);
        in.write(&scratch.m_quaternion, 16);
        in.write(&scratch.m_linearMotion, 16);
        in.write(&scratch.m_angularMotion, 16);
        // The scale motion sits in the middle of the payload, so a wrong version test would shift
        // the scale and everything after it.
        if (c.version >= 6) in.write(&scratch.m_scaleMotion, 16);
        in.write(&scratch.m_scale, 16);
        in.write(&scratch.m_flags, 4);
        in.write(&scratch.m_objectGroupId, 4);
        if (c.version >= 7) in.write(&scratch.m_renderLayerMask, 4);
        // Extra bytes let a read that goes too far show up in the position check below.
        in.write("tail", 4);

        PolygonMesh dst;
        // Values found nowhere in the stream: a field the version lacks must leave them in place.
        dst.m_scaleMotion = {9, 9, 9, 9};
        dst.m_renderLayerMask = 0xABCD;
        dst.ShapeBase::deserialize(in, c.version);
        EXPECT_EQ(in.position(), c.bytes) << c.version;
        expectNear(dst.m_aabb.m_min, src.m_aabb.m_min, 0.f);
        expectNear(dst.m_translation, src.m_translation, 0.f);
        expectNear(dst.m_scale, src.m_scale, 0.f);
        expectNear(dst.m_scaleMotion, c.scaleMotion ? src.m_scaleMotion : float4{9, 9, 9, 9}, 0.f);
        EXPECT_EQ(dst.m_renderLayerMask, c.layerMask ? 0x0F0Fu : 0xABCDu) << c.version;
        EXPECT_EQ(dst.m_flags, c.flags) << c.version;
        EXPECT_EQ(dst.m_objectGroupId, 77u);
    }
}

TEST(ShapeBase, CopyKeepsTheTargetsIdentity)
{
    PolygonMesh src, dst;
    fillPayload(src, 3.f);
    src.m_lightGroupIdx = 2;
    src.m_shapeId = 5;
    src.m_sortedParentIdx = 8;
    // Only the vertex count matters here; the positions are never read.
    src.m_vtx.setSize(4);
    src.setVertexValue(1, 3, 0.5f);
    dst.m_shapeId = 11;
    dst.m_sortedParentIdx = 12;
    const uint32_t sorted = dst.m_sortedIdx;
    // The copy runs from the object to the argument, so dst is the one that changes.
    src.copy(static_cast<ShapeBase*>(&dst));
    EXPECT_EQ(dst.m_shapeId, 11);
    EXPECT_EQ(dst.m_sortedIdx, sorted);
    EXPECT_EQ(dst.m_sortedParentIdx, 12u);
    EXPECT_EQ(dst.m_lightGroupIdx, 2u);
    EXPECT_EQ(dst.m_renderLayerMask, 0x0F0Fu);
    expectNear(dst.m_scaleMotion, src.m_scaleMotion, 0.f);
    // Two channels of four vertices arrive although dst has no vertices of its own; channel 1,
    // vertex 3 is at 1 * 4 + 3 = 7.
    ASSERT_EQ(dst.getNVertexValue(), 8u);
    EXPECT_EQ(float(dst.getVertexValuePtr()[7]), 0.5f);
}
} // namespace
