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

// Environment-lit scenes for comparison with other renderers, each built like
// buildBoxScene: the context's scene, its camera fitted to width x height.
// The furnace: a Lambertian sphere of albedo 0.5 and radius 1 at the origin
// under an environment of uniform radiance 1 (an image of 64 x 32 texels of
// one value), seen from (0, 0, 4) through a 50 mm lens, so that the whole
// sphere and some of the sky are in view; every sphere pixel is 0.5.
kzr_scene_t buildFurnaceScene(SampleContext& context, uint32_t width, uint32_t height);
// The spheres: a Lambertian floor of albedo 0.5 (y = 0, 20 x 20), a metal
// sphere (GGX, roughness 0.3) and a sharp glass sphere (index 1.5: a mirror
// reflection and a refraction chosen by the Fresnel term) of radius 0.5
// standing on it side by side, under the same environment.
kzr_scene_t buildSpheresScene(SampleContext& context, uint32_t width, uint32_t height);

// A mesh sphere of smooth-normal triangles (48 rings of 96 segments), not yet
// attached to a scene or given a material.
kzr_shape_t createSphere(SampleContext& context, float x, float y, float z, float radius);
} // namespace sample
