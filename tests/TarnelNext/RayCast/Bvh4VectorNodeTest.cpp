// The host's vector form of the four-wide node test against the scalar text:
// the same entered children and entry fractions in the same order for random
// nodes and rays (empty slots, inverted and flat boxes, ties, axis-parallel
// rays starting on a box plane), and the same hits from whole traversals of a
// scene by the host build (vector node test, prefetches, stale stack entries
// dropped, and the host's tree copies) and the scalar text; the copies'
// records of the faces hit against the pools.
#include "RayCast/HitFillHost.h"
#include "RayCast/HostCopyWalk.h"
#include "RayCast/IntersectHost.h"
#include "RayCast/PlaneNodes.h"
#include "RayCast/RayCastSimple.h"
#include "RayCastSceneFixture.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstddef>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

// The scalar build of the traversal texts, for comparison: the same text
// compiled once more with the scalar node test, its helpers renamed so that
// argument-dependent lookup meets only one of each.
namespace TarnelNext::Bvh4Scalar
{
#undef TNN_S_INTERSECT4_CL
#undef TN_BVH4_TEST_NODE
#undef TN_BVH4_PREFETCH
#undef TN_BVH4_STACK_NEAR_DECL
#undef TN_BVH4_STACK_NEAR_PUSH
#undef TN_BVH4_STALE
#undef TN_BVH4_ON_HIT
#undef TN_BVH4_HOST_PARAM
#undef TN_BVH4_ACCEPT
#undef TN_BVH4_STOP_AT_FIRST
#undef TN_BVH4_SHAPE_TREE
#undef TN_BVH4_CORNERS
#undef TN_BVH4_UNPLACED
#undef TN_BVH4_ROTATE
#undef TN_BVH4_RAY_POINT
#define Bvh4_sortPair Bvh4Scalar_sortPair
#define Bvh4_testNodeNear Bvh4Scalar_testNodeNear
#define Bvh4_invRay Bvh4Scalar_invRay
#define Bvh4_skipShape Bvh4Scalar_skipShape
#define Bvh4_castLight Bvh4Scalar_castLight
#define Bvh4_transmits Bvh4Scalar_transmits
#include "Core/ClKernels/s_intersect4.cl"
#undef Bvh4_sortPair
#undef Bvh4_testNodeNear
#undef Bvh4_invRay
#undef Bvh4_skipShape
#undef Bvh4_castLight
#undef Bvh4_transmits
} // namespace TarnelNext::Bvh4Scalar

namespace raycasttest
{
namespace
{
using namespace TarnelNext;

#if defined(__SSE2__)
TEST(Bvh4VectorNode, SameChildrenInTheSameOrderAsTheScalarTest)
{
    std::mt19937 r(7);
    int entered[5] = {};
    for (int i = 0; i < 200000; ++i)
    {
        const Bvh4NodeCase c = randomNodeCase(r);
        const float4 inv = Bvh4_invRay(c.from, c.to);
        const u8* node = reinterpret_cast<const u8*>(&c.node);
        u32 scalar[4], vector[4];
        float scalarNear[4], vectorNear[4];
        const int n = Bvh4_testNodeNear(node, c.from, c.to, inv, c.maxt, scalar, scalarNear);
        const int m = Bvh4_testNodeSse(node, c.from, c.to, inv, c.maxt, vector, vectorNear);
        ASSERT_EQ(n, m) << "case " << i;
        for (int k = 0; k < n; ++k)
        {
            ASSERT_EQ(scalar[k], vector[k]) << "case " << i << " rank " << k;
            ASSERT_EQ(0, std::memcmp(&scalarNear[k], &vectorNear[k], sizeof(float))) << "case " << i << " rank " << k;
        }
        ++entered[n];
    }
    for (int n = 0; n <= 4; ++n) EXPECT_GT(entered[n], 1000) << n << " children entered";
}

// The copy walk's slab form, (start - plane) times the negated reciprocal:
// the same entered lanes as the text's form and entry fractions equal to
// its (a zero's sign may differ), through the NaN distances of axis-parallel
// rays too.
TEST(Bvh4VectorNode, SlabFromTheStartEntersTheSameBoxesAtEqualFractions)
{
    std::mt19937 r(11);
    int nan = 0;
    for (int i = 0; i < 200000; ++i)
    {
        const Bvh4NodeCase c = randomNodeCase(r);
        alignas(64) HostLeafTrees::Node n;
        std::memset(&n, 0, sizeof(n));
        for (int k = 0; k < 4; ++k) n.m_child[k] = c.node.m_child[k];
        PlaneNodes::boxPlanes(c.node, n.m_plane);
        const __m128 o = _mm_load_ps(&c.from.x), run = _mm_sub_ps(_mm_load_ps(&c.to.x), o);
        const __m128 maxT = _mm_set1_ps(c.maxt);
        const u8* p = reinterpret_cast<const u8*>(&n);
        __m128 nearA, enteredA, nearB, enteredB;
        const int a = bvh4SlabPlanes(p, bvh4RayOfRun(o, run), maxT, nearA, enteredA);
        const int b = bvh4SlabPlanes<true>(p, bvh4RayOfRun(o, run, true), maxT, nearB, enteredB);
        ASSERT_EQ(a, b) << "case " << i;
        ASSERT_EQ(a, _mm_movemask_ps(enteredB)) << "case " << i;
        alignas(16) float na[4], nb[4];
        _mm_store_ps(na, nearA);
        _mm_store_ps(nb, nearB);
        for (int k = 0; k < 4; ++k)
            if (a & (1 << k))
            {
                ASSERT_EQ(na[k], nb[k]) << "case " << i << " lane " << k;
            }
        nan += c.from.x == c.to.x || c.from.y == c.to.y || c.from.z == c.to.z;
    }
    EXPECT_GT(nan, 10000);
}

// The host's vector form of the triangle test against the text's: the same
// fraction and weights bit for bit, the weights written only where the text
// writes them, for corners and segments from a few values (shared edges and
// corners, segments in a triangle's plane, signed zeros), random ones,
// triangles without area and coordinates that are infinite, NaN or
// subnormal; w lanes hold anything.
TEST(Bvh4VectorNode, TriangleTestGivesTheTextsFractionAndWeights)
{
    std::mt19937 r(5);
    std::uniform_real_distribution<float> u(-2.f, 3.f);
    const float special[] = {INFINITY, -INFINITY, NAN, 1e-40f, FLT_MAX, 1e30f};
    int hits = 0, flat = 0;
    for (int i = 0; i < 300000; ++i)
    {
        float4 p[5];
        for (float4& q : p) q = i % 2 ? float4{nodeCaseValue(r), nodeCaseValue(r), nodeCaseValue(r), u(r)} : float4{u(r), u(r), u(r), 0.f};
        if (i % 3 == 0) p[2] = p[r() % 2];
        if (i % 53 == 0) (&p[r() % 5].x)[r() % 3] = special[r() % 6];
        float4 a{-7.f, -7.f, -7.f, -7.f}, b = a;
        const float fa = CollideUtils_castRay_Plucker(p[0], p[1], p[2], p[3], p[4], &a);
        const float fb = Bvh4_castRayPluckerSse(p[0], p[1], p[2], p[3], p[4], &b);
        ASSERT_EQ(0, std::memcmp(&fa, &fb, sizeof(float))) << "case " << i << ": " << fa << " vs " << fb;
        ASSERT_EQ(0, std::memcmp(&a, &b, sizeof(float4))) << "case " << i;
        hits += fa < 1.f;
        flat += i % 3 == 0 && a.w == 0.f;
    }
    EXPECT_GT(hits, 10000);
    EXPECT_GT(flat, 1000); // weights written for triangles without area
}
#endif

struct DeviceDeleter
{
    void operator()(kvn::Device* d) const { kvn::DeviceUtils::deallocate(d); }
};

// A mesh with triangles and quads, an instance of it and a sphere light,
// compiled by the two-level caster on the host device.
struct CompiledScene
{
    std::unique_ptr<kvn::Device, DeviceDeleter> device{makeHostDevice()};
    CastScene s;
    std::unique_ptr<RayCastSimple> caster;

    CompiledScene()
    {
        std::vector<float> v;
        Corners corners;
        grid(12, 10, v, corners, 3);
        PolygonMesh* g = s.mesh(v, corners);
        const float a = 0.6f;
        s.instance(g, float4{1.f, -2.f, 3.f, 0.f}, float4{std::sin(a / 2), 0.f, 0.f, std::cos(a / 2)},
                   float4{0.5f, 1.5f, 1.f, 0.f});
        s.sphere(float4{3.f, 2.f, 2.f, 0.f}, 0.7f);
        s.list();
        s.refreshHeaders(s.m_headers);
        caster = std::make_unique<RayCastSimple>(device.get());
        caster->compile(device.get(), &s.m_factory, s.m_headers.data(), s.list());
    }
    const u8* bytes(RayCastBase::BufferType t) const
    {
        return static_cast<const u8*>(caster->getBuffer(t)->getHandle());
    }
    uint64_t size(RayCastBase::BufferType t) const { return uint64_t(caster->getBuffer(t)->getByteSize()); }
    std::vector<u32> uids()
    {
        std::vector<u32> out;
        for (const TransformNode* n : s.list()) out.push_back(n->getXformId());
        return out;
    }
};

// Every leaf's box in the shapes' trees a little larger than its corners'
// minimum and maximum.
void growLeafBoxes(CompiledScene& scene)
{
    u8* bvh = const_cast<u8*>(scene.bytes(RayCastBase::BUFFER_BVH));
    for (const u32 uid : scene.uids())
    {
        const XformNodeHeader& h = scene.s.m_headers[uid];
        if (h.m_type == Tarnel::NODE_LIGHT || h.u.m_shapeData.m_bvhOffset == TN_INVALID_IDX) continue;
        u8* tree = bvh + size_t(h.u.m_shapeData.m_bvhOffset) * CACHE_ALIGNMENT;
        std::vector<u32> todo{0};
        while (!todo.empty())
        {
            auto* n = reinterpret_cast<BoxNodeF32*>(tree + size_t(todo.back()) * BVH_UNIT);
            todo.pop_back();
            for (int k = 0; k < 4; ++k)
            {
                const u32 w = n->m_child[k];
                if (w == BVH_INVALID_IDX) continue;
                if (w & BVH_LEAF_FLAG)
                    n->m_box[k][3] = std::nextafter(n->m_box[k][3], FLT_MAX);
                else
                    todo.push_back(w & BVH_OFFSET_MASK);
            }
        }
    }
}

// Traversals of the host build over the pools and over the copies against
// the scalar text, which moves the segment into every shape's space; with
// grown leaf boxes no node of the copies is a block.
void checkTraversals(bool grown)
{
    CompiledScene scene;
    ASSERT_TRUE(scene.device);
    if (grown) growLeafBoxes(scene);
    CastScene& s = scene.s;
    // The host walk keeps the world segment in the mesh, whose placement is
    // the identity, and moves it into the instance's and back.
    int unplaced = 0, placed = 0;
    for (const u32 uid : scene.uids())
        if (s.m_headers[uid].m_type != Tarnel::NODE_LIGHT) (Scene_isUnplaced(&s.m_headers[uid]) ? unplaced : placed)++;
    EXPECT_EQ(1, unplaced);
    EXPECT_EQ(1, placed);
    const u32 root = scene.caster->getBvhRootOffset();
    ASSERT_NE(TN_INVALID_IDX, root);
    const auto bytes = [&](RayCastBase::BufferType t) { return scene.bytes(t); };
    HostLeafTrees copies;
    ASSERT_TRUE(copies.build(s.m_headers.data(), scene.uids(), bytes(RayCastBase::BUFFER_BVH),
                             scene.size(RayCastBase::BUFFER_BVH), bytes(RayCastBase::BUFFER_VTX),
                             scene.size(RayCastBase::BUFFER_VTX), bytes(RayCastBase::BUFFER_FACE),
                             scene.size(RayCastBase::BUFFER_FACE)));
    ASSERT_NE(nullptr, copies.table());
    // The top-level tree's copy, which the walk below reads: none for a leaf
    // root or a tree that does not fit in the bytes given, nor for another
    // root word.
    const uint64_t topBytes = scene.size(RayCastBase::BUFFER_BVH) - uint64_t(root & OFFSET_MASK) * CACHE_ALIGNMENT;
    EXPECT_FALSE(copies.copyTop(s.m_headers.data(), bytes(RayCastBase::BUFFER_BVH), scene.size(RayCastBase::BUFFER_BVH), root, 64));
    EXPECT_EQ(nullptr, copies.top(root));
    EXPECT_FALSE(copies.copyTop(s.m_headers.data(), bytes(RayCastBase::BUFFER_BVH), scene.size(RayCastBase::BUFFER_BVH),
                                root | LEAF_FLAG, topBytes));
    ASSERT_TRUE(copies.copyTop(s.m_headers.data(), bytes(RayCastBase::BUFFER_BVH), scene.size(RayCastBase::BUFFER_BVH), root, topBytes));
    ASSERT_NE(nullptr, copies.top(root));
    EXPECT_EQ(nullptr, copies.top(root + 8));
    // Nodes of triangles become blocks, of which the walk computes the boxes,
    // unless a leaf's box is not its corners' (the walk would enter others).
    if (grown)
        EXPECT_EQ(0u, copies.blockCount());
    else
        EXPECT_GT(copies.blockCount(), 0u);

    std::mt19937 r(11);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    // Each transform id ignored in turn, and none.
    std::vector<u32> ignored = scene.uids();
    ignored.push_back(TN_INVALID_IDX);
    int hits = 0, fromLane = 0, unplacedHits = 0;
    for (int i = 0; i < 20000; ++i)
    {
        float4 from{-4.f + 12.f * u(r), -4.f + 12.f * u(r), -3.f + 10.f * u(r), 0.f};
        float4 to{-3.f + 10.f * u(r), -2.f + 8.f * u(r), -1.f + 4.f * u(r), 0.f};
        // Some rays along an axis, some from grid points, some between grid
        // points (along the mesh's shared edges and corners, where equal
        // fractions of neighbouring faces meet).
        if (i % 7 == 0) to.x = from.x;
        if (i % 11 == 0) from = float4{std::round(from.x), std::round(from.y), std::round(from.z), 0.f};
        if (i % 13 == 0)
        {
            from = float4{std::round(from.x), std::round(from.y), from.z, 0.f};
            to = float4{std::round(to.x), std::round(to.y), to.z, 0.f};
        }
        const u32 ignore = i % 3 == 0 ? ignored[size_t(i / 3) % ignored.size()] : TN_INVALID_IDX;
        u32 stackA[FAT_NODE_STACK_SIZE], stackB[FAT_NODE_STACK_SIZE];
        float4 ta{1.f, 1.f, 1.f, 1.f}, tb = ta;
        const Hit ha = intersect(stackA, root, from, to, 0.f, XF_VISIBLE_ALL, ignore, &ta, s.m_headers.data(),
                                 bytes(RayCastBase::BUFFER_BVH), bytes(RayCastBase::BUFFER_FACE),
                                 bytes(RayCastBase::BUFFER_VTX));
        const Hit hb = Bvh4Scalar::intersect(stackB, root, from, to, 0.f, XF_VISIBLE_ALL, ignore, &tb,
                                             s.m_headers.data(), bytes(RayCastBase::BUFFER_BVH),
                                             bytes(RayCastBase::BUFFER_FACE), bytes(RayCastBase::BUFFER_VTX));
        u32 stackC[FAT_NODE_STACK_SIZE];
        float4 tc{1.f, 1.f, 1.f, 1.f};
        const u8* lane = nullptr;
        bool placed = false;
        const Hit hc = intersect(stackC, root, from, to, 0.f, XF_VISIBLE_ALL, ignore, &tc, s.m_headers.data(),
                                 bytes(RayCastBase::BUFFER_BVH), bytes(RayCastBase::BUFFER_FACE),
                                 bytes(RayCastBase::BUFFER_VTX), &copies, &lane, true, BVH4_PICK_ALL, TN_INVALID_IDX,
                                 false, &placed);
        ASSERT_EQ(0, std::memcmp(&ha, &hb, sizeof(Hit))) << "ray " << i;
        ASSERT_EQ(0, std::memcmp(&ta, &tb, sizeof(float4))) << "ray " << i;
        ASSERT_EQ(0, std::memcmp(&hc, &hb, sizeof(Hit))) << "ray " << i;
        ASSERT_EQ(0, std::memcmp(&tc, &tb, sizeof(float4))) << "ray " << i;
        // Without the normal: the same hit up to it, and the same transmission.
        float4 td{1.f, 1.f, 1.f, 1.f};
        const Hit hd = intersect(stackC, root, from, to, 0.f, XF_VISIBLE_ALL, ignore, &td, s.m_headers.data(),
                                 bytes(RayCastBase::BUFFER_BVH), bytes(RayCastBase::BUFFER_FACE),
                                 bytes(RayCastBase::BUFFER_VTX), &copies, nullptr, false);
        ASSERT_EQ(0, std::memcmp(&hd, &hb, offsetof(Hit, m_nx))) << "ray " << i;
        ASSERT_EQ(0, std::memcmp(&td, &tb, sizeof(float4))) << "ray " << i;
#if defined(TN_HOST_COPY_WALK)
        // The walk made for the nearest-hit casts: the same hit (its normal
        // left zero), transmission, lane and placement, and the copy's
        // record of the face hit.
        ASSERT_TRUE(hostCopyWalkApplies(&copies, root));
        float4 te{1.f, 1.f, 1.f, 1.f};
        const u8* laneE = nullptr;
        bool placedE = false;
        const HostLeafTrees::Face* faceE = nullptr;
        const Hit he = hostCopyWalk<BVH4_PICK_ALL, false>(copies.top(root), from, to, 0.f, XF_VISIBLE_ALL, ignore, &te,
                                                          s.m_headers.data(), bytes(RayCastBase::BUFFER_FACE), copies,
                                                          &laneE, &placedE, TN_INVALID_IDX, &faceE);
        if (HitHasHit(&he) && s.m_headers[HitGetShapeIdx(&he)].m_type != Tarnel::NODE_LIGHT)
        {
            ASSERT_NE(nullptr, faceE) << "ray " << i;
            ASSERT_EQ(copies.face(HitGetShapeIdx(&he), he.m_idx), faceE) << "ray " << i;
        }
        ASSERT_EQ(0, std::memcmp(&he, &hb, offsetof(Hit, m_nx))) << "ray " << i;
        ASSERT_EQ(0.f, he.m_nx) << "ray " << i;
        ASSERT_EQ(0.f, he.m_ny) << "ray " << i;
        ASSERT_EQ(0, std::memcmp(&te, &tb, sizeof(float4))) << "ray " << i;
        ASSERT_EQ(lane, laneE) << "ray " << i;
        ASSERT_EQ(placed, placedE) << "ray " << i;
        // The shadow casts' walks, which look at every top-level leaf but
        // one or at that one alone, and may stop at the first hit: as the
        // general walk over the copies gives them.
        const u32 picked = ignored[size_t(i) % ignored.size()];
        const auto general = [&](int pick, bool first, float4& t) {
            return intersect(stackC, root, from, to, 0.f, XF_VISIBLE_ALL, ignore, &t, s.m_headers.data(),
                             bytes(RayCastBase::BUFFER_BVH), bytes(RayCastBase::BUFFER_FACE),
                             bytes(RayCastBase::BUFFER_VTX), &copies, nullptr, false, pick, picked, first);
        };
        float4 tf{1.f, 1.f, 1.f, 1.f}, tg = tf, th = tf, tk = tf;
        const Hit hf = general(BVH4_PICK_ALL_BUT, true, tf);
        const Hit hg = hostCopyWalk<BVH4_PICK_ALL_BUT, true>(copies.top(root), from, to, 0.f, XF_VISIBLE_ALL, ignore, &tg,
                                                            s.m_headers.data(), bytes(RayCastBase::BUFFER_FACE), copies,
                                                            nullptr, nullptr, picked);
        ASSERT_EQ(0, std::memcmp(&hf, &hg, offsetof(Hit, m_nx))) << "ray " << i;
        ASSERT_EQ(0, std::memcmp(&tf, &tg, sizeof(float4))) << "ray " << i;
        const Hit hh = general(BVH4_PICK_ONLY, false, th);
        const Hit hk = hostCopyWalk<BVH4_PICK_ONLY, false>(copies.top(root), from, to, 0.f, XF_VISIBLE_ALL, ignore, &tk,
                                                           s.m_headers.data(), bytes(RayCastBase::BUFFER_FACE), copies,
                                                           nullptr, nullptr, picked);
        ASSERT_EQ(0, std::memcmp(&hh, &hk, offsetof(Hit, m_nx))) << "ray " << i;
        ASSERT_EQ(0, std::memcmp(&th, &tk, sizeof(float4))) << "ray " << i;
#endif
        // The copy carries the hit's face as the face pool does.
        const XformNodeHeader* h = HitHasHit(&hc) ? s.m_headers.data() + HitGetShapeIdx(&hc) : nullptr;
        if (h && h->m_type != Tarnel::NODE_LIGHT)
        {
            const HostLeafTrees::Face* hitFace = copies.face(HitGetShapeIdx(&hc), hc.m_idx);
            ASSERT_NE(nullptr, hitFace) << "ray " << i;
            // The walk tells whether it moved the segment into the shape's frame.
            ASSERT_EQ(!Scene_isUnplaced(h), placed) << "ray " << i;
            float4 v[4] = {};
            const u32 type = Scene_getVtx(0, hc.m_idx, &v[0], &v[1], &v[2], &v[3], h, bytes(RayCastBase::BUFFER_FACE),
                                          bytes(RayCastBase::BUFFER_VTX));
            ASSERT_EQ(type, hitFace->m_faceType) << "ray " << i;
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(0, std::memcmp(&v[k], hitFace->m_corner[k], 12)) << "ray " << i << " corner " << k;
            // Its corner normals as the vertex pool gives them (the fourth
            // only for a quad) and, for a shape without placement, the
            // geometric normals of its triangles from its world corners.
            float4 n[4] = {};
            Scene_getNormalOfType(type, 0, hc.m_idx, &n[0], &n[1], &n[2], &n[3], h, bytes(RayCastBase::BUFFER_FACE),
                                  bytes(RayCastBase::BUFFER_VTX));
            for (int k = 0; k < 4; ++k)
            {
                const float4 copied = hitFillCornerNormal(hitFace->m_normal[k]);
                ASSERT_EQ(0, std::memcmp(&n[k], &copied, sizeof(n[k]))) << "ray " << i << " normal " << k;
            }
            // A triangle's type and corners from the block lane of the leaf hit.
            if (const u32 own = HostLeafTrees::laneFace(lane, hc.m_idx))
            {
                ++fromLane;
                float4 w[3];
                HostLeafTrees::laneCorners(lane, w);
                ASSERT_EQ(type | HostLeafTrees::kOwnCorners, own) << "ray " << i;
                ASSERT_EQ(0, std::memcmp(v, w, sizeof(w))) << "ray " << i;
            }
            if (!placed)
            {
                ++unplacedHits;
                Scene_cornersToWorld(type, &v[0], &v[1], &v[2], &v[3], h, 0.f);
                const float4 ng[2] = {hitFillGeometricNormal(v[0], v[1], v[2]), hitFillGeometricNormal(v[0], v[2], v[3])};
                ASSERT_EQ(0, std::memcmp(ng, hitFace->m_unplacedNg, sizeof(ng))) << "ray " << i;
            }
        }
        hits += ha.m_shapeIdx != TN_INVALID_IDX;
    }
    EXPECT_GT(hits, 2000);
    EXPECT_GT(unplacedHits, 500);
    if (!grown)
    {
        EXPECT_GT(fromLane, 100);
    }
}

TEST(Bvh4VectorNode, TraversalsGiveTheScalarBuildsHitsBitForBit) { checkTraversals(false); }

TEST(Bvh4VectorNode, CopiesWithoutBlocksWhereLeafBoxesAreNotTheCornersGiveTheSameHits) { checkTraversals(true); }

// A placement counts as none only where moving a point by it gives the point
// back bit for bit: +0 translation, the rotation (0, 0, 0, 1) bit for bit,
// unit scale, no second transform; the w lanes of translation and scale
// are not read.
TEST(HostLeafTrees, UnplacedShapesAreThoseWhosePlacementIsTheIdentityBitForBit)
{
    const float unset = [] {
        const u32 bits = 0xffffffffu;
        float f;
        std::memcpy(&f, &bits, sizeof(f));
        return f;
    }();
    XformNodeHeader identity;
    std::memset(&identity, 0, sizeof(identity));
    identity.m_quaternion = float4{0.f, 0.f, 0.f, 1.f};
    identity.m_scale = float4{1.f, 1.f, 1.f, 0.f};
    identity.m_translation1 = identity.m_quaternion1 = identity.m_scale1 = float4{unset, 0.f, 0.f, 0.f};
    struct Case
    {
        void (*change)(XformNodeHeader&);
        bool unplaced;
    };
    const Case cases[] = {
        {[](XformNodeHeader&) {}, true},
        {[](XformNodeHeader& h) { h.m_translation.w = 5.f, h.m_scale.w = 7.f; }, true},
        {[](XformNodeHeader& h) { h.m_translation.x = -0.f; }, false},
        {[](XformNodeHeader& h) { h.m_translation.z = 1e-30f; }, false},
        {[](XformNodeHeader& h) { h.m_quaternion.y = -0.f; }, false},
        {[](XformNodeHeader& h) { h.m_quaternion.w = -1.f; }, false},
        {[](XformNodeHeader& h) { h.m_scale.y = std::nextafter(1.f, 2.f); }, false},
        {[](XformNodeHeader& h) { h.m_scale.z = -1.f; }, false},
        {[](XformNodeHeader& h) { h.m_translation1.x = 0.f; }, false},
        {[](XformNodeHeader& h) { h.m_quaternion1.x = 0.f; }, false},
        {[](XformNodeHeader& h) { h.m_scale1.x = 1.f; }, false},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    {
        XformNodeHeader h = identity;
        cases[i].change(h);
        EXPECT_EQ(cases[i].unplaced, Scene_isUnplaced(&h)) << "case " << i;
    }
}

// The corner shortcut for a placement of plain rotation and unit scale: the
// text's sums (v + 0) + t with w +0, or false and the corners untouched
// where an x, y or z of a corner read is not finite (w and a triangle's
// fourth corner are not read).
TEST(HostLeafTrees, CornerShortcutGivesTheTextsSumsOrRefusesCornersNotFinite)
{
    const float inf = INFINITY, nan = std::nanf("");
    struct Case
    {
        u32 type;
        int corner, lane;
        float value;
        bool taken;
    };
    const Case cases[] = {
        {FACE_TRIANGLE, -1, 0, 0.f, true}, {FACE_QUAD, -1, 0, 0.f, true},
        {FACE_TRIANGLE, 0, 0, nan, false}, {FACE_TRIANGLE, 1, 1, inf, false},
        {FACE_TRIANGLE, 2, 2, -inf, false}, {FACE_QUAD, 3, 2, nan, false},
        {FACE_TRIANGLE, 3, 0, nan, true},  {FACE_QUAD, 1, 3, nan, true},
        {FACE_QUAD, 0, 1, -0.f, true},     {FACE_TRIANGLE, 2, 0, FLT_MAX, true},
        {FACE_QUAD, 3, 1, 1e-40f, true},
    };
    const float4 t = make_float4(-0.f, 2.5f, 1e-30f, 9.f);
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    {
        const Case& c = cases[i];
        float4 v[4] = {make_float4(1.f, -0.f, 3.f, 4.f), make_float4(-2.f, 0.5f, -0.f, nan),
                       make_float4(1e30f, -1e-30f, 7.f, inf), make_float4(-0.f, -0.f, -0.f, -0.f)};
        if (c.corner >= 0) (&v[c.corner].x)[c.lane] = c.value;
        float4 got[4] = {v[0], v[1], v[2], v[3]};
        EXPECT_EQ(c.taken, Scene_cornersToWorldPlain(c.type, &got[0], &got[1], &got[2], &got[3], t)) << "case " << i;
        const int corners = c.type == FACE_QUAD ? 4 : 3;
        for (int k = 0; k < 4; ++k)
        {
            float4 want = v[k];
            if (c.taken && k < corners)
                want = make_float4((v[k].x + 0.f) + t.x, (v[k].y + 0.f) + t.y, (v[k].z + 0.f) + t.z, 0.f);
            EXPECT_EQ(0, std::memcmp(&want, &got[k], sizeof(want))) << "case " << i << " corner " << k;
        }
    }
}

// Normals stored as three halves read back as the half type's floats for
// every pattern in every lane, w +0 (a signalling NaN may come back quiet),
// without reading past the sixth byte.
TEST(HostLeafTrees, HalfCornerNormalsGiveEveryPatternsFloat)
{
    std::vector<u16> halves(3 * 65536 + 3);
    for (u32 i = 0; i < 65536u; ++i)
        halves[3 * i] = u16(i), halves[3 * i + 1] = u16(i * 7919u), halves[3 * i + 2] = u16(65535u - i);
    const u8* data = reinterpret_cast<const u8*>(halves.data());
    for (int i = 0; i < 65536; ++i)
    {
        const float4 got = Scene_loadHalf3(data, i);
        const float4 want = makeFloat4From3HalfsG(&halves[3 * size_t(i)]);
        for (int k = 0; k < 4; ++k)
        {
            const float g = (&got.x)[k], w = k < 3 ? (&want.x)[k] : 0.f;
            if (std::isnan(w))
                EXPECT_TRUE(std::isnan(g)) << "index " << i << " lane " << k;
            else
                EXPECT_EQ(0, std::memcmp(&g, &w, sizeof(g))) << "index " << i << " lane " << k;
        }
    }
}

// Copies are made only from records that lie inside the pools given; a
// tree, a corner or a corner normal outside them leaves no table, and the
// walk reads the pools.
TEST(HostLeafTrees, RecordsOutsideThePoolsLeaveNoCopies)
{
    CompiledScene scene;
    ASSERT_TRUE(scene.device);
    const u32 uid = scene.s.list()[0]->getXformId();
    const XformShapeData& d = scene.s.m_headers[uid].u.m_shapeData;
    const uint64_t treeAt = uint64_t(d.m_bvhOffset) * CACHE_ALIGNMENT;
    const uint64_t vtxAt = uint64_t(d.m_vtxOffsets[0]) * CACHE_ALIGNMENT;
    const u8* bvh = scene.bytes(RayCastBase::BUFFER_BVH);
    const u8* vtx = scene.bytes(RayCastBase::BUFFER_VTX);
    const u8* faces = scene.bytes(RayCastBase::BUFFER_FACE);
    const uint64_t faceAt = uint64_t(d.m_faceOffset) * CACHE_ALIGNMENT;
    const uint64_t bvhBytes = scene.size(RayCastBase::BUFFER_BVH), vtxBytes = scene.size(RayCastBase::BUFFER_VTX);
    const uint64_t faceBytes = scene.size(RayCastBase::BUFFER_FACE);
    // Where the face block's type bytes start: a block cut just after the
    // first keeps every type byte's offset word but loses the index blocks.
    u32 typeTableAt = 0;
    std::memcpy(&typeTableAt, faces + faceAt, sizeof typeTableAt);
    // The block's own type bytes copied past the pool's end and its type
    // offset pointed at them: every type read lies in the pool and gives the
    // face's type, but outside the table, which ends where the index tables
    // start.
    u32 indexTablesAt = 0;
    std::memcpy(&indexTablesAt, faces + faceAt + 4, sizeof indexTablesAt);
    std::vector<u8> typesAfter(faces, faces + faceBytes);
    const u32 movedTypesAt = u32(faceBytes - faceAt);
    typesAfter.insert(typesAfter.end(), faces + faceAt + typeTableAt, faces + faceAt + indexTablesAt);
    std::memcpy(typesAfter.data() + faceAt, &movedTypesAt, sizeof movedTypesAt);
    // The normal halves lie after the positions, their indices after the
    // corner indices: pools cut just past the first of each lose only them.
    const uint64_t normalAt = uint64_t(d.m_vtxOffsets[1]) * CACHE_ALIGNMENT;
    u32 normalIndicesAt = 0;
    std::memcpy(&normalIndicesAt, faces + faceAt + 8, sizeof normalIndicesAt);
    ASSERT_GT(normalAt, vtxAt);
    ASSERT_GT(normalIndicesAt, indexTablesAt);
    const std::vector<u32> uids{uid};
    struct Case
    {
        const char* what;
        const u8* bvh;
        uint64_t bvhBytes;
        const u8* vtx;
        uint64_t vtxBytes;
        const u8* faces;
        uint64_t faceBytes;
        bool built;
    };
    const Case cases[] = {
        {"whole pools", bvh, bvhBytes, vtx, vtxBytes, faces, faceBytes, true},
        {"the root node cut", bvh, treeAt + 64, vtx, vtxBytes, faces, faceBytes, false},
        {"the tree's first leaves cut", bvh, treeAt + sizeof(BoxNodeF32) + 8, vtx, vtxBytes, faces, faceBytes, false},
        {"the corners cut", bvh, bvhBytes, vtx, vtxAt + 24, faces, faceBytes, false},
        {"no vertex pool", bvh, bvhBytes, nullptr, 0, faces, faceBytes, false},
        {"the face block cut", bvh, bvhBytes, vtx, vtxBytes, faces, faceAt + 8, false},
        {"the corner indices cut", bvh, bvhBytes, vtx, vtxBytes, faces,
         faceAt + typeTableAt + 1, false},
        {"the type bytes outside the type table", bvh, bvhBytes, vtx, vtxBytes, typesAfter.data(), typesAfter.size(),
         false},
        {"the normals cut", bvh, bvhBytes, vtx, normalAt + 6, faces, faceBytes, false},
        {"the normal indices cut", bvh, bvhBytes, vtx, vtxBytes, faces, faceAt + normalIndicesAt + 1, false},
    };
    HostLeafTrees copies;
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.built, copies.build(scene.s.m_headers.data(), uids, c.bvh, c.bvhBytes, c.vtx, c.vtxBytes, c.faces,
                                        c.faceBytes))
            << c.what;
        EXPECT_EQ(c.built, copies.table() != nullptr) << c.what;
    }
}
} // namespace
} // namespace raycasttest
