#include "World/gpu/RtGpuStageArgs.h"

#include "World/gpu/RtGpuPathTraceImpl.h"
#include "World/gpu/SoaBuffer.h"
#include "World/gpu/WorldRTGpu.h"

#include <algorithm>

namespace Tarnel
{
RtGpuStageArgs& RtGpuStageArgs::buffer(kvn::BufferBase* b)
{
    m_buffers.push_back({b, 0});
    return *this;
}

RtGpuStageArgs& RtGpuStageArgs::soa(SoaBuffer* b)
{
    return buffer(b ? &b->getBuffer() : nullptr);
}

RtGpuStageArgs& RtGpuStageArgs::scene(const WorldRTGpu& world)
{
    return block(RtGpuKernelArgs::sceneBlock(&world, m_block), RtGpuKernelArgs::kSceneBlockCount);
}

RtGpuStageArgs& RtGpuStageArgs::textures(const WorldRTGpu& world)
{
    return block(RtGpuKernelArgs::textureBlock(&world, m_block), RtGpuKernelArgs::kTextureBlockCount);
}

RtGpuStageArgs& RtGpuStageArgs::generation(SoaBuffer* rays, kvn::Buffer<Hit>* hits, SoaBuffer* shadingData,
                                           kvn::Buffer<int>* rayCount)
{
    return soa(rays).buffer(hits).soa(shadingData).buffer(rayCount);
}

RtGpuStageArgs& RtGpuStageArgs::lights(const WorldRTGpu& world)
{
    return buffer(world.getLightHeader()).buffer(world.getLightData());
}

RtGpuStageArgs& RtGpuStageArgs::lightingAovs(const RenderTarget& target)
{
    return block(RtGpuKernelArgs::lightingAovs(target, m_block), RtGpuKernelArgs::kLightingAovCount);
}

int RtGpuStageArgs::launch(WorldRTGpu* world, const kvn::Kernel* kernel, const kvn::ThreadsToExec& exec,
                           const char* name, const char* file, const char* options) const
{
    if (!kernel) return RtGpuPathTraceImpl::kKernelMissing;
    if (exec.m_nx == 0 || exec.m_ny == 0) return RtGpuPathTraceImpl::kOk;
    kvn::Launcher launcher(world->getDevice(), kernel);
    launcher.setBuffers(m_buffers.data(), static_cast<int32_t>(m_buffers.size()));
    for (const Constant& c : m_constants) launcher.setConst(m_bytes.data() + c.m_offset, c.m_size);
    float ms = 0.f;
    const int nx = static_cast<int>(exec.m_nx), ny = static_cast<int>(exec.m_ny);
    const int wgx = static_cast<int>(exec.m_wgx), wgy = static_cast<int>(exec.m_wgy);
    if (launcher.launch2D(nx, ny, wgx, wgy, nullptr, ms) != CL_SUCCESS) return RtGpuPathTraceImpl::kKernelMissing;
    world->addProfile(name, ms, nx, ny, wgx, wgy, file, options);
    return RtGpuPathTraceImpl::kOk;
}

RtGpuStageArgs& RtGpuStageArgs::block(int n, int capacity)
{
    m_buffers.insert(m_buffers.end(), m_block, m_block + std::min(n, capacity));
    return *this;
}
} // namespace Tarnel
