#pragma once

// The sample's scene: a closed box with a white floor, ceiling and back wall,
// a red and a green side wall, a glossy sphere, a white block and an emissive
// quad under the ceiling as the only light, seen by a camera inside the box.
#include <cstdint>

#include <Kaltor.h>

namespace sample
{
// Builds the scene in `context` with kzr* calls only, makes it the context's
// scene and returns it. The objects belong to the context; deleting the
// context frees them. Throws KzrError on a failed call.
kzr_scene_t buildBoxScene(kzr_context_t context, uint32_t width, uint32_t height);
} // namespace sample
