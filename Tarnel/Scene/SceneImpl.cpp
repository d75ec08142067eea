/*
 * Maps the (kind, subtype) pair of a stream record to a function that allocates the matching node.
 * create asks find for the function and calls it, so the constant table is the one place that
 * decides which pairs can be read. Supporting another node class takes a creator and a row whose
 * subtype equals the number the writer stores.
 */
#include "Scene/SceneImpl.h"

#include "Camera/Camera.h"
#include "Light/DirectionalLight.h"
#include "Light/GonioPhotometricLight.h"
#include "Light/Ibl.h"
#include "Light/MeshLight.h"
#include "Light/PointLight.h"
#include "Light/SkyLight.h"
#include "Light/SpotLight.h"
#include "Shape/CurveShape.h"
#include "Shape/InstancedShape.h"
#include "Shape/PolygonMesh.h"
#include "Volume/HeteroVolumeNode.h"

namespace Tarnel
{
namespace
{
// Shape subtypes are the ShapeType values (4: heterogeneous volume), light
// subtypes the LightType values. The uniform light type (3) has no scene
// class and so no creator.
constexpr SceneImpl::Pair kCreators[] = {
    {SceneImpl::KIND_SHAPE, 0, &SceneImpl::createShapePolygon},
    {SceneImpl::KIND_SHAPE, 3, &SceneImpl::createShapeCurve},
    {SceneImpl::KIND_SHAPE, 2, &SceneImpl::createShapeInstance},
    {SceneImpl::KIND_SHAPE, 4, &SceneImpl::createHeteroVolume},
    {SceneImpl::KIND_LIGHT, LIGHT_POINT, &SceneImpl::createLightPoint},
    {SceneImpl::KIND_LIGHT, LIGHT_SPOT, &SceneImpl::createLightSpot},
    {SceneImpl::KIND_LIGHT, LIGHT_DIRECTIONAL, &SceneImpl::createLightDirectional},
    {SceneImpl::KIND_LIGHT, LIGHT_MESH, &SceneImpl::createLightMesh},
    {SceneImpl::KIND_LIGHT, LIGHT_IBL, &SceneImpl::createLightIbl},
    {SceneImpl::KIND_LIGHT, LIGHT_GONIOPHOTO, &SceneImpl::createLightGonio},
    {SceneImpl::KIND_LIGHT, LIGHT_SKY, &SceneImpl::createLightSky},
    {SceneImpl::KIND_CAMERA, 0, &SceneImpl::createCamera},
};
} // namespace

// Walks the table and takes the first row where both numbers agree, so a pair should appear once.
// (KIND_SHAPE, 2) yields the instance creator; (KIND_SHAPE, 1) matches no row and yields null.
SceneImpl::CreateFunc SceneImpl::find(uint32_t kind, uint32_t subtype)
{
    for (const Pair& pair : kCreators)
        if (pair.m_kind == kind && pair.m_subtype == subtype)
            return pair.m_create;
    return nullptr;
}

// Nothing is allocated for an unknown pair. The scene reader treats the null as an unknown record
// and fails the read.
SerializableNode* SceneImpl::create(uint32_t kind, uint32_t subtype)
{
    const CreateFunc create = find(kind, subtype);
    return create ? create() : nullptr;
}

SerializableNode* SceneImpl::createShapePolygon() { return new PolygonMesh(); }
SerializableNode* SceneImpl::createShapeCurve() { return new CurveShape(); }
// No parent yet: the stream's parent identity is linked by fixPointer.
SerializableNode* SceneImpl::createShapeInstance() { return new InstancedShape(nullptr); }
// Volumes share the shape kind under subtype 4, matching the writer, which stores them in shape
// records.
SerializableNode* SceneImpl::createHeteroVolume() { return new HeteroVolumeNode(); }
SerializableNode* SceneImpl::createLightPoint() { return new PointLight(); }
SerializableNode* SceneImpl::createLightSpot() { return new SpotLight(); }
SerializableNode* SceneImpl::createLightDirectional() { return new DirectionalLight(); }
SerializableNode* SceneImpl::createLightMesh() { return new MeshLight(); }
SerializableNode* SceneImpl::createLightIbl() { return new Ibl(); }
SerializableNode* SceneImpl::createLightGonio() { return new GonioPhotometricLight(); }
SerializableNode* SceneImpl::createLightSky() { return new SkyLight(); }

SerializableNode* SceneImpl::createCamera()
{
    auto* camera = new Camera();
    // The camera is reset before it is handed out, so deserialize starts from that state.
    camera->reset();
    return camera;
}
} // namespace Tarnel
