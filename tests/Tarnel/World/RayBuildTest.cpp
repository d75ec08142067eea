// The in-place ray write (and setRay, which makes it with every mask bit
// set) gives the fresh record field by field, whatever the unused fourth
// lanes of the given vectors hold and whatever the record held before.
#include "World/cpu/RayBuild.h"
#include "World/cpu/RtEmbreeImpl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using Tarnel::float4;
using Tarnel::RtEmbreeImpl::ERay;

namespace
{
uint32_t bitsOf(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// Every field but the padding between instID and the engine word, bit for bit.
void expectSameRecord(const ERay& a, const ERay& b)
{
    const float* fa[] = {a.org, a.org + 1, a.org + 2, &a.align0, a.dir, a.dir + 1, a.dir + 2, &a.align1,
                         &a.tnear, &a.tfar, &a.time, a.Ng, a.Ng + 1, a.Ng + 2, &a.align2, &a.u, &a.v};
    const float* fb[] = {b.org, b.org + 1, b.org + 2, &b.align0, b.dir, b.dir + 1, b.dir + 2, &b.align1,
                         &b.tnear, &b.tfar, &b.time, b.Ng, b.Ng + 1, b.Ng + 2, &b.align2, &b.u, &b.v};
    for (size_t k = 0; k < std::size(fa); ++k) EXPECT_EQ(bitsOf(*fa[k]), bitsOf(*fb[k])) << "float field " << k;
    EXPECT_EQ(a.mask, b.mask);
    EXPECT_EQ(a.geomID, b.geomID);
    EXPECT_EQ(a.primID, b.primID);
    EXPECT_EQ(a.instID, b.instID);
    EXPECT_EQ(a.m_engineWord, b.m_engineWord);
}
// The fresh record, written field by field.
ERay freshRay(const float4& o, const float4& d, float tnear, float tfar, float time, uint32_t mask)
{
    ERay r;
    std::memset(&r, 0, sizeof r);
    r.org[0] = o.x, r.org[1] = o.y, r.org[2] = o.z;
    r.dir[0] = d.x, r.dir[1] = d.y, r.dir[2] = d.z;
    r.tnear = tnear, r.tfar = tfar, r.time = time;
    r.mask = mask;
    r.geomID = r.primID = r.instID = ERay::kInvalidId;
    return r;
}
} // namespace

TEST(RayBuild, WritesTheFreshRecord)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float4 origin, direction;
        float tnear, tfar, time;
        uint32_t mask;
    };
    const Case cases[] = {
        {{1.f, -2.f, 3.5f, 0.f}, {0.f, 0.f, -1.f, 0.f}, 0.f, 100.f, 0.f, 0xFFFFFFFFu},
        // Fourth lanes that are not zero (a point's w, a NaN) do not reach the padding.
        {{-0.f, 1e-30f, -7.f, 1.f}, {0.6f, 0.8f, 0.f, nan}, 1e-4f, inf, 0.25f, 0x2u},
        {{nan, inf, -inf, -3.f}, {-0.f, nan, 1.f, 9.f}, nan, -1.f, 1.f, 0x8u},
    };
    for (const Case& c : cases)
    {
        const ERay expected = freshRay(c.origin, c.direction, c.tnear, c.tfar, c.time, c.mask);
        // A record left from a hit: ids, normal, coordinates and engine word set.
        ERay built = expected;
        built.Ng[0] = built.Ng[1] = built.Ng[2] = built.align2 = 5.f;
        built.u = built.v = 0.5f;
        built.geomID = built.primID = built.instID = 3;
        built.m_engineWord = 77;
        built.align0 = built.align1 = 2.f;
        Tarnel::RtEmbreeImpl::buildRay(built, c.origin, c.direction, c.tnear, c.tfar, c.time, c.mask);
        expectSameRecord(built, expected);
        ERay made = Tarnel::RtEmbreeImpl::setRay(c.origin, c.direction, c.tnear, c.tfar, c.time);
        Tarnel::RtEmbreeImpl::setRayMask(made, c.mask);
        expectSameRecord(made, expected);
    }
}
