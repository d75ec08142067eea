// Mesh-light registration: one MeshLight per emissive or portal face, with
// its world-space corners, oriented normal, area and an emission averaged
// over a fixed set of points on the face.
#include "World/cpu/MeshLightRegistration.h"

#include "Base/Error.h"
#include "Light/MeshLight.h"
#include "Material/MaterialSystemBase.h"
#include "Math/VectorMath.h"
#include "Scene/Scene.h"
#include "Shape/Face.h"
#include "Shape/ShapeBase.h"
#include "World/cpu/PathSampling.h"
#include "World/cpu/RandomNumberGenRNG.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

namespace Tarnel {
namespace {
// Every face restarts the point generator from these states, so the same
// mesh always gets the same emissions.
constexpr uint2 kEmissionSeed = {0xCAFC0FEEu, 0xDEADC0DEu};
// 2^-23: areas and cross products below this carry no orientation.
constexpr float kDegenerateArea = 1.1920929e-7f;

// The corner data of one face, in world space.
struct FaceCorners {
  int count = 3;
  float4 p[4] = {};
  float4 n[4] = {};
  float2 uv[4] = {};
};

bool isIdentityRotation(const float4 &q) {
  return q.x == 0.f && q.y == 0.f && q.z == 0.f && q.w == 1.f;
}

FaceCorners readCorners(const ShapeBase &shape, const Face &face) {
  FaceCorners c;
  c.count = face.m_type == FACE_QUAD ? 4 : 3;
  const float4 *vtx = shape.getVtxPtr();
  const half4 *normals = shape.getNormalPtr();
  const bool rotate = !isIdentityRotation(shape.m_quaternion);
  for (int j = 0; j < c.count; ++j) {
    // Indices outside the shape's arrays (a broken mesh) read as zero.
    const int v = face.m_v[j];
    if (vtx && v >= 0 && v < shape.getNVtx())
      c.p[j] = shape.transform(vtx[v]);
    const int n = face.m_n[j];
    if (normals && n >= 0 && n < shape.getNNormal()) {
      const half4 &h = normals[n];
      const float4 local = {float(h.x), float(h.y), float(h.z), float(h.w)};
      c.n[j] = rotate ? rotateByMotion(shape.m_quaternion,
                                       shape.m_angularMotion, local, 0.f)
                      : local;
    }
    const float3 uv = shape.getUv(face.m_t[j], 0);
    c.uv[j] = {uv.x, uv.y};
  }
  return c;
}

template <typename T> T blendQuad(const T *v, float r1, float r2) {
  return (v[1] * r1 + v[0] * (1.f - r1)) * (1.f - r2) +
         (v[2] * r1 + v[3] * (1.f - r1)) * r2;
}

template <typename T> T blendTriangle(const T *v, float r1, float r2) {
  const float s = std::sqrt(r1);
  return v[0] + (v[1] - v[0]) * (1.f - s) + (v[2] - v[0]) * (s * r2);
}

// The face's emission averaged over kEmissionSamples points, clamped at 0. A
// graph the evaluator cannot handle contributes nothing rather than leaving
// the factory's update half done.
float4 averageEmission(MaterialSystemBase *materials,
                       const MaterialNode *material, const FaceCorners &c) {
  using WorldRTEmbreeFactoryImpl::kEmissionSamples;
  float4 points[kEmissionSamples], normals[kEmissionSamples],
      radiance[kEmissionSamples] = {};
  float2 uvs[kEmissionSamples];
  RandomNumberGenRNG rng;
  rng.m_seed = kEmissionSeed;
  for (int s = 0; s < kEmissionSamples; ++s) {
    const float r1 = rng.draw();
    const float r2 = rng.draw();
    if (c.count == 4) {
      points[s] = blendQuad(c.p, r1, r2);
      normals[s] = blendQuad(c.n, r1, r2);
      uvs[s] = blendQuad(c.uv, r1, r2);
    } else {
      points[s] = blendTriangle(c.p, r1, r2);
      normals[s] = blendTriangle(c.n, r1, r2);
      uvs[s] = blendTriangle(c.uv, r1, r2);
    }
  }
  if (!materials)
    return {0.f, 0.f, 0.f, 0.f};
  try {
    materials->evaluateEmissive(material, kEmissionSamples, points, normals,
                                uvs, radiance);
  } catch (const Exception &) {
    return {0.f, 0.f, 0.f, 0.f};
  }
  float4 sum = {0.f, 0.f, 0.f, 0.f};
  for (const float4 &r : radiance)
    sum += r;
  const float4 mean = sum * (1.f / kEmissionSamples);
  return {std::max(mean.x, 0.f), std::max(mean.y, 0.f), std::max(mean.z, 0.f),
          std::max(mean.w, 0.f)};
}

struct AreaAndNormal {
  float area = 0.f;
  float4 normal = {1.f, 0.f, 0.f, 0.f};
  bool degenerate = true;
};

AreaAndNormal areaAndNormal(const FaceCorners &c) {
  AreaAndNormal out;
  const float4 c1 = cross3(c.p[1] - c.p[0], c.p[2] - c.p[0]);
  const float len1 = length3(c1), area1 = len1 * 0.5f;
  float len2 = 0.f, area2 = 0.f;
  float4 c2 = {};
  if (c.count == 4) {
    c2 = cross3(c.p[2] - c.p[0], c.p[3] - c.p[0]);
    len2 = length3(c2);
    area2 = len2 * 0.5f;
  }
  const float area = area1 + area2;
  bool hasNormal = true;
  float4 normal = {};
  if (area1 >= kDegenerateArea)
    normal = c1 * (1.f / len1);
  else if (c.count == 4 && area2 >= kDegenerateArea)
    normal = c2 * (1.f / len2);
  else
    hasNormal = false;
  if (!hasNormal || !(area > kDegenerateArea))
    return out;
  out.area = area;
  out.normal = normal;
  out.degenerate = false;
  return out;
}

int emissiveIndex(const Array<const void *> &emissive, const void *material) {
  for (uint64_t i = 0; i < emissive.getSize(); ++i)
    if (emissive[i] == material)
      return static_cast<int>(i);
  return -1;
}
} // namespace

void WorldRTEmbreeFactoryImpl::processMeshRegisterLight(
    int shapeIndex, const ShapeBase *shape, Scene *scene,
    const Array<const void *> &emissiveMaterials, int &lightCount,
    int faceBase) {
  if (!shape || !scene)
    return;
  const LightBase *portal = shape->getPortal();
  const bool mirrored =
      shape->m_scale.x * shape->m_scale.y * shape->m_scale.z < 0.f;
  const MaterialNode *previous = nullptr;
  int k = -1;
  for (int i = 0; i < shape->getNElements(); ++i) {
    // The face records are the shape's own; registration stores the
    // light index on them.
    auto *face =
        const_cast<Face *>(static_cast<const Face *>(shape->getElement(i)));
    if (!face)
      continue;
    face->m_lightIdx = -1;
    const MaterialNode *material = shape->getMaterial(i);
    if (material != previous)
      k = emissiveIndex(emissiveMaterials, material);
    previous = material;
    if (k == -1 && !portal)
      continue;

    const FaceCorners corners = readCorners(*shape, *face);
    AreaAndNormal geometry = areaAndNormal(corners);
    float4 emission = {0.f, 0.f, 0.f, 0.f};
    if (!geometry.degenerate && !portal)
      emission = averageEmission(scene->getMaterialSystem(), material, corners);
    if (mirrored)
      geometry.normal = geometry.normal * -1.f;

    auto *light = new MeshLight();
    light->m_translation = shape->m_translation;
    light->m_quaternion = shape->m_quaternion;
    light->m_scale = shape->m_scale;
    light->m_linearMotion = shape->m_linearMotion;
    light->m_angularMotion = shape->m_angularMotion;
    light->m_scaleMotion = shape->m_scaleMotion;
    for (int j = 0; j < 4; ++j) {
      light->m_p[j] =
          j < corners.count ? corners.p[j] : float4{0.f, 0.f, 0.f, 0.f};
      light->m_uv[j] = j < corners.count ? corners.uv[j] : float2{0.f, 0.f};
    }
    light->setIntensity(emission);
    light->m_normal = geometry.normal;
    light->m_area = geometry.area;
    light->m_faceType = face->m_type;
    light->m_shapeIndex = shapeIndex;
    light->m_indices[0] = faceBase + i;
    light->m_lightGroup = static_cast<int32_t>(shape->m_lightGroupIdx);
    light->removeTexture();
    light->setEnvLight(portal, 0);
    light->setMaterialDesc(material, -1);

    // The scene takes its own reference; dropping ours leaves it the
    // single owner. A light the scene could not store is freed here.
    const uint64_t before = scene->getLights().getSize();
    scene->pushBack(light);
    const bool stored = scene->getLights().getSize() == before + 1;
    light->removeReference();
    if (!stored)
      continue;
    face->m_lightIdx = lightCount;
    lightCount += 1;
  }
}

void WorldRTEmbreeFactoryImpl::refreshMeshLights(
    Scene *scene, const Array<ShapeBase *> &shapes) {
  if (!scene)
    return;
  // From the last to the first, so that removals do not skip a light.
  for (uint64_t i = scene->getLights().getSize(); i-- > 0;) {
    LightBase *light = scene->getLights()[i];
    if (light->getLightType() == LIGHT_MESH)
      scene->remove(light);
  }
  Array<const void *> emissive;
  if (MaterialSystemBase *materials = scene->getMaterialSystem()) {
    const std::unique_ptr<MaterialSystemBase::IteratorBase> it(
        materials->begin());
    for (; it && it->isValid(); ++*it)
      if (materials->hasEmissive(**it) && !emissive.pushBack(**it))
        return;
  }
  uint32_t first = 0xFFFFFFFFu;
  for (const ShapeBase *shape : shapes)
    first = std::min(first, shape->m_sortedIdx);
  int lightCount = static_cast<int>(scene->getLights().getSize());
  int faceBase = 0;
  for (const ShapeBase *shape : shapes) {
    const ShapeType type = shape->getShapeType();
    if (type == SHAPE_INSTANCE || type == SHAPE_CURVE)
      continue;
    processMeshRegisterLight(static_cast<int>(shape->m_sortedIdx - first),
                             shape, scene, emissive, lightCount, faceBase);
    faceBase += shape->getNElements();
  }
}
} // namespace Tarnel
