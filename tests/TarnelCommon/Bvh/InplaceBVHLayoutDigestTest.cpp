// The exact node arrays the build gives for a fixed set of inputs, held as
// digests recorded from the scalar surface-area sweep the build used before it
// was vectorised. Any change to how splits are chosen (binning, costs, ties,
// not-a-number handling, partition order) shows here as a changed layout,
// while faster ways of doing the same arithmetic leave every digest as it is.
#include "BvhTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace BvhTest;

namespace
{
// FNV-1a over the bytes of the node array.
uint64_t layoutDigest(const InplaceBVH& bvh)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(bvh.getNodes().getPtr());
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < bvh.getNodeCount() * sizeof(InplaceBVH::Node); ++i)
        h = (h ^ bytes[i]) * 1099511628211ull;
    return h;
}

// Triangles of a displaced grid, neighbours sharing vertices, as meshes give.
std::vector<Aabb> gridTriangleBoxes(int n)
{
    const int side = int(std::sqrt(double(n) / 2.0)) + 1;
    auto vertex = [](int i, int j) {
        const float x = float(i), z = float(j);
        return float4{x, 8.f * std::sin(x * 0.05f) * std::cos(z * 0.07f), z, 0.f};
    };
    std::vector<Aabb> boxes;
    for (int j = 0; j < side && int(boxes.size()) < n; ++j)
        for (int i = 0; i < side && int(boxes.size()) < n; ++i)
        {
            const float4 a = vertex(i, j), b = vertex(i + 1, j), c = vertex(i, j + 1), d = vertex(i + 1, j + 1);
            auto triangle = [&](const float4& p, const float4& q, const float4& r) {
                Aabb t;
                t.grow(p);
                t.grow(q);
                t.grow(r);
                t.m_max.w = 0.f;
                t.m_min.w = 0.f;
                boxes.push_back(t);
            };
            triangle(a, b, c);
            if (int(boxes.size()) < n)
                triangle(b, d, c);
        }
    return boxes;
}

struct DigestCase
{
    std::string name;
    std::vector<Aabb> boxes;
    uint64_t digest;
};

std::vector<DigestCase> digestCases()
{
    std::vector<DigestCase> cases;
    std::mt19937 rng(2024);
    for (int n : {20, 21, 33, 64, 100, 1000, 5000, 70000})
        cases.push_back({"random " + std::to_string(n), randomBoxes(n, rng), 0});
    // Small boxes spread thinly: many equal costs between neighbouring bins.
    cases.push_back({"random thin", randomBoxes(3000, rng, 0.01f), 0});
    for (int n : {40, 2000, 80000})
        cases.push_back({"grid " + std::to_string(n), gridTriangleBoxes(n), 0});

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<Aabb> same(500, box(1, 1, 1, 2, 2, 2));
    std::vector<Aabb> points, flat, huge, far, duplicates, withNan, withInf, zeros;
    for (int i = 0; i < 600; ++i)
    {
        const float t = float(i);
        points.push_back(box(t, 2 * t, 0, t, 2 * t, 0));
        flat.push_back(box(t, 0, 0, t + 1, 0, 0));
        huge.push_back(box(t - 1e30f, -1e30f, -1e30f, t + 1e30f, 1e30f, 1e30f));
        far.push_back(box(1e8f + 8.f * float(i % 2), 1e8f, 1e8f, 1e8f + 8.f * float(i % 2), 1e8f, 1e8f));
        duplicates.push_back(box(float(i % 7), float(i % 3), 0, float(i % 7) + 1, float(i % 3) + 1, 1));
        const float s = float(i % 13);
        zeros.push_back(box(-0.f, s, i % 2 ? -0.f : 0.f, i % 3 ? 0.f : -0.f, s, 0.f));
    }
    std::vector<Aabb> scattered = randomBoxes(600, rng);
    withNan = scattered;
    withInf = scattered;
    for (int i = 0; i < 600; i += 37)
    {
        withNan[size_t(i)].m_min[i % 3] = nan;
        withNan[size_t(i + 5) % 600].m_max[(i + 1) % 3] = nan;
        withInf[size_t(i)].m_max[i % 3] = inf;
        withInf[size_t(i + 11) % 600].m_min[(i + 2) % 3] = -inf;
    }
    const std::pair<const char*, const std::vector<Aabb>*> degenerate[] = {
        {"equal boxes", &same},   {"points", &points},           {"flat", &flat},
        {"huge", &huge},          {"far from the origin", &far}, {"repeated boxes", &duplicates},
        {"not a number", &withNan}, {"infinite", &withInf},      {"signed zeros", &zeros}};
    for (const auto& [name, set] : degenerate)
        cases.push_back({name, *set, 0});

    const uint64_t recorded[] = {
        0x9e9ccbf600fae948ull, // random 20
        0x7815871ac6dbede7ull, // random 21
        0x5d5a997d1253b086ull, // random 33
        0x98ca736a13bb710cull, // random 64
        0x8dba1565291170cdull, // random 100
        0xcccab70bb75400a1ull, // random 1000
        0xbe7b61f3fa81a83bull, // random 5000
        0x260b12271811c71eull, // random 70000
        0x663ac7fdba0594cfull, // random thin
        0x914b03aacac56944ull, // grid 40
        0xc30411ccd0d927ddull, // grid 2000
        0x5b7a9cfd0ca09535ull, // grid 80000
        0x5e847b06a2aa5239ull, // equal boxes
        0x0611150d28f73c55ull, // points
        0x0c5dfdea78c343ecull, // flat
        0x2f902de7385fd213ull, // huge
        0x4e09150a2ca78742ull, // far from the origin
        0x0397a60cf4119ea0ull, // repeated boxes
        0xd5e5066bdc7632c6ull, // not a number
        0xe4d79092ac6c7d20ull, // infinite
        0xe709d3c4b1c42dbcull, // signed zeros
    };
    static_assert(sizeof(recorded) / sizeof(recorded[0]) == 21);
    for (size_t i = 0; i < cases.size() && i < 21; ++i)
        cases[i].digest = recorded[i];
    return cases;
}
} // namespace

TEST(InplaceBVHLayoutDigest, TreesMatchTheRecordedLayouts)
{
    // Large builds split their subtrees over threads; the layout is the same
    // on any number of them (InplaceBVHBuild tests), so the digests are too.
    const std::vector<DigestCase> cases = digestCases();
    ASSERT_EQ(cases.size(), 21u);
    for (const DigestCase& c : cases)
    {
        const int n = int(c.boxes.size());
        const std::vector<unsigned> ids = makeIds(n);
        InplaceBVH bvh;
        bvh.build(ids.data(), c.boxes.data(), n);
        ASSERT_EQ(bvh.getNodeCount(), 2u * unsigned(n) - 1) << c.name;
        EXPECT_EQ(layoutDigest(bvh), c.digest) << c.name;
    }
}
