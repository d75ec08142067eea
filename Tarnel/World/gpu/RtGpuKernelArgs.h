#pragma once

// The argument blocks every stage kernel of the path tracer takes, as the
// host binds them: the scene block (SCENE_ARGS: the nine scene buffers, then
// the grid pool), the texture block (TEXTURE_ARGS: texel data, texture
// headers, data buffers, data-buffer headers) and the lighting AOVs of a
// render target (LIGHTING_AOV_ARGS: the AOVs 16 to 28 that exist, in index
// order, each with its compile define).
#include "World/gpu/RtGpuAlgorithmBase.h"
#include "kvn/Launcher.h"

#include <cstddef>
#include <cstdint>

namespace Tarnel
{
class WorldRTGpu;

namespace RtGpuKernelArgs
{
constexpr int kSceneBlockCount = 10;
constexpr int kTextureBlockCount = 4;
constexpr int kFirstLightingAov = AOV_DIRECT_ILLUMINATION;
constexpr int kLastLightingAov = AOV_LIGHT_GROUP3;
constexpr int kLightingAovCount = kLastLightingAov - kFirstLightingAov + 1;

// Writes the scene block into out[0 .. kSceneBlockCount); returns the count.
int sceneBlock(const WorldRTGpu* world, kvn::BufferInfo* out);
// Writes the texture block into out[0 .. kTextureBlockCount).
int textureBlock(const WorldRTGpu* world, kvn::BufferInfo* out);
// Writes the render target's lighting AOV buffers that exist (at most
// kLightingAovCount) in index order; returns how many.
int lightingAovs(const RtGpuAlgorithmBase::RenderTarget& target, kvn::BufferInfo* out);
// The AOV mask (bit = AOV index) of the lighting AOVs a target has.
uint64_t lightingAovMask(const RtGpuAlgorithmBase::RenderTarget& target);
// Appends the defines of the target's lighting AOVs to a zero-terminated
// option text of the given capacity.
void appendLightingAovDefines(const RtGpuAlgorithmBase::RenderTarget& target, char* text, size_t capacity);
} // namespace RtGpuKernelArgs
} // namespace Tarnel
