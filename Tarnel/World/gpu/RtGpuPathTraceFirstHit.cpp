// The stages of a bounce around the ray cast: the per-ray visibility masks
// the caster filters shapes with, the sample weight each path adds to its
// pixel once, and the first-hit debug views.
#include "World/gpu/RtGpuPathTrace.h"

#include "ClKernels/KernelSources.h"
#include "ClKernels/RayTraceWorldGpuKernels_Funcs.h"
#include "EngineBase/KernelSettings.h"
#include "World/gpu/DefaultRayCastFunc.h"
#include "World/gpu/RtGpuKernelArgs.h"
#include "World/gpu/RtGpuPathTraceImpl.h"
#include "World/gpu/RtGpuStageArgs.h"
#include "World/gpu/SoaBuffer.h"
#include "World/gpu/WorldRTGpu.h"
#include "Camera/Camera.h"

#include <cstdio>
#include <cstring>

namespace Tarnel
{
namespace
{
using ClKernels::KernelProgram;

constexpr const char* kFirstHitFile = "RayTraceWorldGpuKernels_FirstHit.cl";
constexpr const char* kTwoLevelFile = "RayTraceWorldGpuKernels_RayCastTwoLevel.cl";

// Launches over the launch size and records the kernel with the world's
// profiler.
int fhLaunch(WorldRTGpu* world, kvn::Launcher& launcher, const kvn::ThreadsToExec& launch, const char* name,
             const char* file, const char* options)
{
    return RtGpuStageArgs::launchBound(world, launcher, launch, name, file, options);
}
} // namespace

int RtGpuPathTrace::setRayCastFlags(WorldRTGpu* world, kvn::ThreadsToExec& launch, const IsectData& current,
                                     const RayCastFuncBase::Option& castOption)
{
    if (launch.m_nx == 0) return kOk;
    auto* work = castOption.m_workBuffer ? castOption.m_workBuffer : &m_impl->getWorkBuffer();
    kvn::Device* device = world->getDevice();
    if (world->m_visibilityFlagMask == 0)
    {
        // Every mask 0 (the masks are the first words of the work buffer,
        // the rest is scratch that every user writes before reading).
        device->clear(work);
        return kOk;
    }
    if (!rayCastFlags(world, work)) return kOk;
    const kvn::Kernel* kernel = ClKernels::getProgramKernel(device, KernelProgram::RayTraceWorldGpuKernels_RayCastTwoLevel,
                                                            "SetRayCastFlagsKernel", WorldRTGpu::s_clCompileOption);
    if (!kernel) return RtGpuPathTraceImpl::kKernelMissing;
    kvn::Launcher launcher(device, kernel);
    const kvn::BufferInfo buffers[] = {{&current.m_rays->getBuffer(), 0},
                                       {&current.m_shadingData->getBuffer(), 0},
                                       {&m_impl->getPathData().getBuffer(), 0},
                                       {work, 0},
                                       {current.m_rayCount, 0}};
    launcher.setBuffers(buffers, 5);
    return fhLaunch(world, launcher, launch, "SetRayCastFlagsKernel", kTwoLevelFile, WorldRTGpu::s_clCompileOption);
}

kvn::Buffer<int>* RtGpuPathTrace::rayCastFlags(const WorldRTGpu* world, kvn::BufferBase* workBuffer)
{
    if (world->m_visibilityFlagMask != 0 && !world->m_pathRayMasksNeeded) return nullptr;
    return reinterpret_cast<kvn::Buffer<int>*>(workBuffer);
}

int RtGpuPathTrace::markFirstHit(WorldRTGpu* world, kvn::ThreadsToExec& launch, const IsectData& current,
                                  int2 xRange, int2 yRange, const RenderTarget& target)
{
    if (launch.m_nx == 0 || !target.m_frameBuffer) return kOk;
    char text[KernelSettings::kCompileOptionSize];
    std::snprintf(text, sizeof text, "%s", WorldRTGpu::s_clCompileOption);
    RtGpuKernelArgs::appendLightingAovDefines(target, text, sizeof text);

    const kvn::Kernel* kernel = ClKernels::getProgramKernel(
        world->getDevice(), KernelProgram::RayTraceWorldGpuKernels_FirstHit, "MarkFirstHitKernel", text);
    if (!kernel) return RtGpuPathTraceImpl::kKernelMissing;
    return RtGpuStageArgs()
        .scene(*world)
        .textures(*world)
        .soa(current.m_rays)
        .buffer(current.m_hits)
        .buffer(current.m_rayCount)
        .soa(current.m_shadingData)
        .soa(&m_impl->getPathData())
        .buffer(target.m_frameBuffer)
        .lightingAovs(target)
        .value(xRange)
        .value(yRange)
        .soaHeader(current.m_rays)
        .soaHeader(current.m_shadingData)
        .soaHeader(&m_impl->getPathData())
        .launch(world, kernel, launch, "MarkFirstHitKernel", kFirstHitFile, text);
}

int RtGpuPathTrace::processFirstHit(WorldRTGpu* world, const IsectData& current, int2 xRange, int2 yRange,
                                     const RenderTarget& target, const Options& options)
{
    const int tileWidth = xRange.y - xRange.x;
    const int tileHeight = yRange.y - yRange.x;
    if (tileWidth <= 0 || tileHeight <= 0 || !target.m_frameBuffer) return kOk;
    kvn::Device* device = world->getDevice();
    const kvn::Kernel* kernel = ClKernels::getProgramKernel(device, KernelProgram::RayTraceWorldGpuKernels_FirstHit,
                                                            "VisualizeMaterialyKernel", WorldRTGpu::s_clCompileOption);
    if (!kernel) return RtGpuPathTraceImpl::kKernelMissing;

    // Eye vector: camera look-at minus position, normalised (zero stays zero).
    float4 eye{0, 0, 0, 0};
    if (const Camera* camera = world->getCamera())
    {
        const float4 at = camera->getLookAt(0.f), from = camera->getPos(0.f);
        eye = gm::Funcs_normalize3(float4{at.x - from.x, at.y - from.y, at.z - from.z, 0.f});
    }
    // Generation 0 always: the views are of the primary hits.
    const IsectData first = {&m_impl->getRays(0), current.m_hits, &m_impl->getShadingData(0),
                             &m_impl->getRayCount(0)};
    kvn::Buffer<half4>* colors = world->getColorTable();

    kvn::BufferInfo buffers[RtGpuKernelArgs::kSceneBlockCount + RtGpuKernelArgs::kTextureBlockCount + 9];
    int n = RtGpuKernelArgs::sceneBlock(world, buffers);
    n += RtGpuKernelArgs::textureBlock(world, buffers + n);
    buffers[n++] = {&first.m_rays->getBuffer(), 0};
    buffers[n++] = {first.m_hits, 0};
    buffers[n++] = {options.m_hitNormals, 0};
    buffers[n++] = {first.m_rayCount, 0};
    buffers[n++] = {&first.m_shadingData->getBuffer(), 0};
    buffers[n++] = {options.m_randSeeds, 0};
    buffers[n++] = {target.m_frameBuffer, 0};
    buffers[n++] = {colors, 0};
    kvn::Launcher launcher(device, kernel);
    launcher.setBuffers(buffers, n);
    launcher.setConst(options.m_randParam);
    launcher.setConst(xRange);
    launcher.setConst(yRange);
    launcher.setConst(static_cast<int>(options.m_option.m_stage));
    launcher.setConst(eye);
    const int2 flip = {options.m_option.m_normalFlip[0], options.m_option.m_normalFlip[1]};
    launcher.setConst(flip);
    launcher.setConst(colors ? static_cast<int>(colors->getSize()) : 0);
    const kvn::ThreadsToExec all{static_cast<uint32_t>(tileWidth * tileHeight), 1, kGroupSize, 1};
    return fhLaunch(world, launcher, all, "VisualizeMaterialyKernel", kFirstHitFile, WorldRTGpu::s_clCompileOption);
}
} // namespace Tarnel
