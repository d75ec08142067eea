#pragma once

// Area lights of the GPU world: every emitting face of a mesh (and every
// face of a mesh that is the portal of an environment light) becomes one
// MeshLight appended to the scene's light list, and its device face record
// learns that light's position. The lights come out in shape-list order and
// face order within a shape whatever the thread count.
#include "Base/Array.h"
#include "World/gpu/RayCastBinder.h"

#include <cstdint>

namespace Tarnel
{
class MaterialSystemBase;
class ShapeBase;
class WorldBase;

// Registers the area lights of the input's meshes into its light list (which
// takes ownership of the new lights) and writes their positions into the
// device faces (may be null). Faces that are not lights get -1 on both the
// host and the device, so a re-registration leaves no stale index behind.
// Returns 0, or 2 when the light list or the offset table cannot grow.
int registerAreaLights(SceneProcessingInputs* in, const WorldBase* world, Array<const void*>& emissiveMaterials,
                       FullFace* faces);

namespace BinderImpl
{
// Emission samples per face.
constexpr int kAreaLightEmissionSamples = 5;
// Shape and face indices above this share sort keys.
constexpr uint32_t kAreaLightKeyLimit = 0xFFFF;

// Fills the lights of one mesh whose faces the numbering pass has numbered:
// the light at each light face's host m_lightIdx receives the face's corners,
// normal, area, emission and bindings. Material indices come from materials'
// indexOf (-1 for a material it does not know).
void processMeshRegisterLight(int shapeIndex, const ShapeBase* shape, SceneProcessingInputs* in,
                              const Array<const void*>& emissiveMaterials, const MaterialSystemBase* materials);

// The order key of an area light: shape index in the upper, element index
// in the lower 16 bits.
inline uint32_t areaLightKey(uint32_t shapeIndex, uint32_t elementIndex)
{
    return (shapeIndex << 16) | (elementIndex & 0xFFFFu);
}
} // namespace BinderImpl
} // namespace Tarnel
