// Curve shapes: bounding cylinders, segment boxes, the binary curve BVH and
// its four-wide form, and the shape's compile.
#include "Common/NodeFactory.h"
#include "Core/CurveShape.h"
#include "Core/Options.h"
#include "Core/Utils/CurveUtils/CurveBVH.h"
#include "Core/Utils/CurveUtils/CurveBVH4.h"
#include "RayCast/FatBVH.h"

#include <Base/ShapeType.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <vector>

using namespace TarnelNext;

namespace curvetest
{
Curve makeCurve(const float4& p0, const float4& p1, const float4& p2, const float4& p3, float r0, float r1,
                uint32_t strand = 0)
{
    // Value-initialised, since only the control points, radii and strand id are filled here. m_cyR
    // is left for calculateBoundingCylinder or a shape compile to work out.
    Curve c{};
    c.m_cp[0] = p0, c.m_cp[1] = p1, c.m_cp[2] = p2, c.m_cp[3] = p3;
    c.m_rs[0] = r0, c.m_rs[1] = r1;
    c.m_strandid = strand;
    return c;
}

// A straight segment from a to b with evenly spaced control points.
Curve straight(const float4& a, const float4& b, float r0, float r1)
{
    // Control points at thirds make the cubic Bezier run along the chord itself, so such a curve
    // has no bulge and its bounds come from the radii alone. From x = 0 to x = 1 the points lie at
    // 0, 1/3, 2/3 and 1.
    return makeCurve(a, a + (b - a) * (1.f / 3.f), a + (b - a) * (2.f / 3.f), b, r0, r1);
}

// The six floats are minimum x, y, z and then maximum x, y, z, the layout of a BoxNodeF32 slot.
// Touching sides count as contained, and eps is an absolute slack that absorbs rounding when the
// boxes were computed along different paths.
bool contains(const float* box, const Aabb& b, float eps = 1e-6f)
{
    return box[0] <= b.m_min.x + eps && box[1] <= b.m_min.y + eps && box[2] <= b.m_min.z + eps &&
           box[3] >= b.m_max.x - eps && box[4] >= b.m_max.y - eps && box[5] >= b.m_max.z - eps;
}

// Stored binary node arrays for the four-wide conversion: nodes of 64 bytes
// and leaf records of 16, addressed in 16-byte units.
struct BinaryBlock
{
    // Nodes are named by their offset in units rather than by pointer, because each resize may
    // move the storage. For the same reason link works on a copy and writes it back.
    std::vector<uint8_t> bytes;

    // The new node is zero-filled, so both child fields read 0, which is the address of the first
    // node and not a mark for "no child". Link both slots before calling load.
    uint32_t addNode()
    {
        const uint32_t at = uint32_t(bytes.size() / BVH_UNIT);
        bytes.resize(bytes.size() + sizeof(FatBVH::Node), 0);
        return at;
    }
    // The result is the record's unit address with the leaf bit set, ready to be passed to link.
    // The address and the payload differ: after two nodes of 4 units each, the first leaf sits at
    // unit 8 whatever its data is.
    uint32_t addLeaf(uint32_t data)
    {
        const uint32_t at = uint32_t(bytes.size() / BVH_UNIT);
        FatBVH::LeafNode leaf{data, 0, 0, 0};
        bytes.resize(bytes.size() + sizeof(leaf), 0);
        std::memcpy(bytes.data() + uint64_t(at) * BVH_UNIT, &leaf, sizeof(leaf));
        return at | BVH_LEAF_FLAG;
    }
    // Child `slot` of the node at `node` is `child`, with a unit box at x.
    void link(uint32_t node, int slot, uint32_t child, float x)
    {
        FatBVH::Node n;
        // The whole node is read before one side is changed, so a second call for the other slot
        // keeps what the first call wrote.
        std::memcpy(&n, bytes.data() + uint64_t(node) * BVH_UNIT, sizeof(n));
        float* mi = slot ? n.m_mi1 : n.m_mi0;
        float* ma = slot ? n.m_ma1 : n.m_ma0;
        (slot ? n.m_child1 : n.m_child0) = child;
        mi[0] = x, mi[1] = 0.f, mi[2] = 0.f;
        ma[0] = x + 1.f, ma[1] = 1.f, ma[2] = 1.f;
        std::memcpy(bytes.data() + uint64_t(node) * BVH_UNIT, &n, sizeof(n));
    }
    // The caller holds the reference to the returned tree and gives it up with removeReference.
    // The check is an EXPECT because a fatal gtest assertion cannot be used in a function that
    // returns a value.
    FatBVH* load() const
    {
        auto* bvh = new FatBVH();
        EXPECT_TRUE(bvh->load(bytes.data(), bytes.size(), false));
        return bvh;
    }
};

// Floats are compared exactly: link stores small whole numbers, and the conversion is expected to
// copy boxes and not to recompute them.
void expectSlot(const BoxNodeF32& n, int slot, uint32_t child, float x)
{
    EXPECT_EQ(n.m_child[slot], child) << "slot " << slot;
    const float expected[6] = {x, 0.f, 0.f, x + 1.f, 1.f, 1.f};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(n.m_box[slot][k], expected[k]) << "slot " << slot << " value " << k;
}

// An empty slot has an all-ones child and an inverted box, minimum FLT_MAX and maximum -FLT_MAX.
// Such a box contains no point and adds nothing when it is merged into another.
void expectEmptySlot(const BoxNodeF32& n, int slot)
{
    EXPECT_EQ(n.m_child[slot], 0xFFFFFFFFu);
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_EQ(n.m_box[slot][k], FLT_MAX);
        EXPECT_EQ(n.m_box[slot][3 + k], -FLT_MAX);
    }
}

// Keeps an environment variable unset at the start and the end of a test, so a value set inside
// does not reach the next one. An earlier value is not restored. Only the pointer to the name is
// kept, so the name must outlive the guard; the tests pass string literals.
class EnvGuard
{
public:
    explicit EnvGuard(const char* name) : m_name(name) { unsetenv(name); }
    ~EnvGuard() { unsetenv(m_name); }

private:
    const char* m_name;
};
} // namespace curvetest

using namespace curvetest;

TEST(CurveShapeTest, BoundingCylinderRadius)
{
    const float4 o{0.f, 0.f, 0.f, 0.f}, x1{1.f, 0.f, 0.f, 0.f};
    // An arc bulging by 0.75 * h at its middle (the Bezier midpoint).
    const float h = 0.4f;
    Curve curves[] = {
        straight(o, x1, 0.1f, 0.1f),
        straight(o, x1, 0.1f, 0.3f),
        makeCurve(o, float4{0.3f, h, 0.f, 0.f}, float4{0.7f, h, 0.f, 0.f}, x1, 0.05f, 0.05f),
        makeCurve(o, float4{0.f, 1.f, 0.f, 0.f}, float4{1.f, 1.f, 0.f, 0.f}, o, 0.2f, 0.1f),
    };
    CurveBVH::calculateBoundingCylinder(curves, 4);
    EXPECT_FLOAT_EQ(curves[0].m_cyR, 0.1f);
    // The lower bound is strict while the closeness check has slack: rounding may enlarge the
    // cylinder a little, but a radius under 0.3 would leave the thick end sticking out.
    EXPECT_GE(curves[1].m_cyR, 0.3f);
    EXPECT_NEAR(curves[1].m_cyR, 0.3f, 1e-6f);
    // The midpoint of the Bezier has y = (0 + 3h + 3h + 0) / 8 = 0.75h, here 0.3. Adding the
    // curve's own radius of 0.05 gives a cylinder radius of 0.35.
    EXPECT_NEAR(curves[2].m_cyR, 0.75f * h + 0.05f, 1e-5f);
    // Coinciding end points: the larger radius.
    EXPECT_FLOAT_EQ(curves[3].m_cyR, 0.2f);
}

TEST(CurveShapeTest, SegmentBoxIsTheFrustumUnion)
{
    struct Case
    {
        Curve curve;
        float4 mi, ma;
    };
    // A disc of radius r across a unit axis d reaches r * sqrt(1 - d.x * d.x) along x, and
    // likewise for y and z. On the diagonal d.x is sqrt(1/2), so 0.2 becomes about 0.141 in x and
    // y, while z, where d.z is 0, gets the full 0.2.
    const float s = std::sqrt(0.5f);
    const Case cases[] = {
        {straight(float4{0, 0, 0, 0}, float4{1, 0, 0, 0}, 0.1f, 0.1f), float4{0, -0.1f, -0.1f, 0},
         float4{1, 0.1f, 0.1f, 0}},
        // Along the x-y diagonal the discs reach r * sqrt(1/2) in x and y.
        {straight(float4{0, 0, 0, 0}, float4{1, 1, 0, 0}, 0.2f, 0.2f), float4{-0.2f * s, -0.2f * s, -0.2f, 0},
         float4{1 + 0.2f * s, 1 + 0.2f * s, 0.2f, 0}},
        // A radius growing from 0 to 0.4 along z.
        {straight(float4{0, 0, 0, 0}, float4{0, 0, 2, 0}, 0.f, 0.4f), float4{-0.4f, -0.4f, 0, 0},
         float4{0.4f, 0.4f, 2, 0}},
    };
    for (const Case& c : cases)
    {
        const Aabb b = CurveBVH::segmentBox(c.curve);
        EXPECT_NEAR(b.m_min.x, c.mi.x, 1e-5f);
        EXPECT_NEAR(b.m_min.y, c.mi.y, 1e-5f);
        EXPECT_NEAR(b.m_min.z, c.mi.z, 1e-5f);
        EXPECT_NEAR(b.m_max.x, c.ma.x, 1e-5f);
        EXPECT_NEAR(b.m_max.y, c.ma.y, 1e-5f);
        EXPECT_NEAR(b.m_max.z, c.ma.z, 1e-5f);
    }
}

TEST(CurveShapeTest, OneRecordIsOneLeaf)
{
    // With the debug variable unset, m_useRtHw alone accounts for the four-wide tree expected
    // below.
    EnvGuard env("TNN_HWI_DEBUG");
    CurveShape shape(0);
    shape.curves().pushBack(straight(float4{0, 0, 0, 0}, float4{1, 0, 0, 0}, 0.1f, 0.1f));
    Options options;
    options.m_useRtHw = 1;
    EXPECT_EQ(shape.compile(&options), 0);
    ASSERT_NE(shape.getCurveBVH(), nullptr);
    EXPECT_EQ(shape.getCurveBVH()->bytes(), sizeof(FatBVH::LeafNode));
    // With a single record the start value is the leaf bit on top of address 0, and the tree is
    // just one leaf record. A tree with interior nodes starts at plain 0, as the larger test below
    // checks.
    EXPECT_EQ(shape.getCurveBVH()->startNode(), 0x40000000u);
    ASSERT_NE(shape.getCurveBVH4(), nullptr);
    // The four-wide tree exists but has no nodes, since its start value already names the leaf.
    // Zero bytes therefore does not mean that there is nothing to trace.
    EXPECT_EQ(shape.getCurveBVH4()->bytes(), 0u);
    EXPECT_EQ(shape.getCurveBVH4()->startNode(), 0x40000000u);
    // The end discs stand across the x axis, so the radius adds nothing to the extent in x and the
    // full 0.1 in y.
    EXPECT_NEAR(shape.getLocalAabb().m_max.x, 1.f, 1e-6f);
    EXPECT_NEAR(shape.getLocalAabb().m_min.y, -0.1f, 1e-6f);
}

TEST(CurveShapeTest, FourWideNodeTakesInteriorChildrensChildren)
{
    // Root -> (node -> leaves 10, 11), (node -> leaves 12, 13).
    BinaryBlock four;
    const uint32_t root = four.addNode();
    const uint32_t a = four.addNode();
    four.link(root, 0, a, 0.f);
    four.link(a, 0, four.addLeaf(10), 1.f);
    four.link(a, 1, four.addLeaf(11), 2.f);
    // Unit addresses so far: root 0, node a 4, the two leaves 8 and 9, so this node lands on 10.
    // The mixed sizes are why addresses count 16-byte units and not nodes.
    const uint32_t b = four.addNode();
    four.link(root, 1, b, 3.f);
    four.link(b, 0, four.addLeaf(12), 4.f);
    four.link(b, 1, four.addLeaf(13), 5.f);
    FatBVH* tree = four.load();
    CurveBVH4 wide;
    wide.build(tree);
    ASSERT_EQ(wide.getNodes().getSize(), 1u);
    EXPECT_EQ(wide.startNode(), 0u);
    EXPECT_EQ(wide.bytes(), 128u);
    const BoxNodeF32& n = wide.getNodes()[0];
    // These are the boxes of the four leaves. The x values 0 and 3, given to the two interior
    // children, vanish with those nodes. A wide leaf child also carries the leaf's data (10 to 13)
    // and not its unit address.
    const float x[4] = {1.f, 2.f, 4.f, 5.f};
    for (int s = 0; s < 4; ++s)
        expectSlot(n, s, (10u + uint32_t(s)) | CurveHWI::LEAF_FLAG, x[s]);
    tree->removeReference();

    // Root -> leaf 7, (node -> leaves 8, 9): three children and an empty slot.
    BinaryBlock three;
    const uint32_t r = three.addNode();
    three.link(r, 0, three.addLeaf(7), 0.f);
    const uint32_t c = three.addNode();
    // The x value 9 marks the box of the node that is dissolved, so a slot that wrongly kept the
    // parent's box would show up in the checks below.
    three.link(r, 1, c, 9.f);
    three.link(c, 0, three.addLeaf(8), 1.f);
    three.link(c, 1, three.addLeaf(9), 2.f);
    tree = three.load();
    // Building again on the same object must replace the former nodes, hence a size of 1 and not
    // 2. The reference n belongs to the previous build, so the node is fetched anew.
    wide.build(tree);
    ASSERT_EQ(wide.getNodes().getSize(), 1u);
    const BoxNodeF32& m = wide.getNodes()[0];
    expectSlot(m, 0, 7u | CurveHWI::LEAF_FLAG, 0.f);
    expectSlot(m, 1, 8u | CurveHWI::LEAF_FLAG, 1.f);
    expectSlot(m, 2, 9u | CurveHWI::LEAF_FLAG, 2.f);
    expectEmptySlot(m, 3);
    tree->removeReference();
}

TEST(CurveShapeTest, FourWideTreeOfManySegmentsHoldsEverySegmentOnce)
{
    // A fixed seed repeats the same generator output, but the distribution may map it differently
    // between standard libraries. The checks below therefore test properties of the tree and no
    // particular coordinates.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-10.f, 10.f);
    Tarnel::Array<Curve> curves;
    const uint32_t n = 1000;
    for (uint32_t i = 0; i < n; ++i)
    {
        const float4 p{u(rng), u(rng), u(rng), 0.f};
        // The end lies at most 1 away from the start on each axis, within a range 20 wide, so the
        // segments are short and scattered.
        const float4 q = p + float4{u(rng) * 0.1f, u(rng) * 0.1f, u(rng) * 0.1f, 0.f};
        curves.pushBack(makeCurve(p, p + float4{0.f, 0.2f, 0.f, 0.f}, q, q + float4{0.1f, 0.f, 0.f, 0.f}, 0.02f,
                                  0.01f, i));
    }
    CurveBVH bvh(&curves);
    ASSERT_GT(bvh.bytes(), 0u);
    EXPECT_EQ(bvh.startNode(), 0u);
    for (uint32_t i = 0; i < n; ++i)
    {
        const Aabb& b = bvh.getAabbs()[i];
        EXPECT_LE(bvh.getTotalAabb().m_min.x, b.m_min.x);
        EXPECT_GE(bvh.getTotalAabb().m_max.z, b.m_max.z);
    }
    // Starts at 0 and receives the number of four-wide nodes that the binary tree should yield. It
    // is compared with what build really made, so counting and building have to agree on which
    // nodes are folded away.
    uint32_t count = 0;
    CurveBVH4::countNodes(static_cast<const char*>(bvh.data()), bvh.startNode(), count);
    CurveBVH4 wide;
    wide.build(bvh.getTree());
    ASSERT_EQ(wide.getNodes().getSize(), count);
    ASSERT_EQ(wide.startNode(), 0u);
    // Walk from the root: children come after their parent in pre-order,
    // every slot box holds what it names, and each segment is reached once.
    std::vector<int> seen(n, 0);
    std::vector<uint32_t> stack{0};
    uint32_t visited = 0;
    while (!stack.empty())
    {
        const uint32_t at = stack.back();
        stack.pop_back();
        ++visited;
        const BoxNodeF32& node = wide.getNodes()[at];
        int children = 0;
        for (int s = 0; s < 4; ++s)
        {
            const uint32_t c = node.m_child[s];
            // This test must come before the leaf test: the all-ones value also has the leaf bit
            // set and would otherwise be taken for a segment number.
            if (c == 0xFFFFFFFFu) continue;
            ++children;
            if (c & CurveHWI::LEAF_FLAG)
            {
                const uint32_t seg = c & ~CurveHWI::LEAF_FLAG;
                ASSERT_LT(seg, n);
                ++seen[seg];
                EXPECT_TRUE(contains(node.m_box[s], bvh.getAabbs()[seg]));
                continue;
            }
            // Child indices that strictly grow along each path rule out cycles, so the walk ends
            // even on a wrongly built tree. The bound on the next line must hold before the node
            // is read.
            ASSERT_GT(c, at);
            ASSERT_LT(c, count);
            const BoxNodeF32& child = wide.getNodes()[c];
            for (int k = 0; k < 4; ++k)
                if (child.m_child[k] != 0xFFFFFFFFu)
                {
                    // The slot stores its minimum first, whereas the Aabb constructor takes the
                    // maximum first, hence values 3 to 5 before 0 to 2.
                    const float* cb = child.m_box[k];
                    EXPECT_TRUE(contains(node.m_box[s], Aabb(float4{cb[3], cb[4], cb[5], 0}, float4{cb[0], cb[1], cb[2], 0})));
                }
            stack.push_back(c);
        }
        // An interior binary node has two children, so a wide node made from it has at least two
        // used slots.
        EXPECT_GE(children, 2);
    }
    // Equality shows that no node is unreachable and none is reached by two parents, either of
    // which would shift this number away from the size of the array.
    EXPECT_EQ(visited, count);
    for (uint32_t i = 0; i < n; ++i)
        EXPECT_EQ(seen[i], 1) << "segment " << i;
}

TEST(CurveShapeTest, FourWideTreeOnlyWithHardwareOrDebugVariable)
{
    EnvGuard env("TNN_HWI_DEBUG");
    CurveShape shape(0);
    for (int i = 0; i < 5; ++i)
        shape.curves().pushBack(straight(float4{float(i), 0, 0, 0}, float4{float(i), 1, 0, 0}, 0.1f, 0.1f));
    Options options;
    options.m_useRtHw = 0;
    EXPECT_EQ(shape.compile(&options), 0);
    EXPECT_NE(shape.getCurveBVH(), nullptr);
    EXPECT_EQ(shape.getCurveBVH4(), nullptr);
    // Null options count as no hardware: the compile still succeeds and leaves the four-wide tree
    // out.
    EXPECT_EQ(shape.compile(nullptr), 0);
    EXPECT_EQ(shape.getCurveBVH4(), nullptr);

    options.m_useRtHw = 1;
    EXPECT_EQ(shape.compile(&options), 0);
    ASSERT_NE(shape.getCurveBVH4(), nullptr);
    EXPECT_GT(shape.getCurveBVH4()->bytes(), 0u);
    // The buffer refers to the node array itself and not to a copy, so the two share one address.
    EXPECT_EQ(shape.getCurveBVH4Buffer()->data(), shape.getCurveBVH4()->getNodes().getPtr());

    // Without hardware again the earlier four-wide tree is gone.
    options.m_useRtHw = 0;
    EXPECT_EQ(shape.compile(&options), 0);
    EXPECT_EQ(shape.getCurveBVH4(), nullptr);

    // The variable brings the four-wide tree back although m_useRtHw is still 0. The guard unsets
    // it again when the test ends.
    setenv("TNN_HWI_DEBUG", "", 1);
    EXPECT_EQ(shape.compile(&options), 0);
    EXPECT_NE(shape.getCurveBVH4(), nullptr);
}

TEST(CurveShapeTest, EmptyShapeAndShapeQueries)
{
    NodeFactory factory;
    // node and shape point to the same object, so the single removeReference through node at the
    // end releases both.
    Node* node = factory.create(Tarnel::NODE_SHAPE, Tarnel::SHAPE_CURVE);
    auto* shape = dynamic_cast<CurveShape*>(node);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->getShapeType(), Tarnel::SHAPE_CURVE);
    EXPECT_EQ(shape->compile(nullptr), 0);
    EXPECT_TRUE(shape->getLocalAabb().isEmpty());
    EXPECT_EQ(shape->getLocalAabb().m_max.x, -FLT_MAX);
    EXPECT_EQ(shape->getNElements(), 0);
    EXPECT_EQ(shape->getCurveBVH(), nullptr);

    std::set<const void*> materials, textures;
    shape->getUsedMaterials(materials, textures);
    EXPECT_TRUE(materials.empty());
    int material = 0;
    // A material is handled as a plain address here, so a local int can stand for one; the test
    // compares pointers and does not read through them.
    shape->setMaterial(&material);
    shape->setMaterialFace(nullptr, 3);
    // One material serves the entire shape: the per-face call above changes nothing, and a face
    // index far beyond the element count still gives the shape's material.
    EXPECT_EQ(shape->getMaterial(17), &material);
    EXPECT_FALSE(shape->hasPerFaceMaterial());
    shape->getUsedMaterials(materials, textures);
    EXPECT_EQ(materials, std::set<const void*>{&material});
    EXPECT_TRUE(textures.empty());

    // Records compiled, then removed: the box empties, the trees stay.
    shape->curves().pushBack(straight(float4{0, 0, 0, 0}, float4{1, 0, 0, 0}, 0.1f, 0.1f));
    shape->curves().pushBack(straight(float4{0, 2, 0, 0}, float4{1, 2, 0, 0}, 0.1f, 0.1f));
    EXPECT_EQ(shape->compile(nullptr), 0);
    EXPECT_EQ(shape->getNElements(), 2);
    EXPECT_NEAR(shape->getLocalAabb().m_max.y, 2.1f, 1e-6f);
    EXPECT_NEAR(shape->curves()[0].m_cyR, 0.1f, 1e-7f);
    shape->curves().clear();
    EXPECT_EQ(shape->compile(nullptr), 0);
    EXPECT_TRUE(shape->getLocalAabb().isEmpty());
    // A non-null tree is thus no sign that the shape holds records. After removal, the element
    // count and the empty box are what tell.
    EXPECT_NE(shape->getCurveBVH(), nullptr);
    EXPECT_EQ(shape->getNElements(), 0);
    node->removeReference();
}
