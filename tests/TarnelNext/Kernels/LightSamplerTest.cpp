// Light selection in the host build: the uniform chooser, node importance,
// and the importance chooser over random trees from the test builder, whose
// probabilities must sum to one over the leaves and agree with sampling.
#include "../../fixtures/lighttree/LightTreeBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace nexttest::lightsampler
{
namespace
{
using namespace TarnelNext;

static_assert(sizeof(LightBvhNode) == 80);
static_assert(offsetof(LightBvhNode, m_faceIdx) == 40 && offsetof(LightBvhNode, m_data) == 48);
static_assert(offsetof(LightBvhNode, m_theta_o) == 64 && offsetof(LightBvhNode, m_ny) == 76);

float4 v(float x, float y, float z) { return make_float4(x, y, z, 0.f); }

struct Scene
{
    std::vector<lighttree::Light> lights;
    std::vector<lighttree::Leaf> leaves;
    std::vector<u32> nFaces; // by uid
};

// Mesh lights (some two-sided, some faces not emitting) and spheres, about
// nLeaves leaves in all.
Scene randomScene(std::mt19937& rng, int nLeaves)
{
    std::uniform_real_distribution<float> u(0.f, 1.f);
    Scene s;
    u32 uid = 1;
    auto addLeaf = [&](u32 id, u32 face, float4 c, float r, float4 axis, float thetaO, float thetaE) {
        s.leaves.push_back({c - v(r, r, r), c + v(r, r, r), 0.1f + u(rng) * 5.f, axis, thetaO, thetaE, id, face});
    };
    while (int(s.leaves.size()) < nLeaves)
    {
        const float4 c = v(u(rng) * 20.f - 10.f, u(rng) * 20.f - 10.f, u(rng) * 20.f - 10.f);
        if (u(rng) < 0.3f)
        {
            s.lights.push_back({uid, 0u, false});
            addLeaf(uid, 0, c, 0.2f + u(rng), v(0, 0, 1), float(M_PI), float(M_PI) / 2.f);
            s.nFaces.resize(uid + 2, 0);
            uid += 2;
            continue;
        }
        const u32 n = 1 + u32(u(rng) * 6.f);
        const bool twoSided = u(rng) < 0.5f;
        s.lights.push_back({uid, n, twoSided});
        s.nFaces.resize(uid + 2, 0);
        s.nFaces[uid] = n;
        for (u32 f = 0; f < n && int(s.leaves.size()) < nLeaves; ++f)
        {
            if (n > 1 && f == 0)
                continue; // a face whose material does not emit
            const float4 fc = c + v(u(rng), u(rng), u(rng));
            const float4 axis = normalize3(v(u(rng) - 0.5f, u(rng) - 0.5f, u(rng) - 0.5f));
            addLeaf(uid, f, fc, 0.1f, axis, 0.f, float(M_PI) / 2.f);
            if (twoSided && int(s.leaves.size()) < nLeaves)
                addLeaf(uid, n + f, fc, 0.1f, -axis, 0.f, float(M_PI) / 2.f);
        }
        uid += 2;
    }
    return s;
}

float pdfOf(const lighttree::Block& b, const Scene& s, float4 x, u32 uid, u32 face)
{
    const u32 n = s.nFaces[uid];
    const bool back = n != 0 && face >= n;
    return LightSampler_getPdf(x, v(0, 0, 1), b.m_aux.data(), &b.m_header, uid, back ? face - n : face, n, back);
}

TEST(LightSampler, RandomTreesSumToOneAndAgreeWithSampling)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    for (int nLeaves : {1, 2, 3, 7, 64, 257, 500})
    {
        const Scene s = randomScene(rng, nLeaves);
        const lighttree::Block b = lighttree::Builder(s.leaves).build(s.lights);
        for (int k = 0; k < 4; ++k)
        {
            const float4 x = v(u(rng) * 30.f - 15.f, u(rng) * 30.f - 15.f, u(rng) * 30.f - 15.f);
            double sum = 0.0;
            for (const lighttree::Leaf& l : s.leaves) sum += pdfOf(b, s, x, l.m_uid, l.m_face);
            EXPECT_NEAR(sum, 1.0, 1e-5) << nLeaves;
            for (int j = 0; j < 50; ++j)
            {
                float pdf = -1.f;
                const uint2 pick = LightSampler_sample(x, v(0, 0, 1), &pdf, b.m_aux.data(), &b.m_header, u(rng));
                ASSERT_GT(pdf, 0.f);
                EXPECT_NEAR(pdfOf(b, s, x, pick.x, pick.y), pdf, 1e-5f * pdf + 1e-9f) << nLeaves;
                if (nLeaves == 1)
                {
                    EXPECT_EQ(pdf, 1.f);
                }
            }
        }
    }
}

// The weight of a node at x in double precision from the node's centre,
// radius and decoded axis, and how far (radians) x lies from the cone's edge.
struct ExactImportance
{
    double value, edge;
};
ExactImportance exactImportance(const LightBvhNode& n, float4 x)
{
    const float4 d = LightBvhNode_getCenter(&n) - x;
    const float4 a = LightBvhNode_getAxis(&n);
    const double w[3] = {-double(d.x), -double(d.y), -double(d.z)}, ax[3] = {a.x, a.y, a.z};
    const double d2 = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
    const double cosine = (ax[0] * w[0] + ax[1] * w[1] + ax[2] * w[2]) / std::sqrt(d2) /
                          std::sqrt(ax[0] * ax[0] + ax[1] * ax[1] + ax[2] * ax[2]);
    const double theta = std::acos(std::clamp(cosine, -1.0, 1.0)) - n.m_theta_o -
                         std::atan2(double(LightBvhNode_getRadius(&n)), std::sqrt(d2));
    const double p = double(n.m_data) / double(dot3F4(d, d));
    return {theta > n.m_theta_e ? 0.0 : p * std::fabs(std::cos(std::max(0.0, theta))), theta - n.m_theta_e};
}

// The host weighs nodes from cosines and sines instead of the angles: the
// importance of random nodes (every cone the builder makes and arbitrary
// ones, near and far) against the exact weight and the angle form (whose
// arccosine loses digits near the axis), and the probability of every leaf
// of random trees against a walk of its trail with the exact weights.
TEST(LightSampler, ImportanceWithoutAnglesAgreesWithTheAngleForm)
{
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    const float pi = float(M_PI);
    int checked = 0;
    for (int i = 0; i < 200000; ++i)
    {
        LightBvhNode n{};
        const float4 c = v(u(rng) * 4.f - 2.f, u(rng) * 4.f - 2.f, u(rng) * 4.f - 2.f);
        const float r = i % 5 == 0 ? 0.f : u(rng) * 1.5f;
        n.m_volume.m_min = c - v(r, r * 0.5f, r);
        n.m_volume.m_max = c + v(r, r * 0.5f, r);
        n.m_data = 0.1f + u(rng) * 10.f;
        const float2 axis = encodeDir(normalize3(v(u(rng) - 0.5f, u(rng) - 0.5f, u(rng) - 0.5f)));
        n.m_nx = axis.x;
        n.m_ny = axis.y;
        const float cones[][2] = {{0.f, pi / 2.f}, {pi, pi / 2.f}, {u(rng) * pi, pi / 2.f}, {0.f, u(rng) * 1.5f},
                                  {u(rng) * pi, u(rng) * pi}};
        n.m_theta_o = cones[i % 5][0];
        n.m_theta_e = cones[i % 5][1];
        const float4 x = c + v(u(rng) - 0.5f, u(rng) - 0.5f, u(rng) - 0.5f) * (i % 2 ? 40.f : 4.f);
        const ExactImportance exact = exactImportance(n, x);
        // Away from the cone's edge, where the weight drops to 0.
        if (std::fabs(exact.edge) < 1e-4) continue;
        const float4 d = LightBvhNode_getCenter(&n) - x;
        const double p = double(n.m_data) / double(dot3F4(d, d));
        const float fast = LightBvh_ComputeImportance(&n, x);
        ASSERT_NEAR(fast, exact.value, 4e-6 * p) << "node " << i;
        ASSERT_NEAR(LightBvh_ComputeImportanceAngles(&n, x), fast, 4e-5 * p) << "node " << i;
        ++checked;
    }
    EXPECT_GT(checked, 190000);

    for (int nLeaves : {2, 9, 300})
    {
        const Scene s = randomScene(rng, nLeaves);
        const lighttree::Block b = lighttree::Builder(s.leaves).build(s.lights);
        const auto* nodes = reinterpret_cast<const LightBvhNode*>(b.m_aux.data() + b.m_header.u.m_userData.m_data[0]);
        const auto* offsets = reinterpret_cast<const int*>(b.m_aux.data() + b.m_header.u.m_userData.m_data[1]);
        const auto* trails = reinterpret_cast<const u32*>(b.m_aux.data() + b.m_header.u.m_userData.m_data[2]);
        for (int k = 0; k < 50; ++k)
        {
            const float4 x = v(u(rng) * 30.f - 15.f, u(rng) * 30.f - 15.f, u(rng) * 30.f - 15.f);
            for (const lighttree::Leaf& l : s.leaves)
            {
                double expected = 1.0;
                const u32 bits = trails[offsets[l.m_uid] + int(l.m_face)];
                LightBvhNode node = nodes[0];
                for (int depth = 0; depth < 32 && node.m_u.m_leafData.m_isLeaf != 0; ++depth)
                {
                    const LightBvhNode& c0 = nodes[node.m_u.m_nodeData.m_child[0]];
                    const LightBvhNode& c1 = nodes[node.m_u.m_nodeData.m_child[1]];
                    double p0 = exactImportance(c0, x).value, p1 = exactImportance(c1, x).value;
                    if (p0 + p1 == 0.0) p0 = p1 = 1.0;
                    const bool right = (bits >> depth) & 1u;
                    expected *= (right ? p1 : p0) / (p0 + p1);
                    node = right ? c1 : c0;
                }
                EXPECT_NEAR(pdfOf(b, s, x, l.m_uid, l.m_face), expected, 2e-5 * expected + 1e-7) << nLeaves;
            }
        }
    }
}

TEST(LightSampler, BackFaceSlots)
{
    // uid 2: three faces, two-sided; uid 4: two faces, front only.
    std::vector<lighttree::Leaf> leaves;
    for (u32 f = 0; f < 6; ++f)
        leaves.push_back({v(float(f), 0, 0), v(float(f) + 0.5f, 0.5f, 0.5f), 1.f, v(0, 0, f < 3 ? 1.f : -1.f), 0.f,
                          float(M_PI) / 2.f, 2u, f});
    leaves.push_back({v(0, 5, 0), v(1, 6, 1), 1.f, v(0, 0, 1), 0.f, float(M_PI) / 2.f, 4u, 1u});
    const lighttree::Block b = lighttree::Builder(leaves).build({{2u, 3u, true}, {4u, 2u, false}});
    ASSERT_EQ(b.m_offsets[3] - b.m_offsets[2], 6);
    for (u32 f = 0; f < 3; ++f)
        EXPECT_EQ(b.m_offsets[3] - int(3 - f), b.m_offsets[2] + 3 + int(f));
    // Each back-face slot holds the trail of its own leaf.
    for (const LightBvhNode& n : b.m_nodes)
    {
        if (n.m_u.m_leafData.m_isLeaf == 0u && n.m_u.m_leafData.m_xformUID == 2u && n.m_faceIdx >= 3u)
        {
            EXPECT_EQ(b.m_trails[size_t(b.m_offsets[3] - int(3 - (n.m_faceIdx - 3)))], n.m_bittrail);
        }
    }
    // A front-only light hit from behind reads the front slot of the face.
    const float4 x = v(0.5f, 3.f, 4.f);
    const float front = LightSampler_getPdf(x, x, b.m_aux.data(), &b.m_header, 4u, 1u, 2u, false);
    EXPECT_GT(front, 0.f);
    EXPECT_EQ(LightSampler_getPdf(x, x, b.m_aux.data(), &b.m_header, 4u, 1u, 2u, true), front);
}

TEST(LightSampler, NodeImportance)
{
    LightBvhNode n{};
    n.m_volume.m_min = v(-1, -1, -1);
    n.m_volume.m_max = v(1, 1, 1);
    n.m_data = 8.f;
    const float2 up = encodeDir(v(0, 0, 1));
    n.m_nx = up.x;
    n.m_ny = up.y;
    // A sphere's cone (theta_o = pi) sees every direction.
    n.m_theta_o = float(M_PI);
    n.m_theta_e = float(M_PI) / 2.f;
    for (float4 x : {v(0, 0, 10), v(0, 0, -10), v(6, 0, 8)})
        EXPECT_NEAR(LightBvh_ComputeImportance(&n, x), 8.f / 100.f, 1e-6f);
    // A narrow cone facing +z: full weight above, nothing far behind.
    n.m_theta_o = 0.f;
    n.m_theta_e = 0.2f;
    EXPECT_NEAR(LightBvh_ComputeImportance(&n, v(0, 0, 10)), 0.08f, 1e-6f);
    EXPECT_EQ(LightBvh_ComputeImportance(&n, v(0, 0, -10)), 0.f);

    // Two children both facing away from x: each gets 1/2.
    LightBvhNode nodes[3] = {};
    nodes[0].m_u.m_nodeData.m_child[0] = 1;
    nodes[0].m_u.m_nodeData.m_child[1] = 2;
    for (int i = 1; i < 3; ++i)
    {
        nodes[i] = n;
        nodes[i].m_u.m_leafData.m_isLeaf = 0;
        nodes[i].m_u.m_leafData.m_xformUID = u32(i);
    }
    XformNodeHeader h{};
    float pdf = 0.f;
    const uint2 pick = LightSampler_sample(v(0, 0, -10), v(0, 0, 1), &pdf, (const char*)nodes, &h, 0.6f);
    EXPECT_EQ(pick.x, 2u);
    EXPECT_EQ(pdf, 0.5f);
}

TEST(LightSampler, ReadsItsNumberOnlyBelowAnInnerRoot)
{
    // Node 0 is inner over the leaves 1 and 2; a header whose tree starts at
    // node 2 has a leaf for its root, which every number picks.
    LightBvhNode nodes[3] = {};
    nodes[0].m_u.m_nodeData.m_child[0] = 1;
    nodes[0].m_u.m_nodeData.m_child[1] = 2;
    for (int i = 1; i < 3; ++i)
    {
        nodes[i].m_volume.m_max = v(1, 1, 1);
        nodes[i].m_data = 1.f;
        nodes[i].m_theta_o = float(M_PI);
        nodes[i].m_u.m_leafData.m_xformUID = u32(10 + i);
        nodes[i].m_faceIdx = u32(i);
    }
    XformNodeHeader inner{}, leaf{};
    leaf.u.m_userData.m_data[0] = u32(2 * sizeof(LightBvhNode));
    EXPECT_TRUE(LightSampler_readsRandom((const char*)nodes, &inner));
    EXPECT_FALSE(LightSampler_readsRandom((const char*)nodes, &leaf));
    for (float xi : {0.f, 0.4f, 0.6f, 0.999f})
    {
        float pdf = 0.f;
        const uint2 pick = LightSampler_sample(v(0, 0, 5), v(0, 0, 1), &pdf, (const char*)nodes, &leaf, xi);
        EXPECT_EQ(pick.x, 12u) << xi;
        EXPECT_EQ(pick.y, 2u) << xi;
        EXPECT_EQ(pdf, 1.f) << xi;
        const uint2 below = LightSampler_sample(v(0, 0, 5), v(0, 0, 1), &pdf, (const char*)nodes, &inner, xi);
        EXPECT_EQ(below.x, xi < 0.5f ? 11u : 12u) << xi;
    }
}

TEST(LightSampler, LoopingTreeEndsWithinThirtyTwoLevels)
{
    // Node 1's children point back at node 1: a malformed tree.
    struct
    {
        LightBvhNode nodes[2];
        int offsets[4];
        u32 trails[1];
    } block{};
    for (LightBvhNode& n : block.nodes)
    {
        n.m_volume.m_max = v(1, 1, 1);
        n.m_data = 1.f;
        n.m_theta_o = float(M_PI);
        n.m_u.m_nodeData.m_child[0] = 1;
        n.m_u.m_nodeData.m_child[1] = 1;
    }
    block.trails[0] = 0xffffffffu;
    XformNodeHeader h{};
    h.u.m_userData.m_data[1] = u32(offsetof(decltype(block), offsets));
    h.u.m_userData.m_data[2] = u32(offsetof(decltype(block), trails));
    float pdf = 0.f;
    LightSampler_sample(v(0, 0, 5), v(0, 0, 1), &pdf, (const char*)&block, &h, 0.3f);
    EXPECT_FLOAT_EQ(pdf, std::ldexp(1.f, -32));
    EXPECT_FLOAT_EQ(LightSampler_getPdf(v(0, 0, 5), v(0, 0, 1), (const char*)&block, &h, 0u, 0u, 0u, false),
                    std::ldexp(1.f, -32));
}

TEST(LightSampler, UniformChooser)
{
    XformNodeHeader headers[4] = {};
    headers[1].m_nFaces = 4;
    headers[3].m_nFaces = 0; // analytic
    const int uids[2] = {1, 3};
    struct Case
    {
        float xi;
        u32 uid, face;
        float pdf;
    } cases[] = {{0.f, 1, 0, 1.f / 8.f},  {0.3f, 1, 2, 1.f / 8.f},        {0.75f, 3, 0, 0.5f},
                 {1.f, 3, 0, 0.5f},       {0.4999999f, 1, 3, 1.f / 8.f}};
    for (const Case& c : cases)
    {
        float pdf = 0.f;
        const uint2 pick = LightSampler_sampleLightRandom(&pdf, headers, uids, 2, c.xi);
        EXPECT_EQ(pick.x, c.uid) << c.xi;
        EXPECT_EQ(pick.y, c.face) << c.xi;
        EXPECT_FLOAT_EQ(pdf, c.pdf) << c.xi;
        EXPECT_FLOAT_EQ(LightSampler_getPdfRandom(headers, 2, c.uid, c.face), c.pdf);
    }
}

} // namespace
} // namespace nexttest::lightsampler
