/*
 * Gathers the buffers that stage kernels share into argument lists, and derives the matching
 * lighting AOV mask and defines. The order of entries is the order of kernel arguments.
 */
#include "World/gpu/RtGpuKernelArgs.h"

#include "World/gpu/GpuSceneLayout.h"
#include "World/gpu/WorldRTGpu.h"

namespace Tarnel::RtGpuKernelArgs
{
int sceneBlock(const WorldRTGpu* world, kvn::BufferInfo* out)
{
    for (int i = 0; i <= SCENE_OFFSET_IDX_GRID3D; ++i) out[i] = {world->getSceneBuffer(i), 0};
    // The grid entry is written even without grid memory, as a null buffer, so the block's length
    // and the positions after it stay fixed.
    out[kSceneBlockCount - 1] = {world->getGridMemory() ? world->getGridBuffer() : nullptr, 0};
    return kSceneBlockCount;
}

int textureBlock(const WorldRTGpu* world, kvn::BufferInfo* out)
{
    out[0] = {world->getTextureMemory() ? world->getTextureBuffer() : nullptr, 0};
    out[1] = {world->getTextureHeaders(), 0};
    out[2] = {world->getDataBuffers(), 0};
    out[3] = {world->getDataBufferHeaders(), 0};
    return kTextureBlockCount;
}

int lightingAovs(const RtGpuAlgorithmBase::RenderTarget& target, kvn::BufferInfo* out)
{
    int n = 0;
    // Entries are packed: if only AOVs 16 and 20 exist, they land in out[0] and out[1] and the
    // result is 2.
    for (int k = kFirstLightingAov; k <= kLastLightingAov; ++k)
        if (target.m_aov[k]) out[n++] = {target.m_aov[k], 0};
    return n;
}

uint64_t lightingAovMask(const RtGpuAlgorithmBase::RenderTarget& target)
{
    uint64_t mask = 0;
    // Must test the same range and condition as lightingAovs, or the defines would no longer match
    // the bound arguments.
    for (int k = kFirstLightingAov; k <= kLastLightingAov; ++k)
        if (target.m_aov[k]) mask |= 1ull << k;
    return mask;
}

void appendLightingAovDefines(const RtGpuAlgorithmBase::RenderTarget& target, char* text, size_t capacity)
{
    const uint64_t mask = lightingAovMask(target);
    if (mask) WorldRTGpu::getAovCompileOption(mask, text, capacity);
}
} // namespace Tarnel::RtGpuKernelArgs
