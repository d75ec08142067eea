// Media along path rays: after each ray cast the primary paths start in the
// medium that encloses the camera, the medium each path is in is evaluated
// into its closure record, and every ray inside a medium scatters or passes
// through it (RayTraceWorldGpuKernels_Volume.cl).
#include "World/gpu/RtGpuPathTrace.h"

#include <Base/LogWriter.h>
#include <Material/GraphMaterialSystem/GraphMaterialSystem.h>
#include <Material/MaterialSystemBase.h>

#include "ClKernels/KernelSources.h"
#include "ClKernels/RayTraceWorldGpuKernels_Data.h"
#include "EngineBase/KernelSettings.h"
#include "World/gpu/RtGpuKernelArgs.h"
#include "World/gpu/RtGpuOocLoop.h"
#include "World/gpu/RtGpuPathTraceImpl.h"
#include "World/gpu/RtGpuShadingSetup.h"
#include "World/gpu/RtGpuStageArgs.h"
#include "World/gpu/SoaBuffer.h"
#include "World/gpu/WorldRTGpu.h"

#include <algorithm>
#include <string>
#include <vector>

namespace Tarnel
{
namespace
{
constexpr int kVolGroup = RtGpuPathTrace::kGroupSize;
constexpr int kVolScratchCount = 3;

// The scene block (SCENE_ARGS) and, when asked, the texture block
// (TEXTURE_ARGS) at the end of a buffer list.
void volAppendBlocks(std::vector<kvn::BufferInfo>& buffers, const WorldRTGpu* world, bool textures)
{
    kvn::BufferInfo blocks[RtGpuKernelArgs::kSceneBlockCount + RtGpuKernelArgs::kTextureBlockCount];
    int n = RtGpuKernelArgs::sceneBlock(world, blocks);
    if (textures) n += RtGpuKernelArgs::textureBlock(world, blocks + n);
    buffers.insert(buffers.end(), blocks, blocks + n);
}

// One launch over n work-items in groups of 64; the constants follow the
// buffers in argument order.
template <typename... Consts>
int volLaunch(WorldRTGpu* world, const kvn::Kernel* kernel, const std::vector<kvn::BufferInfo>& buffers, int n,
              const char* name, const char* program, const char* options, const Consts&... consts)
{
    if (n <= 0) return RtGpuPathTraceImpl::kOk;
    if (!kernel) return RtGpuPathTraceImpl::kKernelMissing;
    kvn::Launcher launcher(world->getDevice(), kernel);
    launcher.setBuffers(buffers.data(), static_cast<int>(buffers.size()));
    (launcher.setConst(consts), ...);
    const kvn::ThreadsToExec exec{static_cast<uint32_t>(n), 1, kVolGroup, 1};
    return RtGpuStageArgs::launchBound(world, launcher, exec, name, program, options);
}
} // namespace

int RtGpuPathTrace::applyVolumeToPathRay(WorldRTGpu* world, int2 xRange, int2 yRange, kvn::ThreadsToExec&,
                                          const IsectData& current, const Options& options,
                                          kvn::Buffer<float4>* frameBuffer)
{
    if (!world || !world->hasVolume()) return RtGpuPathTraceImpl::kOk;
    const int n = std::max(xRange.y - xRange.x, 0) * std::max(yRange.y - yRange.x, 0);
    if (n <= 0) return RtGpuPathTraceImpl::kOk;
    kvn::Device* device = world->getDevice();
    MaterialSystemBase* materials = m_materialSystem;

    std::string text = m_optionText;
    if (materials) materials->appendCompileOptionForShaderExec(text);
    text += " ";
    text += " -D VOLUME_ONLY=1";
    const char* opts = text.c_str();
    // Profile records of the material kernels carry the graph material program.
    const char* shaderFile = ClKernels::programSources(ClKernels::KernelProgram::GraphMaterialSystemKernels).path;

    SoaBuffer& path = m_impl->getPathData();
    // Primary paths start inside the medium that encloses the camera.
    {
        const kvn::Kernel* kernel = ClKernels::getProgramKernel(
            device, ClKernels::KernelProgram::GraphMaterialSystemKernels, "FillVolumeIdxKernel", opts);
        const std::vector<kvn::BufferInfo> buffers = {
            {&current.m_shadingData->getBuffer(), 0}, {&path.getBuffer(), 0}, {current.m_rayCount, 0}};
        const int32_t cameraMedium = world->m_sceneIndices[WorldRTGpu::INDEX_CAMERA_MEDIUM];
        const uint2 media = {static_cast<uint32_t>(cameraMedium), 0xFFFFFFFFu};
        if (const int status = volLaunch(world, kernel, buffers, n, "FillVolumeIdxKernel", shaderFile, opts, media))
            return status;
    }

    // The medium of each path into its closure record.
    kvn::Buffer<int>& scratch = m_impl->getRayCount(kVolScratchCount);
    if (scratch.getSize() > 0) device->clear(&scratch);
    const gm::IBLSetMatIdx ibl = shading::iblSetMatIdx(*world);
    const float roughnessCap = options.m_option.m_roughnessCap;
    if (const GraphMaterialSystem* graph = oocShadingSystem(world, materials))
    {
        // The page-in loop of the same evaluation: the arguments less the
        // scratch, then the texture cache's.
        const std::string oocText = text + " -D USE_OOC=1";
        std::vector<kvn::BufferInfo> buffers;
        volAppendBlocks(buffers, world, true);
        OocLaunchArgs args;
        args.buffers(buffers.data(), static_cast<int>(buffers.size()))
            .buffer(&current.m_rays->getBuffer())
            .buffer(&current.m_shadingData->getBuffer())
            .buffer(current.m_rayCount)
            .buffer(options.m_randSeeds)
            .buffer(&m_impl->getBrdfData())
            .buffer(&path.getBuffer())
            .cache()
            .value(shading::shaderExecConsts(options.m_option, options.m_randParam, ibl, int2{0, 0},
                                             world->m_backgroundTextureIndex));
        const kvn::ThreadsToExec exec{static_cast<uint32_t>(n), 1, kVolGroup, 1};
        const int status =
            runOocLoop(world,
                   graph->getShadingKernel(device, ClKernels::KernelProgram::OocShaderExec, "OocShaderExecKernel",
                                           oocText.c_str()),
                   exec, args, "OocShaderExecKernel", "Tarnel/ClKernels/OocShaderExec", oocText.c_str())
                .m_status;
        if (status) return status;
    }
    else if (materials)
    {
        const kvn::Kernel* kernel = materials->getKernel(device, MaterialSystemBase::SHADER_EXECUTE, opts);
        std::vector<kvn::BufferInfo> buffers;
        volAppendBlocks(buffers, world, true);
        buffers.push_back({&current.m_rays->getBuffer(), 0});
        buffers.push_back({&current.m_shadingData->getBuffer(), 0});
        buffers.push_back({current.m_rayCount, 0});
        buffers.push_back({options.m_randSeeds, 0});
        buffers.push_back({&m_impl->getBrdfData(), 0});
        buffers.push_back({&path.getBuffer(), 0});
        buffers.push_back({&scratch, 0});
        if (const int status = volLaunch(world, kernel, buffers, n, "ShaderExecuteKernel", shaderFile, opts,
                                         roughnessCap, options.m_randParam, ibl))
            return status;
    }

    // Scatter or pass.
    {
        const kvn::Kernel* kernel = ClKernels::getProgramKernel(
            device, ClKernels::KernelProgram::RayTraceWorldGpuKernels_Volume, "ApplyVolumeToPathRayKernel",
            opts);
        std::vector<kvn::BufferInfo> buffers;
        volAppendBlocks(buffers, world, false);
        buffers.push_back({options.m_randSeeds, 0});
        buffers.push_back({&current.m_rays->getBuffer(), 0});
        buffers.push_back({current.m_hits, 0});
        buffers.push_back({&current.m_shadingData->getBuffer(), 0});
        buffers.push_back({&path.getBuffer(), 0});
        buffers.push_back({current.m_rayCount, 0});
        buffers.push_back({frameBuffer, 0});
        buffers.push_back({&m_impl->getBrdfData(), 0});
        // The debug view is compiled in only with debug AOV 0 and a view
        // number (the per-frame text then defines AOVDBG_TYPE0).
        if (std::string(m_optionText).find("AOVDBG_TYPE0") != std::string::npos && m_debugAovCount > 0)
            buffers.push_back({m_debugAovs[0].m_buffer, 0});
        return volLaunch(world, kernel, buffers, n, "ApplyVolumeToPathRayKernel",
                  "Tarnel/ClKernels/RayTraceWorldGpuKernels_Volume", opts, options.m_randParam, xRange,
                  yRange);
    }
}

} // namespace Tarnel
