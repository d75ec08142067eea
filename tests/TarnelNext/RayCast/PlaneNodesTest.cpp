// The OpenCL form of a four-wide tree: every box node regrouped plane by
// plane where it lies, leaf records and child words as they were, and trees
// whose links cannot be followed refused.
#include "RayCast/PlaneNodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace TarnelNext;

namespace
{
BoxNodeF32 readNode(const std::vector<uint8_t>& b, uint64_t unit)
{
    BoxNodeF32 n;
    std::memcpy(&n, b.data() + unit * BVH_UNIT, sizeof(n));
    return n;
}

// A box node at unit 0 whose first child word is `child` (the others
// empty), followed by a second box node at unit 8.
std::vector<uint8_t> twoNodes(uint32_t child)
{
    std::vector<uint8_t> b(2 * sizeof(BoxNodeF32), 0);
    BoxNodeF32 n;
    std::memset(&n, 0, sizeof(n));
    for (uint32_t& c : n.m_child) c = BVH_INVALID_IDX;
    n.m_child[0] = child;
    std::memcpy(b.data(), &n, sizeof(n));
    n.m_child[0] = BVH_INVALID_IDX;
    std::memcpy(b.data() + sizeof(n), &n, sizeof(n));
    return b;
}
} // namespace

TEST(PlaneNodes, BoxNodesOfABuiltTreeAreRegroupedWhereTheyLie)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> pos(-20.f, 20.f), ext(0.1f, 2.f);
    std::vector<FatBVH::LeafNode> leaves;
    std::vector<Aabb> boxes;
    for (uint32_t i = 0; i < 300; ++i)
    {
        const float4 c{pos(rng), pos(rng), pos(rng), 0.f}, e{ext(rng), ext(rng), ext(rng), 0.f};
        boxes.push_back(Aabb(c + e, c - e));
        leaves.push_back({i | BVH_LEAF_FLAG, 3 * i, 3 * i + 1, 3 * i + 2});
    }
    FatBVH bvh;
    ASSERT_TRUE(bvh.build(leaves.data(), boxes.data(), int(leaves.size()), true));
    std::vector<uint8_t> pool(bvh.getNodePtr(), bvh.getNodePtr() + bvh.getNodeBytes());
    ASSERT_EQ(0u, bvh.getRootOffset());
    // One bound of the root a NaN: that node alone is marked.
    BoxNodeF32 root = readNode(pool, 0);
    root.m_box[2][4] = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(pool.data(), &root, sizeof(root));
    std::vector<uint8_t> out = pool;
    ASSERT_TRUE(PlaneNodes::rewrite(out.data(), out.size(), bvh.getRootOffset()));

    int boxNodes = 0, leafRecords = 0, marked = 0;
    std::vector<uint32_t> todo{bvh.getRootOffset()};
    while (!todo.empty())
    {
        const uint32_t word = todo.back();
        todo.pop_back();
        const uint64_t unit = word & BVH_OFFSET_MASK;
        if (word & BVH_LEAF_FLAG)
        {
            ++leafRecords;
            EXPECT_EQ(0, std::memcmp(pool.data() + unit * BVH_UNIT, out.data() + unit * BVH_UNIT, 16));
            continue;
        }
        ++boxNodes;
        const BoxNodeF32 n = readNode(pool, unit);
        BoxNodePlanes p;
        std::memcpy(&p, out.data() + unit * BVH_UNIT, sizeof(p));
        bool nan = false;
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_EQ(n.m_child[k], p.m_child[k]);
            for (int a = 0; a < 6; ++a)
            {
                const float want = n.m_box[k][a], got = p.m_plane[a][k];
                nan |= std::isnan(want);
                EXPECT_EQ(0, std::memcmp(&want, &got, 4)) << "unit " << unit << " child " << k << " bound " << a;
            }
            if (n.m_child[k] != BVH_INVALID_IDX) todo.push_back(n.m_child[k]);
        }
        EXPECT_EQ(nan ? 1u : 0u, p.m_hasNan);
        marked += p.m_hasNan;
        EXPECT_EQ(0u, p.m_padding[0] | p.m_padding[1] | p.m_padding[2]);
    }
    EXPECT_EQ(300, leafRecords);
    EXPECT_GT(boxNodes, 50);
    EXPECT_EQ(1, marked);
}

TEST(PlaneNodes, TreesWhoseLinksCannotBeFollowedAreRefused)
{
    struct Case
    {
        const char* what;
        uint32_t child;
        uint64_t size;
        bool ok;
    };
    const Case cases[] = {
        {"a child after its parent", 8u, 256, true},
        {"a leaf child, not followed", 200u | BVH_LEAF_FLAG, 256, true},
        {"a child pointing at its parent", 0u, 256, false},
        {"a child past the end", 16u, 256, false},
        {"a child whose node is cut short", 8u, 200, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> b = twoNodes(c.child);
        EXPECT_EQ(c.ok, PlaneNodes::rewrite(b.data(), c.size, 0u));
    }
    // Two words naming one node would regroup it twice.
    std::vector<uint8_t> b = twoNodes(8u);
    BoxNodeF32 n = readNode(b, 0);
    n.m_child[1] = 8u;
    std::memcpy(b.data(), &n, sizeof(n));
    EXPECT_FALSE(PlaneNodes::rewrite(b.data(), b.size(), 0u));
    // A root that is a leaf record has no box node to regroup.
    std::vector<uint8_t> leaf(16, 0xAB);
    EXPECT_TRUE(PlaneNodes::rewrite(leaf.data(), leaf.size(), BVH_LEAF_FLAG));
    EXPECT_EQ(std::vector<uint8_t>(16, 0xAB), leaf);
}
