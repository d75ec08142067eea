// Geometric outputs of the path tracer: FillAOVF4Kernel adds the first-hit
// position, uv, normals, depth, ids, coverage masks and motion of each path
// to the render target's AOV buffers (RayTraceWorldGpuKernels_gbuffer.cl).
#include "World/gpu/RtGpuPathTrace.h"

#include <Camera/Camera.h>
#include <Material/MaterialSystemBase.h>

#include "ClKernels/KernelSources.h"
#include "EngineBase/KernelSettings.h"
#include "World/gpu/RtGpuKernelArgs.h"
#include "World/gpu/RtGpuOocLoop.h"
#include "World/gpu/RtGpuPathTraceImpl.h"
#include "World/gpu/RtGpuShadingSetup.h"
#include "World/gpu/RtGpuStageArgs.h"
#include "World/gpu/SoaBuffer.h"
#include "World/gpu/WorldRTGpu.h"

#include <cmath>
#include <string>

namespace Tarnel
{
namespace
{
// AOVs the kernel writes: opacity (0) to velocity (14). With out-of-core
// textures and no background texture the out-of-core background fill
// writes the background (13) instead.
constexpr int kAovFillFirst = 0;
constexpr int kAovFillLast = 14;
constexpr int kAovBackgroundChannel = 13;
// Compared with the material system's m_systemType in fillAOVs, where a match adds both the
// GRAPH_MAT define and the BRDF data argument.
constexpr uint32_t kGraphMaterialSystemType = 2;
constexpr const char* kGbufferProgram = "Tarnel/ClKernels/RayTraceWorldGpuKernels_gbuffer";
// The block goes to the kernel as raw bytes, so its layout must hold: 32 bytes of vectors, 8 for
// the resolution, 24 for six scalars and 16 for m_randParam make 80, with no padding ahead of
// m_randParam at offset 64.
static_assert(sizeof(RtGpuPathTrace::FillAovF4KernelArgs) == 80);

// The constants of the out-of-core background fill (32 bytes).
struct OocBackgroundConsts
{
    uint4 m_randParam;
    int32_t m_envLight;
    // Fills the block from 20 bytes up to 32, a multiple of the 16-byte vector at its start.
    int32_t m_pad[3];
};
static_assert(sizeof(OocBackgroundConsts) == 32);
} // namespace

int RtGpuPathTrace::fillBackgroundAOVbyIBL_OOC(WorldRTGpu* world, kvn::ThreadsToExec& launch,
                                                const IsectData& current, const RenderTarget& target,
                                                const Options& options)
{
    kvn::Buffer<half4>* background = target.m_aov[kAovBackgroundChannel];
    const FillAovF4KernelArgs a = fillAovArgs(world, target.m_size, options);
    // Nothing is launched unless textures are out of core, the channel has a buffer, no background
    // texture is set and a light index was found. Index 0 is valid for both, so the tests are
    // against the sign.
    if (!world->isOocEnabled() || !background || a.m_backgroundTexture >= 0 || a.m_backgroundLight < 0) return RtGpuPathTraceImpl::kOk;
    std::string opts = WorldRTGpu::s_clCompileOption;
    opts += " -D STACK_SIZE=8 -D GRAPH_MAT=1";
    if (m_materialSystem) m_materialSystem->appendCompileOptionForShaderExec(opts);
    // One scratch array serves both blocks: the scene entries are handed to args before the
    // texture entries overwrite them, so the two calls can't be merged or swapped.
    kvn::BufferInfo block[RtGpuKernelArgs::kSceneBlockCount];
    OocLaunchArgs args;
    args.buffers(block, RtGpuKernelArgs::sceneBlock(world, block));
    args.buffers(block, RtGpuKernelArgs::textureBlock(world, block));
    args.buffer(world->getLightHeader())
        .buffer(world->getLightData())
        .buffer(&current.m_rays->getBuffer())
        .buffer(current.m_rayCount)
        .buffer(&current.m_shadingData->getBuffer())
        .buffer(&m_impl->getPathData().getBuffer())
        .buffer(options.m_randSeeds)
        .cache()
        .buffer(background)
        .value(OocBackgroundConsts{options.m_randParam, a.m_backgroundLight, {0, 0, 0}});
    return runOocLoop(world,
               ClKernels::getProgramKernel(world->getDevice(), ClKernels::KernelProgram::OocBackgroundAOVbyIBL,
                                           "FillBackgroundAOVOutOfCoreIBLKernel", opts.c_str()),
               launch, args, "FillBackgroundAOVOutOfCoreIBLKernel", "Tarnel/ClKernels/OocBackgroundAOVbyIBL",
               opts.c_str())
        .m_status;
}

// Starts from a zeroed block, so a world without a camera leaves the axis, eye position and far
// distance at zero. Both AOV launches take their background choice from here, which keeps them in
// agreement.
RtGpuPathTrace::FillAovF4KernelArgs RtGpuPathTrace::fillAovArgs(const WorldRTGpu* world, int2 resolution,
                                                                 const Options& options)
{
    FillAovF4KernelArgs a{};
    if (const Camera* camera = world->getCamera())
    {
        const float4 eye = camera->getPos(0.f);
        const float4 look = camera->getLookAt(0.f);
        // The axis runs from the eye to the look-at point: eye (0,0,5) and target (0,0,0) give
        // (0,0,-5), length 5, scale 0.2 and the unit axis (0,0,-1).
        float4 v = {look.x - eye.x, look.y - eye.y, look.z - eye.z, 0.f};
        const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        // A zero-length axis is scaled by one and stays zero.
        const float scale = len > 0.f ? 1.f / len : 1.f;
        a.m_eyeVec = {v.x * scale, v.y * scale, v.z * scale, 0.f};
        a.m_eyePos = eye;
        a.m_far = camera->getFar();
    }
    a.m_resolution = resolution;
    const kvn::Buffer<half4>* table = world->getColorTable();
    a.m_colorCount = table ? static_cast<int>(table->getSize()) : 0;
    const int32_t background = world->m_sceneIndices[WorldRTGpu::INDEX_BACKGROUND_LIGHT];
    // A dedicated background light wins, otherwise the environment base index is used: -1 and 3
    // give 3. If both are negative the result stays negative, meaning no light.
    a.m_backgroundLight = background >= 0 ? background : world->m_sceneIndices[WorldRTGpu::INDEX_ENV_BASE];
    a.m_backgroundTexture = world->m_backgroundTextureIndex;
    a.m_xFlip = options.m_option.m_xFlip;
    a.m_yFlip = options.m_option.m_yFlip;
    a.m_randParam = options.m_randParam;
    return a;
}

int RtGpuPathTrace::fillAOVs(WorldRTGpu* world, kvn::ThreadsToExec& launch, const IsectData& current,
                              const RenderTarget& target, const Options& options)
{
    kvn::Device* device = world->getDevice();
    // Every set buffer must live on this tracer's device: one that does not
    // belongs to another world of a multi-device render, which fills it.
    world->setGpuMemoryUsage("m_aov", 0);
    bool any = false;
    // This scan covers all AOV channels, including those past kAovFillLast, so finding a buffer
    // here does not yet mean this kernel has something to write.
    for (int k = 0; k < kAovBufferCount; ++k)
    {
        const kvn::Buffer<half4>* buffer = target.m_aov[k];
        if (!buffer) continue;
        if (buffer->m_device != device) return RtGpuPathTraceImpl::kOk;
        world->incGpuMemoryUsage("m_aov", static_cast<unsigned long long>(buffer->getSize()) * 16u);
        any = true;
    }
    if (!any) return RtGpuPathTraceImpl::kOk;

    const bool oocBackground = world->isOocEnabled() && world->m_backgroundTextureIndex < 0;
    // Bit k stands for channel k. With buffers on channels 0 and 13 the mask is 0x2001, or 0x1
    // when the background goes to the out-of-core fill.
    uint64_t mask = 0;
    for (int k = kAovFillFirst; k <= kAovFillLast; ++k)
        if (target.m_aov[k] && !(k == kAovBackgroundChannel && oocBackground)) mask |= uint64_t(1) << k;
    // Must come before the empty-mask return: if the background is the sole output requested, its
    // bit has been left out and the mask is 0, yet this fill still has to run.
    if (oocBackground)
        if (const int status = fillBackgroundAOVbyIBL_OOC(world, launch, current, target, options)) return status;
    if (mask == 0) return RtGpuPathTraceImpl::kOk;

    MaterialSystemBase* materials = m_materialSystem;
    const bool graph = materials && materials->m_systemType == kGraphMaterialSystemType;
    std::string opts = WorldRTGpu::s_clCompileOption;
    // This define and the BRDF data buffer appended below depend on the same flag and must change
    // together, since the define selects the kernel variant that the argument list is built for.
    if (graph) opts += " -D GRAPH_MAT=1";
    shading::appendAovDefines(opts, mask);
    opts += " -D STACK_SIZE=8";
    if (materials) materials->appendCompileOptionForShaderExec(opts);

    const kvn::Kernel* kernel = ClKernels::getProgramKernel(
        device, ClKernels::KernelProgram::RayTraceWorldGpuKernels_gbuffer, "FillAOVF4Kernel", opts.c_str());
    // An empty launch ends here with success, after the kernel has been requested but before
    // arguments are gathered.
    if (launch.m_nx == 0) return RtGpuPathTraceImpl::kOk;

    // Arguments are positional, so the order of these calls has to follow the kernel's parameter
    // list.
    RtGpuStageArgs args;
    args.scene(*world)
        .textures(*world)
        .lights(*world)
        .soa(current.m_rays)
        .buffer(current.m_hits)
        .buffer(options.m_hitNormals)
        .buffer(current.m_rayCount)
        .soa(current.m_shadingData)
        .soa(&m_impl->getPathData())
        .buffer(world->getColorTable())
        .buffer(options.m_randSeeds);
    if (graph) args.buffer(&m_impl->getBrdfData());
    // Buffers are appended in ascending channel order and just for set bits, from the same mask
    // that produced the AOV defines. Mask 0x2001 adds channel 0, then channel 13; a different
    // order or mask would shift the arguments after them.
    for (int k = kAovFillFirst; k <= kAovFillLast; ++k)
        if (mask & (uint64_t(1) << k)) args.buffer(target.m_aov[k]);
    // The constants follow the variable-length AOV list, and the resolution passed is the render
    // target's full size, not the tile's.
    return args.value(fillAovArgs(world, target.m_size, options))
        .launch(world, kernel, launch, "FillAOVF4Kernel", kGbufferProgram, opts.c_str());
}
} // namespace Tarnel
