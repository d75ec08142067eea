#pragma once

// The texture step of the GPU scene compiler: compiles the scene's textures,
// places their texel data in the world's texture pool when all of it fits one
// device allocation (reusing the segments of textures that did not change),
// and otherwise sets up the out-of-core texel cache, keeping only the resident
// textures (those of goniophotometric lights and the background) in the pool.
// Either way it writes one GpuTextureHeader per texture of the texture list.
#include "Texture/GpuTextureHeader.h"

#include <cstdint>

namespace Tarnel
{
class GlobalOption;
class Scene;
class WorldRTGpu;

namespace WorldRTGpuFactoryImpl
{
// Statuses of the texture step.
constexpr int kTextureOk = 0;
constexpr int kTextureNoMemory = 2;

// Headroom the pool gets when it grows for an in-core upload.
constexpr uint64_t kTexturePoolHeadroom = 52428800;
// Ceiling of the out-of-core cache size chosen from the device, in MiB.
constexpr uint32_t kOocCacheCeilingMB = 512;
// Line requests the device-side cache may queue per launch.
constexpr int kOocRequestCap = 16777216;

// The header of texture whose data starts at byte offset of the pool, with
// the options' texture gamma, LOD limit and LOD bias.
void fillGpuHeader(const TextureBase* texture, unsigned long long offset, GpuTextureHeader* header,
                   const GlobalOption& option);

// The most texel bytes that may go in core: the pool is one buffer, so the
// device's largest single allocation (0 for a device that reports none).
uint64_t inCoreTextureLimit(int64_t maxAllocation);

// Size in MiB of the out-of-core cache: the device's part (its largest
// allocation in MiB, at most 512) or the option when larger, never above the
// largest allocation.
uint32_t oocCacheSizeMB(int64_t maxAllocation, uint32_t optionMB);

// What one run of the step did.
struct TextureStepReport
{
    bool m_inCore = false;     // every texture is in the pool
    bool m_outOfCore = false;  // the headers are those of the cache
    uint32_t m_uploaded = 0;   // textures copied into the pool
    uint32_t m_textureCount = 0;
};

// Runs the step for the scene on the world. Returns 0, or 2 when the
// out-of-core cache could not be set up or the header table cannot be had. A
// resident texture that finds no room in the pool raises the engine error
// "this shouldn't happen" with code 2. Textures that do not fit in core are
// served by the cache instead; no texture's header ever points at bytes it
// does not own.
int compileTextures(const Scene* scene, WorldRTGpu* world, const GlobalOption& option,
                    TextureStepReport* report = nullptr);
} // namespace WorldRTGpuFactoryImpl
} // namespace Tarnel
