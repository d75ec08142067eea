// The OpenCL form of the four-wide trees: the top-level tree's box nodes
// regrouped plane by plane where they lie and its leaves telling which shapes
// are unplaced, a mesh's tree with its corners in its leaves, and trees whose
// links cannot be followed refused.
#include "RayCast/MeshBlocks.h"
#include "RayCast/PlaneNodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

using namespace TarnelNext;

namespace
{
// Copies the node out of the bytes because a byte vector promises no BoxNodeF32 alignment. `unit`
// counts BVH_UNIT steps, as child words do, and the caller must make sure a whole node lies there.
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
    // Zeroed bytes make the boxes finite, so a refusal in the tests below comes from the links or
    // the size and not from odd bounds.
    std::vector<uint8_t> b(2 * sizeof(BoxNodeF32), 0);
    BoxNodeF32 n;
    std::memset(&n, 0, sizeof(n));
    for (uint32_t& c : n.m_child) c = BVH_INVALID_IDX;
    n.m_child[0] = child;
    std::memcpy(b.data(), &n, sizeof(n));
    // The second node gets four empty slots, so a walk that reaches it ends there.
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
        // Three different indices per leaf show which word the rewrite touches: idx0 and idx2 must
        // survive while idx1 is replaced. From shape 1 on, idx1 starts at 4 or more, so a 0 or 1
        // found there later was written by the rewrite.
        leaves.push_back({i | BVH_LEAF_FLAG, 3 * i, 3 * i + 1, 3 * i + 2});
    }
    FatBVH bvh;
    ASSERT_TRUE(bvh.build(leaves.data(), boxes.data(), int(leaves.size()), true));
    std::vector<uint8_t> pool(bvh.getNodePtr(), bvh.getNodePtr() + bvh.getNodeBytes());
    // The root is read and written back at unit 0 below, which holds only while the root offset is
    // 0.
    ASSERT_EQ(0u, bvh.getRootOffset());
    // One bound of the root a NaN: that node alone is marked.
    BoxNodeF32 root = readNode(pool, 0);
    root.m_box[2][4] = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(pool.data(), &root, sizeof(root));
    // The rewrite works in place, so `pool` stays as the reference and `out` takes the changes.
    std::vector<uint8_t> out = pool;
    // Shapes 0, 3, 6, ... unplaced; the table ends before the last shapes.
    std::vector<uint8_t> unplaced(290);
    for (size_t i = 0; i < unplaced.size(); ++i) unplaced[i] = i % 3 == 0;
    ASSERT_TRUE(PlaneNodes::rewrite(out.data(), out.size(), bvh.getRootOffset(), unplaced));

    int boxNodes = 0, leafRecords = 0, marked = 0;
    // The walk follows the links of the untouched `pool` and reads both buffers at the same unit.
    // That works because the regrouping moves nothing, which the child word comparison below
    // confirms.
    std::vector<uint32_t> todo{bvh.getRootOffset()};
    while (!todo.empty())
    {
        const uint32_t word = todo.back();
        todo.pop_back();
        const uint64_t unit = word & BVH_OFFSET_MASK;
        if (word & BVH_LEAF_FLAG)
        {
            ++leafRecords;
            FatBVH::LeafNode was, now;
            std::memcpy(&was, pool.data() + unit * BVH_UNIT, 16);
            std::memcpy(&now, out.data() + unit * BVH_UNIT, 16);
            const uint32_t uid = was.m_leafData & ~BVH_LEAF_FLAG;
            // The conditional binds loosest, so a shape is expected to read 1 only if it is both
            // inside the table and flagged. Shape 3 gives 1 and shape 4 gives 0; shape 291 is a
            // multiple of 3 but lies past the 290 entries, so it counts as placed and gives 0.
            EXPECT_EQ(uid < 290 && uid % 3 == 0 ? 1u : 0u, now.idx1) << "shape " << uid;
            EXPECT_EQ(was.m_leafData, now.m_leafData);
            EXPECT_EQ(was.idx0, now.idx0);
            EXPECT_EQ(was.idx2, now.idx2);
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
                // The regrouping is a transpose: bound `a` of child `k` moves from m_box[k][a] to
                // m_plane[a][k]. The NaN put at m_box[2][4] must therefore turn up at
                // m_plane[4][2].
                const float want = n.m_box[k][a], got = p.m_plane[a][k];
                nan |= std::isnan(want);
                // Bits are compared because a NaN is unequal to itself, so a float comparison
                // would fail on the root.
                EXPECT_EQ(0, std::memcmp(&want, &got, 4)) << "unit " << unit << " child " << k << " bound " << a;
            }
            if (n.m_child[k] != BVH_INVALID_IDX) todo.push_back(n.m_child[k]);
        }
        // `nan` gathers the 24 bounds of the node, empty slots included.
        EXPECT_EQ(nan ? 1u : 0u, p.m_hasNan);
        marked += p.m_hasNan;
        EXPECT_EQ(0u, p.m_padding[0] | p.m_padding[1] | p.m_padding[2]);
    }
    EXPECT_EQ(300, leafRecords);
    // With at most four links a node, reaching 300 leaves takes at least 100 box nodes, so this is
    // a loose floor against a walk that ends early.
    EXPECT_GT(boxNodes, 50);
    EXPECT_EQ(1, marked);
}

TEST(PlaneNodes, TreesWhoseLinksCannotBeFollowedAreRefused)
{
    struct Case
    {
        const char* what;
        uint32_t child;
        // The size told to the rewrite, which may be less than the 256 bytes the buffer really
        // has; this is how a node is cut short without reallocating.
        uint64_t size;
        bool ok;
    };
    // Offsets are in 16-byte units and a box node takes 128 bytes. Unit 8 is byte 128, where the
    // second node just fits in 256 but not in 200. Unit 12 is byte 192, with room for a 16-byte
    // leaf record, and unit 16 is byte 256, the end itself.
    const Case cases[] = {
        {"a child after its parent", 8u, 256, true},
        {"a leaf child", 12u | BVH_LEAF_FLAG, 256, true},
        {"a leaf child past the end", 16u | BVH_LEAF_FLAG, 256, false},
        {"a child pointing at its parent", 0u, 256, false},
        {"a child past the end", 16u, 256, false},
        {"a child whose node is cut short", 8u, 200, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Built afresh for each case, since an accepted rewrite changes the bytes.
        std::vector<uint8_t> b = twoNodes(c.child);
        EXPECT_EQ(c.ok, PlaneNodes::rewrite(b.data(), c.size, 0u, {}));
    }
    // Two words naming one node would regroup it twice.
    std::vector<uint8_t> b = twoNodes(8u);
    BoxNodeF32 n = readNode(b, 0);
    n.m_child[1] = 8u;
    std::memcpy(b.data(), &n, sizeof(n));
    EXPECT_FALSE(PlaneNodes::rewrite(b.data(), b.size(), 0u, {}));
    // A root that is a leaf record: its placement word alone is written.
    const FatBVH::LeafNode lone{5u, 7u, 0xABABABABu, 9u};
    std::vector<uint8_t> leaf(16);
    std::memcpy(leaf.data(), &lone, 16);
    // The root word is the leaf flag with offset 0, so the 16 bytes are taken as a leaf record and
    // not as a box node, which would not fit. Six table entries make shape 5 the last one covered,
    // hence idx1 turns from the filler into 1.
    EXPECT_TRUE(PlaneNodes::rewrite(leaf.data(), leaf.size(), BVH_LEAF_FLAG, std::vector<uint8_t>(6, 1)));
    FatBVH::LeafNode l;
    std::memcpy(&l, leaf.data(), 16);
    EXPECT_EQ(5u, l.m_leafData);
    EXPECT_EQ(7u, l.idx0);
    EXPECT_EQ(1u, l.idx1);
    EXPECT_EQ(9u, l.idx2);
}

// A mesh's tree: the same records in the same order, box nodes regrouped with
// their links moved to the new offsets, each triangle leaf followed by the
// corners its indices name; and trees naming vertices the mesh lacks refused.
TEST(PlaneNodes, MeshTreeLeavesCarryTheirCorners)
{
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> pos(-20.f, 20.f), ext(0.1f, 2.f);
    const uint32_t nVertices = 500;
    // Packed x, y, z with no fourth float: vertex 7 starts at float 21.
    std::vector<float> positions(3 * nVertices);
    for (float& p : positions) p = pos(rng);
    std::vector<FatBVH::LeafNode> leaves;
    std::vector<Aabb> boxes;
    for (uint32_t i = 0; i < 200; ++i)
    {
        const float4 c{pos(rng), pos(rng), pos(rng), 0.f}, e{ext(rng), ext(rng), ext(rng), 0.f};
        boxes.push_back(Aabb(c + e, c - e));
        // The corners are drawn apart from the boxes, as the test checks how data is carried over
        // and not whether boxes enclose triangles. Every third leaf also has BVH_SECOND_TRI in its
        // data word, which must come through unchanged.
        leaves.push_back({i | (i % 3 == 0 ? BVH_SECOND_TRI : 0u), uint32_t(rng() % nVertices),
                          uint32_t(rng() % nVertices), uint32_t(rng() % nVertices)});
    }
    FatBVH bvh;
    ASSERT_TRUE(bvh.build(leaves.data(), boxes.data(), int(leaves.size()), true));
    const std::vector<uint8_t> pool = MeshBlocks::meshTree(bvh);
    const uint8_t* vtx = reinterpret_cast<const uint8_t*>(positions.data());
    std::vector<uint8_t> out;
    ASSERT_TRUE(PlaneNodes::meshTree(pool.data(), pool.size(), vtx, positions.size() * 4, out));
    EXPECT_EQ(PlaneNodes::meshTreeBytes(bvh), out.size());

    // Both trees walked side by side from their roots.
    int leafRecords = 0, boxNodes = 0;
    uint64_t lastUnit = 0;
    // Pairs of words for the same record, first in the source tree, then in the output. Offsets
    // differ between the two because leaves grow by their corners, so neither tree can be walked
    // with the other's links.
    std::vector<std::pair<uint32_t, uint32_t>> todo{{0u, 0u}};
    while (!todo.empty())
    {
        const auto [was, now] = todo.back();
        todo.pop_back();
        const uint64_t wasAt = uint64_t(was & BVH_OFFSET_MASK) * BVH_UNIT, nowAt = uint64_t(now & BVH_OFFSET_MASK) * BVH_UNIT;
        // Fatal on a mismatch, since the flags decide whether a leaf or a box node is read at both
        // offsets.
        ASSERT_EQ(was & ~BVH_OFFSET_MASK, now & ~BVH_OFFSET_MASK) << "flags of a child word";
        if (was & BVH_LEAF_FLAG)
        {
            ++leafRecords;
            CornerLeaf l;
            ASSERT_LE(nowAt + sizeof(l), out.size());
            std::memcpy(&l, out.data() + nowAt, sizeof(l));
            EXPECT_EQ(0, std::memcmp(&l.m_leaf, pool.data() + wasAt, 16)) << "the leaf record as it was";
            const uint32_t idx[3] = {l.m_leaf.idx0, l.m_leaf.idx1, l.m_leaf.idx2};
            for (int c = 0; c < 3; ++c)
            {
                EXPECT_EQ(0, std::memcmp(l.m_corner[c], &positions[3 * size_t(idx[c])], 12));
                // Compared as bits, so that -0 fails too.
                EXPECT_EQ(0u, *reinterpret_cast<const uint32_t*>(&l.m_corner[c][3])) << "w is +0";
            }
            continue;
        }
        ++boxNodes;
        BoxNodeF32 n;
        std::memcpy(&n, pool.data() + wasAt, sizeof(n));
        BoxNodePlanes p;
        ASSERT_LE(nowAt + sizeof(p), out.size());
        std::memcpy(&p, out.data() + nowAt, sizeof(p));
        const BoxNodePlanes want = PlaneNodes::planeNode(n);
        // Only the planes are compared with the regrouped source node; its child words still hold
        // the old offsets.
        EXPECT_EQ(0, std::memcmp(want.m_plane, p.m_plane, sizeof(p.m_plane)));
        EXPECT_EQ(0u, p.m_hasNan);
        for (int k = 0; k < 4; ++k)
        {
            ASSERT_EQ(n.m_child[k] == BVH_INVALID_IDX, p.m_child[k] == BVH_INVALID_IDX);
            if (n.m_child[k] == BVH_INVALID_IDX) continue;
            // Links that strictly increase also guarantee that this walk ends, as no path can come
            // back to an earlier node.
            ASSERT_GT(p.m_child[k] & BVH_OFFSET_MASK, now & BVH_OFFSET_MASK) << "children after their parent";
            lastUnit = std::max<uint64_t>(lastUnit, p.m_child[k] & BVH_OFFSET_MASK);
            todo.emplace_back(n.m_child[k], p.m_child[k]);
        }
    }
    EXPECT_EQ(200, leafRecords);
    EXPECT_GT(boxNodes, 30);
    EXPECT_LT(lastUnit * BVH_UNIT, out.size());

    // A vertex index one past the positions, and a link back to the root.
    std::vector<uint8_t> bad = pool;
    FatBVH::LeafNode l;
    // Finds some leaf by a depth-first search of the still intact copy. The stack cannot run empty
    // before the return, because the tree holds 200 leaves.
    const uint32_t leafWord = [&] {
        BoxNodeF32 root;
        std::memcpy(&root, bad.data(), sizeof(root));
        std::vector<uint32_t> words(root.m_child, root.m_child + 4);
        while (true)
        {
            const uint32_t w = words.back();
            words.pop_back();
            if (w == BVH_INVALID_IDX) continue;
            if (w & BVH_LEAF_FLAG) return w;
            BoxNodeF32 n;
            std::memcpy(&n, bad.data() + uint64_t(w & BVH_OFFSET_MASK) * BVH_UNIT, sizeof(n));
            words.insert(words.end(), n.m_child, n.m_child + 4);
        }
    }();
    std::memcpy(&l, bad.data() + uint64_t(leafWord & BVH_OFFSET_MASK) * BVH_UNIT, sizeof(l));
    // Valid indices are 0 to 499. Index 500 would start at byte 6000, exactly the size of the
    // positions, so this is the smallest index that must be refused.
    l.idx2 = nVertices;
    std::memcpy(bad.data() + uint64_t(leafWord & BVH_OFFSET_MASK) * BVH_UNIT, &l, sizeof(l));
    EXPECT_FALSE(PlaneNodes::meshTree(bad.data(), bad.size(), vtx, positions.size() * 4, out));
    // The unchanged tree is accepted with the same arguments and the same `out`, so the refusal
    // above is due to the index, and a refused call leaves `out` usable.
    EXPECT_TRUE(PlaneNodes::meshTree(pool.data(), pool.size(), vtx, positions.size() * 4, out));
    std::vector<uint8_t> loop = twoNodes(0u);
    EXPECT_FALSE(PlaneNodes::meshTree(loop.data(), loop.size(), vtx, positions.size() * 4, out));
    // A tree that was not built needs no bytes.
    EXPECT_EQ(0u, PlaneNodes::meshTreeBytes(FatBVH()));
}
