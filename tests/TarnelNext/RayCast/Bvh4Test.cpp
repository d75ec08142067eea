// The hardware BVH conversion: node layouts, float and half levels, outward
// half rounding, instance nodes of a top level, the descriptor words and the
// dump files.
#include "HwiFixture.h"
#include "RayCast/Bvh4.h"
#include "RayCast/HalfRounding.h"
#include "RayCast/IntersectHWIHost.h"
#include "RayCastSceneFixture.h"

#include <Math/Half.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace
{
using namespace TarnelNext;
using raycasttest::CastScene;
using raycasttest::Corners;

// Converts small meshes and trees and reads the resulting nodes word by word. Nodes lie in slots
// of 16 words, and a pointer is the slot times 8 plus a type in its low three bits: 0 for a
// triangle, 4 for half boxes, 5 for float boxes, 7 for an instance. Float box nodes take two slots
// and the root sits in slot 0, so its pointer is 5. The small readers that come first serve the
// conversion and encoder tests; the others check the rounding functions, the descriptor words and
// the dump files.
float wordF(const uint32_t* w, int i)
{
    float f;
    std::memcpy(&f, w + i, 4);
    return f;
}

// The half boxes start at byte 16, behind four child pointers. Each child has six halves, minimum
// then maximum, so index 7 is byte 30, the minimum y of child 1.
float halfAt(const uint32_t* w, int i)
{
    uint16_t bits;
    std::memcpy(&bits, reinterpret_cast<const uint8_t*>(w) + 16 + 2 * i, 2);
    Tarnel::half h;
    h.setBits(bits);
    return float(h);
}

// Gives the raw bits, for patterns that a float comparison cannot tell: a NaN equals nothing, and
// the two zeros equal each other.
uint16_t halfBitsAt(const uint32_t* w, int i)
{
    uint16_t bits;
    std::memcpy(&bits, reinterpret_cast<const uint8_t*>(w) + 16 + 2 * i, 2);
    return bits;
}

TEST(Bvh4, OneTriangleIsAFloatRootOverOneTriangleNode)
{
    CastScene s;
    PolygonMesh* m = s.mesh({0.f, 0.f, 0.f, 2.f, 0.f, 0.f, 0.f, 3.f, 1.f}, Corners{{3}, {0, 1, 2}}, false, false);
    Bvh4<FatBVH>* b = hwitest::attachBvh4(m);
    // Two slots for the float root and one for the triangle.
    EXPECT_EQ(3u, b->getTotalNodes());
    EXPECT_EQ(5u, b->getRootBvh4Node());
    const uint32_t* root = b->getBvh4Data()[0].data;
    // 16 is slot 2 with type 0, the triangle node. The three absent children are all ones.
    EXPECT_EQ(16u, root[0]);
    EXPECT_EQ(0xFFFFFFFFu, root[1]);
    EXPECT_EQ(0xFFFFFFFFu, root[2]);
    EXPECT_EQ(0xFFFFFFFFu, root[3]);
    const float box0[6] = {0.f, 0.f, 0.f, 2.f, 3.f, 1.f};
    for (int c = 0; c < 6; ++c) EXPECT_EQ(box0[c], wordF(root, 4 + c));
    // Missing children have the empty box; the padding is zero.
    EXPECT_EQ(INFINITY, wordF(root, 10));
    // The minimum lies above the maximum, so the box holds no point. Word 10 is the minimum x of
    // child 1 and word 13 its maximum x; the four boxes end at word 27.
    EXPECT_EQ(-INFINITY, wordF(root, 13));
    for (int k = 28; k < 32; ++k) EXPECT_EQ(0u, root[k]);
    const uint32_t* tri = b->getBvh4Data()[2].data;
    const float v[9] = {0.f, 0.f, 0.f, 2.f, 0.f, 0.f, 0.f, 3.f, 1.f};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(v[k], wordF(tri, k));
    // After the nine coordinates, word 12 names the face and word 13 repeats the node's own
    // pointer, which other tests use to recognize triangle nodes.
    EXPECT_EQ(0u, tri[12]);
    EXPECT_EQ(16u, tri[13]);
    EXPECT_EQ(4u, tri[15]);
    EXPECT_EQ(0u, tri[9] | tri[10] | tri[11] | tri[14]);
}

TEST(Bvh4, AQuadGivesTwoTrianglesOfTheSameFace)
{
    CastScene s;
    // Face 0 a triangle, face 1 a quad.
    PolygonMesh* m = s.mesh({0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 1.f, 1.f, 0.f, 0.f, 1.f, 0.f, 5.f, 5.f, 5.f},
                            Corners{{3, 4}, {0, 1, 4, 0, 1, 2, 3}}, false, false);
    Bvh4<FatBVH>* b = hwitest::attachBvh4(m);
    int seen = 0;
    for (uint32_t i = 2; i < b->getTotalNodes(); ++i)
    {
        const uint32_t* w = b->getBvh4Data()[i].data;
        // The scan goes slot by slot and also meets box nodes and their second halves. A triangle
        // node is known by its own pointer in word 13 and the 4 in word 15.
        if (w[13] != i * 8 || w[15] != 4) continue;
        // The flag for the second triangle shares this word with the face number and must be
        // masked off before comparing.
        const uint32_t face = w[12] & ~BVH_SECOND_TRI;
        if (face != 1) continue;
        ++seen;
        const bool second = (w[12] & BVH_SECOND_TRI) != 0;
        // (v0, v1, v2) and (v0, v2, v3) of the quad.
        const float first[9] = {0, 0, 0, 1, 0, 0, 1, 1, 0}, other[9] = {0, 0, 0, 1, 1, 0, 0, 1, 0};
        for (int k = 0; k < 9; ++k) EXPECT_EQ(second ? other[k] : first[k], wordF(w, k)) << "word " << k;
    }
    EXPECT_EQ(2, seen);
    // Every input node has its pointer, and every leaf's is a triangle node.
    for (const auto& [in, out] : m->getBvh2Bvh4NodesIdxMap())
        if (in & BVH_LEAF_FLAG)
        {
            EXPECT_EQ(0u, out & 7u);
        }
}

// Walks the converted tree: float boxes on four-wide levels 0-2, half boxes
// deeper for nodes with a triangle child, each half box containing the
// float box of the same input node.
TEST(Bvh4, LevelsKeepFloatBoxesNearTheRootAndHalfBoxesContainTheirFloatBoxes)
{
    CastScene s;
    std::vector<float> v;
    Corners c;
    raycasttest::grid(40, 30, v, c, 5);
    PolygonMesh* m = s.mesh(v, c, false, false);
    Bvh4<FatBVH>* b = hwitest::attachBvh4(m);
    const FatBVH& in = *m->getState().m_bvh;
    // Turns the map around, to find the input node from which a converted pointer was made.
    std::unordered_map<uint32_t, uint32_t> back;
    for (const auto& [from, to] : m->getBvh2Bvh4NodesIdxMap()) back[to] = from;

    struct Item
    {
        uint32_t p;
        int depth;
    };
    std::vector<Item> stack{{5u, 0}};
    int triangles = 0, halves = 0, deepFloats = 0;
    while (!stack.empty())
    {
        const Item it = stack.back();
        stack.pop_back();
        const uint32_t type = it.p & 7u;
        // Fatal and ahead of the read, so a wrong pointer ends the test instead of indexing past
        // the node array.
        ASSERT_LT(it.p >> 3, b->getTotalNodes());
        const uint32_t* w = b->getBvh4Data()[it.p >> 3].data;
        if (type == 0)
        {
            ++triangles;
            EXPECT_EQ(it.p, w[13]);
            continue;
        }
        bool leafChild = false;
        for (int k = 0; k < 4; ++k)
            if (w[k] != 0xFFFFFFFFu && (w[k] & 7u) == 0) leafChild = true;
        // Levels 0 to 2 hold float boxes even above triangles. Deeper down the kind depends on
        // leafChild: half boxes with a triangle child, float boxes without.
        if (it.depth <= 2)
            EXPECT_EQ(5u, type) << "level " << it.depth;
        else
            EXPECT_EQ(leafChild ? 4u : 5u, type) << "level " << it.depth;
        halves += type == 4;
        deepFloats += type == 5 && it.depth > 2;
        if (type == 4)
        {
            BoxNodeF32 src;
            // Input nodes are numbered in units of 16 bytes, so node 5 starts at byte 80.
            std::memcpy(&src, in.getNodePtr() + uint64_t(back.at(it.p)) * 16, sizeof(src));
            for (int k = 0; k < 4; ++k)
            {
                // An absent child has no box that the half box would have to contain.
                if (src.m_child[k] == 0xFFFFFFFFu) continue;
                for (int a = 0; a < 3; ++a)
                {
                    EXPECT_LE(halfAt(w, 6 * k + a), src.m_box[k][a]);
                    EXPECT_GE(halfAt(w, 6 * k + 3 + a), src.m_box[k][3 + a]);
                }
            }
        }
        for (int k = 0; k < 4; ++k)
            if (w[k] != 0xFFFFFFFFu) stack.push_back({w[k], it.depth + 1});
    }
    // Each input node has one entry in the map, and the walk meets as many triangles as the input
    // has leaves.
    EXPECT_EQ(int(m->getState().m_bvh2Bvh4NodesIdxMap.size()), int(b->getInteriorCount() + b->getLeafCount()));
    EXPECT_EQ(int(b->getLeafCount()), triangles);
    // Makes sure that the containment check above ran at all.
    EXPECT_GT(halves, 0);
    (void)deepFloats;
}

TEST(Bvh4, EmptyInputsGiveARootWithoutChildren)
{
    FatBVH empty;
    Bvh4NodeMap map;
    Bvh4ShapeMaps none;
    Bvh4<FatBVH> fourWide(&empty, 1, false, nullptr, map, none, nullptr, true);
    // These two slots are the float root alone, with all four children absent.
    ASSERT_EQ(2u, fourWide.getTotalNodes());
    for (int k = 0; k < 4; ++k) EXPECT_EQ(0xFFFFFFFFu, fourWide.getBvh4Data()[0].data[k]);
    // The binary form keeps two zeroed slots.
    Bvh4<FatBVH> binary(&empty, 1, false, nullptr, map, none, nullptr, false);
    ASSERT_EQ(2u, binary.getTotalNodes());
    EXPECT_EQ(5u, binary.getRootBvh4Node());
    for (int k = 0; k < 32; ++k) EXPECT_EQ(0u, binary.getBvh4Data()[k / 16].data[k % 16]);
    EXPECT_TRUE(map.empty());
}

TEST(Bvh4, EncodedNodesGiveMissingChildrenEmptyBoxes)
{
    using B = Bvh4<FatBVH>;
    std::vector<B::Node> nodes(8);
    const uint32_t children[4] = {16u, 0xFFFFFFFFu, 24u, 0xFFFFFFFFu};
    B::bbox boxes{};
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 6; ++c) boxes.m_box[k][c] = c < 3 ? -1.0001f : 1.0001f;
    // Slots 0 and 1 are kept for the root, so other nodes are placed from slot 2 on.
    uint32_t counter = 2;
    // Writing the root uses its fixed place: the pointer is 5 and the counter does not move.
    EXPECT_EQ(5u, B::EncodeBoxNodeF32(nodes.data(), children, &boxes, true, counter));
    EXPECT_EQ(2u, counter);
    // Any other float node goes to the counter's slot and moves it by two; slot 2 gives 2 * 8 + 5
    // = 21.
    EXPECT_EQ(2u * 8 + 5, B::EncodeBoxNodeF32(nodes.data(), children, &boxes, false, counter));
    EXPECT_EQ(4u, counter);
    const uint32_t* f32 = nodes[2].data;
    // Child 1 was passed with finite bounds, but its pointer is all ones, so the encoder must put
    // the empty box in their place.
    EXPECT_EQ(INFINITY, wordF(f32, 4 + 6));
    EXPECT_EQ(-INFINITY, wordF(f32, 4 + 6 + 3));
    EXPECT_EQ(-1.0001f, wordF(f32, 4));
    // A half node fills one slot, so the counter moves from 4 to 5.
    EXPECT_EQ(4u * 8 + 4, B::EncodeBoxNodeF16(nodes.data(), children, &boxes, counter));
    EXPECT_EQ(5u, counter);
    const uint32_t* f16 = nodes[4].data;
    EXPECT_EQ(16u, f16[0]);
    // For an absent child the half form holds 0xFFFF, a NaN, as its minimum and 0 as its maximum,
    // unlike the infinities of the float form.
    EXPECT_EQ(0xFFFFu, halfBitsAt(f16, 6));
    EXPECT_EQ(0x0000u, halfBitsAt(f16, 9));
    EXPECT_LE(halfAt(f16, 0), -1.0001f);
    EXPECT_GE(halfAt(f16, 3), 1.0001f);
    // Nearest rounding would turn -1.0001 into -1 and cut off part of the box. Outward rounding
    // must go to the next half below -1.
    EXPECT_LT(halfAt(f16, 0), -1.f);
}

// The half next to h toward positive (up) or negative infinity.
Tarnel::half nextHalf(Tarnel::half h, bool up)
{
    // The bits of positive halves grow with the value and those of negative halves shrink, so the
    // step changes direction with the sign: 0x3C00 goes up to 0x3C01, 0xBC00 to 0xBBFF. Either
    // zero steps to the smallest half of the wanted sign.
    const uint16_t b = h.bits();
    Tarnel::half r;
    if ((b & 0x7FFF) == 0)
        r.setBits(up ? 0x0001 : 0x8001);
    else if ((b & 0x8000) == 0)
        r.setBits(uint16_t(up ? b + 1 : b - 1));
    else
        r.setBits(uint16_t(up ? b - 1 : b + 1));
    return r;
}

TEST(HalfRounding, HalfBoxesContainTheirFloatBoxesAndBoundTheNearestHalf)
{
    // 10^6 random boxes (250,000 half nodes of four), with bounds spread over
    // the whole float range and beyond the half range.
    using B = Bvh4<FatBVH>;
    std::mt19937 rng(17);
    std::uniform_int_distribution<uint32_t> bits;
    std::uniform_real_distribution<float> scale(-70000.f, 70000.f);
    // Odd arguments give values up to 70000, just beyond the largest half 65504. Even ones give
    // random bit patterns, drawn again until finite, which reach tiny and huge values.
    const auto value = [&](int i) {
        if (i & 1) return scale(rng);
        float x;
        do
        {
            const uint32_t b = bits(rng);
            std::memcpy(&x, &b, 4);
        } while (!std::isfinite(x));
        return x;
    };
    std::vector<B::Node> nodes(3);
    // All four children must be present, as an absent one would get the empty box and not the
    // rounded bounds.
    const uint32_t children[4] = {16u, 24u, 32u, 40u};
    for (int n = 0; n < 250000; ++n)
    {
        B::bbox boxes;
        for (int k = 0; k < 4; ++k)
            for (int a = 0; a < 3; ++a)
            {
                // The two arguments differ by one, so each axis pairs a value of either kind; min
                // and max then put them in order.
                const float p = value(n + k + a), q = value(n + k + a + 1);
                boxes.m_box[k][a] = std::min(p, q);
                boxes.m_box[k][3 + a] = std::max(p, q);
            }
        // Reset for each box, so that the node is written to slot 2 again and three slots are
        // enough.
        uint32_t counter = 2;
        B::EncodeBoxNodeF16(nodes.data(), children, &boxes, counter);
        const uint32_t* w = nodes[2].data;
        for (int k = 0; k < 4; ++k)
            for (int c = 0; c < 6; ++c)
            {
                const float x = boxes.m_box[k][c];
                Tarnel::half h;
                h.setBits(halfBitsAt(w, 6 * k + c));
                const Tarnel::half nearest(x);
                if (c < 3)
                    ASSERT_LE(float(h), x) << x;
                else
                    ASSERT_GE(float(h), x) << x;
                // Exact values stay (as Imath converts them); otherwise no
                // half lies between the bound and its value.
                if (float(nearest) == x)
                    ASSERT_EQ(nearest.bits(), h.bits()) << x;
                else if (c < 3)
                    ASSERT_GT(float(nextHalf(h, true)), x) << x;
                else
                    ASSERT_LT(float(nextHalf(h, false)), x) << x;
            }
    }
    struct Case
    {
        float x;
        uint16_t down, up;
    };
    // 65505 lies just above the largest half, so it goes down to 0x7BFF and up to infinity,
    // 0x7C00. 1e-30 is below the smallest half and goes to 0 or 0x0001, while -1e-30 goes up to
    // negative zero, 0x8000.
    const Case cases[] = {
        {70000.f, 0x7BFF, 0x7C00},   {-70000.f, 0xFC00, 0xFBFF},  {65504.f, 0x7BFF, 0x7BFF},
        {65505.f, 0x7BFF, 0x7C00},   {1e-30f, 0x0000, 0x0001},    {-1e-30f, 0x8001, 0x8000},
        {INFINITY, 0x7C00, 0x7C00},  {-INFINITY, 0xFC00, 0xFC00}, {0.f, 0x0000, 0x0000},
        {5.9604645e-8f, 0x0001, 0x0001},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.down, halfBitsRoundDown(c.x)) << c.x;
        EXPECT_EQ(c.up, halfBitsRoundUp(c.x)) << c.x;
    }
    // With the sign masked off, bits above 0x7C00 are a NaN, so a NaN must not turn into a number
    // or an infinity.
    EXPECT_TRUE((halfBitsRoundDown(NAN) & 0x7FFF) > 0x7C00);
}

TEST(HwiDescriptor, PacksMaskedFieldsAndReadsThemBack)
{
    using namespace TarnelNext::Hwi;
    std::mt19937_64 rng(3);
    for (int i = 0; i < 1000; ++i)
    {
        // The low eight bits are cleared because the descriptor stores the address divided by 256;
        // other values would not read back equal.
        const u64 base = (rng() & ((u64(1) << 48) - 1)) & ~u64(255);
        const u64 size = rng() & ((u64(1) << 42) - 1);
        const u32 sort = u32(rng() & 1), grow = u32(rng() & 0xFF), tri = u32(rng() & 1);
        const PackedBvhDescriptor p = pack_bvh_descriptor(base, size, sort, grow, 1u, tri, 2u);
        const BvhDescriptor d = unpack_bvh_descriptor(p);
        ASSERT_EQ(base, d.m_baseAddress);
        ASSERT_EQ(size, d.m_size);
        ASSERT_EQ(sort, d.m_boxSortingEnable);
        ASSERT_EQ(grow, d.m_boxGrowingUlp);
        ASSERT_EQ(tri, d.m_triangleReturnMode);
        ASSERT_EQ(8u, d.m_type);
        // The constants 1 and 2 passed above are looked up in the raw word: 1 at bit 59, 2 at bits
        // 57 and 58.
        ASSERT_EQ(1u, (p.s1 >> 59) & 1u);
        ASSERT_EQ(2u, (p.s1 >> 57) & 3u);
        ASSERT_EQ(0u, (p.s0 >> 40) & 0x7FFF) << "bits 40-54 stay clear";
    }
    // The traversals' settings: all 42 size bits, sorting, 6 ulps, the
    // barycentric return mode.
    const PackedBvhDescriptor t = pack_bvh_descriptor(0x123400, ~u64(0), 1u, 6u, 0u, 1u, 0u);
    // The size is cut to 42 ones. The leading 0x81 is the type 8 from bit 60 on, with the return
    // mode 1 at bit 56.
    EXPECT_EQ(0x810003FFFFFFFFFFull, t.s1);
    // The address 0x123400 is stored as 0x1234, with the 6 from bit 55 on and the sorting bit at
    // 63.
    EXPECT_EQ((u64(1) << 63) | (u64(6) << 55) | 0x1234u, t.s0);
    // Arguments wider than their fields are masked.
    const PackedBvhDescriptor w = pack_bvh_descriptor(~u64(0), 0, 3u, 0x1FFu, 3u, 3u, 7u);
    EXPECT_EQ(0xFFFFFFFFFFull | (u64(0xFF) << 55) | (u64(1) << 63), w.s0);
    EXPECT_EQ((u64(1) << 56) | (u64(3) << 57) | (u64(1) << 59) | (u64(8) << 60), w.s1);
}

// A top level over instances: instance nodes name the shape and the
// pointer inside its own converted BVH.
TEST(Bvh4, TopLevelInstanceNodesPointIntoTheShapesBvh)
{
    CastScene s;
    std::vector<float> v;
    Corners c;
    raycasttest::grid(8, 8, v, c, 2);
    PolygonMesh* m = s.mesh(v, c, false, false);
    // Must come first: it fills the mesh's node map, which the top level below uses to translate
    // entry points.
    hwitest::attachBvh4(m);
    const FatBVH& shapeBvh = *m->getState().m_bvh;
    // Leaves: the whole mesh, and one child of its root standing alone.
    BoxNodeF32 root;
    std::memcpy(&root, shapeBvh.getNodePtr(), sizeof(root));
    const uint32_t sub = root.m_child[1];
    ASSERT_NE(0xFFFFFFFFu, sub);
    // The first word names the shape, the second the node of its input tree where the instance
    // enters; 0 is the root.
    const FatBVH::LeafNode leaves[3] = {{7, 0, 0, 0}, {7, sub, 0, 0}, {9, 0, 0, 0}};
    // The larger corner is passed first. The three boxes lie apart along x.
    const Aabb boxes[3] = {Aabb(float4{1, 1, 1, 0}, float4{0, 0, 0, 0}), Aabb(float4{3, 1, 1, 0}, float4{2, 0, 0, 0}),
                           Aabb(float4{5, 1, 1, 0}, float4{4, 0, 0, 0})};
    FatBVH top;
    ASSERT_TRUE(top.build(leaves, boxes, 3, true));
    Bvh4NodeMap topMap;
    // Shape 9 has no entry here, which leads to the case of a shape without a map below.
    Bvh4ShapeMaps maps{{7u, &m->getState().m_bvh2Bvh4NodesIdxMap}};
    Bvh4<FatBVH> t(&top, 0, true, boxes, topMap, maps, nullptr, true);
    int found = 0;
    for (uint32_t i = 2; i < t.getTotalNodes(); ++i)
    {
        const uint32_t* w = t.getBvh4Data()[i].data;
        // An instance node holds its own pointer, with type 7, in word 14; slots that do not are
        // passed over.
        if (w[14] != i * 8 + 7) continue;
        ++found;
        if (w[12] == 9)
        {
            EXPECT_EQ(5u, w[13]) << "a shape without a node map enters at the bottom root";
        }
        if (w[12] == 7)
        {
            // The leaf over the whole mesh enters at 5, the other at the converted pointer of its
            // subtree.
            EXPECT_TRUE(w[13] == 5u || w[13] == m->getBvh2Bvh4NodesIdxMap().at(sub)) << w[13];
        }
    }
    EXPECT_EQ(3, found);
    EXPECT_EQ(5u, m->getBvh2Bvh4NodesIdxMap().at(0));
}

// A binary input through the other conversion: every triangle reachable,
// float root.
TEST(Bvh4, BinaryInputConvertsToTheSameNodeKinds)
{
    CastScene s;
    std::vector<float> v;
    Corners c;
    raycasttest::grid(20, 20, v, c, 9);
    PolygonMesh* m = s.mesh(v, c, false, false);
    std::vector<FatBVH::LeafNode> leaves;
    std::vector<Aabb> boxes;
    for (int f = 0; f < m->getNElements(); ++f)
    {
        float4 a, b, cc, d;
        m->getVtx4(f, a, b, cc, d);
        Aabb box;
        box.grow(a), box.grow(b), box.grow(cc);
        // The leaves carry the face number with zero vertex indices, and the conversion is given
        // the mesh itself as an argument.
        leaves.push_back({uint32_t(f), 0, 0, 0});
        boxes.push_back(box);
    }
    FatBVH bin;
    ASSERT_TRUE(bin.build(leaves.data(), boxes.data(), int(leaves.size()), false));
    Bvh4NodeMap map;
    Bvh4ShapeMaps none;
    Bvh4<FatBVH> b(&bin, 3, false, boxes.data(), map, none, m, false);
    std::vector<uint32_t> stack{5u};
    std::vector<bool> faces(leaves.size(), false);
    while (!stack.empty())
    {
        const uint32_t p = stack.back();
        stack.pop_back();
        ASSERT_LT(p >> 3, b.getTotalNodes());
        const uint32_t* w = b.getBvh4Data()[p >> 3].data;
        if ((p & 7u) == 0)
        {
            // The low 24 bits are the face. at() throws on a face beyond the list, which gtest
            // reports as a failure.
            faces.at(w[12] & 0xFFFFFFu) = true;
            continue;
        }
        ASSERT_TRUE((p & 7u) == 4u || (p & 7u) == 5u);
        for (int k = 0; k < 4; ++k)
            if (w[k] != 0xFFFFFFFFu) stack.push_back(w[k]);
    }
    for (size_t f = 0; f < faces.size(); ++f) EXPECT_TRUE(faces[f]) << f;
}

TEST(Bvh4, DumpWritesTheGraphAndDataFilesNamedByIdIntoTheWorkingDirectory)
{
    namespace fs = std::filesystem;
    // The dump goes to the working directory, so the test moves into a folder of its own, emptied
    // beforehand so that files of an earlier run cannot satisfy the checks.
    const fs::path dir = fs::current_path() / "bvh4_dump_test";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    // Set before the conversions are constructed and removed after them, so that other tests of
    // this process write no files.
    setenv("TNN_HWI_PRINTBVH", "1", 1);
    {
        CastScene s;
        PolygonMesh* m = s.mesh({0.f, 0.f, 0.f, 2.f, 0.f, 0.f, 0.f, 3.f, 1.f}, Corners{{3}, {0, 1, 2}}, false, false);
        Bvh4NodeMap map;
        Bvh4ShapeMaps none;
        const Aabb box = hwitest::firstLeafBox(*m);
        // The second argument goes into the file names: 7 gives bvh_out_7.dot, while 0 leaves that
        // place empty and gives bvh_out_.dot.
        Bvh4<FatBVH> seven(m->getState().m_bvh, 7, false, &box, map, none, m, true);
        Bvh4<FatBVH> zero(m->getState().m_bvh, 0, false, &box, map, none, m, true);
    }
    unsetenv("TNN_HWI_PRINTBVH");
    // The working directory belongs to the whole process, so it is put back before the checks;
    // these use the full path in dir.
    fs::current_path(old);
    for (const char* f : {"bvh_out_7.dot", "bvh_data_7.csv", "bvh_out_.dot", "bvh_data_.csv"})
        EXPECT_TRUE(fs::exists(dir / f)) << f;
    std::ifstream g(dir / "bvh_out_7.dot");
    std::stringstream text;
    text << g.rdbuf();
    // Node names join slot and pointer: n0_5 is the root, and n2_16 the triangle in slot 2.
    EXPECT_EQ("digraph bvh{\n"
              "n0_5->n2_16[style=dashed,color=red,label=\"type0\"];\n"
              "n2_16[shape=box,style=filled,color=gray];\n"
              "n2_16->s0t16;\n"
              "s0t16[shape = triangle]\n"
              "}",
              text.str());
    std::ifstream d(dir / "bvh_data_7.csv");
    std::string line;
    std::getline(d, line);
    // Here each box is written maximum first, so an absent child reads -inf before inf. The last
    // four numbers are child pointers without their type bits: 16 gives 2, and all ones give
    // 536870911.
    EXPECT_EQ("b0,2,3,1,0,0,0,-inf,-inf,-inf,inf,inf,inf,-inf,-inf,-inf,inf,inf,inf,-inf,-inf,-inf,inf,inf,inf,2,"
              "536870911,536870911,536870911",
              line);
    std::getline(d, line);
    EXPECT_EQ("t2,0,0,0,2,0,0,0,3,1", line);
    fs::remove_all(dir);
}
} // namespace
