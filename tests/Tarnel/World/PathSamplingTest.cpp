// Sampling steps of the CPU path tracer.
#include "EngineBase/PathSampling.h"
#include "Sampling/TurnSinCos.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace Tarnel;

namespace
{
// A plain uniform generator with a fixed seed.
class Uniform : public RandomNumberGenBase
{
public:
    explicit Uniform(unsigned seed) : m_engine(seed) {}
    void next() override {}
    void set(uint2 seed) override { m_engine.seed(seed.x); }
    void jump(unsigned) override {}
    float drawNext() override { return std::uniform_real_distribution<float>(0.f, 1.f)(m_engine); }

private:
    std::mt19937 m_engine;
};

bool sameBits(const float4& a, const float4& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }
} // namespace

TEST(PathSampling, RotateByMotion)
{
    const float4 identity{0.f, 0.f, 0.f, 1.f};
    const float4 v{0.1f, -2.5f, 3.f, 7.25f};
    // Identity and no motion: the argument comes back bit for bit, w included.
    EXPECT_TRUE(sameBits(rotateByMotion(identity, {0.f, 0.f, 1.f, 0.f}, v, 0.5f), v));
    EXPECT_TRUE(sameBits(rotateByMotion(identity, {0.f, 0.f, 1.f, 3.f}, v, 0.f), v));

    // A quarter turn about z over the shutter time 0.5 at 180 degrees per unit.
    const float4 r = rotateByMotion(identity, {0.f, 0.f, 2.f, 3.14159265f}, {1.f, 0.f, 0.f, 5.f}, 0.5f);
    EXPECT_NEAR(r.x, 0.f, 1e-6f);
    EXPECT_NEAR(r.y, 1.f, 1e-6f);
    EXPECT_NEAR(r.z, 0.f, 1e-6f);
    EXPECT_NEAR(r.w, 0.f, 1e-6f);

    // The static rotation applies first, then the motion.
    const float s = std::sqrt(0.5f);
    const float4 q0{s, 0.f, 0.f, s}; // quarter turn about x
    const float4 both = rotateByMotion(q0, {0.f, 0.f, 1.f, 3.14159265f / 2.f}, {0.f, 1.f, 0.f, 0.f}, 1.f);
    EXPECT_NEAR(both.x, 0.f, 1e-6f);
    EXPECT_NEAR(both.y, 0.f, 1e-6f);
    EXPECT_NEAR(both.z, 1.f, 1e-6f); // z is the motion's axis: unchanged by it

    // A zero axis with an angle: r = (0, 0, 0, cos(angle/2)), a pure scale by cos^2.
    const float4 scaled = rotateByMotion(identity, {0.f, 0.f, 0.f, 2.f}, {1.f, 2.f, 3.f, 0.f}, 1.f);
    const float c2 = std::cos(1.f) * std::cos(1.f);
    EXPECT_NEAR(scaled.x, c2, 1e-6f);
    EXPECT_NEAR(scaled.y, 2.f * c2, 1e-6f);
    EXPECT_NEAR(scaled.z, 3.f * c2, 1e-6f);
}

TEST(PathSampling, CosineHemisphere)
{
    Uniform rng(7);
    const float4 normals[] = {{0.f, 0.f, 1.f, 0.f}, {0.6f, 0.f, 0.8f, 0.f}, {0.f, -1.f, 0.f, 0.f}};
    for (const float4& n : normals)
    {
        const int count = 200000;
        double sumCos = 0, sum[3] = {0, 0, 0};
        for (int i = 0; i < count; ++i)
        {
            const float4 d = getRandomHemiSphericalCosWeighted(n, &rng);
            const float c = dot3(d, n);
            ASSERT_GE(c, -1e-6f);
            ASSERT_NEAR(length3(d), 1.f, 1e-5f);
            sumCos += c;
            sum[0] += d.x, sum[1] += d.y, sum[2] += d.z;
        }
        // E[cos] under cos/pi is 2/3.
        EXPECT_NEAR(sumCos / count, 2.0 / 3.0, 2.0 / 3.0 * 0.01) << n.x << "," << n.y << "," << n.z;
        // The azimuth is uniform: the tangential parts cancel, so the mean
        // direction is 2/3 n.
        const float nn[3] = {n.x, n.y, n.z};
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(sum[k] / count, 2.0 / 3.0 * nn[k], 0.01) << k;
    }
}

namespace
{
// Hands out a fixed pair per draw2d (x, y as given).
class FixedPair : public RandomNumberGenBase
{
public:
    explicit FixedPair(float2 u) : m_u(u) {}
    void next() override {}
    void set(uint2) override {}
    void jump(unsigned) override {}
    float drawNext() override { return (m_calls++ & 1u) ? m_u.x : m_u.y; }

private:
    float2 m_u;
    unsigned m_calls = 0;
};

// The cosine sampler's steps one float at a time.
float4 cosineHemisphereScalar(const float4& n, float2 u)
{
    const bool aboutY = std::fabs(n.x) > 0.0001f;
    float tx = aboutY ? n.z : 0.f;
    float ty = aboutY ? 0.f : -n.z;
    float tz = aboutY ? -n.x : n.y;
    const float lt = std::sqrt(tx * tx + ty * ty + tz * tz);
    if (lt != 0.f)
    {
        const float s = 1.f / lt;
        tx *= s, ty *= s, tz *= s;
    }
    const float bx = n.y * tz - n.z * ty;
    const float by = n.z * tx - n.x * tz;
    const float bz = n.x * ty - n.y * tx;
    const float r = std::sqrt(u.x);
    const float2 sc = turnSinCos(u.y);
    const float x = r * sc.y, y = r * sc.x;
    const float z2 = 1.f - u.x;
    const float z = std::sqrt(z2 > 0.f ? z2 : 0.f);
    const float dx = tx * x + bx * y + n.x * z;
    const float dy = ty * x + by * y + n.y * z;
    const float dz = tz * x + bz * y + n.z * z;
    const float dw = n.w * z;
    if (isUnitNormal(n)) return {dx, dy, dz, dw};
    const float ld = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float s = ld != 0.f ? 1.f / ld : 1.f;
    return {dx * s, dy * s, dz * s, dw * s};
}
} // namespace

TEST(PathSampling, CosineHemisphereMatchesItsScalarStepsBitForBit)
{
    // Normals about either reference axis (|x| at and around 1e-4), reversed
    // ones with a fourth lane of -0 or a side, unnormalised and zero ones;
    // draws at the ends of their range and in every quarter turn.
    const float4 normals[] = {{0.f, 0.f, 1.f, 0.f},     {0.6f, 0.f, -0.8f, 0.f},     {-0.f, -0.f, -1.f, -0.f},
                              {0.0001f, 0.6f, 0.8f, 1.f}, {0.00011f, -0.8f, 0.6f, -1.f}, {1.f, 0.f, 0.f, 0.f},
                              {0.f, 1.f, 0.f, 0.f},     {-0.48f, 0.6f, 0.64f, 0.f},   {2.f, -1.f, 3.f, 0.f},
                              {0.f, 0.f, 0.f, 0.f},     {0.f, 0.f, 0.f, 1.f},         {0.6f, 0.f, 0.800004f, 0.f},
                              {0.6f, 0.f, 0.800008f, 0.f}};
    std::vector<float2> draws = {{0.f, 0.f}, {1.f, 0.5f}, {0.999f, 0.25f}, {0x1.fffffep-1f, 0x1.fffffep-1f}, {0.5f, 0.75f}};
    Uniform rng(3);
    for (int k = 0; k < 200; ++k) draws.push_back({rng.draw(), rng.draw()});
    for (const float4& n : normals)
        for (const float2& u : draws)
        {
            FixedPair fixed(u);
            const float4 d = sampleCosineHemisphere(n, &fixed);
            ASSERT_TRUE(sameBits(d, cosineHemisphereScalar(n, u)))
                << "n " << n.x << "," << n.y << "," << n.z << "," << n.w << " u " << u.x << "," << u.y;
            // Unit whether it was normalised (a scaled normal) or not (a
            // unit one, up to the tolerance).
            if (dot3(n, n) > 0.f)
            {
                ASSERT_NEAR(length3(d), 1.f, 2e-5f) << n.x << "," << n.y << "," << n.z;
            }
        }
}

TEST(PathSampling, DeltaTrackingMeanFreePath)
{
    Uniform rng(11);
    const float4 origin{0.f, 0.f, 0.f, 0.f}, dir{0.f, 0.f, 1.f, 0.f};
    const float tMax = 1e6f;
    struct Case
    {
        float density, majorant;
    };
    // Density equal to the majorant, and a medium a quarter as dense as its
    // bound: the mean free path is 1/density either way.
    for (const Case c : {Case{2.f, 2.f}, Case{0.5f, 2.f}})
    {
        const auto constant = [&](const float4&) { return c.density; };
        const int count = 100000;
        double sum = 0;
        for (int i = 0; i < count; ++i) sum += deltaTrack(constant, c.majorant, origin, dir, &rng, 0.f, tMax);
        EXPECT_NEAR(sum / count, 1.0 / c.density, 0.02 / c.density) << c.density;
    }

    // Segment ends: an empty medium and a start past the end return tMax.
    const auto empty = [](const float4&) { return 0.f; };
    EXPECT_EQ(deltaTrack(empty, 4.f, origin, dir, &rng, 0.f, 3.f), 3.f);
    const auto dense = [](const float4&) { return 4.f; };
    EXPECT_EQ(deltaTrack(dense, 4.f, origin, dir, &rng, 5.f, 3.f), 3.f);
    EXPECT_EQ(deltaTrack(dense, 0.f, origin, dir, &rng, 0.f, 3.f), 3.f);
    // Collisions are at positions where the medium is: only z in [1, 2] is dense.
    const auto slab = [](const float4& p) { return p.z >= 1.f && p.z <= 2.f ? 8.f : 0.f; };
    for (int i = 0; i < 1000; ++i)
    {
        const float t = deltaTrack(slab, 8.f, origin, dir, &rng, 0.f, 10.f);
        ASSERT_TRUE(t == 10.f || (t >= 1.f && t <= 2.f)) << t;
    }
}
