// The vector steps of the host hit fill against the kernel texts' scalar
// functions they stand for: the same floats bit for bit (any NaN for a NaN).
#include "RayCast/HitFillHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace TarnelNext
{
namespace
{
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

bool sameFloat(float a, float b)
{
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    u32 x, y;
    std::memcpy(&x, &a, 4);
    std::memcpy(&y, &b, 4);
    return x == y;
}

::testing::AssertionResult sameBits(const float4& got, const float4& want)
{
    for (int k = 0; k < 4; ++k)
        if (!sameFloat(got[k], want[k]))
            return ::testing::AssertionFailure()
                   << "lane " << k << ": " << got[k] << " (" << std::hexfloat << got[k] << ") against " << want[k]
                   << std::defaultfloat;
    return ::testing::AssertionSuccess();
}

// Directions where the texts take their rarer branches: signed zeros
// (octahedral folds and sign tests), the lower hemisphere, the zero vector,
// lengths whose squares under- or overflow, and non-finite components.
std::vector<float4> directions()
{
    std::vector<float4> d = {
        {1.f, 0.f, 0.f, 0.f},       {-1.f, 0.f, 0.f, 0.f},       {0.f, 1.f, 0.f, 0.f},
        {0.f, -1.f, 0.f, 0.f},      {0.f, 0.f, 1.f, 0.f},        {0.f, 0.f, -1.f, 0.f},
        {-0.f, -0.f, -1.f, 0.f},    {-0.f, 0.f, -0.f, 0.f},      {0.f, 0.f, 0.f, 0.f},
        {0.3f, -0.4f, -0.866f, 0.f}, {-0.5f, -0.5f, -0.7071f, 0.f}, {1e-30f, -1e-30f, 1e-30f, 0.f},
        {1e-40f, 0.f, -1e-40f, 0.f}, {3e38f, -3e38f, 1.f, 0.f},   {1e20f, 2e20f, -3e20f, 0.f},
        {kInf, 0.f, 0.f, 0.f},      {0.f, -kInf, 1.f, 0.f},      {kNaN, 0.f, 1.f, 0.f},
        {0.5f, 0.5f, kNaN, 0.f},    {0.6f, 0.8f, 0.f, -0.f},     {0.2f, 0.3f, 0.4f, kNaN},
    };
    std::mt19937 rng(183);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    for (int i = 0; i < 2000; ++i) d.push_back(make_float4(u(rng), u(rng), u(rng), i % 7 == 0 ? -0.f : 0.f));
    return d;
}

float4 stored(__m128 v)
{
    float4 r;
    _mm_store_ps(&r.x, v);
    return r;
}

TEST(HitFillHost, TangentRoundTripMatchesTheTexts)
{
    const std::vector<float4> d = directions();
    for (size_t i = 0; i < d.size(); ++i)
    {
        // Each direction in both lanes, against every neighbour.
        const float4 u = d[i], v = d[(i * 7 + 3) % d.size()];
        float4 gu, gv;
        hitFillOctRoundTrip2(u, v, gu, gv);
        EXPECT_TRUE(sameBits(gu, decodeDir(encodeDir(u)))) << "u " << i;
        EXPECT_TRUE(sameBits(gv, decodeDir(encodeDir(v)))) << "v " << i;
    }
}

TEST(HitFillHost, NormalStepsMatchTheTexts)
{
    const std::vector<float4> d = directions();
    for (size_t i = 0; i < d.size(); ++i)
    {
        const float4 a = d[i], b = d[(i * 5 + 1) % d.size()], c = d[(i * 11 + 2) % d.size()];
        __m128 na = hitfill::load(a), nb = hitfill::load(b);
        hitfill::normalize2(na, nb);
        EXPECT_TRUE(sameBits(stored(na), normalize3(a))) << i;
        EXPECT_TRUE(sameBits(stored(nb), normalize3(b))) << i;
        // The record's direction of a ray whose w carries its length.
        const float4 ray = make_float4(a.x, a.y, a.z, 1.f + 9.f * std::fabs(b.x));
        const float len = std::sqrt(ray.x * ray.x + ray.y * ray.y + ray.z * ray.z);
        const float4 unit = len > 0.f ? make_float4(ray.x / len, ray.y / len, ray.z / len, ray.w / len) : ray;
        EXPECT_TRUE(sameBits(stored(hitfill::directionOf(hitfill::load(ray))), unit)) << i;
        EXPECT_TRUE(sameBits(stored(hitfill::cross3(hitfill::load(a), hitfill::load(b))), cross3(a, b))) << i;
        EXPECT_EQ(hitfill::badForShadingNormal(hitfill::load(a)), isBadForShadingNormal(a)) << i;
        // Barycentric weights from the direction's components, as a hit's.
        const float4 w = make_float4(a.x, a.y, 1.f - a.x - a.y, 0.f);
        const float4 want = b * w.x + c * w.y + a * w.z;
        const __m128 got = hitfill::blend(_mm_set1_ps(w.x), _mm_set1_ps(w.y), _mm_set1_ps(w.z), hitfill::load(b),
                                          hitfill::load(c), hitfill::load(a));
        EXPECT_TRUE(sameBits(stored(got), want)) << i;
    }
}

TEST(HitFillHost, BadNormalsAreThoseOfTheTexts)
{
    const float tiny = FLT_EPSILON * 0.5f;
    const struct
    {
        float4 n;
        bool bad;
    } cases[] = {
        {{tiny, -tiny, tiny, 5.f}, true},   // w is not looked at
        {{tiny, FLT_EPSILON, 0.f, 0.f}, false},
        {{0.f, 0.f, kNaN, 0.f}, true},
        {{-kInf, 0.f, 0.f, 0.f}, true},
        {{0.f, 0.f, 0.f, kNaN}, true},       // all of x, y, z below epsilon
        {{1.f, 0.f, 0.f, kInf}, false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(isBadForShadingNormal(c.n), c.bad);
        EXPECT_EQ(hitfill::badForShadingNormal(hitfill::load(c.n)), c.bad);
    }
}
} // namespace
} // namespace TarnelNext
