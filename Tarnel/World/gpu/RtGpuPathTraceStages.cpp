// Clearing the hits of a ray generation. The other per-bounce stages live in
// files of their own: first hit (RtGpuPathTraceFirstHit.cpp), surface shading
// (RtGpuPathTraceShading.cpp), explicit light (RtGpuPathTraceDirect.cpp),
// volumes (RtGpuPathTraceVolume.cpp) and AOV output (RtGpuPathTraceAov.cpp).
#include "World/gpu/RtGpuPathTrace.h"

#include "ClKernels/KernelSources.h"
#include "World/gpu/DefaultRayCastFunc.h"
#include "World/gpu/RtGpuPathTraceImpl.h"
#include "World/gpu/RtGpuStageArgs.h"
#include "World/gpu/SoaBuffer.h"
#include "World/gpu/WorldRTGpu.h"

namespace Tarnel
{
int RtGpuPathTrace::clearHits(WorldRTGpu* world, kvn::ThreadsToExec& launch, const IsectData& data)
{
    kvn::Device* device = world->getDevice();
    const kvn::Kernel* kernel =
        ClKernels::getProgramKernel(device, ClKernels::KernelProgram::RayTraceWorldGpuKernels_RayCastTwoLevel,
                                    "ClearHitKernel", WorldRTGpu::s_clCompileOption);
    if (launch.m_nx == 0) return RtGpuPathTraceImpl::kOk;
    if (!kernel) return RtGpuPathTraceImpl::kKernelMissing;
    kvn::Launcher launcher(device, kernel);
    const kvn::BufferInfo buffers[] = {{data.m_hits, 0}, {data.m_rayCount, 0}};
    launcher.setBuffers(buffers, 2);
    return RtGpuStageArgs::launchBound(world, launcher, launch, "ClearHitKernel", DefaultRayCastFunc::kProgram,
                                       WorldRTGpu::s_clCompileOption);
}
} // namespace Tarnel
