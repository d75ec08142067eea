/*
 * Checks the vector types, the rounding of the half type, the float4 operators and the bounding
 * box. The operators are tested by running the same operation as a scalar lambda on each lane and
 * comparing bit patterns, over inputs that include special values. The box test grows an empty box
 * point by point and then probes overlap at a shared corner.
 */
#include "Math/Aabb.h"
#include "Math/VectorMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

using namespace Tarnel;

TEST(VectorTypesTest, LayoutsMatchTheDeviceTypes)
{
    // Trivially copyable types can be copied as raw bytes, and the 16-byte alignment is what
    // aligned SSE loads and stores of a float4 require.
    EXPECT_TRUE(std::is_trivially_copyable_v<float4>);
    EXPECT_TRUE(std::is_trivially_copyable_v<half4>);
    EXPECT_TRUE(std::is_trivially_copyable_v<Aabb>);
    EXPECT_EQ(alignof(float4), 16u);
    const u8x4 texel = make_u8x4(1, 2, 3, 4);
    EXPECT_EQ(texel[0], 1);
    EXPECT_EQ(texel.a, 4);
}

TEST(VectorTypesTest, HalfRoundsToNearestEvenAndConvertsBackExactly)
{
    // A half stores 10 mantissa bits, so values just above 1 are 1/1024 apart and 1/2048 is
    // exactly half a step. 1 + 3/2048 lies between 1 + 1/1024 (odd) and 1 + 2/1024 (even) and goes
    // to the even one. 65504 is the largest finite half, so 1e6 becomes infinity.
    const struct
    {
        float in;
        float out;
    } cases[] = {
        {1.0f, 1.0f},
        {1.0f + 1.0f / 2048.f, 1.0f},            // tie: rounds to even
        {1.0f + 3.0f / 2048.f, 1.0f + 2.0f / 1024.f}, // tie: rounds to even (up)
        {65504.f, 65504.f},
        {1e6f, std::numeric_limits<float>::infinity()},
        {-0.0f, -0.0f},
    };
    for (const auto& c : cases)
    {
        const float back = static_cast<float>(half(c.in));
        EXPECT_EQ(back, c.out) << c.in;
        // -0 and 0 compare equal, so the sign needs its own check.
        EXPECT_EQ(std::signbit(back), std::signbit(c.out));
    }
    EXPECT_TRUE(std::isnan(static_cast<float>(half(std::nanf("")))));
}

TEST(VectorTypesTest, ArithmeticIsComponentWise)
{
    const float4 a = make_float4(1, 2, 3, 4), b = make_float4(4, 3, 2, 1);
    EXPECT_EQ(a + b, make_float4(5, 5, 5, 5));
    EXPECT_EQ(a * 2.f, make_float4(2, 4, 6, 8));
    EXPECT_EQ(min(a, b), make_float4(1, 2, 2, 1));
    EXPECT_EQ(cross3(make_float4(1, 0, 0), make_float4(0, 1, 0)), make_float4(0, 0, 1));
    // Only x, y and z count: 4 + 6 + 6 = 16, where including w would give 20.
    EXPECT_FLOAT_EQ(dot3(a, b), 4 + 6 + 6);
    EXPECT_EQ(make_int2(1, 2) - make_int2(3, 3), make_int2(-2, -1));
}

namespace
{
uint32_t bitsOf(float v)
{
    uint32_t u = 0;
    // Copying the bytes reads the bit pattern without breaking the aliasing rules, as a pointer
    // cast would.
    std::memcpy(&u, &v, sizeof u);
    return u;
}

// Each lane of r holds, bit for bit, what op gives on the lanes of a and b.
template <typename Op>
void expectLanes(const float4& r, const float4& a, const float4& b, Op op, const char* name)
{
    for (int i = 0; i < 4; ++i)
    {
        // NaNs are only required to be NaN, since their payload may differ between scalar and
        // packed code. Comparing bits elsewhere tells -0 from 0.
        const float want = op(a[i], b[i]);
        if (std::isnan(want))
            EXPECT_TRUE(std::isnan(r[i])) << name << " lane " << i;
        else
            EXPECT_EQ(bitsOf(r[i]), bitsOf(want)) << name << " lane " << i << ": " << a[i] << ", " << b[i];
    }
}
} // namespace

// The packed float4 operators give each lane exactly the scalar operation's
// result, signed zeros, infinities, NaNs and subnormals included, and keep
// the lanes in place; normalize3 divides x, y, z by the length and zeroes w.
TEST(VectorTypesTest, Float4OperatorsMatchTheScalarOperationInEveryLane)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float tiny = std::numeric_limits<float>::denorm_min();
    // All 25 ordered pairs are tried, each vector with itself included. They reach 0 / 0, inf -
    // inf, overflow (3e38 + 3e38) and subnormals such as 1e-38 and -5e-39.
    const float4 values[] = {
        make_float4(1.f, -2.f, 3.5f, 4.f),      make_float4(0.1f, 0.2f, 0.3f, 1e-38f),
        make_float4(-0.f, 0.f, -inf, inf),      make_float4(nan, tiny, -tiny, 3e38f),
        make_float4(7.f, 1.f / 3.f, -5e-39f, 0.f),
    };
    for (const float4& a : values)
        for (const float4& b : values)
        {
            expectLanes(a + b, a, b, [](float x, float y) { return x + y; }, "+");
            expectLanes(a - b, a, b, [](float x, float y) { return x - y; }, "-");
            expectLanes(a * b, a, b, [](float x, float y) { return x * y; }, "*");
            expectLanes(a / b, a, b, [](float x, float y) { return x / y; }, "/");
            for (int k = 0; k < 4; ++k)
            {
                // Taking the scalar from each lane of b also covers multiplying and dividing by
                // zeros, infinities and NaN.
                const float s = b[k];
                expectLanes(a * s, a, b, [s](float x, float) { return x * s; }, "* scalar");
                expectLanes(s * a, a, b, [s](float x, float) { return s * x; }, "scalar *");
                expectLanes(a / s, a, b, [s](float x, float) { return x / s; }, "/ scalar");
            }
        }
    for (const float4& a : values)
    {
        expectLanes(-a, a, a, [](float x, float) { return -x; }, "negate");
        const float l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
        const float4 n = normalize3(a);
        // The test l > 0 is false for a zero length and for NaN, so both give the zero vector. An
        // infinite length passes it: (-0, 0, -inf) becomes (-0, 0, NaN).
        const float4 want = l > 0.f ? make_float4(a.x / l, a.y / l, a.z / l, 0.f) : make_float4(0.f, 0.f, 0.f, 0.f);
        expectLanes(n, want, want, [](float x, float) { return x; }, "normalize3");
    }
}

TEST(AabbTest, DefaultBoxIsEmptyAndGrows)
{
    Aabb box;
    // The empty box is inverted, with the maximum at the lowest float and the minimum at the
    // highest, so the first grown point replaces both.
    EXPECT_EQ(box.m_max.x, -3.4028235e38f);
    EXPECT_EQ(box.m_min.z, 3.4028235e38f);
    EXPECT_TRUE(box.isEmpty());
    // An empty box reports area 0 instead of a value computed from its inverted extents.
    EXPECT_EQ(box.getSurfaceArea(), 0.f);

    box.grow(make_float4(1, 2, 3));
    box.grow(make_float4(-1, 0, 5));
    EXPECT_FALSE(box.isEmpty());
    EXPECT_EQ(box.m_max.x, 1.f);
    EXPECT_EQ(box.m_min.x, -1.f);
    EXPECT_EQ(box.m_max.z, 5.f);
    // The two points span 2 along each axis, so the area is 2 * (4 + 4 + 4) = 24.
    EXPECT_FLOAT_EQ(box.getSurfaceArea(), 2.f * (2 * 2 + 2 * 2 + 2 * 2));

    // The constructor takes the maximum first. This box's minimum (1, 2, 5) equals the maximum of
    // the grown box.
    Aabb other(make_float4(10, 10, 10), make_float4(1, 2, 5));
    EXPECT_TRUE(box.overlaps(other)); // they touch in one corner
    // Moving the minimum past 1 on x alone separates the boxes, although y and z still touch.
    other.m_min.x = 1.5f;
    EXPECT_FALSE(box.overlaps(other));
}
