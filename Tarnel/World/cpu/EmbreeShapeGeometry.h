#pragma once

// What the embree world factory hands to embree for one shape: the instance
// matrices of a shape's transform and motion over the shutter interval, and
// the bounds and intersection callbacks of curve shapes (user geometry).
#include <cstddef>
#include <cstdint>
#include <vector>

#include <embree3/rtcore.h>

#include "Math/Aabb.h"
#include "Math/Half.h"
#include "Math/VectorMath.h"
#include "World/cpu/ERay.h"

namespace Tarnel {
class ShapeBase;

// Row-major 3 x 4 instance matrix.
struct InstanceMatrix {
  float m[12];
};

// T * R * S of a translation, unit quaternion (x, y, z, w) and scale.
InstanceMatrix composeMatrix(const float4 &scale, const float4 &rotation,
                             const float4 &translation);

// The per-time-step matrices of a shape over the shutter: one matrix for a
// static shape, otherwise at least two, with the angular motion split into
// steps of at most pi/16 and the linear motion spread evenly. The scale
// motion does not change the matrices.
std::vector<InstanceMatrix> instanceMatrices(const ShapeBase &shape,
                                             float shutter);

// User data of one curve shape's embree geometry; owned by the renderer
// beside the curve's embree scene and freed after it.
struct CurveGeometryData {
  const half *m_curveElements = nullptr; // 20 halves per element
  const Aabb *m_aabbs = nullptr;         // one per element
  uint32_t m_geomId = 0;
  float4 m_curveOffset = {0.f, 0.f, 0.f, 0.f};
};

namespace WorldRTEmbreeFactoryImpl {
// Halves of one curve element: 4 control points (xyzw), 2 attribute halves,
// start and end radius.
constexpr int kCurveElementHalves = 20;
// Straight cone segments a curve element is cut into.
constexpr int kCurveSegments = 8;

void getCurveAabb(void *userData, size_t item, RTCBounds &bounds);
// Nearest hit of the ray with element item of a curve, tested as eight open
// cones along the Bezier curve; updates the ray only for a hit nearer than
// its tfar and beyond its tnear.
void intersectCone(void *userData, RtEmbreeImpl::ERay &ray, size_t item);
// Curves take part in intersection queries only.
void occludeCylinder(void *userData, RtEmbreeImpl::ERay &ray, size_t item);
} // namespace WorldRTEmbreeFactoryImpl
} // namespace Tarnel
