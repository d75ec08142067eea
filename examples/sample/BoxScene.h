#pragma once

// The sample's scene: a closed box with a white floor, ceiling and back wall,
// a red and a green side wall, a glossy sphere, a white block and an emissive
// quad under the ceiling as the only light, seen by a camera inside the box.
#include <cstdint>

#include <Kaltor.h>

#include "SampleContext.h"

namespace sample
{
// Builds the scene in `context` with kzr* calls only, makes it the context's
// scene and returns it; every object made is kept by `context` for deletion.
// Throws KzrError on a failed call. With `glossyBall` false the sphere is
// Lambertian of the same colour, which leaves only diffuse transport in the
// box.
kzr_scene_t buildBoxScene(SampleContext& context, uint32_t width, uint32_t height, bool glossyBall = true);

// A mesh sphere of smooth-normal triangles (48 rings of 96 segments), not yet
// attached to a scene or given a material.
kzr_shape_t createSphere(SampleContext& context, float x, float y, float z, float radius);
} // namespace sample
