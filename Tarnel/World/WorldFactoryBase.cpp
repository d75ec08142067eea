/*
 * Decides whether a change must also rebuild the lights, by looking for a face registered as a
 * mesh light. The tests run from cheap to costly, first the bit itself, then the light list, then
 * the shapes and their faces, and the search ends at the first match.
 */
#include "World/WorldFactoryBase.h"

#include "Light/MeshLight.h"
#include "Scene/Scene.h"
#include "Shape/Face.h"
#include "Shape/ShapeBase.h"

#include <algorithm>

namespace Tarnel
{
namespace
{
bool isMeshLightIndex(const Array<LightBase*>& lights, int32_t index)
{
    if (index < 0 || static_cast<uint64_t>(index) >= lights.getSize())
        return false;
    const LightBase* light = lights[static_cast<uint64_t>(index)];
    return light && dynamic_cast<const MeshLight*>(light) != nullptr;
}

bool hasMeshLightFace(const ShapeBase* shape, const Array<LightBase*>& lights)
{
    if (!shape || shape->getShapeType() == SHAPE_CURVE)
        return false;
    const int elements = shape->getNElements();
    for (int j = 0; j < elements; ++j)
    {
        const int32_t light = shape->getElementLight(j);
        // The index alone is not enough: the element must exist and the index must lead to a
        // MeshLight, so one past the list's end or onto another kind of light does not count.
        if (shape->getElement(j) && light != Face::kNone && isMeshLightIndex(lights, light))
            return true;
    }
    return false;
}
} // namespace

void WorldFactoryBase::flagRebuildLightsIfAnyShapeHasEmissiveMaterial(const Scene* scene, uint32_t& flags)
{
    if ((flags & kLightsChanged) || !scene)
        return;
    const Array<LightBase*>& lights = scene->getLights();
    // Without a mesh light no face can name one: the faces are not read.
    if (std::none_of(lights.begin(), lights.end(),
                     [](const LightBase* light) { return dynamic_cast<const MeshLight*>(light) != nullptr; }))
        return;
    Array<ShapeBase*> shapes;
    scene->getShapeInConsistentOrder(shapes);
    for (const ShapeBase* shape : shapes)
        if (hasMeshLightFace(shape, lights))
        {
            flags |= kLightsChanged;
            return;
        }
}
} // namespace Tarnel
