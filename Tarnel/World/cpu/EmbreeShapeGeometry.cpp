// Instance matrices of moving shapes and the curve callbacks of the CPU
// world's embree scenes.
#include "World/cpu/EmbreeShapeGeometry.h"

#include "Math/Quaternion.h"
#include "Shape/ShapeBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Tarnel {
namespace {
// pi / 16 (float bits 0x3E490FDB): the largest rotation of one motion step.
constexpr float kMaxStepAngle = 0.19634955f;
constexpr float kMinAngle = 0.0001f;

bool isStatic(const ShapeBase &s) {
  const float4 &l = s.m_linearMotion;
  const float4 &sm = s.m_scaleMotion;
  return l.x == 0.f && l.y == 0.f && l.z == 0.f && l.w == 0.f &&
         s.m_angularMotion.w == 0.f && sm.x == 0.f && sm.y == 0.f &&
         sm.z == 0.f;
}

float4 lerp4(const float4 &a, const float4 &b, float t) {
  return a * (1.f - t) + b * t;
}

float4 bezier(const float4 p[4], float u) {
  const float4 a = lerp4(p[0], p[1], u), b = lerp4(p[1], p[2], u),
               c = lerp4(p[2], p[3], u);
  const float4 d = lerp4(a, b, u), e = lerp4(b, c, u);
  return lerp4(d, e, u);
}
} // namespace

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
    const float u = std::min(std::fabs(a), kMaxStepAngle);
    const int n = std::max(1, static_cast<int>(std::floor(std::fabs(a) / u)));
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
  const float4 offset = {data->m_curveOffset.x, data->m_curveOffset.y,
                         data->m_curveOffset.z, 0.f};
  float4 p[4];
  for (int k = 0; k < 4; ++k)
    p[k] = float4{float(e[4 * k]), float(e[4 * k + 1]), float(e[4 * k + 2]),
                  float(e[4 * k + 3])} +
           offset;
  const float r0 = float(e[18]), r1 = float(e[19]);
  const float4 dir = {ray.dir[0], ray.dir[1], ray.dir[2], 0.f};
  const float d = length3(dir);
  const float4 D = dir * (1.f / d);
  const float4 O = {ray.org[0], ray.org[1], ray.org[2], 0.f};
  float best = ray.tfar, bestV = 0.f;
  float4 bestN = {0.f, 0.f, 0.f, 0.f};

  for (int i = 0; i < kCurveSegments; ++i) {
    const float u0 = static_cast<float>(i) / kCurveSegments,
                u1 = static_cast<float>(i + 1) / kCurveSegments;
    const float4 E = bezier(p, u0), H = bezier(p, u1);
    float ra = (1.f - u0) * r0 + u0 * r1, rb = (1.f - u1) * r0 + u1 * r1;
    // Start near the segment so that far origins keep their precision.
    float4 K = O - E, M = H - E;
    K.w = M.w = 0.f;
    const float mm = dot3(M, M);
    const float c = mm > 0.f ? std::clamp(dot3(K, M) / mm, 0.f, 1.f) : 0.f;
    const float delta = std::max(length3(M * c - K) - std::max(ra, rb), 0.f);
    K = K + D * delta;
    const float R = std::max(ra, rb);
    const float sigma =
        R < 1.f / 1024.f ? (1.f / 1024.f) / R : (R > 1024.f ? 1024.f / R : 1.f);
    ra *= sigma, rb *= sigma;
    M = M * sigma;
    K = K * sigma;

    const float m0 = dot3(M, M), m1 = dot3(K, M), m2 = dot3(D, M),
                m3 = dot3(D, K), m5 = dot3(K, K);
    const float rr = ra - rb, hy = m0 + rr * rr;
    const float k2 = m0 * m0 - m2 * m2 * hy;
    const float k1 = m0 * m0 * m3 - m1 * m2 * hy + m0 * ra * rr * m2;
    const float k0 =
        m0 * m0 * m5 - m1 * m1 * hy + m0 * ra * (2.f * rr * m1 - m0 * ra);
    const float h = k1 * k1 - k2 * k0;
    if (h < 0.f)
      continue;
    const float tp = (-k1 - std::sqrt(h)) / k2;
    const float y = m1 + tp * m2;
    if (!(y > 0.f && y < m0))
      continue;
    const float along = delta + tp / sigma;
    const float t = along / d;
    if (!(t > 0.f && t < best))
      continue;
    best = t;
    bestN = (K + D * tp) * (m0 * m0) + M * (m0 * rr * ra) - M * (hy * y);
    const float4 HE = H - E;
    const float he = dot3(HE, HE);
    const float pos = he > 0.f ? dot3(O + D * along - E, HE) / he : 0.f;
    bestV = E.w + (H.w - E.w) * pos;
  }
  if (best == ray.tfar || !(best > ray.tnear))
    return;
  ray.tfar = best;
  ray.u = 0.f;
  ray.v = bestV;
  ray.geomID = data->m_geomId;
  ray.primID = static_cast<uint32_t>(item);
  const float nl = length3(bestN);
  const float4 ng = nl > 0.f ? bestN * (-1.f / nl) : bestN * -1.f;
  ray.Ng[0] = ng.x, ray.Ng[1] = ng.y, ray.Ng[2] = ng.z;
}
} // namespace Tarnel
