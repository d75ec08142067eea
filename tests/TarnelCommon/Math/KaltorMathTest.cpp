/*
 * Checks the splitting of a 4x4 matrix into translation, scale, shear, rotation angles and
 * perspective, and the quaternion helpers, against values worked out by hand. Matrices follow the
 * row-vector convention: the translation sits in the last row and the homogeneous term at [3][3].
 * Most tests build a matrix, split it into one struct of parts and compare these within a small
 * tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "Math/KaltorMath.h"

namespace
{
using Kaltor::float3;
using Kaltor::matrix;
using Kaltor::quaternion;

constexpr float kPi = std::numbers::pi_v<float>;

// Compares x, y and z only, not the fourth component; the trace adds the name of the part to a
// failure message.
void expectNear(const float3& v, float x, float y, float z, const char* what)
{
    SCOPED_TRACE(what);
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
    EXPECT_NEAR(v.z, z, 1e-5f);
}

struct Parts
{
    float3 t, s, sh, r, p;
    int result = -1;
};

Parts split(const matrix& m)
{
    Parts o;
    o.result = Kaltor::decompose(m, o.t, o.s, o.sh, o.r, o.p);
    return o;
}

TEST(KaltorMath, DecomposeIdentityAndHomogeneousScale)
{
    Parts id = split(matrix());
    EXPECT_EQ(id.result, 1);
    expectNear(id.t, 0, 0, 0, "translation");
    expectNear(id.s, 1, 1, 1, "scale");
    expectNear(id.sh, 0, 0, 0, "shear");
    expectNear(id.r, 0, 0, 0, "rotation");
    expectNear(id.p, 0, 0, 0, "perspective");

    matrix half;
    // The homogeneous term divides the whole matrix, so each diagonal 1 becomes 1 / 2 = 0.5.
    half[3][3] = 2.0f;
    Parts h = split(half);
    EXPECT_EQ(h.result, 1);
    expectNear(h.s, 0.5f, 0.5f, 0.5f, "scale");
}

TEST(KaltorMath, DecomposeTranslationScaleAndShear)
{
    // Scale (2, 3, 4), an xy shear of 0.5, then a translation (5, 6, 7).
    const matrix m(2, 0, 0, 0, //
                   1.5f, 3, 0, 0, //
                   0, 0, 4, 0, //
                   5, 6, 7, 1);
    Parts o = split(m);
    EXPECT_EQ(o.result, 1);
    expectNear(o.t, 5, 6, 7, "translation");
    expectNear(o.s, 2, 3, 4, "scale");
    // The shear is relative to the scale of its row: the off-diagonal 1.5 over the y scale 3 gives
    // 0.5.
    expectNear(o.sh, 0.5f, 0, 0, "shear");
    expectNear(o.r, 0, 0, 0, "rotation");
}

TEST(KaltorMath, DecomposeZeroHomogeneousWritesNothing)
{
    matrix m;
    m[3][3] = 0.0f;
    Parts o;
    // Every output is filled with 9 first so that a write would be seen. The test calls decompose
    // directly because split starts from a Parts of its own.
    o.t = o.s = o.sh = o.r = o.p = float3(9, 9, 9, 9);
    EXPECT_EQ(Kaltor::decompose(m, o.t, o.s, o.sh, o.r, o.p), 0);
    for (const float3* v : {&o.t, &o.s, &o.sh, &o.r, &o.p})
        EXPECT_EQ(*v, float3(9, 9, 9, 9));
}

TEST(KaltorMath, DecomposeSingularKeepsOnlyTranslation)
{
    // The zero second row makes the upper 3x3 part singular. The result is still 1, so the return
    // value alone does not tell this case from a full split.
    const matrix m(1, 2, 3, 0, //
                   0, 0, 0, 0, //
                   0, 0, 1, 0, //
                   4, 5, 6, 1);
    Parts o = split(m);
    EXPECT_EQ(o.result, 1);
    expectNear(o.t, 4, 5, 6, "translation");
    expectNear(o.s, 0, 0, 0, "scale");
    expectNear(o.sh, 0, 0, 0, "shear");
    expectNear(o.r, 0, 0, 0, "rotation");
    expectNear(o.p, 0, 0, 0, "perspective");
}

TEST(KaltorMath, DecomposeMirrorNegatesAllScales)
{
    // The determinant is -1. Negating all three rows gives (1, 0, 0), (0, -1, 0), (0, 0, -1), a
    // proper rotation, and the scales carry the sign. The angle about x is compared by magnitude
    // because pi and -pi are the same turn.
    const matrix m(-1, 0, 0, 0, //
                   0, 1, 0, 0, //
                   0, 0, 1, 0, //
                   0, 0, 0, 1);
    Parts o = split(m);
    EXPECT_EQ(o.result, 1);
    expectNear(o.s, -1, -1, -1, "scale");
    // The negated rows are a half turn about x.
    EXPECT_NEAR(std::fabs(o.r.x), kPi, 1e-5f);
    EXPECT_NEAR(o.r.y, 0, 1e-5f);
    EXPECT_NEAR(o.r.z, 0, 1e-5f);
}

TEST(KaltorMath, DecomposeRotations)
{
    const float c = std::cos(0.3f), s = std::sin(0.3f);
    // Row-vector rotation by 0.3 about z: rows (c, s, 0), (-s, c, 0).
    Parts z = split(matrix(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1));
    expectNear(z.r, 0, 0, 0.3f, "about z");
    expectNear(z.s, 1, 1, 1, "scale");

    // A quarter turn about y puts r0.z at -1: the gimbal branch with rotation.z 0.
    Parts y = split(matrix(0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1));
    expectNear(y.r, 0, kPi / 2, 0, "gimbal");
}

TEST(KaltorMath, DecomposePerspective)
{
    matrix m;
    // The perspective part is read from the last column of the first three rows; with the rest an
    // identity, 0.25 comes out unchanged.
    m[0][3] = 0.25f;
    Parts o = split(m);
    EXPECT_EQ(o.result, 1);
    expectNear(o.p, 0.25f, 0, 0, "perspective");
    expectNear(o.s, 1, 1, 1, "scale");
}

TEST(KaltorMath, Quaternions)
{
    // The axis has length 2 on purpose: z must be sin(pi / 2) = 1, which holds only if the axis is
    // normalised first.
    const quaternion q = Kaltor::rotation_quaternion(float3(0, 0, 2), kPi);
    EXPECT_NEAR(q.x, 0, 1e-6f);
    EXPECT_NEAR(q.y, 0, 1e-6f);
    EXPECT_NEAR(q.z, 1, 1e-6f);
    EXPECT_NEAR(q.w, std::cos(kPi / 2), 1e-6f);

    // An identity rotation has no axis of its own, so a fixed (0, 1, 0) is expected.
    expectNear(Kaltor::axis_from_quaternion(quaternion(0, 0, 0, 1)), 0, 1, 0, "identity axis");
    const quaternion r = Kaltor::rotation_quaternion(float3(1, 0, 0), 1.0f);
    expectNear(Kaltor::axis_from_quaternion(r), 1, 0, 0, "x axis");

    // Two quarter turns about z make a half turn; i j = k.
    const quaternion quarter = Kaltor::rotation_quaternion(float3(0, 0, 1), kPi / 2);
    // Each quarter turn has z = w = 0.7071, so the product has z = 2 * 0.5 = 1 and w = 0.5 - 0.5 =
    // 0.
    const quaternion half = quarter * quarter;
    EXPECT_NEAR(half.z, 1, 1e-6f);
    EXPECT_NEAR(half.w, 0, 1e-6f);
    const quaternion k = quaternion(1, 0, 0, 0) * quaternion(0, 1, 0, 0);
    // The products are all 0 or 1 in size, so exact comparison works. It also pins the operand
    // order, since j i would give -k.
    EXPECT_EQ(k, quaternion(0, 0, 1, 0));
}
} // namespace
