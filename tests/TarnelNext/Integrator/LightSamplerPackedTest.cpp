// The packed copy of the light tree against the kernel text's walk: every
// pick and probability the same bits, over random trees from the test
// builder and small trees made to reach the walk's odd paths.
#include "../../fixtures/lighttree/LightTreeBuilder.h"
#include "Integrator/IntegratorCpu/LightSamplerPacked.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace nexttest::lightsamplerpacked
{
namespace
{
using namespace TarnelNext;

float4 v(float x, float y, float z) { return make_float4(x, y, z, 0.f); }

// Compares representations, not values: a NaN equals the same NaN, which == would deny, and +0
// differs from -0.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Compares both walks at x for the numbers xis; returns the count compared.
int expectSameWalks(const char* aux, uint64_t auxBytes, const XformNodeHeader& header, float4 x,
                    const std::vector<float>& xis)
{
    // The packed copy is made from the same aux block and header that the kernel walk reads, and
    // holds() has to recognise that pair afterwards.
    LightSamplerPacked packed;
    EXPECT_TRUE(packed.build(aux, auxBytes, &header));
    EXPECT_TRUE(packed.holds(aux, &header));
    int compared = 0;
    for (float xi : xis)
    {
        // The start values differ, so if neither walk wrote its probability the comparison would
        // still fail.
        float want = -1.f, got = -2.f;
        u32 node = ~0u;
        const uint2 a = LightSampler_sample(x, v(0, 0, 1), &want, aux, &header, xi);
        const uint2 b = packed.sample(x, &got, xi, &node);
        EXPECT_EQ(a.x, b.x) << "xi " << xi;
        EXPECT_EQ(a.y, b.y) << "xi " << xi;
        EXPECT_TRUE(sameBits(want, got)) << want << " vs " << got << " at xi " << xi;
        // The node index reported by the walk has to lead back to the same pick by itself, so
        // callers can keep the index in place of the pair.
        const uint2 named = packed.nodePick(node);
        EXPECT_EQ(named.x, b.x);
        EXPECT_EQ(named.y, b.y);
        ++compared;
    }
    return compared;
}

struct Scene
{
    std::vector<lighttree::Light> lights;
    std::vector<lighttree::Leaf> leaves;
};

// Mesh lights with one- and two-sided faces (the two sides of a face share
// their bounds) and spheres.
Scene randomScene(std::mt19937& rng, int nLeaves)
{
    std::uniform_real_distribution<float> u(0.f, 1.f);
    Scene s;
    u32 uid = 1;
    const float pi = float(M_PI);
    // The leaf count is a lower bound: a two-sided face adds two leaves at once, so a request for
    // 1 can yield 2.
    while (int(s.leaves.size()) < nLeaves)
    {
        const float4 c = v(u(rng) * 20.f - 10.f, u(rng) * 20.f - 10.f, u(rng) * 20.f - 10.f);
        if (u(rng) < 0.3f)
        {
            const float r = 0.2f + u(rng);
            s.lights.push_back({uid, 0u, false});
            s.leaves.push_back({c - v(r, r, r), c + v(r, r, r), 0.1f + u(rng) * 5.f, v(0, 0, 1), pi, pi / 2.f, uid, 0});
            // Uids advance by two, which leaves gaps that belong to no light.
            uid += 2;
            continue;
        }
        const u32 n = 1 + u32(u(rng) * 4.f);
        const bool twoSided = u(rng) < 0.6f;
        s.lights.push_back({uid, n, twoSided});
        // The face loop also ends when enough leaves exist, so the last mesh may have faces
        // without a leaf, although its light entry records all n.
        for (u32 f = 0; f < n && int(s.leaves.size()) < nLeaves; ++f)
        {
            const float4 fc = c + v(u(rng), u(rng), u(rng));
            const float4 axis = normalize3(v(u(rng) - 0.5f, u(rng) - 0.5f, u(rng) - 0.5f));
            const float4 lo = fc - v(0.1f, 0.2f, 0.f), hi = fc + v(0.1f, 0.2f, 0.f);
            const float power = 0.1f + u(rng) * 5.f;
            s.leaves.push_back({lo, hi, power, axis, 0.f, pi / 2.f, uid, f});
            // The back keeps the bounds, turns the axis round, has half the power and takes face
            // index n + f, after all the fronts.
            if (twoSided) s.leaves.push_back({lo, hi, power * 0.5f, -axis, 0.f, pi / 2.f, uid, n + f});
        }
        uid += 2;
    }
    return s;
}

TEST(LightSamplerPacked, RandomTreesWalkAsTheKernelText)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    // The list starts with the ends of the range and its middle; 0.99999994 is the largest float
    // below 1.
    std::vector<float> xis = {0.f, 0.5f, 0.99999994f};
    for (int k = 0; k < 40; ++k) xis.push_back(u(rng));
    int compared = 0;
    for (int nLeaves : {1, 2, 3, 8, 65, 400})
    {
        const Scene s = randomScene(rng, nLeaves);
        const lighttree::Block b = lighttree::Builder(s.leaves).build(s.lights);
        for (int k = 0; k < 30; ++k)
        {
            // Points far away, near the lights, and on a leaf's centre.
            float4 x = v(u(rng) * 40.f - 20.f, u(rng) * 40.f - 20.f, u(rng) * 40.f - 20.f);
            // Every third point lies within 0.2 per axis of the first leaf's centre, and the third
            // point of a tree sits exactly on the last leaf's centre, where the distance is zero.
            if (k % 3 == 1) x = (s.leaves[0].m_min + s.leaves[0].m_max) * 0.5f + x * 0.01f;
            if (k == 2) x = (s.leaves.back().m_min + s.leaves.back().m_max) * 0.5f;
            compared += expectSameWalks(b.m_aux.data(), b.m_aux.size(), b.m_header, x, xis);
        }
    }
    // Six trees, 30 points and 43 numbers make 7740 comparisons, so the bound shows that the loops
    // really ran.
    EXPECT_GT(compared, 7000);
}

// Two leaves under a root, at aux offset 16, with the header that finds them.
struct TinyTree
{
    std::vector<char> aux;
    XformNodeHeader header{};
    // Points into aux, so the vector must not be resized while the pointer is in use.
    LightBvhNode* nodes() { return reinterpret_cast<LightBvhNode*>(aux.data() + 16); }
    explicit TinyTree(int count)
    {
        // Padding of 16 bytes on both sides gives the nodes a start other than zero, so a walk
        // that ignored header word 0 would read the wrong bytes. The zero fill also makes an
        // untouched node a leaf.
        aux.assign(16 + size_t(count) * sizeof(LightBvhNode) + 16, 0);
        header.u.m_userData.m_data[0] = 16;
        header.u.m_userData.m_data[1] = u32(16 + count * sizeof(LightBvhNode));
        // The offset and trail tables start at the same place because the offset table is empty;
        // the walks compared here pick by number, not by uid.
        header.u.m_userData.m_data[2] = header.u.m_userData.m_data[1];
        header.u.m_userData.m_data[3] = u32(aux.size());
    }
};

void makeLeaf(LightBvhNode& n, float4 lo, float4 hi, float power, float4 axis, float thetaO, float thetaE, u32 uid)
{
    // Clearing the node first sets its leaf word to zero, which is what marks it as a leaf.
    n = LightBvhNode{};
    n.m_volume.m_min = lo;
    n.m_volume.m_max = hi;
    n.m_data = power;
    const float2 e = encodeDir(axis);
    n.m_nx = e.x;
    n.m_ny = e.y;
    n.m_theta_o = thetaO;
    n.m_theta_e = thetaE;
    n.m_u.m_leafData.m_xformUID = uid;
    // The face index differs from the uid, 13 for uid 3, so swapped components of a pick would
    // show.
    n.m_faceIdx = uid + 10;
}

// The weights the kernel text hands to its angle form (cones of NaN or
// negative angles, a point on a node's centre, an infinite weight), children
// of no weight, and cone edges: the same walk.
TEST(LightSamplerPacked, OddNodesWalkAsTheKernelText)
{
    const float pi = float(M_PI);
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* name;
        float thetaO[2], thetaE[2], power[2];
        float4 x;
    };
    const Case cases[] = {
        {"plain", {0.f, 0.3f}, {pi / 2.f, 1.f}, {1.f, 2.f}, v(0, 0, 5)},
        {"behind both", {0.f, 0.f}, {0.2f, 0.2f}, {1.f, 2.f}, v(0, 0, -5)},
        {"no weight", {0.f, 0.f}, {pi / 2.f, pi / 2.f}, {0.f, 0.f}, v(1, 2, 3)},
        {"NaN cone", {nan, 0.f}, {pi / 2.f, nan}, {1.f, 1.f}, v(0, 1, 4)},
        {"negative cone", {-0.5f, 0.f}, {-1.f, pi / 2.f}, {1.f, 3.f}, v(2, 0, 1)},
        {"full cones", {pi, 4.f}, {pi, 0.f}, {1.f, 1.f}, v(0, 0, -3)},
        {"on the centre", {0.f, 0.f}, {pi / 2.f, pi / 2.f}, {1.f, 1.f}, v(0.5f, 0.5f, 0.f)},
        {"infinite power", {0.f, 0.f}, {pi / 2.f, pi / 2.f}, {inf, 1.f}, v(0, 0, 2)},
        {"far away", {0.f, 1.f}, {pi / 2.f, pi / 2.f}, {1.f, 1.f}, v(1e18f, 0, 1e18f)},
    };
    std::vector<float> xis;
    // Steps of 1/64 are exact in binary, and the last value is 1 itself, the end that half-open
    // random numbers do not reach.
    for (int k = 0; k <= 64; ++k) xis.push_back(float(k) / 64.f);
    for (const Case& c : cases)
    {
        for (bool shared : {true, false})
        {
            SCOPED_TRACE(std::string(c.name) + (shared ? " (shared bounds)" : ""));
            TinyTree t(3);
            LightBvhNode* n = t.nodes();
            n[0].m_u.m_nodeData.m_child[0] = 1;
            n[0].m_u.m_nodeData.m_child[1] = 2;
            makeLeaf(n[1], v(0, 0, 0), v(1, 1, 0), c.power[0], v(0, 0, 1), c.thetaO[0], c.thetaE[0], 3);
            // Both leaves either fill the same box, as the two sides of a face do, or the second
            // moves to x from 2 to 3, so that equal and separate bounds are both walked.
            const float4 lo = shared ? v(0, 0, 0) : v(2, 0, 0);
            makeLeaf(n[2], lo, lo + v(1, 1, 0), c.power[1], v(0, 0, -1), c.thetaO[1], c.thetaE[1], 4);
            expectSameWalks(t.aux.data(), t.aux.size(), t.header, c.x, xis);
        }
    }
}

TEST(LightSamplerPacked, LoopingTreeEndsWhereTheKernelTextEnds)
{
    // Both children of both nodes are node 1, so no leaf can be reached. The walks have to stop by
    // themselves, and after the same steps to return the same bits.
    TinyTree t(2);
    LightBvhNode* n = t.nodes();
    for (int i = 0; i < 2; ++i)
    {
        n[i].m_volume.m_max = v(1, 1, 1);
        n[i].m_data = 1.f;
        n[i].m_theta_o = float(M_PI);
        n[i].m_u.m_nodeData.m_child[0] = 1;
        n[i].m_u.m_nodeData.m_child[1] = 1;
        n[i].m_faceIdx = 7;
    }
    expectSameWalks(t.aux.data(), t.aux.size(), t.header, v(0, 0, 5), {0.1f, 0.3f, 0.9f});
}

TEST(LightSamplerPacked, RefusesTreesItCannotWalk)
{
    TinyTree t(3);
    LightBvhNode* n = t.nodes();
    n[0].m_u.m_nodeData.m_child[0] = 1;
    // Three nodes have indices 0 to 2, so 3 is the first one outside.
    n[0].m_u.m_nodeData.m_child[1] = 3; // beyond the node array
    LightSamplerPacked packed;
    EXPECT_FALSE(packed.build(t.aux.data(), t.aux.size(), &t.header));
    // A refused build leaves the copy empty, and holds() denies even the pair it was just given.
    EXPECT_TRUE(packed.empty());
    EXPECT_FALSE(packed.holds(t.aux.data(), &t.header));

    // The same object accepts the tree once the child index is in range, so an earlier refusal
    // leaves no mark.
    n[0].m_u.m_nodeData.m_child[1] = 2;
    EXPECT_TRUE(packed.build(t.aux.data(), t.aux.size(), &t.header));
    // The node block reaches past the aux buffer, or is empty.
    EXPECT_FALSE(packed.build(t.aux.data(), t.header.u.m_userData.m_data[1] - 1, &t.header));
    // Equal start and end words mean zero nodes, which leaves no root to walk from.
    XformNodeHeader empty = t.header;
    empty.u.m_userData.m_data[1] = empty.u.m_userData.m_data[0];
    EXPECT_FALSE(packed.build(t.aux.data(), t.aux.size(), &empty));
    EXPECT_FALSE(packed.build(nullptr, t.aux.size(), &t.header));
}
} // namespace
} // namespace nexttest::lightsamplerpacked
