// Mesh-light registration: one MeshLight per emissive or portal face, with
// its world-space corners, oriented normal, area and an emission averaged
// over a fixed set of points on the face.
#include "World/cpu/MeshLightRegistration.h"

#include "Base/Error.h"
#include "Light/MeshLight.h"
#include "Material/MaterialSystemBase.h"
#include "Scene/Scene.h"
#include "Shape/Face.h"
#include "Shape/ShapeBase.h"
#include "World/MeshLightFace.h"

#include <algorithm>
#include <memory>

namespace Tarnel {
namespace {
using MeshLightFace::areaAndNormal;
using MeshLightFace::emissiveIndex;
using MeshLightFace::readCorners;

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
  // Registration numbers the lights on the shape's faces (an instance's
  // on its mesh's): every face first has none.
  auto *faces = const_cast<ShapeBase *>(shape);
  faces->clearElementLights();
  // Nothing in the scene emits: every face only drops its light.
  if (!portal && emissiveMaterials.isEmpty())
    return;
  const MaterialNode *previous = nullptr;
  int k = -1;
  for (int i = 0; i < shape->getNElements(); ++i) {
    const auto *face = static_cast<const Face *>(shape->getElement(i));
    if (!face)
      continue;
    const MaterialNode *material = shape->getMaterial(i);
    if (material != previous)
      k = emissiveIndex(emissiveMaterials, material);
    previous = material;
    if (k == -1 && !portal)
      continue;

    const MeshLightFace::Corners corners =
        readCorners(*shape, *face, i, MeshLightFace::UvRead::Mapped);
    MeshLightFace::AreaAndNormal geometry = areaAndNormal(corners);
    float4 emission = {0.f, 0.f, 0.f, 0.f};
    if (!geometry.degenerate && !portal)
      emission = MeshLightFace::averageEmission(
          scene->getMaterialSystem(), material, corners, kEmissionSamples);
    if (mirrored)
      geometry.normal = geometry.normal * -1.f;

    // A face that cannot record its light makes none.
    if (!faces->setElementLight(i, lightCount))
      continue;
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
    if (!stored) {
      faces->setElementLight(i, Face::kNone);
      continue;
    }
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
