// The binary fat-node traversal of the kernel texts, built for the host, over
// hand-made pools: both forms against brute force.
#include "RayCast/IntersectBinaryHost.h"
#include "RayCastSceneFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace raycasttest
{
namespace
{
// Binary trees and vertex data of every mesh packed into two byte pools, the
// top level first in the BVH pool.
struct BinaryPools
{
    // Offsets into both pools count units of 16 bytes, which is why append() pads each block to a
    // multiple of 16.
    std::vector<uint8_t> bvh, vtx;
    std::vector<XformNodeHeader> headers;

    explicit BinaryPools(CastScene& s) : headers(s.m_headers)
    {
        // Works on the copy of the scene's headers, and comes before the loops below write pool
        // offsets into the same entries.
        s.refreshHeaders(headers);
        std::vector<FatBVH::LeafNode> leaves;
        std::vector<Aabb> boxes;
        for (const TransformNode* n : s.m_list)
        {
            // One top-level leaf per listed node, naming its transform id; the world box at the
            // same index belongs to it.
            leaves.push_back({n->getXformId(), 0, 0, 0});
            boxes.push_back(n->getWorldAabb());
        }
        append(bvh, tree(leaves, boxes));
        for (const TransformNode* n : s.m_list)
        {
            const auto* mesh = dynamic_cast<const PolygonMesh*>(n);
            if (!mesh) continue;
            XformNodeHeader& h = headers[n->getXformId()];
            // Read before the append, so it is the start of the block about to be added: a pool of
            // 320 bytes gives offset 20.
            h.u.m_shapeData.m_bvhOffset = uint32_t(bvh.size() / 16);
            append(bvh, meshTree(*mesh));
            h.u.m_shapeData.m_vtxOffsets[0] = uint32_t(vtx.size() / 16);
            const uint8_t* p = reinterpret_cast<const uint8_t*>(mesh->getVtxPtr());
            append(vtx, std::vector<uint8_t>(p, p + mesh->getVtxBufferSize()));
        }
        // A second pass, because a parent's offsets must be set before they are copied, wherever
        // the two stand in the list. The instance shares the parent's shape data and keeps the
        // rest of its own header.
        for (const TransformNode* n : s.m_list)
            if (const auto* i = dynamic_cast<const InstancedShape*>(n))
                headers[n->getXformId()].u = headers[i->getParent()->getXformId()].u;
    }

    static void append(std::vector<uint8_t>& pool, std::vector<uint8_t> bytes)
    {
        // Rounds up to the next multiple of 16: 40 bytes become 48, while 48 and 0 stay. The block
        // is taken by value, so the padding does not touch the caller's data.
        bytes.resize((bytes.size() + 15) / 16 * 16, 0);
        pool.insert(pool.end(), bytes.begin(), bytes.end());
    }
    // boxes[i] bounds leaves[i]. The bytes are copied out because the builder, which holds the
    // nodes, ends with this call.
    static std::vector<uint8_t> tree(const std::vector<FatBVH::LeafNode>& leaves, const std::vector<Aabb>& boxes)
    {
        FatBVH b;
        EXPECT_TRUE(b.build(leaves.data(), boxes.data(), int(leaves.size()), false));
        return std::vector<uint8_t>(b.getNodePtr(), b.getNodePtr() + b.getNodeBytes());
    }
    static std::vector<uint8_t> meshTree(const PolygonMesh& m)
    {
        std::vector<FatBVH::LeafNode> leaves;
        std::vector<Aabb> boxes;
        for (int f = 0; f < m.getNElements(); ++f)
        {
            const int4 k = m.getIndices(PolygonMesh::INDEX_VTX, f);
            float4 a, b, c, d;
            m.getVtx4(f, a, b, c, d);
            Aabb box;
            box.grow(a), box.grow(b), box.grow(c);
            leaves.push_back({uint32_t(f), uint32_t(k.x), uint32_t(k.y), uint32_t(k.z)});
            boxes.push_back(box);
            // A quad gives two leaves of the same face. With corners 0, 1, 2, 3 they hold 0, 1, 2
            // and, flagged as the second triangle, 2, 3, 0, each with its own box.
            if (m.getElemType(f) == PolygonMesh::kQuad)
            {
                Aabb box2;
                box2.grow(a), box2.grow(c), box2.grow(d);
                leaves.push_back({uint32_t(f) | BVH_SECOND_TRI, uint32_t(k.z), uint32_t(k.w), uint32_t(k.x)});
                boxes.push_back(box2);
            }
        }
        return tree(leaves, boxes);
    }
};

// Without the instance the scene is a single mesh, which makes the top level a tree of one leaf.
void buildScene(CastScene& s, bool withInstance)
{
    std::vector<float> v;
    Corners c;
    grid(5, 4, v, c, 21);
    PolygonMesh* mesh = s.mesh(v, c);
    if (withInstance)
    {
        s.instance(mesh, float4{1.f, -2.f, 3.f, 0.f}, float4{std::sin(0.3f), 0.f, 0.f, std::cos(0.3f)},
                   float4{0.5f, 1.5f, 1.f, 0.f});
        s.mesh({-3.f, 0.f, 1.f, -1.f, 0.f, 1.f, -2.f, 2.f, 1.f}, Corners{{3}, {0, 1, 2}}, false, false);
        s.sphere(float4{3.f, 2.f, 2.f, 0.f}, 0.7f);
        s.disk(float4{-2.f, 3.f, -1.f, 0.f}, float4{0.f, std::sin(0.2f), 0.f, std::cos(0.2f)}, 1.2f);
    }
    s.list();
}
} // namespace

TEST(BinaryTraversal, BothFormsEqualBruteForce)
{
    for (bool full : {true, false})
    {
        SCOPED_TRACE(full ? "scene with instances and lights" : "one-leaf top level");
        CastScene s;
        buildScene(s, full);
        const BinaryPools pools(s);
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> u(0.f, 1.f);
        int hits = 0;
        for (int r = 0; r < 2000; ++r)
        {
            // Words 0 to 2 are the origin, 4 to 6 the direction and 7 the length as a multiple of
            // the direction.
            float ray[8] = {-4.f + 12.f * u(rng), -4.f + 12.f * u(rng), -3.f + 10.f * u(rng), 0.f, 0.f, 0.f, 0.f,
                            0.3f + 1.5f * u(rng)};
            // The direction runs to a random point around the scene. A length below 1 ends the ray
            // before that point, one above 1 carries it past.
            ray[4] = -3.f + 10.f * u(rng) - ray[0];
            ray[5] = -2.f + 8.f * u(rng) - ray[1];
            ray[6] = -1.f + 4.f * u(rng) - ray[2];
            const float4 from{ray[0], ray[1], ray[2], 0.f};
            // The first form takes end points and the second the packed ray. Both describe the
            // same segment, so their hit fractions can be held against the same expected value.
            const float4 to = from + float4{ray[4], ray[5], ray[6], 0.f} * ray[7];
            const double f[3] = {from.x, from.y, from.z}, t[3] = {to.x, to.y, to.z};
            const Expected e = s.bruteForce(f, t);
            u32 stack[FAT_NODE_STACK_SIZE];
            float4 tr{1.f, 1.f, 1.f, 1.f};
            const Hit h = Bvh2::intersect(stack, 0, from, to, 0.f, XF_VISIBLE_ALL, TN_INVALID_IDX, &tr,
                                          pools.headers.data(), pools.bvh.data(), nullptr, pools.vtx.data());
            const HitMin h1 = Bvh2::intersect1(stack, 0, ray, 0.f, XF_VISIBLE_ALL, TN_INVALID_IDX, &tr,
                                               pools.headers.data(), pools.bvh.data(), nullptr, pools.vtx.data());
            SCOPED_TRACE(::testing::Message() << "ray " << r << " shape " << e.shape << " face " << e.face);
            // HitGetShapeIdx reads a miss as 0x7fffffff, which is turned into TN_INVALID_IDX to
            // match the brute-force answer. The raw words of the two forms are compared directly.
            ASSERT_EQ(e.shape, HitGetShapeIdx(&h) == 0x7fffffffu ? TN_INVALID_IDX : HitGetShapeIdx(&h));
            ASSERT_EQ(h.m_shapeIdx, h1.m_shapeIdx);
            if (e.shape == TN_INVALID_IDX) continue;
            ++hits;
            EXPECT_EQ(e.face, h.m_idx);
            EXPECT_EQ(e.face, h1.m_idx);
            EXPECT_EQ(e.second, HitGetHitSecondTri(&h) != 0u);
            EXPECT_NEAR(e.fraction, h.m_fraction, 1e-5);
            EXPECT_NEAR(e.fraction, h1.m_fraction, 1e-5);
        }
        // Keeps the test from passing on rays that nearly all miss, since a miss skips the checks
        // of face and fraction.
        EXPECT_GT(hits, 100);
    }
}
} // namespace raycasttest
