#pragma once

// Turns the emissive and portal faces of one mesh into mesh lights of the
// scene. The embree world factory removes the previous mesh lights and then
// calls this for every polygon mesh of the world, in world order.
#include "Base/Array.h"

namespace Tarnel {
class Scene;
class ShapeBase;

namespace WorldRTEmbreeFactoryImpl {
// For each face of shape: sets its light index to -1, and when its material
// is in emissiveMaterials or the shape is a portal, appends one MeshLight to
// the scene's light list (the scene owns it) and stores the light's index
// (lightCount on entry, then one more per light) on the face.
//   shapeIndex: the shape's consistent-order index minus the smallest one
//               among the world's shapes, recorded as the light's owner;
//   faceBase:   faces of the meshes handled before this one (the global face
//               index of face i is faceBase + i).
void processMeshRegisterLight(int shapeIndex, const ShapeBase *shape,
                              Scene *scene,
                              const Array<const void *> &emissiveMaterials,
                              int &lightCount, int faceBase);

// Replaces the scene's mesh lights by those of the shapes (the world's list,
// in order): every mesh light is removed from the scene, then each polygon
// mesh registers its emissive and portal faces, owner indices counted from
// the smallest consistent-order index among the shapes and global face
// indices counted over the meshes.
void refreshMeshLights(Scene *scene, const Array<ShapeBase *> &shapes);

// Emissions are estimated from this many points per face.
constexpr int kEmissionSamples = 10;
} // namespace WorldRTEmbreeFactoryImpl
} // namespace Tarnel
