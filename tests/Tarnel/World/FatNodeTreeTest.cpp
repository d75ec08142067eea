// The fat-node structure on the host: node layout, shared bottom trees,
// top tree, refit, and a walk over the nodes against brute force.
#include "Bvh/InplaceBVH.h"
#include "Shape/InstancedShape.h"
#include "Shape/MeshTestSupport.h"
#include "World/FatNodeTestScene.h"
#include "World/gpu/FatNodeTree.h"
#include "World/gpu/RayCastBinder.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

using namespace Tarnel;
using namespace TarnelTest;

namespace
{
// Segment against triangle p0 p1 p2: the fraction, or -1 outside.
float fntTriangle(const float4& p0, const float4& p1, const float4& p2, const float4& from, const float4& to)
{
    const float4 n = cross3(p1 - p0, p2 - p0);
    const float d = dot3(from - to, n);
    if (d == 0.f) return -1.f;
    const float t = dot3(from - p0, n) / d;
    const float4 e = cross3(from - to, from - p0);
    const float b = dot3(p2 - p0, e) / d;
    const float c = -dot3(p1 - p0, e) / d;
    const float a = 1.f - b - c;
    if (a < 0.f || a > 1.f || b < 0.f || b > 1.f || c < 0.f || c > 1.f) return -1.f;
    return t;
}

// A triangle, or a quad's first triangle and, when that gives t <= 0, its
// second (p2, p3, p0).
float fntFace(const float4* p, int type, const float4& from, const float4& to)
{
    float t = fntTriangle(p[0], p[1], p[2], from, to);
    if (t <= 0.f && type == FACE_QUAD) t = fntTriangle(p[2], p[3], p[0], from, to);
    return t;
}

float4 fntCorner(const float* c) { return {c[0], c[1], c[2], 0.f}; }

bool fntSlab(const Aabb& b, const float4& from, const float4& to, float tMax)
{
    float lo = 0.f, hi = tMax;
    for (int a = 0; a < 3; ++a)
    {
        const float d = (&to.x)[a] - (&from.x)[a];
        const float o = (&from.x)[a];
        const float mn = (&b.m_min.x)[a], mx = (&b.m_max.x)[a];
        if (d == 0.f)
        {
            if (o < mn || o > mx) return false;
            continue;
        }
        float t0 = (mn - o) / d, t1 = (mx - o) / d;
        if (t0 > t1) std::swap(t0, t1);
        lo = std::max(lo, t0);
        hi = std::min(hi, t1);
        if (lo > hi) return false;
    }
    return true;
}

struct FntHit
{
    float t = 1.f;
    int face = -1;
    int shape = -1;
};

// Walks the node array as the traversal kernel does: top tree from R, into
// a shape's bottom tree at its m_rootIdx with the segment in shape space.
struct FntWalker
{
    const FatNode* nodes;
    uint32_t root;
    const Array<ShapeBase*>& shapes;
    const ShapeData* data;
    float4 from, to;
    FntHit hit;

    void bottom(uint32_t node, uint32_t offset, int shape, const float4& f, const float4& t)
    {
        const FatNode& n = nodes[node];
        if (n.m_isLeaf)
        {
            const float4 p[4] = {fntCorner(n.getCorner(0)), fntCorner(n.getCorner(1)), fntCorner(n.getCorner(2)),
                                 fntCorner(n.getCorner(3))};
            const float h = fntFace(p, static_cast<int>(n.getPrimType()), f, t);
            if (h > 0.f && h < hit.t) hit = {h, static_cast<int>(n.getLeafData()), shape};
            return;
        }
        if (fntSlab(n.getChildBox(0), f, t, hit.t)) bottom(n.m_child0 + offset, offset, shape, f, t);
        if (fntSlab(n.getChildBox(1), f, t, hit.t)) bottom(n.m_child1 + offset, offset, shape, f, t);
    }
    void top(uint32_t node)
    {
        const FatNode& n = nodes[node];
        ASSERT_GE(node, root);
        if (n.m_isLeaf)
        {
            const int s = static_cast<int>(n.getLeafData());
            const uint32_t r = data[s].m_rootIdx;
            ASSERT_LT(r, root);
            bottom(r, r, s, shapes[s]->invTransform(from), shapes[s]->invTransform(to));
            return;
        }
        if (fntSlab(n.getChildBox(0), from, to, hit.t)) top(n.m_child0);
        if (fntSlab(n.getChildBox(1), from, to, hit.t)) top(n.m_child1);
    }
};

// Walks the widened array with a stack as the traversal kernel does (every
// child whose box the segment meets is pending until visited), keeping the
// deepest stack it needed.
struct FntWideWalker
{
    const FatNode* nodes;
    uint64_t slots;
    uint32_t root;
    const Array<ShapeBase*>& shapes;
    const ShapeData* data;
    float4 from, to;
    FntHit hit;
    size_t deepest = 0;

    FatWideNode wide(uint32_t slot) const
    {
        EXPECT_LT(slot + 1ull, slots);
        FatWideNode w;
        std::memcpy(&w, static_cast<const void*>(nodes + slot), sizeof w);
        return w;
    }
    void walk()
    {
        struct Pending
        {
            uint32_t ref, offset;
            int shape;
        };
        std::vector<Pending> stack{{root, 0, -1}};
        while (!stack.empty())
        {
            deepest = std::max(deepest, stack.size() - 1);
            const Pending p = stack.back();
            stack.pop_back();
            const uint32_t slot = p.ref & ~FatWideNode::kWideLeafBit;
            const bool inTop = slot >= root;
            const float4 f = inTop ? from : shapes[p.shape]->invTransform(from);
            const float4 t = inTop ? to : shapes[p.shape]->invTransform(to);
            if (!(p.ref & FatWideNode::kWideLeafBit))
            {
                const FatWideNode w = wide(slot);
                for (int j = 0; j < 4; ++j)
                    if (w.m_child[j] != FatWideNode::kWideEmpty && fntSlab(w.getChildBox(j), f, t, hit.t))
                        stack.push_back({w.m_child[j] + p.offset, p.offset, p.shape});
                continue;
            }
            ASSERT_LT(slot, slots);
            const FatNode& n = nodes[slot];
            ASSERT_EQ(n.m_isLeaf, 1u);
            if (inTop)
            {
                const int s = static_cast<int>(n.getLeafData());
                ASSERT_LT(data[s].m_rootIdx, root);
                stack.push_back({data[s].m_rootIdx, data[s].m_rootIdx, s});
                continue;
            }
            const float4 c[4] = {fntCorner(n.getCorner(0)), fntCorner(n.getCorner(1)), fntCorner(n.getCorner(2)),
                                 fntCorner(n.getCorner(3))};
            const float h = fntFace(c, static_cast<int>(n.getPrimType()), f, t);
            if (h > 0.f && h < hit.t) hit = {h, static_cast<int>(n.getLeafData()), p.shape};
        }
    }
};

// Every face of every shape placed in world space.
FntHit fntBruteForce(const Array<ShapeBase*>& shapes, const float4& from, const float4& to)
{
    FntHit best;
    for (uint64_t s = 0; s < shapes.getSize(); ++s)
    {
        const ShapeBase& sh = *shapes[s];
        const float4* v = sh.getVtxPtr();
        for (int k = 0; k < sh.getNElements(); ++k)
        {
            const Face& f = *static_cast<const Face*>(sh.getElement(k));
            float4 p[4];
            for (int j = 0; j < 4; ++j) p[j] = sh.transform(v[f.m_v[j]]);
            const float t = fntFace(p, f.m_type, from, to);
            if (t > 0.f && t < best.t) best = {t, k, static_cast<int>(s)};
        }
    }
    return best;
}

// Two meshes and two placed instances of the first.
// A segment from anywhere in the test scenes' region through a point of the
// box [lo, hi], continued past it.
std::pair<float4, float4> segmentThrough(std::mt19937& rng, const float4& lo, const float4& hi)
{
    std::uniform_real_distribution<float> u(0.f, 1.f);
    const float4 from = {-7.f + 10.f * u(rng), -0.5f + 5.f * u(rng), -0.5f + 3.f * u(rng), 1.f};
    const float4 aim = lo + (hi - lo) * float4{u(rng), u(rng), u(rng), 0.f};
    return {from, from + (aim - from) * 2.f};
}

struct FntScene : FatNodeTestScene
{
    FntScene() : FatNodeTestScene(7) { EXPECT_EQ(bind(), 0); }
    uint64_t nodesOf(const ShapeBase& s) const
    {
        return static_cast<const InplaceBVH*>(s.getAccStructure())->getNodeCount();
    }
};

TEST(FatNodeTree, LayoutSharesParentTreesAndReservesTopRoom)
{
    FntScene s;
    Array<FatNode, 0> nodes;
    FatNodeTree::Layout layout;
    ASSERT_EQ(FatNodeTree::build(s.shapes, s.bound.m_shapeData.getPtr(), 0.f, nodes, layout), 0);
    const uint64_t na = s.nodesOf(s.a), nb = s.nodesOf(s.b);
    EXPECT_EQ(na, 2u * 300 - 1);
    EXPECT_EQ(layout.m_root, na + nb);
    EXPECT_EQ(nodes.getSize() * sizeof(FatNode), 64u * (2 * 4 + na + nb));
    EXPECT_EQ(layout.m_topItems, 4u);
    const uint32_t roots[4] = {0, static_cast<uint32_t>(na), 0, 0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s.bound.m_shapeData[i].m_rootIdx, roots[i]) << i;
    // The top tree's internal children are absolute and inside its range.
    for (uint32_t k = layout.m_root; k < layout.m_root + 2 * 4 - 1; ++k)
        if (!nodes[k].m_isLeaf)
        {
            EXPECT_GT(nodes[k].m_child0, k);
            EXPECT_LT(nodes[k].m_child1, layout.m_root + 7);
        }
    // A bottom leaf carries its face's corners in the mesh's own space.
    const InplaceBVH& bvh = *static_cast<const InplaceBVH*>(s.a.getAccStructure());
    for (uint64_t k = 0; k < bvh.getNodeCount(); ++k)
        if (bvh.getNodes()[k].isLeaf())
        {
            const uint32_t face = bvh.getNodes()[k].getLeafData();
            EXPECT_EQ(nodes[k].getLeafData(), face);
            const float4 v1 = s.a.m_vtx[s.a.m_faces[face].m_v[1]];
            EXPECT_EQ(nodes[k].getCorner(1)[2], v1.z);
            EXPECT_EQ(nodes[k].getPrimType(), static_cast<uint32_t>(s.a.m_faces[face].m_type));
            break;
        }
}

TEST(FatNodeTree, SingleMeshEmptyListAndOrphanInstance)
{
    std::mt19937 rng(3);
    PolygonMesh m;
    randomFaceSoup(m, 5, rng);
    InstancedShape orphan(nullptr);
    Array<ShapeBase*> shapes;
    shapes.pushBack(&m);
    shapes.pushBack(&orphan);
    m.m_sortedIdx = 0;
    ShapeData data[2] = {};
    Array<FatNode, 0> nodes;
    FatNodeTree::Layout layout;
    ASSERT_EQ(FatNodeTree::build(shapes, data, 0.f, nodes, layout), 0);
    EXPECT_EQ(layout.m_root, 9u);
    EXPECT_EQ(layout.m_topItems, 1u);
    EXPECT_EQ(nodes[9].m_isLeaf, 1u);
    EXPECT_EQ(nodes[9].getLeafData(), 0u);
    EXPECT_EQ(data[1].m_rootIdx, FatNodeTree::kNoTree);

    Array<ShapeBase*> none;
    ASSERT_EQ(FatNodeTree::build(none, nullptr, 0.f, nodes, layout), 0);
    EXPECT_EQ(nodes.getSize(), 0u);
    EXPECT_EQ(layout.m_root, 0u);
}

TEST(FatNodeTree, WalkMatchesBruteForceBeforeAndAfterRefit)
{
    FntScene s;
    Array<FatNode, 0> nodes;
    FatNodeTree::Layout layout;
    ASSERT_EQ(FatNodeTree::build(s.shapes, s.bound.m_shapeData.getPtr(), 0.f, nodes, layout), 0);
    std::vector<FatNode> bottom(nodes.getPtr(), nodes.getPtr() + layout.m_root);
    std::vector<FatNode> topBefore(nodes.getPtr() + layout.m_root, nodes.getPtr() + layout.m_root + 7);

    // Rays from anywhere in the scene's region through points of a target
    // box, continued past it.
    auto compare = [&](int rays, const float4& lo, const float4& hi) {
        int hits = 0;
        for (int r = 0; r < rays; ++r)
        {
            const auto [from, to] = segmentThrough(s.rng, lo, hi);
            FntWalker w{nodes.getPtr(), layout.m_root, s.shapes, s.bound.m_shapeData.getPtr(), from, to, {}};
            w.top(layout.m_root);
            const FntHit ref = fntBruteForce(s.shapes, from, to);
            ASSERT_NEAR(w.hit.t, ref.t, 1e-4f) << "ray " << r;
            if (ref.face >= 0) ++hits;
        }
        EXPECT_GT(hits, rays / 10);
    };
    compare(600, {-0.5f, -0.5f, -0.5f, 0.f}, {3.f, 3.f, 3.f, 0.f});

    // Move one instance far away: refit grows the boxes, the tree keeps its
    // shape and the bottom trees are untouched.
    s.ib.m_translation = {-6.f, 2.f, 1.f, 0.f};
    s.bound.m_shapeData[3].m_translation = s.ib.m_translation;
    std::vector<Aabb> boxes;
    for (ShapeBase* sh : s.shapes) boxes.push_back(FatNodeTree::updateBox(*sh, 0.f));
    const Aabb rootBox = FatNodeTree::refitTop(nodes.getPtr(), layout, boxes.data(), boxes.size());
    EXPECT_LE(rootBox.m_min.x, -6.f);
    EXPECT_EQ(std::memcmp(bottom.data(), nodes.getPtr(), bottom.size() * sizeof(FatNode)), 0);
    for (int k = 0; k < 7; ++k)
    {
        EXPECT_EQ(nodes[layout.m_root + k].m_isLeaf, topBefore[k].m_isLeaf);
        EXPECT_EQ(nodes[layout.m_root + k].m_child0, topBefore[k].m_child0);
        EXPECT_EQ(nodes[layout.m_root + k].m_child1, topBefore[k].m_child1);
    }
    compare(300, {-0.5f, -0.5f, -0.5f, 0.f}, {3.f, 3.f, 3.f, 0.f});
    compare(300, {-6.f, 2.f, 1.f, 0.f}, {-5.5f, 4.f, 2.f, 0.f});
}

// Forty triangles at exponentially spaced positions, which a build splits
// one at a time into a chain.
void addChain(PolygonMesh& m)
{
    for (int k = 0; k < 40; ++k)
    {
        const float x = std::ldexp(1.f, k);
        addVertices(m, {{x, 0, 0, 0}, {x, 1, 0, 0}, {x, 0, 1, 0}});
        m.m_faces.pushBack(makeFace({3 * k, 3 * k + 1, 3 * k + 2}));
    }
    m.compile();
}

TEST(FatNodeTree, DegenerateChainIsMeasuredAndRefitWithoutRecursion)
{
    PolygonMesh m;
    addChain(m);
    Array<ShapeBase*> shapes;
    shapes.pushBack(&m);
    m.m_sortedIdx = 0;
    ShapeData data{};
    data.m_quaternion = {0, 0, 0, 1};
    data.m_scale = {1, 1, 1, 1};
    Array<FatNode, 0> nodes;
    FatNodeTree::Layout layout;
    ASSERT_EQ(FatNodeTree::build(shapes, &data, 0.f, nodes, layout), 0);
    EXPECT_GE(layout.m_maxPending, 30u);

    // A top tree over many identical boxes refits without recursion.
    std::vector<ShapeBase*> many(2000, &m);
    Array<ShapeBase*> list;
    for (ShapeBase* p : many) list.pushBack(p);
    ASSERT_EQ(FatNodeTree::build(list, nullptr, 0.f, nodes, layout), 0);
    EXPECT_EQ(layout.m_topItems, 2000u);
    std::vector<Aabb> boxes(2000, FatNodeTree::updateBox(m, 0.f));
    const Aabb root = FatNodeTree::refitTop(nodes.getPtr(), layout, boxes.data(), boxes.size());
    EXPECT_FLOAT_EQ(root.m_max.x, std::ldexp(1.f, 39));
}
TEST(FatNodeTree, WidenedArrayMatchesBruteForceBeforeAndAfterRefit)
{
    FntScene s;
    Array<FatNode, 0> binary, wide;
    FatNodeTree::Layout layout;
    ASSERT_EQ(FatNodeTree::build(s.shapes, s.bound.m_shapeData.getPtr(), 0.f, binary, layout), 0);
    const uint32_t binaryRoot = layout.m_root;
    ASSERT_EQ(FatNodeTree::widen(s.shapes, s.bound.m_shapeData.getPtr(), binary, layout, wide), 0);
    // Instances still share their parent's tree, at its new place.
    EXPECT_EQ(s.bound.m_shapeData[0].m_rootIdx, 0u);
    EXPECT_EQ(s.bound.m_shapeData[2].m_rootIdx, 0u);
    EXPECT_EQ(s.bound.m_shapeData[3].m_rootIdx, 0u);
    EXPECT_GT(s.bound.m_shapeData[1].m_rootIdx, 0u);
    EXPECT_LT(s.bound.m_shapeData[1].m_rootIdx, layout.m_root);
    EXPECT_EQ(layout.m_topItems, 4u);
    EXPECT_EQ(wide.getSize(), uint64_t(layout.m_root) + layout.m_topSlots);
    // Fewer internal nodes to visit: at most as many slots as binary nodes.
    EXPECT_LE(layout.m_root, binaryRoot);

    size_t deepest = 0;
    auto compare = [&](int rays, const float4& lo, const float4& hi) {
        int hits = 0;
        for (int r = 0; r < rays; ++r)
        {
            const auto [from, to] = segmentThrough(s.rng, lo, hi);
            FntWideWalker w{wide.getPtr(), wide.getSize(), layout.m_root, s.shapes, s.bound.m_shapeData.getPtr(),
                            from, to, {}};
            w.walk();
            deepest = std::max(deepest, w.deepest);
            const FntHit ref = fntBruteForce(s.shapes, from, to);
            ASSERT_NEAR(w.hit.t, ref.t, 1e-4f) << "ray " << r;
            ASSERT_EQ(w.hit.shape, ref.shape) << "ray " << r;
            if (ref.face >= 0) ++hits;
        }
        EXPECT_GT(hits, rays / 10);
    };
    compare(600, {-0.5f, -0.5f, -0.5f, 0.f}, {3.f, 3.f, 3.f, 0.f});

    // A refit after moving an instance far away: the bottom trees stay as
    // they are, the casts follow the instance.
    std::vector<FatNode> bottom(wide.getPtr(), wide.getPtr() + layout.m_root);
    s.ib.m_translation = {-6.f, 2.f, 1.f, 0.f};
    const float h = std::sqrt(0.5f);
    s.ib.m_quaternion = {0.f, 0.f, h, h};
    s.ia.m_scale = {1.5f, 1.5f, 1.5f, 1.f};
    for (uint64_t i = 0; i < s.shapes.getSize(); ++i)
    {
        ShapeData& d = s.bound.m_shapeData[i];
        d.m_translation = s.shapes[i]->m_translation;
        d.m_quaternion = s.shapes[i]->m_quaternion;
        d.m_scale = s.shapes[i]->m_scale;
    }
    std::vector<Aabb> boxes;
    for (ShapeBase* sh : s.shapes) boxes.push_back(FatNodeTree::updateBox(*sh, 0.f));
    const Aabb rootBox = FatNodeTree::refitTop(wide.getPtr(), layout, boxes.data(), boxes.size());
    EXPECT_LE(rootBox.m_min.x, -6.f);
    EXPECT_EQ(std::memcmp(bottom.data(), wide.getPtr(), bottom.size() * sizeof(FatNode)), 0);
    compare(300, {-0.5f, -0.5f, -0.5f, 0.f}, {3.f, 3.f, 3.f, 0.f});
    compare(300, {-6.f, 2.f, 1.f, 0.f}, {-5.5f, 4.f, 2.f, 0.f});
    // The stack the host sizes holds every walk.
    EXPECT_LE(deepest, layout.m_maxPending);
}

// A room of six meshes: the walls around everything (floor, ceiling, back,
// front), a wall on each side, a block, a ball and a lamp under the ceiling:
// large flat and nested boxes, as in a typical interior.
struct FntRoom
{
    PolygonMesh walls, left, right, block, ball, lamp;
    Array<ShapeBase*> shapes;
    BindedShapes bound;
    SceneProcessingInputs in;

    static void quad(PolygonMesh& m, const float4& a, const float4& b, const float4& c, const float4& d)
    {
        const int base = static_cast<int>(m.m_vtx.getSize());
        addVertices(m, {a, b, c, d});
        m.m_faces.pushBack(makeFace({base, base + 1, base + 2, base + 3}));
    }
    FntRoom()
    {
        const float x0 = -1, x1 = 1, y0 = 0, y1 = 2, z0 = -1, z1 = 1.6f;
        quad(walls, {x0, y0, z1, 0}, {x1, y0, z1, 0}, {x1, y0, z0, 0}, {x0, y0, z0, 0});
        quad(walls, {x0, y1, z0, 0}, {x1, y1, z0, 0}, {x1, y1, z1, 0}, {x0, y1, z1, 0});
        quad(walls, {x0, y0, z0, 0}, {x1, y0, z0, 0}, {x1, y1, z0, 0}, {x0, y1, z0, 0});
        quad(walls, {x1, y0, z1, 0}, {x0, y0, z1, 0}, {x0, y1, z1, 0}, {x1, y1, z1, 0});
        quad(left, {x0, y0, z1, 0}, {x0, y0, z0, 0}, {x0, y1, z0, 0}, {x0, y1, z1, 0});
        quad(right, {x1, y0, z0, 0}, {x1, y0, z1, 0}, {x1, y1, z1, 0}, {x1, y1, z0, 0});
        const float4 lo = {-0.75f, 0.f, -0.7f, 0.f}, hi = {-0.15f, 1.2f, -0.1f, 0.f};
        auto corner = [&](int k) { return float4{k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z, 0.f}; };
        for (const auto& f : {std::array<int, 4>{4, 5, 7, 6}, {1, 0, 2, 3}, {5, 1, 3, 7}, {0, 4, 6, 2}, {6, 7, 3, 2},
                              {0, 1, 5, 4}})
            quad(block, corner(f[0]), corner(f[1]), corner(f[2]), corner(f[3]));
        // An octahedron for the ball.
        const float4 c = {0.45f, 0.4f, 0.2f, 0.f};
        const float r = 0.4f;
        addVertices(ball, {c + float4{r, 0, 0, 0}, c + float4{-r, 0, 0, 0}, c + float4{0, r, 0, 0},
                           c + float4{0, -r, 0, 0}, c + float4{0, 0, r, 0}, c + float4{0, 0, -r, 0}});
        for (int x : {0, 1})
            for (int y : {2, 3})
                for (int z : {4, 5}) ball.m_faces.pushBack(makeFace({x, y, z}));
        const float l = 0.3f, ly = y1 - 0.001f;
        quad(lamp, {-l, ly, -l, 0}, {l, ly, -l, 0}, {l, ly, l, 0}, {-l, ly, l, 0});
        for (PolygonMesh* m : {&walls, &left, &right, &block, &ball, &lamp})
        {
            m->compile();
            m->m_sortedIdx = static_cast<uint32_t>(shapes.getSize());
            shapes.pushBack(m);
        }
        in.m_shapes = &shapes;
        EXPECT_EQ(bindGeometry(&in, nullptr, &bound), 0);
    }
};

TEST(FatNodeTree, WidenedRoomTopTreeTakesFewestNodesAndMatchesBruteForce)
{
    FntRoom room;
    Array<FatNode, 0> binary, wide;
    FatNodeTree::Layout layout;
    ShapeData* data = room.bound.m_shapeData.getPtr();
    ASSERT_EQ(FatNodeTree::build(room.shapes, data, 0.f, binary, layout), 0);
    ASSERT_EQ(FatNodeTree::widen(room.shapes, data, binary, layout, wide), 0);
    // Six shapes fit in two wide nodes (a root of four entries, one of them
    // a node of three): each wide node a walk needs no more than that costs a
    // box test of four children per segment that reaches it.
    ASSERT_EQ(layout.m_topItems, 6u);
    EXPECT_EQ((layout.m_topSlots - layout.m_topItems) / 2, 2u);

    // Segments from inside the room in every direction find what brute force
    // finds, with no more pending entries than the host sizes for.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    size_t deepest = 0;
    int hits = 0;
    for (int k = 0; k < 400; ++k)
    {
        const float4 from = {-0.95f + 1.9f * u(rng), 0.05f + 1.9f * u(rng), -0.95f + 2.5f * u(rng), 1.f};
        const float4 dir = {u(rng) - 0.5f, u(rng) - 0.5f, u(rng) - 0.5f, 0.f};
        const float4 to = from + dir * 20.f;
        FntWideWalker w{wide.getPtr(), wide.getSize(), layout.m_root, room.shapes, data, from, to, {}};
        w.walk();
        deepest = std::max(deepest, w.deepest);
        const FntHit ref = fntBruteForce(room.shapes, from, to);
        ASSERT_NEAR(w.hit.t, ref.t, 1e-5f) << "ray " << k;
        ASSERT_EQ(w.hit.shape, ref.shape) << "ray " << k;
        ASSERT_EQ(w.hit.face, ref.face) << "ray " << k;
        if (ref.face >= 0) ++hits;
    }
    EXPECT_GT(hits, 380);
    EXPECT_LE(deepest, layout.m_maxPending);
}

TEST(FatNodeTree, WidenedLoneLeavesAndDeepChain)
{
    // One mesh of one face: a wide root above its one leaf, in both trees;
    // the top tree's box is everything until a refit gives the shape's.
    PolygonMesh one;
    addVertices(one, {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}});
    one.m_faces.pushBack(makeFace({0, 1, 2}));
    one.compile();
    one.m_sortedIdx = 0;
    Array<ShapeBase*> shapes;
    shapes.pushBack(&one);
    ShapeData data{};
    data.m_quaternion = {0, 0, 0, 1};
    data.m_scale = {1, 1, 1, 1};
    Array<FatNode, 0> binary, wide;
    FatNodeTree::Layout layout;
    ASSERT_EQ(FatNodeTree::build(shapes, &data, 0.f, binary, layout), 0);
    ASSERT_EQ(FatNodeTree::widen(shapes, &data, binary, layout, wide), 0);
    ASSERT_EQ(layout.m_root, 3u);
    ASSERT_EQ(layout.m_topSlots, 3u);
    FatWideNode w;
    std::memcpy(&w, static_cast<const void*>(wide.getPtr()), sizeof w);
    EXPECT_EQ(w.m_child[0], 2u | FatWideNode::kWideLeafBit);
    EXPECT_EQ(w.m_child[1], FatWideNode::kWideEmpty);
    EXPECT_FLOAT_EQ(w.getChildBox(0).m_max.y, 1.f);
    std::memcpy(&w, static_cast<const void*>(wide.getPtr() + 3), sizeof w);
    EXPECT_EQ(w.m_child[0], 5u | FatWideNode::kWideLeafBit);
    EXPECT_GE(w.getChildBox(0).m_max.x, 1e30f);
    // The top leaf names the lone leaf only while its box is the root's.
    EXPECT_EQ(wide[5].m_child1, 0u);
    const Aabb box = FatNodeTree::updateBox(one, 0.f);
    FatNodeTree::refitTop(wide.getPtr(), layout, &box, 1);
    std::memcpy(&w, static_cast<const void*>(wide.getPtr() + 3), sizeof w);
    EXPECT_FLOAT_EQ(w.getChildBox(0).m_max.x, 1.f);
    EXPECT_EQ(data.m_rootIdx, 0u);
    EXPECT_EQ(wide[5].m_child1, 2u | FatWideNode::kWideLeafBit);
    Aabb moved = box;
    moved.m_max.x = 2.f;
    FatNodeTree::refitTop(wide.getPtr(), layout, &moved, 1);
    EXPECT_EQ(wide[5].m_child1, 0u);

    // A chain split one face at a time keeps a deep stack.
    PolygonMesh m;
    addChain(m);
    m.m_sortedIdx = 0;
    shapes[0] = &m;
    ASSERT_EQ(FatNodeTree::build(shapes, &data, 0.f, binary, layout), 0);
    ASSERT_EQ(FatNodeTree::widen(shapes, &data, binary, layout, wide), 0);
    EXPECT_GE(layout.m_maxPending, 30u);

    // An array shorter than its layout says is refused.
    Array<FatNode, 0> cut;
    ASSERT_TRUE(cut.setSize(layout.m_root, false));
    FatNodeTree::Layout cutLayout;
    ASSERT_EQ(FatNodeTree::build(shapes, &data, 0.f, binary, cutLayout), 0);
    EXPECT_EQ(FatNodeTree::widen(shapes, &data, cut, cutLayout, wide), 2);
    EXPECT_EQ(wide.getSize(), 0u);
}
} // namespace
