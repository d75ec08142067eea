// The BVH builder: byte layouts of both forms, boxes against the leaves below
// them, and loading stored arrays (good and damaged).
#include "RayCast/FatBVH.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <random>
#include <set>
#include <vector>

using namespace TarnelNext;

namespace
{
// The two vectors run in parallel: boxes[i] belongs to leaves[i]. The walker goes from a stored
// leaf back to its box through this index, so entries must be added to both together.
struct Input
{
    std::vector<FatBVH::LeafNode> leaves;
    std::vector<Aabb> boxes;
};

// The same n and seed give the same input again. With sameCentroid the boxes share the centre (1,
// 2, 3) and differ in size only, so the builder can't separate them by their centres.
Input randomInput(int n, unsigned seed, bool sameCentroid = false)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> pos(-50.f, 50.f), ext(0.01f, 3.f);
    Input in;
    for (int i = 0; i < n; ++i)
    {
        const float4 c = sameCentroid ? float4{1.f, 2.f, 3.f, 0.f} : float4{pos(rng), pos(rng), pos(rng), 0.f};
        const float4 e{ext(rng), ext(rng), ext(rng), 0.f};
        // The Aabb constructor takes the upper corner first.
        in.boxes.push_back(Aabb(c + e, c - e));
        // m_leafData is the leaf's own index, which the walker reads back as an id. The other
        // three words follow from it too, so leaf 2 holds 2, 6, 7, 19 and a swapped or mixed
        // record shows up in a byte compare.
        in.leaves.push_back({uint32_t(i), uint32_t(3 * i), uint32_t(3 * i + 1), uint32_t(7 * i + 5)});
    }
    return in;
}

// Compares exactly, without a tolerance, and leaves w out.
bool sameBox(const Aabb& a, const Aabb& b)
{
    return a.m_min.x == b.m_min.x && a.m_min.y == b.m_min.y && a.m_min.z == b.m_min.z && a.m_max.x == b.m_max.x &&
           a.m_max.y == b.m_max.y && a.m_max.z == b.m_max.z;
}

// Takes the lower corner first, as the nodes store it, and swaps the two for the Aabb constructor.
Aabb boxOf(const float* mi, const float* ma)
{
    return Aabb(float4{ma[0], ma[1], ma[2], 0.f}, float4{mi[0], mi[1], mi[2], 0.f});
}

// Walks the subtree of a child word, checks that every slot box equals the
// union of the input boxes of the leaves below it, and collects the leaf ids.
struct Walker
{
    const FatBVH& bvh;
    const Input& in;
    // One entry per leaf reached, repeats included, so the size and the number of distinct ids
    // together show whether a leaf was lost or visited twice.
    std::vector<uint32_t> ids;

    // Returns the union of the input boxes below the word, not of the stored ones, so an error in
    // a stored box can't hide itself further up. slotBox is null for the root, which no slot
    // describes.
    Aabb walk(uint32_t word, const Aabb* slotBox)
    {
        // Offsets count units of 16 bytes: a word with offset 8 leads to byte 128.
        const uint8_t* p = bvh.getNodePtr() + uint64_t(word & BVH_OFFSET_MASK) * 16;
        EXPECT_LE(uint64_t(word & BVH_OFFSET_MASK) * 16 + 16, bvh.getNodeBytes());
        if (word & BVH_LEAF_FLAG)
        {
            FatBVH::LeafNode leaf;
            std::memcpy(&leaf, p, sizeof(leaf));
            // The id is read without masking, so walk trees of two or more leaves. The record of a
            // one-leaf tree carries BVH_LEAF_FLAG in this word and would index far outside the
            // input.
            const uint32_t id = leaf.m_leafData;
            EXPECT_LT(id, in.leaves.size());
            EXPECT_EQ(0, std::memcmp(&leaf, &in.leaves[id], sizeof(leaf))) << "leaf records are copied unchanged";
            ids.push_back(id);
            if (slotBox) { EXPECT_TRUE(sameBox(*slotBox, in.boxes[id])); }
            return in.boxes[id];
        }
        Aabb all;
        if (bvh.isFourWide())
        {
            BoxNodeF32 n;
            std::memcpy(&n, p, sizeof(n));
            int present = 0;
            for (int s = 0; s < 4; ++s)
            {
                const Aabb b = boxOf(&n.m_box[s][0], &n.m_box[s][3]);
                // Empty slots may lie between used ones, so the loop goes on instead of stopping
                // at the first.
                if (n.m_child[s] == BVH_INVALID_IDX)
                {
                    EXPECT_TRUE(sameBox(b, Aabb())) << "empty slot has the empty box";
                    continue;
                }
                // A child lies behind its parent in the array, leaves included. Strictly rising
                // offsets also rule out cycles, which this recursion relies on to end.
                EXPECT_GT(n.m_child[s] & BVH_OFFSET_MASK, word & BVH_OFFSET_MASK) << "pre-order";
                all.grow(walk(n.m_child[s], &b));
                ++present;
            }
            // A node with a single child would cost a step without narrowing anything down.
            EXPECT_GE(present, 2);
            for (uint32_t pad : n.m_padding) EXPECT_EQ(0u, pad);
        }
        else
        {
            // A binary node has both children present, so there is no empty mark to look for here.
            FatBVH::Node n;
            std::memcpy(&n, p, sizeof(n));
            EXPECT_EQ(0u, n.m_isLeaf);
            const Aabb b0 = boxOf(n.m_mi0, n.m_ma0), b1 = boxOf(n.m_mi1, n.m_ma1);
            all.grow(walk(n.m_child0, &b0));
            all.grow(walk(n.m_child1, &b1));
        }
        if (slotBox) { EXPECT_TRUE(sameBox(*slotBox, all)) << "slot box = union of the leaves below"; }
        return all;
    }
};

Aabb unionOf(const Input& in)
{
    Aabb u;
    for (const Aabb& b : in.boxes) u.grow(b);
    return u;
}
} // namespace

TEST(FatBVH, OneLeafIsTheFlaggedRecordInBothLayouts)
{
    const Input in = randomInput(1, 1);
    for (bool fourWide : {false, true})
    {
        FatBVH bvh;
        ASSERT_TRUE(bvh.build(in.leaves.data(), in.boxes.data(), 1, fourWide));
        ASSERT_EQ(16u, bvh.getNodeBytes());
        // The root word is offset 0 plus the leaf flag, since the lone record sits at the start of
        // the array with no node above it.
        EXPECT_EQ(0x40000000u, bvh.getRootOffset());
        FatBVH::LeafNode leaf;
        std::memcpy(&leaf, bvh.getNodePtr(), 16);
        EXPECT_EQ(in.leaves[0].m_leafData | BVH_LEAF_FLAG, leaf.m_leafData);
        EXPECT_EQ(in.leaves[0].idx2, leaf.idx2);
        // Boxes are stored in parent nodes. A lone leaf has no parent, so the volume is the empty
        // box.
        EXPECT_TRUE(sameBox(Aabb(), bvh.getVolume(bvh.getRootOffset())));
        EXPECT_EQ(fourWide, bvh.isFourWide());
    }
}

TEST(FatBVH, TwoLeavesBinaryAndFourWideOffsets)
{
    const Input in = randomInput(2, 2);
    FatBVH bin;
    ASSERT_TRUE(bin.build(in.leaves.data(), in.boxes.data(), 2, false));
    // n leaves need n - 1 nodes of 64 bytes and n records of 16, which makes 80n - 64: 96 bytes
    // for two leaves.
    ASSERT_EQ(80u * 2 - 64, bin.getNodeBytes());
    EXPECT_EQ(0u, bin.getRootOffset());
    FatBVH::Node n;
    std::memcpy(&n, bin.getNodePtr(), 64);
    EXPECT_EQ(0u, n.m_isLeaf);
    // The records follow the 64-byte node, at units 64 / 16 = 4 and 5.
    EXPECT_EQ(4u | BVH_LEAF_FLAG, n.m_child0);
    EXPECT_EQ(5u | BVH_LEAF_FLAG, n.m_child1);
    EXPECT_TRUE(sameBox(in.boxes[0], boxOf(n.m_mi0, n.m_ma0)));
    EXPECT_TRUE(sameBox(in.boxes[1], boxOf(n.m_mi1, n.m_ma1)));

    FatBVH four;
    ASSERT_TRUE(four.build(in.leaves.data(), in.boxes.data(), 2, true));
    ASSERT_EQ(128u + 32u, four.getNodeBytes());
    EXPECT_EQ(0u, four.getRootOffset());
    BoxNodeF32 b;
    std::memcpy(&b, four.getNodePtr(), 128);
    // The node takes 128 bytes here, so the records start at unit 8. The two leaves land in slots
    // 0 and 2, with gaps at 1 and 3.
    EXPECT_EQ(8u | BVH_LEAF_FLAG, b.m_child[0]);
    EXPECT_EQ(BVH_INVALID_IDX, b.m_child[1]);
    EXPECT_EQ(9u | BVH_LEAF_FLAG, b.m_child[2]);
    EXPECT_EQ(BVH_INVALID_IDX, b.m_child[3]);
    // The empty box is inverted, lower corner at FLT_MAX and upper at -FLT_MAX, so growing it by a
    // box gives just that box.
    EXPECT_EQ(FLT_MAX, b.m_box[1][0]);
    EXPECT_EQ(-FLT_MAX, b.m_box[3][5]);
}

TEST(FatBVH, LayoutsSizesAndBoxesOverManyInputs)
{
    struct Case
    {
        int n;
        bool sameCentroid;
    };
    for (const Case c : {Case{3, false}, Case{7, false}, Case{8, false}, Case{9, false}, Case{100, false},
                         Case{2000, false}, Case{33, true}, Case{500, true}})
    {
        const Input in = randomInput(c.n, unsigned(c.n), c.sameCentroid);
        for (bool fourWide : {false, true})
        {
            SCOPED_TRACE(::testing::Message() << "n=" << c.n << " same=" << c.sameCentroid << " four=" << fourWide);
            FatBVH bvh;
            ASSERT_TRUE(bvh.build(in.leaves.data(), in.boxes.data(), c.n, fourWide));
            // Checked for the binary form alone: the number of four-wide nodes depends on how many
            // slots each one fills.
            if (!fourWide) { EXPECT_EQ(80u * uint64_t(c.n) - 64, bvh.getNodeBytes()); }
            EXPECT_EQ(0u, bvh.getRootOffset());
            Walker w{bvh, in, {}};
            const Aabb all = w.walk(bvh.getRootOffset(), nullptr);
            EXPECT_TRUE(sameBox(unionOf(in), all));
            EXPECT_TRUE(sameBox(unionOf(in), bvh.getVolume(bvh.getRootOffset())));
            // Ids are below n, so n visits with n distinct ids mean that each leaf is reached
            // exactly once.
            std::set<uint32_t> unique(w.ids.begin(), w.ids.end());
            EXPECT_EQ(size_t(c.n), w.ids.size()) << "one leaf per primitive";
            EXPECT_EQ(size_t(c.n), unique.size());
        }
    }
}

TEST(FatBVH, RebuildReplacesAndBadCountsLeaveItEmpty)
{
    const Input in = randomInput(50, 3);
    FatBVH bvh;
    ASSERT_TRUE(bvh.build(in.leaves.data(), in.boxes.data(), 50, true));
    // Changes the count and the layout at once, so leftovers of the larger four-wide tree would
    // show in the size.
    ASSERT_TRUE(bvh.build(in.leaves.data(), in.boxes.data(), 10, false));
    EXPECT_EQ(80u * 10 - 64, bvh.getNodeBytes());
    // A refused build drops the earlier tree instead of keeping it.
    for (int n : {0, -1})
    {
        EXPECT_FALSE(bvh.build(in.leaves.data(), in.boxes.data(), n, true));
        EXPECT_EQ(BVH_INVALID_IDX, bvh.getRootOffset());
        EXPECT_EQ(0u, bvh.getNodeBytes());
    }
}

TEST(FatBVH, LoadRestoresAFourWideArrayByteForByte)
{
    const Input in = randomInput(300, 4);
    FatBVH built;
    ASSERT_TRUE(built.build(in.leaves.data(), in.boxes.data(), 300, true));
    FatBVH loaded;
    ASSERT_TRUE(loaded.load(built.getNodePtr(), built.getNodeBytes(), true));
    EXPECT_EQ(0u, loaded.getRootOffset());
    ASSERT_EQ(built.getNodeBytes(), loaded.getNodeBytes());
    EXPECT_EQ(0, std::memcmp(built.getNodePtr(), loaded.getNodePtr(), built.getNodeBytes()));
    Walker w{loaded, in, {}};
    EXPECT_TRUE(sameBox(unionOf(in), w.walk(0, nullptr)));
    EXPECT_EQ(300u, w.ids.size());
}

TEST(FatBVH, LoadRefusesDamagedBlocks)
{
    const Input in = randomInput(40, 5);
    FatBVH built;
    ASSERT_TRUE(built.build(in.leaves.data(), in.boxes.data(), 40, true));
    const std::vector<uint8_t> good(built.getNodePtr(), built.getNodePtr() + built.getNodeBytes());
    FatBVH one;
    ASSERT_TRUE(one.build(in.leaves.data(), in.boxes.data(), 1, true));

    struct Damage
    {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Damage> cases;
    cases.push_back({"empty", {}});
    // The length is still a multiple of 16, so a check for whole units alone would let this one
    // through.
    cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.end() - 16)});
    cases.push_back({"not whole units", std::vector<uint8_t>(good.begin(), good.end() - 3)});
    // A single record is a valid result of build, but load doesn't take it as a four-wide array.
    cases.push_back({"lone leaf in four-wide form", std::vector<uint8_t>(one.getNodePtr(), one.getNodePtr() + 16)});
    // Overwrites bytes 4 to 7, the root's second child word, and leaves the rest of the block
    // intact.
    auto withChild = [&](uint32_t word) {
        std::vector<uint8_t> b = good;
        std::memcpy(b.data() + 4, &word, 4);
        return b;
    };
    // The first unit past the end, the smallest offset that is out of range.
    cases.push_back({"child beyond the end", withChild(uint32_t(good.size() / 16))});
    cases.push_back({"child back at the root", withChild(0)});
    // Offset 8 is in range, right behind the root, so the flag is what makes this word
    // unacceptable.
    cases.push_back({"top flag stored", withChild(BVH_TOP_FLAG | 8)});
    std::vector<uint8_t> allEmpty = good;
    // The four child words come first in the node, and all ones marks a slot as empty.
    std::memset(allEmpty.data(), 0xFF, 16);
    cases.push_back({"root with four empty slots", allEmpty});

    for (const Damage& d : cases)
    {
        FatBVH bvh;
        // For the empty case data() may be null, with a size of 0.
        EXPECT_FALSE(bvh.load(d.bytes.data(), d.bytes.size(), true)) << d.what;
        EXPECT_EQ(BVH_INVALID_IDX, bvh.getRootOffset()) << d.what;
        EXPECT_EQ(0u, bvh.getNodeBytes()) << d.what;
    }
}
