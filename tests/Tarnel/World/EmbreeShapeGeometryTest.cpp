// Instance matrices of moving shapes and the curve callbacks of the CPU
// world's embree scenes.
#include "World/cpu/EmbreeShapeGeometry.h"
#include "ExpectFloat4.h"
#include "Math/Quaternion.h"
#include "Shape/MeshTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Tarnel;
using TarnelTest::expectNear;

namespace {
// The matrix applied to a point.
float4 esgApply(const InstanceMatrix &m, const float4 &p) {
  float r[3];
  for (int k = 0; k < 3; ++k)
    r[k] = m.m[k * 4] * p.x + m.m[k * 4 + 1] * p.y + m.m[k * 4 + 2] * p.z +
           m.m[k * 4 + 3];
  return {r[0], r[1], r[2], 0.f};
}
} // namespace

TEST(EmbreeShapeGeometry, ComposeMatrixMatchesTheShapeTransform) {
  PolygonMesh shape;
  shape.m_translation = {1, -2, 3, 0};
  shape.m_quaternion = qtSet({0.f, 0.6f, 0.8f, 0.f}, 0.7f);
  shape.m_scale = {2, 0.5f, -1, 1};
  const InstanceMatrix m =
      composeMatrix(shape.m_scale, shape.m_quaternion, shape.m_translation);
  for (const float4 &p : {float4{1, 0, 0, 0}, float4{0.3f, -2, 5, 0}})
    expectNear(esgApply(m, p), shape.transform(p), 1e-5f);
}

TEST(EmbreeShapeGeometry, MotionTimeSteps) {
  struct Case {
    const char *name;
    float4 linear, angular, scaleMotion;
    float shutter;
    size_t steps;
  };
  const Case cases[] = {
      {"static", {}, {}, {}, 1.f, 1},
      {"linear only", {2, 0, 0, 0}, {}, {}, 0.5f, 2},
      {"scale only", {}, {}, {1, 1, 1, 0}, 1.f, 2},
      // floor(0.5 / (pi/16)) = 2 steps of 0.25 rad: three matrices.
      {"angle 0.5", {}, {0, 0, 2, 0.5f}, {}, 1.f, 3},
      {"tiny angle", {}, {0, 0, 1, 0.00005f}, {}, 1.f, 2},
      {"negative angle", {}, {0, 0, 1, -0.5f}, {}, 1.f, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PolygonMesh shape;
    shape.m_translation = {1, 0, 0, 0};
    shape.m_linearMotion = c.linear;
    shape.m_angularMotion = c.angular;
    shape.m_scaleMotion = c.scaleMotion;
    const std::vector<InstanceMatrix> m = instanceMatrices(shape, c.shutter);
    ASSERT_EQ(m.size(), c.steps);
    const float4 first = esgApply(m.front(), {1, 0, 0, 0});
    expectNear(first, {2, 0, 0, 0});
    const float4 last = esgApply(m.back(), {1, 0, 0, 0});
    // Rotations about z by i * 0.25 rad (signed); translation by L * shutter.
    const float angle = c.steps == 3 ? (c.angular.w > 0 ? 0.5f : -0.5f) : 0.f;
    expectNear(
        last,
        {1 + std::cos(angle) + c.linear.x * c.shutter, std::sin(angle), 0, 0},
        1e-5f);
    if (c.steps == 3)
      expectNear(esgApply(m[1], {1, 0, 0, 0}),
                 {1 + std::cos(angle / 2), std::sin(angle / 2), 0, 0}, 1e-5f);
  }
}

TEST(EmbreeShapeGeometry, CurveHitEqualsTheAnalyticCone) {
  // A straight element along x from 0 to 3 (evenly spaced control points
  // make the Bezier curve linear), radius 1 -> 0.5, attribute w = 1.5 u.
  // Element 1 of two (element 0 stays zero: a point of radius 0).
  constexpr int kHalves = WorldRTEmbreeFactoryImpl::kCurveElementHalves;
  half elements[2 * kHalves] = {};
  half *element = elements + kHalves;
  for (int k = 0; k < 4; ++k) {
    element[4 * k] = half(float(k));
    element[4 * k + 1] = element[4 * k + 2] = half(0.f);
    element[4 * k + 3] = half(0.5f * float(k));
  }
  element[16] = element[17] = half(0.f);
  element[18] = half(1.f);
  element[19] = half(0.5f);
  Aabb box;
  box.m_min = {-1, -1, -1, 0};
  box.m_max = {4, 1, 1, 0};
  CurveGeometryData data;
  data.m_curveElements = elements;
  data.m_aabbs = &box;
  data.m_geomId = 7;
  data.m_curveOffset = {10, 0, 0, 99}; // w of the offset is ignored

  RTCBounds b;
  WorldRTEmbreeFactoryImpl::getCurveAabb(&data, 0, b);
  EXPECT_EQ(b.lower_x, -1.f);
  EXPECT_EQ(b.upper_x, 4.f);

  // From above at x = 1.2 (u = 0.4, radius 0.8), direction of length 2.
  RtEmbreeImpl::ERay ray{};
  const float org[3] = {11.2f, 0.f, 5.f}, dir[3] = {0.f, 0.f, -2.f};
  std::copy(org, org + 3, ray.org);
  std::copy(dir, dir + 3, ray.dir);
  ray.tnear = 0.f;
  ray.tfar = 1e30f;
  ray.geomID = ray.primID = RtEmbreeImpl::ERay::kInvalidId;
  WorldRTEmbreeFactoryImpl::intersectCone(&data, ray, 1);
  EXPECT_NEAR(ray.tfar, (5.f - 0.8f) / 2.f, 1e-4f);
  EXPECT_NEAR(ray.v, 0.6f, 1e-4f);
  EXPECT_EQ(ray.u, 0.f);
  EXPECT_EQ(ray.geomID, 7u);
  EXPECT_EQ(ray.primID, 1u);
  // The cone's surface normal at the top, slope (1 - 0.5) / 3, unit length.
  const float4 ng = {ray.Ng[0], ray.Ng[1], ray.Ng[2], 0.f};
  const float4 cone = normalize3({1.f / 6.f, 0.f, 1.f, 0.f});
  EXPECT_NEAR(std::fabs(dot3(ng, cone)), 1.f, 1e-4f);

  // A nearer hit already on the ray, a miss beside the cone, and a hit
  // before tnear leave the ray as it was.
  for (float4 setup :
       {float4{11.2f, 0.f, 1.f, 0.f}, float4{11.2f, 3.f, 1e30f, 0.f},
        float4{11.2f, 0.f, 1e30f, 2.2f}}) {
    RtEmbreeImpl::ERay r = ray;
    r.org[0] = setup.x, r.org[1] = setup.y;
    r.tfar = setup.z;
    r.tnear = setup.w;
    r.geomID = RtEmbreeImpl::ERay::kInvalidId;
    WorldRTEmbreeFactoryImpl::intersectCone(&data, r, 1);
    EXPECT_EQ(r.tfar, setup.z);
    EXPECT_EQ(r.geomID, RtEmbreeImpl::ERay::kInvalidId);
  }
}
