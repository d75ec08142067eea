#pragma once

// The scene summary the GPU scene compiler prints in the Base log category
// after an update: counts, then one block per listed shape, texture header
// and light.
#include <Base/Array.h>

namespace Tarnel
{
class Scene;
class ShapeBase;
class WorldRTGpu;

void printSceneInfo(const Scene* scene, const WorldRTGpu* world, const Array<ShapeBase*>& shapes);
} // namespace Tarnel
