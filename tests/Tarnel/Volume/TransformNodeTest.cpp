/*
 * Checks a transform node that applies its scale, then its quaternion rotation, then its
 * translation, and the inverse that undoes them in reverse. Further cases fix the results outside
 * the normal range: a quaternion that is not of unit length, a zero scale and a zero rotation
 * axis. One case writes the base record to an in-memory stream and reads it back from that same
 * stream.
 */
#include "Volume/TransformNode.h"

#include "../TarnelCommon/Sampling/MemoryStream.h"

#include "ExpectFloat4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace Tarnel;
using TarnelTest::expectNear;

TEST(TransformNode, WorkedExampleQuarterTurnScaleAndTranslation)
{
    TransformNode n;
    n.m_translation = {1.f, 2.f, 3.f, 0.f};
    const float h = std::sqrt(0.5f);
    n.m_quaternion = {0.f, 0.f, h, h};
    n.m_scale = {2.f, 2.f, 2.f, 1.f};
    // The scale gives (2, 0, 0), the quarter turn about +z gives (0, 2, 0) and the translation
    // gives (1, 4, 3). The input w of 1 is dropped.
    expectNear(n.transform({1.f, 0.f, 0.f, 1.f}), {1.f, 4.f, 3.f, 0.f});
    expectNear(n.invTransform({1.f, 4.f, 3.f, 0.f}), {1.f, 0.f, 0.f, 0.f});
}

TEST(TransformNode, DefaultIsIdentityAndDropsW)
{
    TransformNode n;
    const float4 r = n.transform({3.f, -4.f, 5.f, 7.f});
    EXPECT_EQ(r.x, 3.f);
    EXPECT_EQ(r.y, -4.f);
    EXPECT_EQ(r.z, 5.f);
    EXPECT_EQ(r.w, 0.f);
}

TEST(TransformNode, NonUnitQuaternionScalesByItsSquaredLength)
{
    TransformNode n;
    n.m_quaternion = {0.f, 0.f, 1.f, 1.f}; // |q|^2 = 2
    expectNear(n.transform({1.f, 0.f, 0.f, 0.f}), {0.f, 2.f, 0.f, 0.f});
}

TEST(TransformNode, ZeroScaleGivesNonFiniteInverse)
{
    TransformNode n;
    // The inverse divides by the scale, w included, so y becomes 1 / 0 and w becomes 0 / 0.
    n.m_scale = {1.f, 0.f, 1.f, 0.f};
    const float4 r = n.invTransform({1.f, 1.f, 1.f, 0.f});
    EXPECT_FALSE(std::isfinite(r.y));
    EXPECT_FALSE(std::isfinite(r.w)); // 0 / 0
    EXPECT_EQ(r.x, 1.f);
}

TEST(TransformNode, RoundTripForUnitQuaternion)
{
    TransformNode n;
    n.m_translation = {-2.f, 0.5f, 9.f, 0.f};
    const float4 axis = normalize3({1.f, 2.f, 3.f, 0.f});
    n.m_quaternion = qtSet(axis, 1.1f);
    n.m_scale = {0.5f, 3.f, 2.f, 1.f};
    const float4 p = {0.3f, -1.2f, 4.f, 0.f};
    expectNear(n.invTransform(n.transform(p)), p, 1e-4f);
}

TEST(TransformNode, BaseRecordIs260BytesAndRestoresKindAndName)
{
    TransformNode n;
    n.setType(10);
    n.setName("volume");
    TarnelTest::MemoryStream s;
    n.serialize(s);
    ASSERT_EQ(s.getSize(), 260u);
    int32_t kind;
    std::memcpy(&kind, s.bytes().data(), 4);
    EXPECT_EQ(kind, 10);
    EXPECT_EQ(std::memcmp(s.bytes().data() + 4, n.getName(), 256), 0);

    TransformNode back;
    back.deserialize(s, 13);
    // The kind comes from the record, not from the 13 passed in.
    EXPECT_EQ(back.getType(), 10);
    EXPECT_STREQ(back.getName(), "volume");
    // Reading began at byte 0 with no rewind after the write, and consumed 4 + 256 bytes.
    EXPECT_EQ(s.position(), 260u);
}

TEST(Quaternion, ZeroAxisIsUsedUnchanged)
{
    const float4 q = qtSet({0.f, 0.f, 0.f, 0.f}, 1.f);
    EXPECT_EQ(q.x, 0.f);
    EXPECT_EQ(q.y, 0.f);
    EXPECT_EQ(q.z, 0.f);
    EXPECT_FLOAT_EQ(q.w, std::cos(0.5f));
}
