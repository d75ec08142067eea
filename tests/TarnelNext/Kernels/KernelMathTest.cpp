// The host build of the kernel library's numeric texts: packing words,
// matrices and quaternions, distributions, the random sequences against the
// common library's generator, noise and the built-ins.
#include "KernelSceneFixture.h"

#include <Sampling/RandomNumberCmj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace nexttest
{
namespace
{
using namespace TarnelNext;

// The -z pole fills both 16-bit coordinates with 0xffff and decodes exactly. The +z pole lies in
// the middle of the square, and 0x7fff falls just short of half of 0xffff, so its decoded
// direction is slightly tilted and needs a tolerance.
TEST(KernelPacking, DirectionWordsOfThePoles)
{
    EXPECT_EQ(encodeDir32(make_float4(0.f, 0.f, 1.f, 0.f)), 0x7fff7fffu);
    EXPECT_EQ(encodeDir32(make_float4(0.f, 0.f, -1.f, 0.f)), 0xffffffffu);
    const float4 up = decodeDir32(0x7fff7fffu);
    EXPECT_NEAR(up.x, 0.f, 1e-4f);
    EXPECT_NEAR(up.y, 0.f, 1e-4f);
    EXPECT_NEAR(up.z, 1.f, 1e-4f);
    const float4 down = decodeDir32(0xffffffffu);
    EXPECT_EQ(down.x, 0.f);
    EXPECT_EQ(down.y, 0.f);
    EXPECT_EQ(down.z, -1.f);
    // A zero vector (0 / 0 in the projection) still gives a word inside the square.
    const uint32_t zero = encodeDir32(make_float4(0.f, 0.f, 0.f, 0.f));
    EXPECT_TRUE(std::isfinite(decodeDir32(zero).x));
}

// Packs and unpacks 20000 random unit vectors, which land in all parts of the octahedral square,
// with both pairs of direction functions.
TEST(KernelPacking, DirectionsRoundTripEverywhere)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    for (int i = 0; i < 20000; ++i)
    {
        const float4 n = normalize3(make_float4(u(rng), u(rng), u(rng), 0.f));
        // A coordinate from -1 to 1 in 16 bits has a step of about 3e-5, and truncation can lose
        // nearly a whole one, so 2e-4 leaves room for a few steps in the distance.
        const float4 d = decodeDir32(encodeDir32(n));
        // 16 bits per octahedral coordinate, truncated.
        ASSERT_LT(length3(n - d), 2e-4f) << n.x << " " << n.y << " " << n.z;
        // This pair is held to a looser bound: a dot product within 1e-5 of 1 allows an angle of
        // about 0.0045 radians.
        const float4 e = decodeDir(encodeDir(n));
        ASSERT_NEAR(dot3F4(n, e), 1.f, 1e-5f);
    }
}

// The word holds red, green and blue bytes from the top and the exponent in the lowest byte, and a
// channel is its byte times 2^(exponent - 136). In 0x80402081 red is 128 * 2^(129 - 136) = 1,
// green is 64 / 128 = 0.5 and blue is 32 / 128 = 0.25.
TEST(KernelPacking, SharedExponentColours)
{
    struct Case
    {
        float4 rgb;
        uint32_t word;
    };
    // The words were worked out by hand and do not come from the encoder. For 0.999 the byte would
    // be 0.999 * 256 = 255.7, which rounds to 256, so the exponent rises to 0x81 and the byte
    // becomes 128.
    const Case cases[] = {
        {make_float4(1.f, 0.5f, 0.25f, 0.f), 0x80402081u},
        {make_float4(0.f, 0.f, 0.f, 0.f), 0u},
        {make_float4(1e-33f, 5e-33f, 0.f, 0.f), 0u},
        {make_float4(-1.f, -2.f, -0.5f, 0.f), 0u},
        {make_float4(NAN, 0.f, 0.f, 0.f), 0u},
        // Negative components count as 0.
        {make_float4(-3.f, 0.5f, 0.25f, 0.f), 0x00804080u},
        // From 2^127 up the exponent byte would overflow: the largest word.
        {make_float4(3e38f, 1.f, 0.f, 0.f), 0xffffffffu},
        {make_float4(INFINITY, 1.f, 0.f, 0.f), 0xffffffffu},
        // Bytes round to the nearest step: 204.8, 25.6 and 12.8 steps.
        {make_float4(0.8f, 0.1f, 0.05f, 0.f), 0xcd1a0d80u},
        // A largest byte that would round up to 256 takes the next exponent.
        {make_float4(0.999f, 0.f, 0.f, 0.f), 0x80000081u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(encodeRgb(c.rgb), c.word) << c.rgb.x << " " << c.rgb.y << " " << c.rgb.z;

    const float4 back = decodeRgb(0x80402081u);
    EXPECT_EQ(back.x, 1.f);
    EXPECT_EQ(back.y, 0.5f);
    EXPECT_EQ(back.z, 0.25f);
    EXPECT_EQ(back.w, 0.f);
    const float4 none = decodeRgb(0u);
    EXPECT_TRUE(isZero4(none));
    // Words whose largest mantissa byte is at least 128 (the ones encodeRgb
    // writes) decode to colours that encode to them again.
    for (uint32_t w : {0xc0020381u, 0xff0000a0u, 0x80808060u, 0x8000017fu})
        EXPECT_EQ(encodeRgb(decodeRgb(w)), w) << std::hex << w;

    // A closure's weight is multiplied into the path at every bounce: the
    // packed colour must not be darker than the colour on average, neither
    // in the largest channel nor in a dim one (a few steps of its byte).
    std::mt19937 rng(7);
    // The second channel is 5 to 20 percent of the largest, so it gets a small byte, where one
    // rounding step weighs much more.
    std::uniform_real_distribution<float> largest(0.05f, 1.f), share(0.05f, 0.2f);
    double brightError = 0, dimError = 0;
    constexpr int kColours = 20000;
    for (int i = 0; i < kColours; ++i)
    {
        const float m = largest(rng), g = m * share(rng);
        const float4 back = decodeRgb(encodeRgb(make_float4(m, g, 0.f, 0.f)));
        // Signed errors are summed, so rounding to nearest cancels out over many colours.
        // Truncation would not: it loses half a step on average, around 0.5 / 190 = 0.0026 of a
        // typical largest byte, which is well past the bound of 3e-4.
        brightError += (back.x - m) / m / kColours;
        dimError += (back.y - g) / g / kColours;
    }
    EXPECT_NEAR(brightError, 0.0, 3e-4);
    EXPECT_NEAR(dimError, 0.0, 2e-3);
}

// The packed word of colours across every binade the encoding keeps, at its
// ends and edges (powers of two, the float just below them, odd mantissas):
// the exponent and bytes of frexp's fraction as the library computes it.
TEST(KernelPacking, SharedExponentWordsOfEveryBinade)
{
    // Recomputes the word of the colour (m, 0.37 m, 0) from frexp, apart from the encoder. For m =
    // 1 the fraction is 0.5 and the exponent 1, so k = 128, the red byte is 128 and the exponent
    // byte is 129.
    const auto expected = [](float m) {
        int e = 0;
        const float f = std::frexp(m, &e);
        float k = f * 256.f / m;
        // A red byte that would round to 256 does not fit, so the scale is halved and the exponent
        // raised by one.
        if (m * k + 0.5f >= 256.f)
        {
            // The raised exponent has to fit in its byte as well. Just below 2^127 frexp gives e =
            // 127, and 127 + 129 = 256 is too large, so the word becomes all ones.
            if (e + 129 > 255) return 0xffffffffu;
            k *= 0.5f;
            e += 1;
        }
        const uint32_t rb = std::min(uint32_t(int(m * k + 0.5f)), 255u);
        const uint32_t gb = std::min(uint32_t(int(m * 0.37f * k + 0.5f)), 255u);
        return (rb << 24) | (gb << 16) | uint32_t(e + 128);
    };
    // The last two values are the same for every p and sit at the ends of the range that the
    // encoding keeps.
    for (int p = -107; p <= 127; ++p)
        for (const float m : {std::ldexp(1.f, p), std::nextafter(std::ldexp(1.f, p), 0.f),
                              std::ldexp(1.f, p) * 1.3333334f, std::ldexp(1.f, p) * 1.9990234f, 1e-32f,
                              1.7014117e38f})
        {
            // Drops values outside that range. At p = -107 the power itself, about 6.2e-33, is
            // skipped, while 1.9990234 times it, about 1.23e-32, is kept. At p = 127 the power is
            // skipped and the float just below it is kept.
            if (!(m >= 1e-32f) || !(m < 1.70141183e38f)) continue;
            ASSERT_EQ(encodeRgb(make_float4(m, m * 0.37f, 0.f, 0.f)), expected(m)) << m;
        }
}

// Every exponent byte with every mantissa byte in each channel: the colour is
// the byte times 2^(e - 136) as ldexp gives it, bit for bit, also where the
// result is subnormal.
TEST(KernelPacking, PackedColoursDecodeAsLdexp)
{
    // Bits are compared rather than floats, so a negative zero would not pass for a positive one.
    const auto bits = [](float f) {
        uint32_t u;
        std::memcpy(&u, &f, sizeof u);
        return u;
    };
    for (uint32_t e = 0; e < 256; ++e)
        for (uint32_t m = 0; m < 256; ++m)
        {
            // Since 7 is odd, m * 7 modulo 256 takes every byte value once as m runs, and so does
            // 255 - m. One loop over m therefore covers all bytes in all three channels.
            const uint32_t word = m << 24 | ((m * 7u) & 0xffu) << 16 | ((255u - m) << 8) | e;
            if (word == 0u) continue;
            const float4 c = decodeRgb(word);
            // At e = 0 the byte 1 decodes to 2^-136, a subnormal float that is still exact. At e =
            // 255 the largest colour is 255 * 2^119, just below 2^127, so nothing overflows.
            const int exponent = int(e) - 136;
            ASSERT_EQ(bits(c.x), bits(std::ldexp(float(m), exponent))) << std::hex << word;
            ASSERT_EQ(bits(c.y), bits(std::ldexp(float((m * 7u) & 0xffu), exponent))) << std::hex << word;
            ASSERT_EQ(bits(c.z), bits(std::ldexp(float(255u - m), exponent))) << std::hex << word;
            ASSERT_EQ(bits(c.w), 0u);
        }
}

TEST(KernelPacking, HalfVectorsAddThroughFloat)
{
    // From 2048 up neighbouring halves are 2 apart, so adding 1 lands midway between two of them.
    // 65504 is the largest finite half.
    half4 a = make_half4(1.f, 2048.f, -0.5f, 0.f);
    a += make_half4(0.5f, 1.f, 0.25f, 65504.f);
    EXPECT_EQ(float(a.x), 1.5f);
    EXPECT_EQ(float(a.y), 2048.f); // 2049 rounds to the even neighbour
    EXPECT_EQ(float(a.z), -0.25f);
    EXPECT_EQ(float(a.w), 65504.f);
    // The minimum and maximum are taken lane by lane, and w takes part like the others.
    const float4 m = min2F4(make_float4(1.f, 5.f, -2.f, 0.f), make_float4(3.f, 4.f, -1.f, 9.f));
    EXPECT_TRUE(m.x == 1.f && m.y == 4.f && m.z == -2.f && m.w == 0.f);
    EXPECT_EQ(max2F4(make_float4(1.f, 5.f, -2.f, 0.f), make_float4(3.f, 4.f, -1.f, 9.f)).w, 9.f);
}

TEST(KernelMatrices, InverseAndSingularIdentity)
{
    // The second row is twice the first, so the determinant is 0. mtInvert is expected to return
    // the identity then, where a division by the determinant would fill the matrix with infinities
    // or NaNs.
    const Matrix3x3 singular =
        mtSet(make_float4(1.f, 2.f, 3.f, 0.f), make_float4(2.f, 4.f, 6.f, 0.f), make_float4(0.f, 1.f, 0.f, 0.f));
    const Matrix3x3 id = mtInvert(singular);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(id.m_row[r][c], r == c ? 1.f : 0.f);

    const Matrix3x3 m =
        mtSet(make_float4(2.f, 1.f, 0.f, 0.f), make_float4(0.f, 3.f, 1.f, 0.f), make_float4(1.f, 0.f, 4.f, 0.f));
    // This matrix has the determinant 25, so it inverts well, and its product with the inverse
    // must be the identity, with zeros in the unused fourth column.
    const Matrix3x3 p = mtMul(m, mtInvert(m));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(p.m_row[r][c], r == c ? 1.f : 0.f, 1e-6f);
    // mtMul1 is the rows dotted with v.
    const float4 v = mtMul1(m, make_float4(1.f, 2.f, 3.f, 9.f));
    EXPECT_EQ(v.x, 4.f);
    EXPECT_EQ(v.y, 9.f);
    EXPECT_EQ(v.z, 13.f);
    EXPECT_EQ(v.w, 0.f);
}

TEST(KernelMatrices, SmallAndFourByFour)
{
    const Matrix2x2 a = mt2Set(make_float2(1.f, 2.f), make_float2(3.f, 4.f));
    const Matrix2x2 b = mt2Set(make_float2(0.f, 1.f), make_float2(5.f, -1.f));
    // The rows of a meet the columns of b: 1 * 0 + 2 * 5 = 10 and 1 * 1 + 2 * -1 = -1 in the first
    // row. Multiplying in the other order would give different numbers.
    const Matrix2x2 ab = mt2Mul(a, b);
    EXPECT_TRUE(ab.m_row[0].x == 10.f && ab.m_row[0].y == -1.f && ab.m_row[1].x == 20.f && ab.m_row[1].y == -1.f);
    // With the vector (1, 1) the transposed matrix gives the column sums of a, 1 + 3 = 4 and 2 + 4
    // = 6, while a itself would give 3 and 7.
    const float2 p = mt2Project(mt2Transpose(a), make_float2(1.f, 1.f));
    EXPECT_TRUE(p.x == 4.f && p.y == 6.f);
    EXPECT_EQ(mt2Mul(a, mt2Identity()).m_row[1].y, 4.f);
    EXPECT_EQ(mt2Scale(2.f, a).m_row[1].x, 6.f);

    Matrix4x4 m;
    // Each element is 4 * row + column, so every value is different and a swapped row or column
    // shows in the results.
    for (int r = 0; r < 4; ++r) m.m_row[r] = make_float4(float(4 * r), float(4 * r + 1), float(4 * r + 2), float(4 * r + 3));
    const float4 v = make_float4(1.f, -1.f, 2.f, 0.5f);
    const float4 mv = mt4x4Mul1(m, v);
    EXPECT_EQ(mv.y, 4.f - 5.f + 12.f + 3.5f);
    // The transposed matrix's first three rows with v.xyz: columns 0..2 of m.
    const float4 t = mt4x4MulVector3(m, v);
    // The first column is 0, 4, 8, so x is -4 + 16 = 12. The fourth component of v is left out,
    // and w comes back as 0.
    EXPECT_EQ(t.x, 0.f * 1.f + 4.f * -1.f + 8.f * 2.f);
    EXPECT_EQ(t.z, 2.f * 1.f + 6.f * -1.f + 10.f * 2.f);
    EXPECT_EQ(t.w, 0.f);
    EXPECT_EQ(mt4x4Transpose(m).m_row[3].x, 3.f);
}

TEST(KernelVectors, AnglesSidesAndFrames)
{
    // sphericalPhi runs over [0, 2 PI); sphericalTheta clamps y.
    EXPECT_FLOAT_EQ(sphericalPhi(make_float4(0.f, 0.f, -1.f, 0.f)), 1.5f * PI);
    EXPECT_EQ(sphericalPhi(make_float4(1.f, 0.f, 0.f, 0.f)), 0.f);
    // y = 1.5 is outside the domain of the arccosine and would give a NaN without the clamp.
    // Clamped to 1 it gives the angle 0.
    EXPECT_EQ(sphericalTheta(make_float4(0.f, 1.5f, 0.f, 0.f)), 0.f);
    // isInside: strictly on the side the two normals bend the edge plane to.
    const float4 v0 = make_float4(0.f, 0.f, 0.f, 0.f), v1 = make_float4(1.f, 0.f, 0.f, 0.f);
    const float4 ng = make_float4(0.f, 0.f, 1.f, 0.f);
    // The edge runs along x with both normals on +z, so the inner side is -y. A point on the edge
    // itself counts as outside.
    EXPECT_TRUE(isInside(make_float4(0.5f, -0.1f, 0.f, 0.f), v0, v1, ng, ng));
    EXPECT_FALSE(isInside(make_float4(0.5f, 0.1f, 0.f, 0.f), v0, v1, ng, ng));
    EXPECT_FALSE(isInside(make_float4(0.5f, 0.f, 0.f, 0.f), v0, v1, ng, ng));
    // The result holds the dot products with the three axes in the order given: y, z and x of the
    // vector, hence (2, 3, 1).
    const float4 l = transformToLocal(make_float4(1.f, 2.f, 3.f, 0.f), make_float4(0.f, 1.f, 0.f, 0.f),
                                      make_float4(0.f, 0.f, 1.f, 0.f), make_float4(1.f, 0.f, 0.f, 0.f));
    EXPECT_TRUE(l.x == 2.f && l.y == 3.f && l.z == 1.f && l.w == 0.f);
    // Only three lanes are exponentiated. w must come back as 0 and not as e^7.
    const float4 e = exp3(make_float4(0.f, 1.f, -1.f, 7.f));
    EXPECT_EQ(e.x, 1.f);
    EXPECT_FLOAT_EQ(e.y, std::exp(1.f));
    EXPECT_EQ(e.w, 0.f);
    // The point is rotated first and then translated: a quarter turn about z takes (1, 0, 0) to
    // (0, 1, 0), and the offset adds 5 to z. invTransform undoes the two steps in reverse order.
    const float4 p = transform(make_float4(1.f, 0.f, 0.f, 0.f), make_float4(0.f, 0.f, 5.f, 0.f), qtSetZ(0.5f * PI));
    const float4 back = invTransform(p, make_float4(0.f, 0.f, 5.f, 0.f), qtSetZ(0.5f * PI));
    EXPECT_NEAR(p.y, 1.f, 1e-6f);
    EXPECT_NEAR(p.z, 5.f, 1e-6f);
    EXPECT_NEAR(back.x, 1.f, 1e-6f);
    EXPECT_NEAR(back.y, 0.f, 1e-6f);
}

TEST(KernelQuaternions, SlerpRotateAndBasis)
{
    const Quaternion q = qtSet(make_float4(1.f, 2.f, -0.5f, 0.f), 1.1f);
    // q and -q describe the same rotation, so the interpolation must take the short way and stay
    // at q. Without the sign change it would swing through unrelated rotations.
    const Quaternion s = slerp(q, -q, 0.37f);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(s[i], q[i], 1e-6f);

    // Halfway between two rotations about one axis is the rotation by half the angle.
    const Quaternion a = qtSetZ(0.2f), b = qtSetZ(1.4f);
    const Quaternion h = slerp(a, b, 0.5f);
    const Quaternion want = qtSetZ(0.8f);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(h[i], want[i], 1e-6f);

    const float4 v = make_float4(0.3f, -1.f, 2.f, 0.f);
    // Rotating and rotating back returns the vector, and the matrix made from the quaternion must
    // turn it the same way as the quaternion does.
    const float4 r = qtInvRotate(q, qtRotate(q, v));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(r[i], v[i], 1e-5f);
    const Matrix3x3 m = qtGetRotationMatrix(q);
    const float4 mr = mtMul1(m, v), qr = qtRotate(q, v);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(mr[i], qr[i], 1e-5f);

    // A frame built by a cross product with a fixed axis would collapse if up lay along that axis.
    // Two axis directions are therefore tried besides a slanted one.
    for (const float4 up : {make_float4(0.f, 0.f, 1.f, 0.f), make_float4(1.f, 0.f, 0.f, 0.f),
                            normalize3(make_float4(0.3f, -0.7f, 0.1f, 0.f))})
    {
        float4 t, bb;
        getBasis(up, t, bb);
        EXPECT_NEAR(length3(t), 1.f, 1e-6f);
        EXPECT_NEAR(length3(bb), 1.f, 1e-6f);
        EXPECT_NEAR(dot3F4(t, up), 0.f, 1e-6f);
        EXPECT_NEAR(dot3F4(bb, up), 0.f, 1e-6f);
        EXPECT_NEAR(dot3F4(t, bb), 0.f, 1e-6f);
    }
}

TEST(KernelVectors, HostNormalizeKeepsZeroAndScalesW)
{
    // A vector without length is returned unchanged, w included, instead of turning into NaNs.
    const float4 z = normalize3(make_float4(0.f, 0.f, 0.f, 5.f));
    EXPECT_EQ(z.w, 5.f);
    // The length is taken from x, y and z alone, here 5, but w is divided by it too: 10 / 5 = 2.
    const float4 n = normalize3(make_float4(3.f, 0.f, 4.f, 10.f));
    EXPECT_FLOAT_EQ(n.x, 0.6f);
    EXPECT_FLOAT_EQ(n.z, 0.8f);
    EXPECT_FLOAT_EQ(n.w, 2.f);
    // The three points lie in the plane z = 2, so the normal is +z and w is minus the distance,
    // -2.
    const float4 eqn = createEquation(make_float4(0.f, 0.f, 2.f, 0.f), make_float4(1.f, 0.f, 2.f, 0.f),
                                      make_float4(0.f, 1.f, 2.f, 0.f));
    EXPECT_FLOAT_EQ(eqn.z, 1.f);
    EXPECT_FLOAT_EQ(eqn.w, -2.f);
    // The line's vector is (0, 0, 2) and its start (0, 0, -2): it meets z = 2 where -2 + 2t = 2,
    // so t = 2.
    EXPECT_FLOAT_EQ(intersectPlaneLine(eqn, make_float4(0.f, 0.f, 2.f, 0.f), make_float4(0.f, 0.f, -2.f, 0.f)), 2.f);
    // The weights belong to the corners in order. A point at 0.25, 0.25 has a quarter of the
    // second and third corners each, which leaves 0.5 for the first.
    const float4 bc = calcBaryCrd(make_float4(0.25f, 0.25f, 0.f, 0.f), make_float4(0.f, 0.f, 0.f, 0.f),
                                  make_float4(1.f, 0.f, 0.f, 0.f), make_float4(0.f, 1.f, 0.f, 0.f));
    EXPECT_FLOAT_EQ(bc.x, 0.5f);
    EXPECT_FLOAT_EQ(bc.y, 0.25f);
    EXPECT_FLOAT_EQ(bc.z, 0.25f);
}

TEST(KernelDistributions, OneAndTwoDimensions)
{
    // The values sum to 8, so the cumulative values are 0, 0.125, 0.5, 0.5 and 1. The density is a
    // value over the mean of 2, which gives 0.5, 1.5, 0 and 2.
    const std::vector<float> d = distribution1D({1.f, 3.f, 0.f, 4.f});
    float pdf = 0.f;
    int off = -1;
    // The ends, then a value inside the second interval (cdf 0.125 .. 0.5).
    EXPECT_EQ(Distribution1D_SampleContinuous(d.data(), 0.f, &pdf, &off), 0.f);
    EXPECT_EQ(off, 0);
    EXPECT_FLOAT_EQ(pdf, 0.5f);
    // The offset pointer may be null when the caller does not need the interval.
    EXPECT_EQ(Distribution1D_SampleContinuous(d.data(), 1.f, &pdf, nullptr), 1.f);
    EXPECT_FLOAT_EQ(pdf, 2.f);
    // 0.3125 lies halfway between 0.125 and 0.5, so the sample is halfway through interval 1, at
    // 1.5 / 4 = 0.375.
    const float x = Distribution1D_SampleContinuous(d.data(), 0.3125f, &pdf, &off);
    EXPECT_EQ(off, 1);
    EXPECT_FLOAT_EQ(x, (1.f + 0.5f) / 4.f);
    EXPECT_FLOAT_EQ(pdf, 1.5f);
    // The empty interval is never chosen: 0.5 lies where it ends.
    Distribution1D_SampleContinuous(d.data(), 0.5f, &pdf, &off);
    EXPECT_EQ(off, 3);
    float du = -1.f;
    // The discrete draw reports the probability of the interval, 3 / 8, which is the density of
    // 1.5 divided by the 4 intervals. It also returns how far into the interval the sample fell.
    EXPECT_EQ(Distribution1D_SampleDiscrete(d.data(), 0.3125f, &pdf, &du), 1);
    EXPECT_FLOAT_EQ(pdf, 1.5f / 4.f);
    EXPECT_FLOAT_EQ(du, 0.5f);
    // Samples at or beyond the ends are held to the first and last interval, so the index stays
    // within the array.
    EXPECT_EQ(Distribution1D_Offset(d.data(), 0.99f), 3);
    EXPECT_EQ(Distribution1D_Offset(d.data(), 1.f), 3);
    EXPECT_EQ(Distribution1D_Offset(d.data(), -0.5f), 0);
    EXPECT_FLOAT_EQ(Distribution1D_Pdf(d.data(), 0.3f), 1.5f);
    EXPECT_FLOAT_EQ(Distribution1D_DiscretePdf(d.data(), 3), 0.5f);

    // 2 x 2: rows weigh (1 + 3) and (2 + 2).
    const std::vector<float> marginal = distribution1D({4.f, 4.f});
    const std::vector<float> row0 = distribution1D({1.f, 3.f}), row1 = distribution1D({2.f, 2.f});
    // A 2D distribution starts with its width and height as integer bits, followed by the marginal
    // over the rows and then by one 1D distribution per row.
    std::vector<float> d2 = {std::bit_cast<float>(2), std::bit_cast<float>(2)};
    d2.insert(d2.end(), marginal.begin(), marginal.end());
    d2.insert(d2.end(), row0.begin(), row0.end());
    d2.insert(d2.end(), row1.begin(), row1.end());
    float2 uv{};
    // 0.25 picks row 0 through the marginal with density 1. In that row 0.625 lies halfway between
    // 0.25 and 1, so x = 0.5 + 0.5 * 0.5 = 0.75, with the density 1 * 3 / 2 = 1.5.
    Distribution2D_SampleContinuous(d2.data(), 0.625f, 0.25f, &uv, &pdf);
    EXPECT_FLOAT_EQ(uv.y, 0.25f);
    EXPECT_FLOAT_EQ(uv.x, 0.5f + 0.5f * (0.625f - 0.25f) / 0.75f);
    EXPECT_FLOAT_EQ(pdf, 1.5f);
    EXPECT_FLOAT_EQ(Distribution2D_Pdf(d2.data(), 0.7f, 0.25f), 1.5f);
    EXPECT_FLOAT_EQ(Distribution2D_Pdf(d2.data(), 0.2f, 0.75f), 1.f);
}

TEST(KernelRandom, HashAndPermutationEqualTheCommonGenerator)
{
    std::mt19937 rng(99);
    for (int i = 0; i < 100000; ++i)
    {
        const uint32_t a = rng(), p = rng();
        // Odd rounds use lengths from 1 to 64 and even rounds up to 70000, and adding 1 keeps the
        // length from being 0.
        const uint32_t l = 1u + rng() % (i % 2 ? 64u : 70000u);
        ASSERT_EQ(std::bit_cast<uint32_t>(cmjHash(a, p)), std::bit_cast<uint32_t>(Tarnel::RandomNumberCmj::randfloat(a, p)));
        ASSERT_EQ(cmjPermute(a % l, l, p), Tarnel::RandomNumberCmj::permute(a % l, l, p));
    }
    // With a length of 1 the only valid result is 0, even for an index that lies beyond the
    // length.
    for (uint32_t i : {0u, 5u, 0xffffffffu})
        for (uint32_t p : {0u, 0x12345678u, 0xffffffffu}) EXPECT_EQ(cmjPermute(i, 1u, p), 0u);
}

TEST(KernelRandom, JumpOffsetAndDrawPatterns)
{
    RngState s;
    // x holds the pattern in its upper half and the sample index in its lower half. A jump to
    // sample 64 gives index 0 and pattern 0x0123 + 64 / 64 = 0x0124, leaving y alone. Sample 70
    // shares that pattern with index 6.
    s.m_seed = make_uint2(0u, 0x00050123u);
    cmjJump(64u, &s);
    EXPECT_EQ(s.m_seed.x, (0x0124u << 16) | 0u);
    EXPECT_EQ(s.m_seed.y, 0x00050123u);
    cmjJump(70u, &s);
    EXPECT_EQ(s.m_seed.x, (0x0124u << 16) | 6u);
    // Two draws use patterns p and p + 1 with the same sample index.
    const float first = getRandom(&s);
    EXPECT_EQ(s.m_seed.x, (0x0125u << 16) | 6u);
    // Putting the earlier word back gives the same number again, so a draw depends on nothing but
    // the state.
    RngState t = s;
    t.m_seed.x = (0x0124u << 16) | 6u;
    EXPECT_EQ(getRandom(&t), first);
    // The offset moves the pattern from 0x0125 to 0x012f, ten further, and keeps the sample index.
    cmjOffsetDimension(CMJ_OFFSET_PER_KERNEL, &s);
    EXPECT_EQ(s.m_seed.x, (0x012fu << 16) | 6u);
    // The pattern wraps in 16 bits.
    s.m_seed.x = 0xffff0003u;
    cmjOffsetDimension(2u, &s);
    EXPECT_EQ(s.m_seed.x, 0x00010003u);
    // Index 63 is the last of its pattern, so it goes back to 0, and the pattern becomes 0, which
    // is y's low half 0xffff plus one in 16 bits. In the second case index 5 simply becomes 6 and
    // the pattern returns to 0xffff, dropping the 0x0020 it had.
    s.m_seed = make_uint2(0xfffe0000u | 63u, 0x0000ffffu);
    cmjNext(&s, 8u);
    EXPECT_EQ(s.m_seed.x, 0u);
    s.m_seed.x = 0x00200005u;
    cmjNext(&s, 8u);
    EXPECT_EQ(s.m_seed.x, 0xffff0006u);

    // The first 64 samples of one pattern are one stratum per cell in 1D
    // and 2D.
    std::vector<int> cells(64, 0), cells2(64, 0);
    for (uint32_t c = 0; c < 64; ++c)
    {
        RngState r;
        r.m_seed = make_uint2(0u, 0x31u);
        // Each sample jumps from the same seed and draws in the same order, so all 64 first draws
        // share one pattern and all 64 pairs share the next.
        cmjJump(c, &r);
        const float x = getRandom(&r);
        ++cells[size_t(x * 64.f)];
        const float2 xy = getRandom2(&r);
        // The pair falls into one of 8 x 8 cells. A count other than 1 means that two samples
        // share a cell and another cell is empty.
        ++cells2[size_t(int(xy.x * 8.f) + 8 * int(xy.y * 8.f))];
        ASSERT_GE(x, 0.f);
        ASSERT_LT(x, 1.f);
    }
    for (int k = 0; k < 64; ++k)
    {
        EXPECT_EQ(cells[size_t(k)], 1) << k;
        EXPECT_EQ(cells2[size_t(k)], 1) << k;
    }
}

TEST(KernelRandom, SamplersStayOnTheirDomains)
{
    RngState s;
    s.m_seed = make_uint2(0u, 17u);
    const float4 up = normalize3(make_float4(0.2f, 1.f, -0.3f, 0.f));
    for (uint32_t c = 0; c < 512; ++c)
    {
        // Jumping resets the index and the pattern, so the number of draws made by one round does
        // not affect the next. 512 samples cover eight blocks of 64.
        cmjJump(c, &s);
        const float2 d = getRandomUnitDisk(&s);
        ASSERT_LE(d.x * d.x + d.y * d.y, 1.f + 1e-6f);
        const float4 h = getRandomHemiSphericalCosWeighted(up, &s);
        ASSERT_NEAR(length3(h), 1.f, 1e-5f);
        // A cosine weighted direction may graze the horizon, so rounding is allowed to take it
        // slightly below. The other hemisphere sampler gets no such allowance.
        ASSERT_GE(dot3F4(h, up), -1e-6f);
        const float4 hv = getRandomHemiSphericalVector(up, &s);
        ASSERT_GE(dot3F4(hv, up), 0.f);
        ASSERT_NEAR(length3(getRandomSphericalVector(&s)), 1.f, 1e-5f);
        const float2 b = getRandomTriangle(&s);
        ASSERT_GE(b.x, 0.f);
        ASSERT_GE(b.y, 0.f);
        ASSERT_LE(b.x + b.y, 1.f + 1e-6f);
    }
    // Angles turned into a vector and back must return unchanged, the negative second one
    // included.
    const float2 tp = SphericalCrdUtils::vecToAngle(SphericalCrdUtils_angleToVec(make_float2(1.f, -2.f)));
    EXPECT_NEAR(tp.x, 1.f, 1e-5f);
    EXPECT_NEAR(tp.y, -2.f, 1e-5f);
}

TEST(KernelFuncs, TeaBalanceFogAndClamps)
{
    uint2 seed = make_uint2(3u, 4u);
    // The draw advances the seed and returns the new value, so both must be equal.
    const uint2 once = drawTEA_uint2(&seed);
    EXPECT_EQ(once.x, seed.x);
    uint2 again = make_uint2(3u, 4u);
    // One step gives four numbers: each 16-bit half of the two words is divided by 65536, which
    // keeps every result below 1. x comes from the low half of the first word and w from the high
    // half of the second.
    const float4 f = drawTEA_float4(&again);
    EXPECT_EQ(again.x, once.x);
    EXPECT_EQ(f.x, float(once.x & 0xffffu) / 65536.f);
    EXPECT_EQ(f.w, float(once.y >> 16) / 65536.f);

    // Two zero weights must give 0 and not the NaN of 0 / 0. Otherwise the result is the first
    // weight's share, 1 / (1 + 3) = 0.25.
    EXPECT_EQ(balanceH(0.f, 0.f), 0.f);
    EXPECT_FLOAT_EQ(balanceH(1.f, 3.f), 0.25f);

    const float4 from = make_float4(0.f, 0.f, 0.f, 0.f), up = make_float4(0.f, 1.f, 0.f, 0.f);
    EXPECT_EQ(computeFog(from, up, 5.f, FLT_MAX, 1.f), 1.f);
    // From below a fog top at 2: 2 of the 5 units are fogged; from above (at 3, looking down) 4 of 5.
    EXPECT_FLOAT_EQ(computeFog(from, up, 5.f, 4.f, 2.f), std::exp(-2.f / 4.f));
    EXPECT_FLOAT_EQ(computeFog(make_float4(0.f, 3.f, 0.f, 0.f), -up, 5.f, 4.f, 2.f), std::exp(-4.f / 4.f));
    // A ray that starts above the fog and looks up passes through none of it, so nothing is lost.
    EXPECT_FLOAT_EQ(computeFog(make_float4(0.f, 3.f, 0.f, 0.f), up, 5.f, 4.f, 2.f), 1.f);

    const float4 big = make_float4(50.f, 2.f, 70.f, 9.f);
    // The implicit clamp leaves 50 alone for the argument 1 and starts at 2, while the explicit
    // clamp below already starts at 1. Each channel is limited by itself, so 50 becomes 10 and 2
    // stays.
    const float4 c0 = radianceClampImplicit(big, 1, 10.f), c2 = radianceClampImplicit(big, 2, 10.f);
    EXPECT_EQ(c0.x, 50.f);
    EXPECT_EQ(c0.w, 0.f);
    EXPECT_EQ(c2.x, 10.f);
    EXPECT_EQ(c2.y, 2.f);
    EXPECT_EQ(radianceClampExplicit(big, 0, 10.f).z, 70.f);
    EXPECT_EQ(radianceClampExplicit(big, 1, 10.f).z, 10.f);

    // NaNs and vectors of almost no length are rejected, because neither can be normalized to a
    // usable normal. A short but clear one of 1e-3 is accepted.
    EXPECT_TRUE(isBadForShadingNormal(make_float4(NAN, 0.f, 1.f, 0.f)));
    EXPECT_TRUE(isBadForShadingNormal(make_float4(1e-8f, -1e-8f, 0.f, 0.f)));
    EXPECT_FALSE(isBadForShadingNormal(make_float4(0.f, 0.f, 1e-3f, 0.f)));
    // Wider than tall: the spread grows by the integer aspect.
    EXPECT_FLOAT_EQ(computePixelSpreadAngle(1.f, make_int2(300, 100)),
                    3.f * std::atan2(2.f * std::tan(0.5f), 100.f));
}

TEST(KernelFuncs, WireframeLinesOfAFace)
{
    const float4 quad[4] = {make_float4(0.f, 0.f, 0.f, 0.f), make_float4(1.f, 0.f, 0.f, 0.f),
                            make_float4(1.f, 1.f, 0.f, 0.f), make_float4(0.f, 1.f, 0.f, 0.f)};
    const float4 ng = make_float4(0.f, 0.f, 1.f, 0.f);
    const float4 in = normalize3(make_float4(0.f, 0.5f, -1.f, 0.f));
    // Near an edge, inside, and no corners at all.
    EXPECT_EQ(wireframeBrightness(quad, 4, 0.1f, make_float4(0.5f, 0.01f, 0.f, 0.f), ng, in), 0.f);
    // The centre is 0.5 away from all four edges, far more than the line width of 0.1. With no
    // corners the result is 0, not the 1 of a point away from every line.
    EXPECT_EQ(wireframeBrightness(quad, 4, 0.1f, make_float4(0.5f, 0.5f, 0.f, 0.f), ng, in), 1.f);
    EXPECT_EQ(wireframeBrightness(quad, 0, 0.1f, make_float4(0.5f, 0.5f, 0.f, 0.f), ng, in), 0.f);
    // The distance is squared and measured to the endless line: 3 * 3 + 4 * 4 = 25. x = 7, beyond
    // the end of the edge, adds nothing.
    EXPECT_FLOAT_EQ(distance2LineAndPoint(quad[0], quad[1], make_float4(7.f, 3.f, 4.f, 0.f)), 25.f);
}

TEST(KernelNoise, GradientNoiseAndFractalSum)
{
    // Zero on the lattice, bounded, continuous across cells, periodic in 256.
    EXPECT_EQ(sgnoise3d(make_float4(3.f, -7.f, 12.f, 0.f)), 0.f);
    EXPECT_EQ(sgnoise2d(make_float2(-4.f, 9.f)), 0.f);
    const float4 p = make_float4(1.3f, -2.7f, 0.45f, 0.f);
    // The shifts are multiples of 256 in each axis. Adding them costs float precision, since
    // floats near 512 are about 6e-5 apart, hence the tolerance.
    EXPECT_NEAR(sgnoise3d(p), sgnoise3d(p + make_float4(256.f, -512.f, 256.f, 0.f)), 1e-4f);
    EXPECT_NEAR(sgnoise3d(make_float4(1.99999f, 0.5f, 0.5f, 0.f)), sgnoise3d(make_float4(2.f, 0.5f, 0.5f, 0.f)), 1e-3f);
    for (int i = 0; i < 1000; ++i)
    {
        const float4 q = make_float4(0.37f * float(i), -0.11f * float(i), 0.05f * float(i), 0.f);
        ASSERT_LE(std::fabs(sgnoise3d(q)), 1.1f);
    }
    // Octaves 2.9 sum two; lacunarity and diminish of exactly 1 become 2 and 0.5.
    const float two = sgnoise3d(p) * 0.8f + 0.8f * 0.25f * sgnoise3d(p * 3.f);
    EXPECT_FLOAT_EQ(PerlinFractalFBM3d(p, 0.8f, 2.9f, 3.f, 0.25f), two);
    EXPECT_FLOAT_EQ(PerlinFractalFBM3d(p, 1.f, 2.f, 1.f, 1.f), sgnoise3d(p) + 0.5f * sgnoise3d(p * 2.f));
    // A NaN octave count must add no octave at all, so the sum stays 0.
    EXPECT_EQ(PerlinFractalFBM3d(p, 1.f, NAN, 2.f, 0.5f), 0.f);
    EXPECT_EQ(sl_snoise3d(p.x, p.y, p.z), sgnoise3d(p));
}

TEST(KernelBuiltins, CellNoiseThroughSignedIntegers)
{
    // (-1.5, -0.2) becomes (-1, 0) as signed integers, then the words
    // 0xffffffff and 0.
    uint2 seed = make_uint2(0xffffffffu, 0u);
    drawTEA_uint2(&seed);
    // The remainder by 65535 divided by the same number gives a value from 0 to just below 1. The
    // third value needs a second step of the generator, while w repeats the second value.
    const float a = float(seed.x % 65535u) / 65535.f, b = float(seed.y % 65535u) / 65535.f;
    drawTEA_uint2(&seed);
    const float c = float(seed.x % 65535u) / 65535.f;
    const float4 n = cellnoise(make_float4(-1.5f, -0.2f, 0.f, 0.f), 0.f);
    EXPECT_EQ(n.x, a);
    EXPECT_EQ(n.y, b);
    EXPECT_EQ(n.z, c);
    EXPECT_EQ(n.w, b);
    // Constant over a cell; the offset moves x by 100 o and y by o.
    EXPECT_EQ(cellnoise(make_float4(-1.9f, -0.7f, 5.f, 0.f), 0.f).x, n.x);
    // With an offset of 1, x becomes -101.5 + 100 = -1.5 and y becomes -1.2 + 1 = -0.2, the same
    // cell as above.
    EXPECT_EQ(cellnoise(make_float4(-101.5f, -1.2f, 0.f, 0.f), 1.f).z, n.z);
    // Beyond the integer range the seed is held, never undefined.
    EXPECT_EQ(cellnoise(make_float4(-1e20f, 3e10f, 0.f, 0.f), 0.f).x,
              cellnoise(make_float4(-2147483648.f, 2147483520.f, 0.f, 0.f), 0.f).x);

    // The range 0 to 2 runs from blue through green to red, and green is already full at a quarter
    // of it, which the last check covers with 0.5.
    const float4 cold = heatMap(0.f, 0.f, 2.f), mid = heatMap(1.f, 0.f, 2.f), hot = heatMap(2.f, 0.f, 2.f);
    EXPECT_EQ(cold.x, 0.f);
    EXPECT_EQ(cold.y, 0.f);
    EXPECT_EQ(cold.z, 1.f);
    EXPECT_EQ(mid.y, 1.f);
    EXPECT_EQ(mid.x + mid.z, 0.f);
    EXPECT_EQ(hot.x, 1.f);
    EXPECT_EQ(hot.z, 0.f);
    EXPECT_FLOAT_EQ(heatMap(0.5f, 0.f, 2.f).y, 1.f);
}
} // namespace
} // namespace nexttest
