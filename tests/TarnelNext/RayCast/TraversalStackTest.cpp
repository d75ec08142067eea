// The four-wide traversal's stack limit on a hand-made top-level tree whose
// leaves are sphere lights: a chain of box nodes fills the 24 entries, and
// the lights the traversal reaches tell which children it visited.
#include "RayCast/IntersectHost.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <vector>

namespace raycasttest
{
namespace
{
using namespace TarnelNext;

struct Tree
{
    std::vector<uint8_t> bytes;
    std::vector<XformNodeHeader> headers;

    uint32_t node()
    {
        const uint32_t at = uint32_t(bytes.size() / 16);
        bytes.resize(bytes.size() + 128, 0);
        BoxNodeF32& n = at4(at);
        for (int s = 0; s < 4; ++s)
        {
            n.m_child[s] = BVH_INVALID_IDX;
            for (int a = 0; a < 3; ++a) n.m_box[s][a] = FLT_MAX, n.m_box[s][3 + a] = -FLT_MAX;
        }
        return at;
    }
    // A leaf for a sphere light of radius 0.5 at (x, 0, 0).
    uint32_t light(float x)
    {
        const uint32_t uid = uint32_t(headers.size());
        XformNodeHeader h;
        std::memset(&h, 0, sizeof(h));
        h.m_type = NODE_LIGHT;
        h.m_subtype = LIGHT_SPHERE;
        h.m_translation = float4{x, 0.f, 0.f, 0.f};
        h.m_scale = float4{1.f, 1.f, 1.f, 0.f};
        h.m_flags = XF_VISIBLE_ALL;
        h.u.m_lightData.m_radius = 0.5f;
        headers.push_back(h);
        const uint32_t at = uint32_t(bytes.size() / 16);
        bytes.resize(bytes.size() + 16, 0);
        const FatBVH::LeafNode leaf{uid | BVH_LEAF_FLAG, 0, 0, 0};
        std::memcpy(bytes.data() + 16 * size_t(at), &leaf, 16);
        return at | BVH_LEAF_FLAG;
    }
    // Slot s of node n: the child with a box from x0 to x0 + 1 (the chain's
    // boxes span the whole ray).
    void set(uint32_t n, int s, uint32_t child, float x0, float x1)
    {
        BoxNodeF32& b = at4(n);
        b.m_child[s] = child;
        const float box[6] = {x0, -1.f, -1.f, x1, 1.f, 1.f};
        std::memcpy(b.m_box[s], box, sizeof(box));
    }
    BoxNodeF32& at4(uint32_t n) { return *reinterpret_cast<BoxNodeF32*>(bytes.data() + 16 * size_t(n)); }
};
} // namespace

TEST(TraversalStack, TwentyThreeEntriesPushOnlyTheFarthestChild)
{
    Tree t;
    t.bytes.reserve(1 << 16);
    // Node 0: the chain and one far light (2 entries with the sentinel);
    // nodes 1 to 7 push three far lights each (23 entries).
    uint32_t n = t.node();
    const uint32_t root = n;
    for (int level = 0; level < 8; ++level)
    {
        const uint32_t next = t.node();
        t.set(n, 0, next, 0.f, 100.f);
        for (int s = 1; s < (level == 0 ? 2 : 4); ++s) t.set(n, s, t.light(60.f + float(s)), 60.f + float(s), 61.f + float(s));
        n = next;
    }
    // Node 8, with 23 entries below it: the chain nearest, the farthest light
    // (really at x = 2) and two middle ones (really at x = 1, the nearest of
    // all).
    const uint32_t last = t.node();
    t.set(n, 0, last, 0.f, 100.f);
    const uint32_t farthest = t.light(2.f);
    const uint32_t middle1 = t.light(1.f), middle2 = t.light(1.f);
    t.set(n, 1, middle1, 50.f, 51.f);
    t.set(n, 2, farthest, 90.f, 91.f);
    t.set(n, 3, middle2, 55.f, 56.f);
    // Node 9 with a full stack: only its nearest child (a light at x = 3).
    t.set(last, 0, t.light(70.f), 40.f, 41.f);
    t.set(last, 1, t.light(3.f), 10.f, 11.f);
    t.set(last, 2, t.light(70.f), 30.f, 31.f);
    t.set(last, 3, t.light(70.f), 20.f, 21.f);

    // The stack on the heap, exactly 24 entries: a write past it is caught.
    std::vector<u32> stack(FAT_NODE_STACK_SIZE);
    float4 tr{1.f, 1.f, 1.f, 1.f};
    const Hit h = intersect(stack.data(), root, float4{0.f, 0.f, 0.f, 0.f}, float4{100.f, 0.f, 0.f, 0.f}, 0.f,
                            XF_VISIBLE_ALL, TN_INVALID_IDX, &tr, t.headers.data(), t.bytes.data(), nullptr, nullptr);
    const uint32_t farthestUid = (reinterpret_cast<const FatBVH::LeafNode*>(t.bytes.data() + 16 * size_t(farthest & BVH_OFFSET_MASK)))->m_leafData & ~BVH_LEAF_FLAG;
    EXPECT_EQ(farthestUid, h.m_shapeIdx) << "the farthest child was pushed, the middle ones dropped";
    EXPECT_NEAR(1.5f / 100.f, h.m_fraction, 1e-6);
    (void)middle2;
}
} // namespace raycasttest

namespace raycasttest
{
TEST(TraversalStack, TiesKeepTheFirstAcceptedHit)
{
    // Two lights at the same place in slots 0 and 1 of one node with equal
    // boxes: slot 0 is visited first and a later equal hit does not replace
    // it, whichever light sits there.
    for (int order = 0; order < 2; ++order)
    {
        Tree t;
        t.bytes.reserve(1024);
        const uint32_t root = t.node();
        const uint32_t a = t.light(5.f), b = t.light(5.f);
        t.set(root, 0, order ? b : a, 4.f, 6.f);
        t.set(root, 1, order ? a : b, 4.f, 6.f);
        std::vector<u32> stack(FAT_NODE_STACK_SIZE);
        float4 tr{1.f, 1.f, 1.f, 1.f};
        const Hit h = intersect(stack.data(), root, float4{0.f, 0.f, 0.f, 0.f}, float4{100.f, 0.f, 0.f, 0.f}, 0.f,
                                XF_VISIBLE_ALL, TN_INVALID_IDX, &tr, t.headers.data(), t.bytes.data(), nullptr,
                                nullptr);
        EXPECT_EQ(order ? 1u : 0u, h.m_shapeIdx);
    }
}
} // namespace raycasttest
