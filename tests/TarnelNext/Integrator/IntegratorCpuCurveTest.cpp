// The CPU curve integrator: the curve BVH's build table, the cone segment
// test against analytic cones, the colour rule, nearest hits against a
// brute-force test of every segment, and the tile-batch frame.
#include "Common/DeviceExt.h"
#include "Common/NodeFactory.h"
#include "Core/Camera.h"
#include "Core/IntegratorRegistry.h"
#include "Core/Options.h"
#include "Integrator/IntegratorCpu/CurveRayCast.h"
#include "Integrator/IntegratorCpu/IntegratorCpuCurve.h"

#include "kvn/DeviceHost.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

namespace cpucurveintegratortest
{
using namespace TarnelNext;

Curve curveOf(float4 p0, float4 p1, float4 p2, float4 p3, float r0, float r1)
{
    // Value initialisation zeroes whatever is not set below. r0 belongs to the end at p0 and r1 to
    // the end at p3.
    Curve c{};
    c.m_cp[0] = p0;
    c.m_cp[1] = p1;
    c.m_cp[2] = p2;
    c.m_cp[3] = p3;
    c.m_rs[0] = r0;
    c.m_rs[1] = r1;
    return c;
}

// Control points evenly spaced on the chord: the strand is the chord itself.
Curve straightCurve(float4 a, float4 b, float r0, float r1)
{
    // With the inner control points at the thirds the cubic terms cancel and B(u) = a + (b - a) u,
    // so u is also the fraction of the length. From x = 0 to x = 4 the inner points are 4/3 and
    // 8/3, and u = 1/8 lies at x = 0.5.
    auto at = [&](float u) { return float4{a.x + (b.x - a.x) * u, a.y + (b.y - a.y) * u, a.z + (b.z - a.z) * u, 0.f}; };
    return curveOf(a, at(1.f / 3.f), at(2.f / 3.f), b, r0, r1);
}

CurveRayCast::Loader loaderOf(std::vector<Curve> curves)
{
    // The lambda holds its own copy of the curves, so it stays valid after the caller's vector is
    // gone. It appends to out and does not clear it.
    return [curves](Tarnel::Array<Curve>& out) {
        for (const Curve& c : curves) out.pushBack(c);
    };
}

std::vector<Curve> randomStrands(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    // Each control point lies within 0.4 per axis of the one before, so a strand spans at most 1.2
    // per axis. That keeps the strands short against the cube of side 4 they start in, which
    // leaves gaps between them.
    std::uniform_real_distribution<float> pos(-2.f, 2.f), off(-0.4f, 0.4f), rad(0.005f, 0.05f);
    std::vector<Curve> curves;
    for (int i = 0; i < n; ++i)
    {
        const float4 p0{pos(rng), pos(rng), pos(rng), 0.f};
        auto next = [&](const float4& p) { return float4{p.x + off(rng), p.y + off(rng), p.z + off(rng), 0.f}; };
        const float4 p1 = next(p0), p2 = next(p1), p3 = next(p2);
        curves.push_back(curveOf(p0, p1, p2, p3, rad(rng), rad(rng)));
    }
    return curves;
}

// An orthographic camera at (cx, cy, 10) looking down -z: pixel (x, y) of a
// res x res frame starts at (cx + (x - res/2) * span/res, cy + ...), the ray
// segment runs over z from 10 - near to 10 - far.
std::unique_ptr<Camera> orthoCamera(float cx, float cy, float span, float nearT, float farT)
{
    auto cam = std::make_unique<Camera>(1u);
    cam->setF4("type", {float(CAM_ORTHO), 0.f, 0.f, 0.f});
    cam->setF4("orthowidth", {span, 0.f, 0.f, 0.f});
    // Width and height get the same span, so pixels are square in a square frame. With cx = 0,
    // span = 4 and 32 pixels, pixel 20 starts at x = (20 - 16) * 4 / 32 = 0.5.
    cam->setF4("orthoheight", {span, 0.f, 0.f, 0.f});
    cam->setF4("near", {nearT, 0.f, 0.f, 0.f});
    cam->setF4("far", {farT, 0.f, 0.f, 0.f});
    cam->setTranslation({cx, cy, 10.f, 0.f}, 0);
    return cam;
}

// The ray segment of pixel (x, y), as the integrator makes it.
void pixelSegment(const Camera& cam, int2 res, int x, int y, float4& from, float4& d)
{
    float4 o = cam.getTranslation(0);
    const float4 q = cam.getQuaternion(0);
    // The origin goes in by address because an orthographic ray starts at a different point for
    // each pixel. What follows must use o as getRay leaves it, not the camera's translation.
    const float4 dir = cam.getRay(float2{float(x), float(y)}, res, q, &o);
    float t0 = 0.f, t1 = 0.f;
    cam.getClipMinMaxT(&t0, &t1, q, dir);
    from = {o.x + dir.x * t0, o.y + dir.y * t0, o.z + dir.z * t0, 0.f};
    const float4 to{o.x + dir.x * t1, o.y + dir.y * t1, o.z + dir.z * t1, 0.f};
    // d is the whole segment and not a unit vector, so a hit's t runs from 0 at the near end to 1
    // at the far end. With near 1 and far 21, z starts at 9 and d.z is -20, so t = 0.25 means z =
    // 4.
    d = {to.x - from.x, to.y - from.y, to.z - from.z, 0.f};
}

// Every segment of every curve, in curve order, without cull or tree: the
// strands' points and radii at u = s/8, then each segment's test.
struct BruteForce
{
    std::vector<float4> m_points;
    std::vector<float> m_radii;

    explicit BruteForce(const CurveRayCast& caster)
    {
        // Stores kSegments + 1 points for each curve, both ends included, and shares none between
        // curves. The points and radii come from the caster's own functions, since the tests
        // compare the resulting t with exact equality.
        for (const Curve& c : caster.getCurves())
            for (int s = 0; s <= CurveRayCast::kSegments; ++s)
            {
                const float u = float(s) / float(CurveRayCast::kSegments);
                m_points.push_back(CurveRayCast::evalBezier(c, u));
                m_radii.push_back(CurveRayCast::radiusAt(c, u));
            }
    }
    CurveRayCast::Hit operator()(const float4& from, const float4& d) const
    {
        // One hit record passes through all the segment tests. A segment farther away than the
        // record's t is rejected, so the nearest hit is what remains at the end.
        CurveRayCast::Hit hit;
        if (d.x == 0.f && d.y == 0.f && d.z == 0.f) return hit;
        // The stride is one more than the number of segments. Stepping by kSegments would join the
        // last point of one curve to the first of the next.
        for (size_t first = 0; first < m_points.size(); first += CurveRayCast::kSegments + 1)
            for (size_t s = first; s < first + CurveRayCast::kSegments; ++s)
                CurveRayCast::intersectSegment(from, d, m_points[s], m_points[s + 1], m_radii[s], m_radii[s + 1],
                                               hit);
        return hit;
    }
};

std::vector<int2> tilesOver(int w, int h)
{
    // Tiles go row by row, and a size that is no multiple of 16 still gets a tile for its
    // remainder. pixel() relies on this order to find a tile's slot: 48 x 32 gives six tiles, and
    // (0, 16) is slot 3.
    std::vector<int2> tiles;
    for (int y = 0; y < h; y += 16)
        for (int x = 0; x < w; x += 16) tiles.push_back({x, y});
    return tiles;
}

// Holds the device, node factory and options that the tests' integrators are given. Integrators
// made by make() keep to these objects by pointer, so they have to be destroyed first, as they are
// when they live in a test's body. make() and render() hide the construction output and the tile
// list, and pixel() maps a frame position back to its place in the batch.
class CurveIntegrator : public ::testing::Test
{
protected:
    std::unique_ptr<IntegratorCpuCurve> make(std::vector<Curve> curves)
    {
        // The constructor loads the curves and builds the tree, printing its timings as it goes.
        // Capturing keeps them out of the test log, and m_output holds the text of the latest
        // call.
        testing::internal::CaptureStdout();
        auto integrator = std::make_unique<IntegratorCpuCurve>(&m_factory, &m_device, loaderOf(std::move(curves)));
        m_output = testing::internal::GetCapturedStdout();
        return integrator;
    }
    // Renders the frame res in whole tiles; returns the tile area's bytes.
    std::vector<uint8_t> render(IntegratorCpuCurve& integrator, const Camera& cam, int2 res, int2 covered)
    {
        // covered may be larger than res, which gives tiles that reach past the frame's edge.
        std::vector<int2> tiles = tilesOver(covered.x, covered.y);
        integrator.renderTiles(&cam, nullptr, res, res, tiles.data(), int(tiles.size()), m_options, nullptr);
        const auto& host = integrator.getHostTiles();
        // The copy takes in all slots of the batch and not just the tiles asked for, so comparing
        // two results also compares the unused slots.
        std::vector<uint8_t> bytes(host.getSize() * sizeof(half4));
        std::memcpy(bytes.data(), host.getPtr(), bytes.size());
        return bytes;
    }
    // Pixel (x, y) of a batch made by tilesOver(w, ...).
    static const half4& pixel(const IntegratorCpuCurve& integrator, int w, int x, int y)
    {
        // Rounds up as tilesOver does: a width of 40 gives 55 / 16 = 3 tiles per row. For w = 32,
        // pixel (20, 16) falls in tile 1 * 2 + 1 = 3, at row 0 and column 4.
        const int tilesPerRow = (w + 15) / 16;
        const int t = (y / 16) * tilesPerRow + x / 16;
        return integrator.getHostTiles()[uint64_t(IntegratorCpuCurve::tileEntry(t, y % 16, x % 16))];
    }
    static void expectHalf4(const half4& p, const float4& c, const char* what)
    {
        // The expected float is rounded to half before the comparison, so no tolerance is needed,
        // and a zero of the wrong sign fails.
        EXPECT_EQ(p.x.bits(), half(c.x).bits()) << what;
        EXPECT_EQ(p.y.bits(), half(c.y).bits()) << what;
        EXPECT_EQ(p.z.bits(), half(c.z).bits()) << what;
        EXPECT_EQ(p.w.bits(), half(c.w).bits()) << what;
    }

    kvn::DeviceHost m_device;
    NodeFactory m_factory;
    Options m_options;
    std::string m_output;
};

TEST_F(CurveIntegrator, EmptySetPrintsBothTimingsAndRendersZeros)
{
    // The scene reaches the integrator by its name through the registry.
    ASSERT_EQ(IntegratorRegistry::getFactory(IntegratorRegistry::chooseCpu("cpucurve")), &IntegratorBase::createCpuCurve);
    // The capture spans the creation alone, and regex_match has to match the whole text. One more
    // line of output, or the two timings in the other order, fails the test.
    testing::internal::CaptureStdout();
    DeviceExt ext(&m_device);
    std::unique_ptr<IntegratorBase> made(IntegratorRegistry::create(IntegratorRegistry::CpuCurve, &m_factory, &ext));
    const std::string out = testing::internal::GetCapturedStdout();
    // The integrator has its own pointer to the device by now: the getDevice check below still
    // finds it after ext has been emptied.
    ext.set(nullptr);
    const std::regex timings("Load Curves: [0-9]+\\.[0-9]{2} ms\nBVH Construction: [0-9]+\\.[0-9]{2} ms\n");
    EXPECT_TRUE(std::regex_match(out, timings)) << out;
    auto* integrator = dynamic_cast<IntegratorCpuCurve*>(made.get());
    ASSERT_NE(integrator, nullptr);
    EXPECT_EQ(integrator->getDevice(), &m_device);
    EXPECT_EQ(integrator->getIntegratorType(), 0);
    // 65536 pixels of 8 bytes each make 524288 bytes, which is room for 256 tiles of 16 x 16
    // pixels.
    EXPECT_EQ(integrator->getBackBuffer()->getByteSize(), 524288);
    EXPECT_EQ(integrator->getHostTiles().getSize(), 65536u);
    // An empty set has no root node, not even an empty leaf, so the frame rendered next has to
    // work without one.
    EXPECT_TRUE(integrator->getCurveCaster().getNodes().isEmpty());

    auto cam = orthoCamera(0.f, 0.f, 4.f, 0.f, 20.f);
    const auto bytes = render(*integrator, *cam, {32, 32}, {32, 32});
    // Comparing bytes covers alpha as well and would reject a negative zero.
    EXPECT_EQ(bytes, std::vector<uint8_t>(bytes.size(), 0));
    // The default loader adds nothing either.
    IntegratorCpuCurve plain(&m_factory, &m_device);
    EXPECT_TRUE(plain.getCurveCaster().getCurves().isEmpty());
}

TEST_F(CurveIntegrator, BuildTable)
{
    const Curve a = straightCurve({0.f, 0.f, 0.f, 0.f}, {1.f, 0.f, 0.f, 0.f}, 0.1f, 0.1f);
    const Curve farAway = straightCurve({50.f, 0.f, 0.f, 0.f}, {51.f, 0.f, 0.f, 0.f}, 0.1f, 0.1f);
    // Differs from a in one end radius alone, 0.09 against 0.1, so the boxes all but coincide and
    // splitting them would gain nothing.
    const Curve sameBox = straightCurve({0.f, 0.f, 0.f, 0.f}, {1.f, 0.f, 0.f, 0.f}, 0.1f, 0.09f);
    // a's box shifted by s along x: the two areas over the union's sum to
    // 2.08 / (1.04 + 0.8 s), past 1.75 below s = 0.186.
    const Curve shifted15 = straightCurve({0.15f, 0.f, 0.f, 0.f}, {1.15f, 0.f, 0.f, 0.f}, 0.1f, 0.1f);
    // For a shift of 0.15 the ratio is 2.08 / 1.16 = 1.79, past 1.75, and the pair stays in one
    // leaf. For 0.25 it is 2.08 / 1.24 = 1.68 and the pair is split. The two cases hold the
    // threshold from both sides.
    const Curve shifted25 = straightCurve({0.25f, 0.f, 0.f, 0.f}, {1.25f, 0.f, 0.f, 0.f}, 0.1f, 0.1f);
    struct Case
    {
        const char* name;
        std::vector<Curve> curves;
        uint64_t nodeCount;
    } cases[] = {
        {"one curve", {a}, 1},
        {"two separated curves", {a, farAway}, 3},
        {"two overlapping curves", {a, sameBox}, 1},
        {"boxes overlapping past the threshold", {a, shifted15}, 1},
        {"boxes overlapping short of the threshold", {a, shifted25}, 3},
    };
    for (const Case& c : cases)
    {
        auto integrator = make(c.curves);
        const CurveRayCast& caster = integrator->getCurveCaster();
        const auto& nodes = caster.getNodes();
        ASSERT_EQ(nodes.getSize(), c.nodeCount) << c.name;
        // A binary tree with one curve per leaf has 2n - 1 nodes, the most a build can need. The
        // capacity has to allow for that even when curves end up sharing leaves.
        EXPECT_GE(nodes.getCapacity(), 2 * c.curves.size() - 1) << c.name;
        if (c.nodeCount == 1)
        {
            // Kind 1 is a leaf and kind 0 an inner node. A leaf holds a half-open range of the
            // index list, so a root that is a leaf runs from 0 to the number of curves.
            EXPECT_EQ(nodes[0].m_kind, 1u) << c.name;
            EXPECT_EQ(nodes[0].m_leaf.m_first, 0u) << c.name;
            EXPECT_EQ(nodes[0].m_leaf.m_end, uint32_t(c.curves.size())) << c.name;
            continue;
        }
        EXPECT_EQ(nodes[0].m_kind, 0u);
        // The children sit side by side right behind the root.
        EXPECT_EQ(nodes[0].m_inner.m_child0, 1u);
        EXPECT_EQ(nodes[0].m_inner.m_child1, 2u);
        for (uint32_t child : {1u, 2u})
        {
            EXPECT_EQ(nodes[child].m_kind, 1u);
            EXPECT_EQ(nodes[child].m_leaf.m_end - nodes[child].m_leaf.m_first, 1u);
        }
        // Each child box is its curve's box: min corner, then max corner.
        const Aabb& box0 = caster.getBoxes()[caster.getIndices()[nodes[1].m_leaf.m_first]];
        // The six floats are min x, y, z and then max x, y, z, so 0 and 5 are the two extremes of
        // the layout. The box is reached through the index list, because a leaf stores positions
        // in that list and not curve numbers.
        EXPECT_EQ(nodes[0].m_inner.m_box0[0], box0.m_min.x);
        EXPECT_EQ(nodes[0].m_inner.m_box0[5], box0.m_max.z);
    }
    // The timing lines come with every build.
    EXPECT_NE(m_output.find("BVH Construction: "), std::string::npos);
}

TEST_F(CurveIntegrator, LargeTreeCoversEveryCurveOnceInsideItsBoxes)
{
    auto integrator = make(randomStrands(3000, 7));
    const CurveRayCast& caster = integrator->getCurveCaster();
    const auto& nodes = caster.getNodes();
    const uint64_t n = caster.getCurves().getSize();
    // More than one node shows that the set was really split. Otherwise the walk below would have
    // no parent boxes to check.
    ASSERT_GT(nodes.getSize(), 1u);
    ASSERT_LE(nodes.getSize(), 2 * n - 1);
    // Counts by position in the index list. The curve numbers found at those positions are counted
    // separately in seen.
    std::vector<int> covered(n, 0);
    // Walk the tree with the box each node was given by its parent.
    struct Item
    {
        uint32_t node;
        const float* box;
    };
    // The root has no parent and so no box. The null pointer makes the leaf branch skip the
    // containment checks for it.
    std::vector<Item> todo{{0, nullptr}};
    uint64_t visited = 0;
    while (!todo.empty())
    {
        const Item it = todo.back();
        todo.pop_back();
        ++visited;
        const CurveBvhNode& node = nodes[it.node];
        if (node.isLeaf())
        {
            // A leaf has at least one curve. Its end is exclusive and may therefore equal n.
            ASSERT_LT(node.m_leaf.m_first, node.m_leaf.m_end);
            ASSERT_LE(node.m_leaf.m_end, n);
            for (uint32_t i = node.m_leaf.m_first; i < node.m_leaf.m_end; ++i)
            {
                const unsigned k = caster.getIndices()[i];
                ASSERT_LT(k, n);
                ++covered[i];
                if (!it.box) continue;
                const Aabb& b = caster.getBoxes()[k];
                // The box stored in the parent has to contain the curve's whole box, or a ray
                // could pass over a leaf it should enter. Equality is allowed, since a leaf of one
                // curve can have exactly that curve's box.
                EXPECT_LE(it.box[0], b.m_min.x);
                EXPECT_LE(it.box[2], b.m_min.z);
                EXPECT_GE(it.box[3], b.m_max.x);
                EXPECT_GE(it.box[4], b.m_max.y);
            }
            continue;
        }
        // Siblings are neighbours in the node array, with child 0 first.
        ASSERT_EQ(node.m_inner.m_child1, node.m_inner.m_child0 + 1);
        ASSERT_LT(node.m_inner.m_child1, nodes.getSize());
        todo.push_back({node.m_inner.m_child1, node.m_inner.m_box1});
        todo.push_back({node.m_inner.m_child0, node.m_inner.m_box0});
    }
    EXPECT_EQ(visited, nodes.getSize()) << "every node in use is reached once";
    EXPECT_EQ(covered, std::vector<int>(n, 1)) << "every index-list position in one leaf";
    std::vector<int> seen(n, 0);
    // With n positions and every count equal to 1, the index list is a permutation: no curve is
    // lost and none appears twice.
    for (uint64_t i = 0; i < n; ++i) ++seen[caster.getIndices()[i]];
    EXPECT_EQ(seen, std::vector<int>(n, 1));
}

TEST_F(CurveIntegrator, BoundRadiiAndBoxesHoldTheStrand)
{
    // A loop whose chord has no length: the bound is the largest distance
    // from p0 (0.75 at u = 1/2) plus the radius.
    const Curve loop = curveOf({0.f, 0.f, 0.f, 0.f}, {1.f, 0.f, 0.f, 0.f}, {1.f, 0.f, 0.f, 0.f}, {0.f, 0.f, 0.f, 0.f},
                               0.1f, 0.1f);
    // At u = 1/2 the inner control points weigh 3/8 each, which gives x = 0.75, and the radius of
    // 0.1 brings the bound to 0.85.
    EXPECT_NEAR(CurveRayCast::boundRadius(loop), 0.85f, 1e-6f);
    const Curve bent = curveOf({0.f, 0.f, 0.f, 0.f}, {0.f, 2.f, 0.f, 0.f}, {1.f, 2.f, 0.f, 0.f}, {1.f, 0.f, 0.f, 0.f},
                               0.2f, 0.05f);
    // The strand's farthest point from the chord is B(1/2), 1.5 away.
    EXPECT_NEAR(CurveRayCast::boundRadius(bent), 1.5f + 0.125f, 1e-6f);
    const Aabb box = CurveRayCast::curveBox(bent);
    // 65 samples are finer than the eight segments used for the hit test, so the box is held
    // against the smooth strand and not just against the segments' end points.
    for (int i = 0; i <= 64; ++i)
    {
        const float u = float(i) / 64.f;
        const float4 p = CurveRayCast::evalBezier(bent, u);
        const float r = CurveRayCast::radiusAt(bent, u);
        EXPECT_LE(box.m_min.x, p.x - r);
        EXPECT_LE(box.m_min.y, p.y - r);
        EXPECT_GE(box.m_max.y, p.y + r);
        EXPECT_GE(box.m_max.z, p.z + r);
    }

    // Curves with values that are not finite are dropped by the load step.
    Curve broken = bent;
    // A single bad component drops the whole curve, be it in a control point as here or in a
    // radius as in the next one.
    broken.m_cp[2].y = NAN;
    Curve wide = bent;
    wide.m_rs[1] = INFINITY;
    auto integrator = make({bent, broken, wide, loop});
    ASSERT_EQ(integrator->getCurveCaster().getCurves().getSize(), 2u);
    // Four curves go in and two stay, in their old order. The bounds follow the curves that are
    // left, so loop, fourth in the input, is now at index 1.
    EXPECT_FLOAT_EQ(integrator->getCurveCaster().getBounds()[1], CurveRayCast::boundRadius(loop));
}

// A cone along x from (0, 0, 0) with radius 0.5 to (4, 0, 0) with radius
// 0.25, seen from above: hit points, distances and colours are analytic.
TEST_F(CurveIntegrator, StraightConeFacingTheCameraMatchesTheAnalyticNormal)
{
    const float ra = 0.5f, rb = 0.25f, len = 4.f;
    auto integrator = make({straightCurve({0.f, 0.f, 0.f, 0.f}, {len, 0.f, 0.f, 0.f}, ra, rb)});
    // 64 x 64 pixels of 1/8 around (2, 0); the segment runs z = 9 .. -11.
    auto cam = orthoCamera(2.f, 0.f, 8.f, 1.f, 21.f);
    const int2 res{64, 64};
    render(*integrator, *cam, res, {64, 64});

    // At x = 2 the radius is 0.375: row 34 is at y = 0.25 and hits, row 37 at y = 0.625 and
    // misses. Columns 50 and 12 look down at x = 4.25 and x = -0.5, past the two ends of the cone.
    struct Case
    {
        int x, y;
        bool hit;
    } cases[] = {{32, 32, true}, {32, 34, true}, {18, 29, true}, {46, 33, true}, {40, 30, true},
                 {32, 37, false}, {50, 32, false}, {12, 32, false}, {40, 60, false}};
    for (const Case& c : cases)
    {
        const float wx = 2.f + float(c.x - 32) / 8.f, wy = float(c.y - 32) / 8.f;
        float4 from, d;
        pixelSegment(*cam, res, c.x, c.y, from, d);
        CurveRayCast::Hit hit;
        // The caller provides the traversal stack, and getStackSize says how large it must be for
        // this tree.
        std::vector<CurveRayCast::TraversalEntry> stack(integrator->getCurveCaster().getStackSize());
        integrator->getCurveCaster().intersect(from, d, hit, stack.data());
        const float4 colour = IntegratorCpuCurve::shade(hit);
        if (!c.hit)
        {
            EXPECT_EQ(hit.m_marker, -1) << c.x << "," << c.y;
            expectHalf4(pixel(*integrator, 64, c.x, c.y), {0.f, 0.f, 0.f, 0.f}, "a miss is 0, alpha too");
            continue;
        }
        // The radius falls linearly along x. For pixel (32, 34), r = 0.375 and y = 0.25 give z =
        // 0.2795 on the side towards the camera, and so t = (9 - 0.2795) / 20 = 0.436.
        const float r = ra + (rb - ra) * wx / len;
        const float z = std::sqrt(r * r - wy * wy);
        // The gradient of y^2 + z^2 - r(x)^2.
        const float dr = (rb - ra) / len;
        // Half the gradient, as the common factor 2 goes away when the vector is normalised. dr is
        // negative here, so nx is positive and the normal leans towards the thin end.
        const float nx = -r * dr, ny = wy, nz = z;
        const float nl = std::sqrt(nx * nx + ny * ny + nz * nz);
        // Each component of the unit normal is moved from -1..1 to 0..1 and then raised to the
        // power 2.2.
        const float expect[3] = {std::pow((nx / nl + 1.f) * 0.5f, 2.2f), std::pow((ny / nl + 1.f) * 0.5f, 2.2f),
                                 std::pow((nz / nl + 1.f) * 0.5f, 2.2f)};
        ASSERT_EQ(hit.m_marker, 0) << c.x << "," << c.y;
        EXPECT_NEAR(hit.m_t, (9.f - z) / 20.f, 1e-5f) << c.x << "," << c.y;
        EXPECT_NEAR(colour.x, expect[0], 1e-4f) << c.x << "," << c.y;
        EXPECT_NEAR(colour.y, expect[1], 1e-4f) << c.x << "," << c.y;
        EXPECT_NEAR(colour.z, expect[2], 1e-4f) << c.x << "," << c.y;
        EXPECT_EQ(colour.w, 0.5f);
        expectHalf4(pixel(*integrator, 64, c.x, c.y), colour, "the pixel holds the colour as half");
    }
}

TEST_F(CurveIntegrator, ColourRule)
{
    // Sets the three fields a shading case varies and leaves the rest of the hit at its defaults.
    auto hitOf = [](float t, int marker, float4 n) {
        CurveRayCast::Hit h;
        h.m_t = t;
        h.m_marker = marker;
        h.m_normal = n;
        return h;
    };
    // The colour of a normal component of 0, which maps to 0.5 before the power is taken.
    const float g = float(std::pow(0.5, 2.2));
    // The cases pin the edges of the rule: t = 0 is shown while t = 1 is not, a zero normal gives
    // the middle grey and no NaN, and a normal of length 3 is normalised before it is mapped.
    struct Case
    {
        const char* name;
        CurveRayCast::Hit hit;
        float4 colour;
    } cases[] = {
        {"miss", hitOf(1.f, -1, {0.f, 0.f, 1.f, 0.f}), {0.f, 0.f, 0.f, 0.f}},
        {"hit at t = 1 is not shown", hitOf(1.f, 0, {0.f, 0.f, 1.f, 0.f}), {0.f, 0.f, 0.f, 0.f}},
        {"zero normal", hitOf(0.5f, 0, {0.f, 0.f, 0.f, 0.f}), {g, g, g, 0.5f}},
        {"unnormalised +z", hitOf(0.25f, 0, {0.f, 0.f, 3.f, 0.f}), {g, g, 1.f, 0.5f}},
        {"-x", hitOf(0.f, 0, {-2.f, 0.f, 0.f, 0.f}), {0.f, g, g, 0.5f}},
    };
    for (const Case& c : cases)
    {
        const float4 got = IntegratorCpuCurve::shade(c.hit);
        EXPECT_FLOAT_EQ(got.x, c.colour.x) << c.name;
        EXPECT_FLOAT_EQ(got.y, c.colour.y) << c.name;
        EXPECT_FLOAT_EQ(got.z, c.colour.z) << c.name;
        EXPECT_FLOAT_EQ(got.w, c.colour.w) << c.name;
    }
    EXPECT_NEAR(g, 0.2176f, 1e-4f);

    // A cylinder of radius 1 along x met from above exactly at the ray
    // segment's end: recorded with t = 1, then not shown.
    CurveRayCast::Hit end;
    // The ray is at z = 3 - 2t and the top of the cylinder at z = 1, so t = 1 exactly. The segment
    // test accepts this end point, and it is shade that leaves it out.
    CurveRayCast::intersectSegment({1.f, 0.f, 3.f, 0.f}, {0.f, 0.f, -2.f, 0.f}, {0.f, 0.f, 0.f, 0.f},
                                   {2.f, 0.f, 0.f, 0.f}, 1.f, 1.f, end);
    EXPECT_EQ(end.m_marker, 0);
    EXPECT_EQ(end.m_t, 1.f);
    EXPECT_EQ(IntegratorCpuCurve::shade(end).w, 0.f);
    // Past a nearer hit the same segment is rejected.
    CurveRayCast::Hit nearer;
    // The surface is still at t = 1, behind the 0.99 already recorded. The marker therefore keeps
    // its starting value of -1.
    nearer.m_t = 0.99f;
    CurveRayCast::intersectSegment({1.f, 0.f, 3.f, 0.f}, {0.f, 0.f, -2.f, 0.f}, {0.f, 0.f, 0.f, 0.f},
                                   {2.f, 0.f, 0.f, 0.f}, 1.f, 1.f, nearer);
    EXPECT_EQ(nearer.m_marker, -1);
}

TEST_F(CurveIntegrator, EmptyClipRangeAndRaysAlongTheChord)
{
    // A strand whose chord runs along the view direction bulges towards +x.
    const Curve along = curveOf({0.f, 0.f, -1.f, 0.f}, {0.6f, 0.f, -0.3f, 0.f}, {0.6f, 0.f, 0.3f, 0.f},
                                {0.f, 0.f, 1.f, 0.f}, 0.2f, 0.2f);
    auto integrator = make({along, straightCurve({-1.f, -1.f, 0.f, 0.f}, {1.f, -1.f, 0.f, 0.f}, 0.3f, 0.3f)});
    const int2 res{32, 32};
    // Pixel (x, y) looks down at ((x - 16) / 8, (y - 16) / 8).
    auto cam = orthoCamera(0.f, 0.f, 4.f, 1.f, 21.f);
    render(*integrator, *cam, res, {32, 32});
    // At u = 1/2 the strand's centre is at x = 0.75 * 0.6 = 0.45, and with a radius of 0.2 it
    // covers x from 0.25 to 0.65. Seen along the view direction the chord is a single point at x =
    // 0, so a cull that ignored the bulge would lose this pixel.
    const half4& bulge = pixel(*integrator, 32, 20, 16); // x = 0.5: on the bulge
    EXPECT_EQ(float(bulge.w), 0.5f) << "a chord parallel to the ray is not culled";
    float4 from, d;
    pixelSegment(*cam, res, 20, 16, from, d);
    CurveRayCast::Hit direct;
    // Tests curve 0, the bulging one, directly and without the tree, so a wrong cull inside the
    // curve test cannot be mistaken for a fault of the traversal.
    integrator->getCurveCaster().intersectCurve(0, from, d, direct);
    EXPECT_EQ(direct.m_marker, 0);
    EXPECT_EQ(direct.m_t, BruteForce(integrator->getCurveCaster())(from, d).m_t);
    EXPECT_EQ(float(pixel(*integrator, 32, 16, 8).w), 0.5f) << "the straight strand at y = -1";

    // near == far: the segment has no length and every pixel is 0.
    auto flat = orthoCamera(0.f, 0.f, 4.f, 9.8f, 9.8f);
    // The rays start at z = 10 - 9.8 = 0.2, a height at which both strands are present. The black
    // frame therefore comes from the zero length and not from looking past the strands.
    const auto bytes = render(*integrator, *flat, res, {32, 32});
    EXPECT_EQ(bytes, std::vector<uint8_t>(bytes.size(), 0));
}

TEST_F(CurveIntegrator, NearestHitsEqualABruteForceTestOfEverySegment)
{
    auto integrator = make(randomStrands(1000, 12345));
    const CurveRayCast& caster = integrator->getCurveCaster();
    // None of the random strands may be dropped at loading, so that the density checks at the end
    // count on the full set.
    ASSERT_EQ(caster.getCurves().getSize(), 1000u);
    // A perspective camera at (0.3, -0.2, 9) looking down -z, slightly turned.
    Camera cam(1u);
    cam.setTranslation({0.3f, -0.2f, 9.f, 0.f}, 0);
    const float a = 0.05f;
    // A quaternion holds the half angle, so a = 0.05 turns the camera by 0.1 radians about the x
    // axis. The rays then run along no axis.
    cam.setQuaternion({std::sin(a), 0.f, 0.f, std::cos(a)}, 0);
    cam.setF4("fov", {0.55f, 0.f, 0.f, 0.f});
    cam.setF4("far", {14.f, 0.f, 0.f, 0.f});
    const int2 res{64, 48};
    render(*integrator, cam, res, {64, 48});

    std::vector<CurveRayCast::TraversalEntry> stack(caster.getStackSize());
    const BruteForce bruteForce(caster);
    int hits = 0;
    for (int y = 0; y < res.y; ++y)
        for (int x = 0; x < res.x; ++x)
        {
            float4 from, d;
            pixelSegment(cam, res, x, y, from, d);
            const CurveRayCast::Hit brute = bruteForce(from, d);
            CurveRayCast::Hit tree;
            caster.intersect(from, d, tree, stack.data());
            ASSERT_EQ(tree.m_marker, brute.m_marker) << x << "," << y;
            // Exact equality is meant: the tree may choose which segments to test but must not
            // change the arithmetic of a test.
            ASSERT_EQ(tree.m_t, brute.m_t) << x << "," << y;
            // A hit at t = 1 is recorded but not shown, so it does not count as covered.
            if (brute.m_marker == 0 && brute.m_t < 1.f) ++hits;
            const float4 c = IntegratorCpuCurve::shade(brute);
            // Compares the rendered pixel with the colour of the brute-force hit, which ties the
            // integrator's own ray setup, traversal, shading and tile layout together in one
            // check.
            const half4& p = pixel(*integrator, res.x, x, y);
            ASSERT_EQ(p.x.bits(), half(c.x).bits()) << x << "," << y;
            ASSERT_EQ(p.w.bits(), half(c.w).bits()) << x << "," << y;
        }
    // The frame has 3072 pixels, so more than 307 and fewer than 3072 must be hit. Without both
    // hits and misses the equalities above would show little.
    EXPECT_GT(hits, res.x * res.y / 10) << "the scene covers a good part of the frame";
    EXPECT_LT(hits, res.x * res.y) << "and leaves some of it empty";
}

TEST_F(CurveIntegrator, FrameEdgesBatchesAndThreadCounts)
{
    auto integrator = make(randomStrands(400, 99));
    auto cam = orthoCamera(0.f, 0.f, 5.f, 0.f, 20.f);
    // A 40 x 24 frame in tiles covering 48 x 32.
    const int2 res{40, 24};
    // The six tiles reach 8 pixels past the frame on the right and 8 below it. The result serves
    // as the reference for all later comparisons in this test.
    const auto first = render(*integrator, *cam, res, {48, 32});
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x)
            if (x >= res.x || y >= res.y)
            {
                const half4& p = pixel(*integrator, 48, x, y);
                // Joining the bits of all four channels demands a plain zero in each. A negative
                // zero would have its sign bit set and fail.
                ASSERT_EQ(p.x.bits() | p.y.bits() | p.z.bits() | p.w.bits(), 0) << x << "," << y;
            }
    // Were the reference all zero, the comparisons that follow would hold for an integrator that
    // draws nothing.
    EXPECT_NE(first, std::vector<uint8_t>(first.size(), 0));
    EXPECT_EQ(render(*integrator, *cam, res, {48, 32}), first) << "a second batch does not accumulate";

    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    const auto single = render(*integrator, *cam, res, {48, 32});
    // Asks for at least four threads, so that tiles are shared out even where the default is one.
    omp_set_num_threads(std::max(threads, 4));
    const auto many = render(*integrator, *cam, res, {48, 32});
    // The thread count is global to the process, so it is put back for the tests that run after
    // this one.
    omp_set_num_threads(threads);
    EXPECT_EQ(single, first);
    EXPECT_EQ(many, first);

    // More tiles than a batch holds: only the first 256 are rendered.
    std::vector<int2> tooMany = tilesOver(48, 32);
    // Slots 0 to 5 keep the six real tiles, and the 294 added entries all name the tile at (0, 0).
    tooMany.resize(300, int2{0, 0});
    integrator->renderTiles(cam.get(), nullptr, res, res, tooMany.data(), int(tooMany.size()), m_options, nullptr);
    EXPECT_EQ(std::memcmp(integrator->getHostTiles().getPtr(), first.data(), 6 * 256 * sizeof(half4)), 0);
    // Slot 255 is the last one in the batch and starts at entry 255 * 256. It names the same tile
    // as slot 0, so its 256 pixels must equal the first 256 of the reference.
    EXPECT_EQ(std::memcmp(&integrator->getHostTiles()[255 * 256], first.data(), 256 * sizeof(half4)), 0)
        << "slot 255 holds tile (0, 0) again";

    // One tile, batch slot 0, at (16, 0): it holds what slot 1 held before;
    // the other slots are zero again. No tiles leave the whole area zero.
    std::vector<int2> one{{16, 0}};
    integrator->renderTiles(cam.get(), nullptr, res, res, one.data(), 1, m_options, nullptr);
    const auto& host = integrator->getHostTiles();
    const size_t tileBytes = 256 * sizeof(half4);
    // first is a byte vector, so slot 1 starts at tileBytes = 256 * 8 = 2048. The tile at (16, 0)
    // was second in the reference batch, and its pixels must not depend on the slot it is rendered
    // into.
    EXPECT_EQ(std::memcmp(host.getPtr(), &first[tileBytes], tileBytes), 0);
    std::vector<uint8_t> rest(host.getSize() * sizeof(half4) - tileBytes);
    // The cast to bytes comes before the addition. On a half4 pointer the offset would count
    // pixels and run eight times too far.
    std::memcpy(rest.data(), reinterpret_cast<const uint8_t*>(host.getPtr()) + tileBytes, rest.size());
    EXPECT_EQ(rest, std::vector<uint8_t>(rest.size(), 0));
    // A null tile pointer is accepted together with a count of 0, and the call still clears what
    // the previous batch left behind.
    integrator->renderTiles(cam.get(), nullptr, res, res, nullptr, 0, m_options, nullptr);
    std::vector<uint8_t> cleared(host.getSize() * sizeof(half4));
    std::memcpy(cleared.data(), host.getPtr(), cleared.size());
    EXPECT_EQ(cleared, std::vector<uint8_t>(cleared.size(), 0));
}

TEST_F(CurveIntegrator, BackBufferReceivesTheTileArea)
{
    auto integrator = make(randomStrands(50, 3));
    auto cam = orthoCamera(0.f, 0.f, 5.f, 0.f, 20.f);
    render(*integrator, *cam, {32, 32}, {32, 32});
    // Rendering fills the host tiles, and this separate call brings them into the back buffer. It
    // has to come after the render.
    integrator->copyToBackBuffer();
    // On the host device the buffer's handle can be read as ordinary memory. The comparison spans
    // the full 524288 bytes, unused slots included.
    EXPECT_EQ(std::memcmp(integrator->getBackBuffer()->getHandle(), integrator->getHostTiles().getPtr(), 524288), 0);
    // Without a camera nothing is rendered and the area is zero.
    std::vector<int2> tiles = tilesOver(32, 32);
    integrator->renderTiles(nullptr, nullptr, {32, 32}, {32, 32}, tiles.data(), int(tiles.size()), m_options,
                            nullptr);
    EXPECT_EQ(float(integrator->getHostTiles()[0].w), 0.f);
}
} // namespace cpucurveintegratortest
