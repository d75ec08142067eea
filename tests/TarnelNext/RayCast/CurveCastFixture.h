#pragma once

// Hair for the curve casters: curve shapes of random strands (cubic pieces
// joined end to end, radii tapering along each strand, w running from 0 at
// the root to 1 at the tip), optionally moving between the two motion
// steps, and rays aimed at them with unit directions.
#include "Core/CurveShape.h"
#include "Core/Utils/CurveUtils/CurveBVHBuffer.h"
#include "RayCastSceneFixture.h"

#include <cmath>
#include <random>
#include <vector>

namespace curvecasttest
{
using namespace TarnelNext;
using raycasttest::CastScene;

// Strands of `perStrand` segments each, rooted in the unit square at z = 0
// and growing upwards with random bends.
inline CurveShape* hairShape(CastScene& s, uint32_t segments, uint32_t perStrand, unsigned seed, bool strandUvs)
{
    auto* shape = s.make<CurveShape>(0, 3);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    const uint32_t strands = (segments + perStrand - 1) / perStrand;
    uint32_t made = 0;
    for (uint32_t k = 0; k < strands && made < segments; ++k)
    {
        float4 p{u(rng), u(rng), 0.f, 0.f};
        float4 d{0.2f * (u(rng) - 0.5f), 0.2f * (u(rng) - 0.5f), 1.f, 0.f};
        const float len = 0.8f / float(perStrand);
        for (uint32_t j = 0; j < perStrand && made < segments; ++j, ++made)
        {
            Curve c{};
            const float w0 = float(j) / float(perStrand), w1 = float(j + 1) / float(perStrand);
            c.m_cp[0] = float4{p.x, p.y, p.z, w0};
            float4 q = p;
            for (int i = 1; i < 4; ++i)
            {
                d = d + float4{0.3f * (u(rng) - 0.5f), 0.3f * (u(rng) - 0.5f), 0.f, 0.f};
                const float n = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
                q = q + d * (len / 3.f / n);
                c.m_cp[i] = float4{q.x, q.y, q.z, i < 2 ? w0 : w1};
            }
            c.m_rs[0] = 0.01f * (1.f - 0.8f * w0);
            c.m_rs[1] = 0.01f * (1.f - 0.8f * w1);
            c.m_strandid = k;
            shape->curves().pushBack(c);
            p = q;
        }
        if (strandUvs)
        {
            shape->strandAttributes().pushBack(u(rng));
            shape->strandAttributes().pushBack(u(rng));
        }
    }
    EXPECT_EQ(0, shape->compile(nullptr));
    return shape;
}

struct CurveRay
{
    float4 from, dir;
    float tmax, time;
};

// Rays from around the hair's boxes towards points inside them.
inline std::vector<CurveRay> raysAt(const std::vector<Aabb>& targets, uint32_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    std::vector<CurveRay> rays(n);
    for (uint32_t i = 0; i < n; ++i)
    {
        const Aabb& b = targets[i % targets.size()];
        const float4 lo = b.m_min, hi = b.m_max;
        const float4 target{lo.x + (hi.x - lo.x) * u(rng), lo.y + (hi.y - lo.y) * u(rng),
                            lo.z + (hi.z - lo.z) * u(rng), 0.f};
        const float4 from{target.x + 3.f * (u(rng) - 0.5f), target.y + 3.f * (u(rng) - 0.5f),
                          target.z + 3.f * (u(rng) - 0.5f), 0.f};
        float4 d = target - from;
        const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        d = d * (1.f / len);
        rays[i] = {from, d, len * (1.f + u(rng)), u(rng)};
    }
    return rays;
}
} // namespace curvecasttest
