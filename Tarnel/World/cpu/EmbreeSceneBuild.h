#pragma once

// Building the CPU world's embree scenes from its shape list: dropping
// shapes that cannot be rendered, one prototype scene per mesh or curve,
// and one instance per shape in the top-level scene.
#include "Base/Array.h"

namespace Tarnel {
class RtEmbree;
class ShapeBase;
class WorldRT;

namespace WorldRTEmbreeFactoryImpl {
// Removes shapes without elements and instanced shapes whose parent is not
// in the list (each removal moves the last shape into the freed slot). The
// walk is repeated until nothing changes, so an instance whose parent is
// dropped later in a walk goes as well.
void pruneShapes(Array<ShapeBase *> &shapes);

// Rebuilds the renderer's embree scenes for the world's shapes: polygon
// meshes as quad meshes, curves as user geometry, instanced shapes as
// further instances of their parent's scene; shapes without a material get
// the default material. An instanced shape whose parent has no scene gets
// no instance.
void processSceneGeometry(RtEmbree *renderer, const WorldRT *world);
// Whether the world's meshes still hold the vertex arrays the renderer's
// embree scenes read in place (false also when the shape list changed).
bool sharedVerticesCurrent(const RtEmbree &renderer, const WorldRT &world);
} // namespace WorldRTEmbreeFactoryImpl
} // namespace Tarnel
