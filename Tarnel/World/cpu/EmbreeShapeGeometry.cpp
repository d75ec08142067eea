// Instance matrices of moving shapes and the curve callbacks of the CPU
// world's embree scenes.
#include "World/cpu/EmbreeShapeGeometry.h"

#include "ClKernels/CurveIntersect.h"
#include "Math/Quaternion.h"
#include "Shape/ShapeBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Tarnel {
namespace {
// pi / 16 (float bits 0x3E490FDB): the largest rotation of one motion step.
constexpr float kMaxStepAngle = 0.19634955f;
// Total turn over the shutter, in radians, up to which a shape counts as not turning and keeps its
// starting rotation in both matrices.
constexpr float kMinAngle = 0.0001f;

// Compares with exact zeros. Scale motion alone already makes a shape non-static, so it gets two
// equal matrices instead of one.
bool isStatic(const ShapeBase &s) {
  const float4 &l = s.m_linearMotion;
  const float4 &sm = s.m_scaleMotion;
  return l.x == 0.f && l.y == 0.f && l.z == 0.f && l.w == 0.f &&
         s.m_angularMotion.w == 0.f && sm.x == 0.f && sm.y == 0.f &&
         sm.z == 0.f;
}

} // namespace

// Each rotation column is multiplied by one scale component, so scaling acts along the shape's own
// axes before the turn. With scale (2, 1, 1) and a quarter turn about z the first column becomes
// (0, 2, 0): a local x of 1 lands at y = 2, plus the translation. The quaternion is not normalised
// here.
InstanceMatrix composeMatrix(const float4 &scale, const float4 &q,
                             const float4 &translation) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  const float r[3][3] = {
      {1.f - 2.f * y * y - 2.f * z * z, 2.f * x * y - 2.f * z * w,
       2.f * x * z + 2.f * y * w},
      {2.f * x * y + 2.f * z * w, 1.f - 2.f * x * x - 2.f * z * z,
       2.f * y * z - 2.f * x * w},
      {2.f * x * z - 2.f * y * w, 2.f * y * z + 2.f * x * w,
       1.f - 2.f * x * x - 2.f * y * y},
  };
  const float s[3] = {scale.x, scale.y, scale.z},
              t[3] = {translation.x, translation.y, translation.z};
  InstanceMatrix out;
  for (int k = 0; k < 3; ++k) {
    for (int c = 0; c < 3; ++c)
      out.m[k * 4 + c] = r[k][c] * s[c];
    out.m[k * 4 + 3] = t[k];
  }
  return out;
}

std::vector<InstanceMatrix> instanceMatrices(const ShapeBase &shape,
                                             float shutter) {
  if (isStatic(shape))
    return {
        composeMatrix(shape.m_scale, shape.m_quaternion, shape.m_translation)};
  const float4 &angular = shape.m_angularMotion;
  const float a = angular.w * shutter;
  int steps = 2;
  float sign = 0.f, stepAngle = 0.f;
  if (std::fabs(a) > kMinAngle) {
    sign = a / std::fabs(a);
    // A turn below kMaxStepAngle makes u the turn itself, so n is 1: 0.1 radians gives one
    // interval of 0.1 and two matrices.
    const float u = std::min(std::fabs(a), kMaxStepAngle);
    const int n = std::max(1, static_cast<int>(std::floor(std::fabs(a) / u)));
    // n intervals have n + 1 ends. As steps is never below 2, the division by steps - 1 in the
    // loop is never by zero.
    steps = n + 1;
    stepAngle = std::fabs(a / static_cast<float>(n));
  }
  float4 axis = {angular.x, angular.y, angular.z, 0.f};
  const float axisLength = length3(axis);
  if (axisLength > 0.f)
    axis = axis * (1.f / axisLength);
  std::vector<InstanceMatrix> out;
  out.reserve(static_cast<size_t>(steps));
  for (int i = 0; i < steps; ++i) {
    // At i = 0 the step is the identity and f is 0, so the first matrix is the shape's stored
    // pose; the last has the full linear motion.
    const float theta = static_cast<float>(i) * stepAngle * sign;
    const float sh = std::sin(theta * 0.5f);
    const float4 step = {axis.x * sh, axis.y * sh, axis.z * sh,
                         std::cos(theta * 0.5f)};
    const float4 qi = qtMul(step, shape.m_quaternion);
    const float f = static_cast<float>(i) / static_cast<float>(steps - 1);
    const float4 ti =
        shape.m_translation + shape.m_linearMotion * (f * shutter);
    out.push_back(composeMatrix(shape.m_scale, qi, ti));
  }
  return out;
}

// Neither argument is checked: userData has to be the curve's CurveGeometryData and item an index
// within its boxes.
void WorldRTEmbreeFactoryImpl::getCurveAabb(void *userData, size_t item,
                                            RTCBounds &bounds) {
  const Aabb &a =
      static_cast<const CurveGeometryData *>(userData)->m_aabbs[item];
  bounds.lower_x = a.m_min.x, bounds.lower_y = a.m_min.y,
  bounds.lower_z = a.m_min.z;
  bounds.upper_x = a.m_max.x, bounds.upper_y = a.m_max.y,
  bounds.upper_z = a.m_max.z;
}

void WorldRTEmbreeFactoryImpl::occludeCylinder(void *, RtEmbreeImpl::ERay &,
                                               size_t) {}

void WorldRTEmbreeFactoryImpl::intersectCone(void *userData,
                                             RtEmbreeImpl::ERay &ray,
                                             size_t item) {
  const auto *data = static_cast<const CurveGeometryData *>(userData);
  const half *e = data->m_curveElements + item * kCurveElementHalves;
  // With w at 0, adding the offset leaves the fourth value of each control point as stored.
  const float4 offset = {data->m_curveOffset.x, data->m_curveOffset.y,
                         data->m_curveOffset.z, 0.f};
  float4 p[4];
  for (int k = 0; k < 4; ++k)
    p[k] = float4{float(e[4 * k]), float(e[4 * k + 1]), float(e[4 * k + 2]),
                  float(e[4 * k + 3])} +
           offset;
  // Halves 16 and 17, the attributes, play no part in the test.
  const float r0 = float(e[18]), r1 = float(e[19]);
  const float4 dir = {ray.dir[0], ray.dir[1], ray.dir[2], 0.f};
  const float d = length3(dir);
  const float4 D = dir * (1.f / d);
  const float4 O = {ray.org[0], ray.org[1], ray.org[2], 0.f};
  // The shared segment test works in distances along the unit direction.
  float along = ray.tfar * d, bestV = 0.f;
  float4 bestN = {0.f, 0.f, 0.f, 0.f};
  if (!Curve_intersect(p[0], p[1], p[2], p[3], r0, r1, O, D, &along, &bestN,
                       &bestV))
    return;
  // Back to the ray's own parameter: with a direction of length 2, a hit 6 units away is at t = 3.
  const float best = along / d;
  // Written as negated comparisons so that a NaN distance is rejected too, before any field of the
  // ray changes.
  if (!(best < ray.tfar) || !(best > ray.tnear))
    return;
  ray.tfar = best;
  ray.u = 0.f;
  ray.v = bestV;
  ray.geomID = data->m_geomId;
  ray.primID = static_cast<uint32_t>(item);
  const float nl = length3(bestN);
  // hitNormalsScaled negates Ng when it reads it, so this flip restores the direction
  // Curve_intersect gave. A zero normal is not divided by its length.
  const float4 ng = nl > 0.f ? bestN * (-1.f / nl) : bestN * -1.f;
  ray.Ng[0] = ng.x, ray.Ng[1] = ng.y, ray.Ng[2] = ng.z;
}
} // namespace Tarnel
