// The embree adapter: quad and triangle-as-quad hits with embree's quad
// parameterisation, instance ids, masks (native and emulated), motion
// steps, user geometry and the copy-in/copy-out of the engine's ray.
#include "EmbreeWorldSupport.h"
#include "Shape/MeshTestSupport.h"

#include <cmath>

using namespace Tarnel;
using namespace Tarnel::RtEmbreeImpl;
using TarnelTest::EmbreeWorld;

namespace
{
// A parallelogram p = (u * 2, v * 1 + u * 0.5, 0) over the quad's (u, v),
// beside a triangle with the same first three corners.
void eatQuadAndTriangle(PolygonMesh& quad, PolygonMesh& tri)
{
    TarnelTest::addVertices(quad, {{0, 0, 0, 0}, {2, 0.5f, 0, 0}, {2, 1.5f, 0, 0}, {0, 1, 0, 0}});
    quad.m_faces.pushBack(TarnelTest::makeFace({0, 1, 2, 3}));
    TarnelTest::addVertices(tri, {{0, 0, 0, 0}, {2, 0.5f, 0, 0}, {0, 1, 0, 0}});
    tri.m_faces.pushBack(TarnelTest::makeFace({0, 1, 2}));
}

class EmbreeAdapterModes : public ::testing::TestWithParam<bool>
{
};
} // namespace

TEST_P(EmbreeAdapterModes, QuadAndTriangleHitsUseTheQuadParameterisation)
{
    EmbreeWorld w(GetParam());
    EXPECT_EQ(w.rt.m_device->emulatesMasks(), GetParam());
    PolygonMesh quad, tri;
    eatQuadAndTriangle(quad, tri);
    quad.m_translation = {0, 0, 5, 0};
    tri.m_translation = {10, 0, 5, 0};
    const unsigned quadId = w.add(&quad), triId = w.add(&tri);
    w.commit();

    const struct
    {
        const char* name;
        float x0; // 0 for the quad, 10 for the triangle
        float u, v;
        bool hit;
        bool second;
    } cases[] = {
        {"quad first triangle", 0, 0.25f, 0.5f, true, false},
        {"quad second triangle", 0, 0.75f, 0.5f, true, true},
        {"triangle inside", 10, 0.25f, 0.25f, true, false},
        {"triangle's unused half", 10, 0.75f, 0.5f, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const float4 target = {c.x0 + 2 * c.u, c.v + 0.5f * c.u, 5, 0};
        ERay ray = w.trace({target.x, target.y, 0, 0}, {0, 0, 1, 0});
        ASSERT_EQ(hasHit(ray), c.hit);
        if (!c.hit) continue;
        EXPECT_NEAR(ray.tfar, 5.f, 1e-5f);
        EXPECT_NEAR(ray.u, c.u, 1e-5f);
        EXPECT_NEAR(ray.v, c.v, 1e-5f);
        EXPECT_EQ(hasSecondTriHit(ray), c.second);
        EXPECT_EQ(ray.geomID, 0u);
        EXPECT_EQ(ray.primID, 0u);
        EXPECT_EQ(ray.instID, c.x0 == 0 ? quadId : triId);
        // Object-space (p0 - p1) x (p2 - p0): the opposite of the
        // counter-clockwise front normal (+z), which the engine negates.
        EXPECT_EQ(ray.Ng[0], 0.f);
        EXPECT_EQ(ray.Ng[1], 0.f);
        EXPECT_FLOAT_EQ(ray.Ng[2], -2.f); // both faces span (2, 0.5) x (0, 1)
    }
}

TEST_P(EmbreeAdapterModes, MasksFilterInstancesAndUserGeometry)
{
    EmbreeWorld w(GetParam());
    PolygonMesh near, far;
    TarnelTest::makeUnitQuad(near);
    TarnelTest::makeUnitQuad(far);
    near.m_translation = {0, 0, 1, 0};
    far.m_translation = {0, 0, 2, 0};
    CurveShape curve;
    curve.pushback({0, 0, 3, 0}, {0.3f, 0, 3, 0}, {0.6f, 0, 3, 0}, {1, 0, 3, 0}, 0.5f, 0.5f, {0.1f, 0.2f});
    curve.computeAabbsForElements();
    const unsigned nearId = w.add(&near, 0x1), farId = w.add(&far, 0x2), curveId = w.add(&curve, 0x4);
    PolygonMesh open; // keeps the default mask
    TarnelTest::makeUnitQuad(open);
    open.m_translation = {0, 0, 4, 0};
    const unsigned openId = w.add(&open);
    w.commit();

    const struct
    {
        uint32_t rayMask;
        unsigned instance;
    } cases[] = {{0xFFFFFFFFu, nearId}, {0x2, farId}, {0x6, farId}, {0x4, curveId}, {0x8, openId}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rayMask);
        ERay ray = w.trace({0.5f, 0.25f, 0, 0}, {0, 0, 1, 0}, c.rayMask);
        ASSERT_TRUE(hasHit(ray));
        EXPECT_EQ(ray.instID, c.instance);
    }
    EXPECT_FALSE(hasHit(w.trace({0.5f, 0.25f, 0, 0}, {0, 0, 1, 0}, 0u)));
}

INSTANTIATE_TEST_SUITE_P(NativeAndEmulatedMasks, EmbreeAdapterModes, ::testing::Bool());

TEST(EmbreeAdapter, UserGeometryHitCarriesInstanceIdAndStaysInsideTheSegment)
{
    EmbreeWorld w;
    PolygonMesh spacer; // so that the curve's instance id is not 0
    TarnelTest::makeUnitQuad(spacer);
    spacer.m_translation = {50, 0, 0, 0};
    w.add(&spacer);
    CurveShape curve;
    curve.pushback({0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, 0.5f, 0.5f, {0.1f, 0.2f});
    curve.pushback({0, 0, 5, 0}, {1, 0, 5, 0}, {2, 0, 5, 0}, {3, 0, 5, 0}, 0.5f, 0.5f, {0.3f, 0.4f});
    curve.computeAabbsForElements();
    curve.m_translation = {0, 0, 10, 0};
    const unsigned id = w.add(&curve);
    w.commit();

    ERay ray = setRay({1, 0, 0, 0}, {0, 0, 1, 0}, 0.f, 1e30f, 0.f);
    ray.m_engineWord = 77; // the engine's own word is never touched by a query
    intersect(&w.rt, &w.world, ray);
    ASSERT_TRUE(hasHit(ray));
    EXPECT_EQ(ray.instID, id);
    EXPECT_EQ(ray.primID, 0u);
    EXPECT_NEAR(ray.tfar, 9.5f, 1e-5f);
    EXPECT_EQ(ray.v, 0.25f);
    EXPECT_EQ(ray.Ng[2], -1.f); // the callback's normal, unchanged
    EXPECT_EQ(ray.m_engineWord, 77u);

    // A segment that ends before the first element reaches the second only
    // when it starts past the first; a segment that ends before both misses
    // and leaves the record as it was.
    ray = setRay({1, 0, 0, 0}, {0, 0, 1, 0}, 11.f, 1e30f, 0.f);
    intersect(&w.rt, &w.world, ray);
    EXPECT_EQ(ray.primID, 1u);
    ray = setRay({1, 0, 0, 0}, {0, 0, 1, 0}, 0.f, 9.f, 0.f);
    ray.u = 0.125f;
    intersect(&w.rt, &w.world, ray);
    EXPECT_FALSE(hasHit(ray));
    EXPECT_EQ(ray.tfar, 9.f);
    EXPECT_EQ(ray.u, 0.125f);
}

// Rays embree would stop the process on (its validity assertion) miss
// instead: a degenerate camera or an extreme placement can make them.
TEST(EmbreeAdapter, RaysEmbreeTakesForInvalidMiss)
{
    EmbreeWorld w;
    PolygonMesh quad;
    TarnelTest::makeUnitQuad(quad);
    quad.m_translation = {0, 0, 5, 0};
    w.add(&quad);
    w.commit();
    const float nan = std::nanf("");
    const float inf = INFINITY;
    const struct
    {
        const char* name;
        float4 origin, direction;
        float tnear, tfar, time;
    } cases[] = {
        {"NaN direction", {0.5f, 0.5f, 0, 0}, {nan, nan, nan, 0}, 0.f, 1e30f, 0.f},
        {"NaN origin", {nan, 0.5f, 0, 0}, {0, 0, 1, 0}, 0.f, 1e30f, 0.f},
        {"infinite origin", {0.5f, 0.5f, -inf, 0}, {0, 0, 1, 0}, 0.f, 1e30f, 0.f},
        {"origin past embree's range", {0.5f, 0.5f, -1e19f, 0}, {0, 0, 1, 0}, 0.f, 1e30f, 0.f},
        {"direction past embree's range", {0.5f, 0.5f, 0, 0}, {0, -2e18f, 1, 0}, 0.f, 1e30f, 0.f},
        {"infinite direction", {0.5f, 0.5f, 0, 0}, {0, 0, inf, 0}, 0.f, 1e30f, 0.f},
        {"NaN start distance", {0.5f, 0.5f, 0, 0}, {0, 0, 1, 0}, nan, 1e30f, 0.f},
        {"NaN far distance", {0.5f, 0.5f, 0, 0}, {0, 0, 1, 0}, 0.f, nan, 0.f},
        {"time past 1", {0.5f, 0.5f, 0, 0}, {0, 0, 1, 0}, 0.f, 1e30f, 2.f},
        {"time before 0", {0.5f, 0.5f, 0, 0}, {0, 0, 1, 0}, 0.f, 1e30f, -0.25f},
        {"NaN time", {0.5f, 0.5f, 0, 0}, {0, 0, 1, 0}, 0.f, 1e30f, nan},
    };
    for (const auto& c : cases)
    {
        ERay ray = setRay(c.origin, c.direction, c.tnear, c.tfar, c.time);
        intersect(&w.rt, &w.world, ray);
        EXPECT_FALSE(hasHit(ray)) << c.name;
        EXPECT_FALSE(w.rt.m_device->occluded(w.rt.m_rtcScene, setRay(c.origin, c.direction, c.tnear, c.tfar, c.time)))
            << c.name;
    }
    // The ends of the time range and an unbounded far distance are traced.
    for (const float time : {0.f, 1.f})
    {
        ERay ray = setRay({0.5f, 0.5f, 0, 0}, {0, 0, 1, 0}, 0.f, inf, time);
        intersect(&w.rt, &w.world, ray);
        EXPECT_TRUE(hasHit(ray)) << "time " << time;
    }
    ERay ray = setRay({0.5f, 0.5f, 0, 0}, {0, 0, 1, 0}, 0.f, 1e30f, 0.f);
    // The padding beside the origin and the direction is no coordinate.
    ray.align0 = ray.align1 = nan;
    intersect(&w.rt, &w.world, ray);
    EXPECT_TRUE(hasHit(ray));
}

TEST(EmbreeAdapter, InstanceMotionStepsFollowTheRayTime)
{
    EmbreeAdapter e("threads=1");
    ASSERT_TRUE(e.isValid());
    PolygonMesh quad;
    TarnelTest::makeUnitQuad(quad);
    RTCScene prototype = e.newScene(), top = e.newScene();
    EmbreeWorld::addQuadMesh(e, prototype, quad);
    e.commit(prototype);
    const unsigned id = e.newInstance(top, prototype, 3);
    for (unsigned step = 0; step < 3; ++step)
    {
        // Moves by 1 along x per step, 5 away along z.
        const float m[12] = {1, 0, 0, float(step), 0, 1, 0, 0, 0, 0, 1, 5};
        e.setTransform(top, id, m, step);
    }
    e.commit(top);
    RTCBounds bounds;
    e.getBounds(top, bounds);
    EXPECT_EQ(bounds.lower_x, 0.f);
    EXPECT_EQ(bounds.upper_x, 3.f);

    const struct
    {
        float time, x;
        bool hit;
        float u;
    } cases[] = {{0.f, 0.5f, true, 0.5f}, {0.f, 1.5f, false, 0}, {0.5f, 1.5f, true, 0.5f}, {1.f, 2.75f, true, 0.75f},
                 {1.f, 0.5f, false, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.time);
        ERay ray = setRay({c.x, 0.5f, 0, 0}, {0, 0, 1, 0}, 0.f, 100.f, c.time);
        e.intersect(top, ray);
        ASSERT_EQ(hasHit(ray), c.hit);
        if (c.hit) { EXPECT_NEAR(ray.u, c.u, 1e-5f); }
    }
    e.deleteScene(top);
    e.deleteScene(prototype);
}
