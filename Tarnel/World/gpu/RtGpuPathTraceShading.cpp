// Surface shading stages of the path tracer: material execution (with the
// ambient-occlusion node passes before it), the implicit connection (light
// the path reached by itself) with the end of paths at their limits, the
// per-lobe depth counters, BRDF evaluation for shadow rays and the sampling
// of the next ray generation.
#include "World/gpu/RtGpuPathTrace.h"

#include <Base/LogWriter.h>
#include <Camera/Camera.h>
#include <Material/GraphMaterialSystem/GraphMaterialSystem.h>
#include <Material/MaterialSystemBase.h>
#include <Profiling/ProfLogger.h>

#include "ClKernels/KernelSources.h"
#include "EngineBase/KernelSettings.h"
#include "World/gpu/RtGpuKernelArgs.h"
#include "World/gpu/RtGpuOocLoop.h"
#include "World/gpu/RtGpuPathTraceImpl.h"
#include "World/gpu/RtGpuShadingSetup.h"
#include "World/gpu/RtGpuStageArgs.h"
#include "World/gpu/SoaBuffer.h"
#include "World/gpu/WorldRTGpu.h"
#include "kvn/Device.h"

#include <initializer_list>
#include <string>

namespace Tarnel
{
namespace
{
using ClKernels::KernelProgram;
using RenderTarget = RtGpuAlgorithmBase::RenderTarget;

// Used-BRDF bits of the emitting types: emissive (5) and pass-through (15).
constexpr uint32_t kEmittingBrdfs = (1u << 5) | (1u << 15);
// Material-system kind of the graph material system.
constexpr uint32_t kGraphMaterialSystem = 2;
// The launch calls take these names beside a kernel that was already looked up through
// KernelProgram, so the string and the enumerator at a call site have to be kept in step by hand.
constexpr const char* kSamplingFile = "RayTraceWorldGpuKernels_sampling.cl";
constexpr const char* kAoFile = "RayTraceWorldGpuKernels_AoSampling.cl";
constexpr const char* kMaterialFile = "GraphMaterialSystemKernels";

using ShArgs = RtGpuStageArgs;

// Lookup shared by the stages whose kernels live in the sampling program. The options are part of
// the lookup, and each caller passes the same text again to its launch, so a define added for one
// has to reach both.
const kvn::Kernel* samplingKernel(const WorldRTGpu& world, const char* name, const char* options)
{
    return ClKernels::getProgramKernel(world.getDevice(), KernelProgram::RayTraceWorldGpuKernels_sampling, name,
                                       options);
}

// Lets a stage launch all its kernels first and merge their statuses at the end. Callers list the
// statuses in launch order, and a kernel that was skipped contributes kOk.
int firstError(std::initializer_list<int> statuses)
{
    return RtGpuStageArgs::firstError(statuses);
}
} // namespace

// Tells whether the emitter kernel of the implicit connection has anything to do. The mask is bits
// 5 and 15, 0x8020: scene flags of 0x8000 give true on their own, while flags of 0x0040 give true
// only if one of the two portal counts is nonzero. A null world gives false.
bool RtGpuPathTrace::hasEmissiveMaterial(const WorldRTGpu* world)
{
    // The light table's portal count is current after every light update; the
    // shape count only after a geometry update.
    return world && ((world->m_sceneCompilerFlags & kEmittingBrdfs) != 0 || world->m_portalShapeCount != 0 ||
                     world->m_portalLightCount != 0);
}

// Hands the per-frame option text and debug AOV buffers to the implementation, which builds its
// kernel options from that copy. shaderExec, implicitConnection, brdfEvaluate and sampleNextRay
// call it before they forward, so a change to m_optionText or the debug AOVs takes effect at the
// next stage. incrementDepth does without it because its kernels are built from
// WorldRTGpu::s_clCompileOption and take no debug AOVs.
void RtGpuPathTrace::syncShadingFrame()
{
    RtGpuPathTraceImpl::ShadingFrame frame;
    frame.m_options = m_optionText;
    // Stops at the smaller of the count in use and the array capacity, so no slot past
    // kDebugAovCount is touched; with a count of 0 no buffer is copied.
    for (int k = 0; k < m_debugAovCount && k < kDebugAovCount; ++k) frame.m_debugAovs[k] = m_debugAovs[k].m_buffer;
    frame.m_debugAovCount = m_debugAovCount;
    m_impl->setShadingFrame(frame);
}

// Runs the AO passes before the material kernel because their result is one of its inputs. The
// passes use the next generation's rays, hits and count as working storage, so this has to come
// before sampleNextRay fills that generation; anything already in it is lost when the scene has an
// AO node.
int RtGpuPathTrace::shaderExec(WorldRTGpu* world, kvn::ThreadsToExec& launch, const IsectData& current,
                                const IsectData& next, const Options& options, const RenderTarget* target)
{
    syncShadingFrame();
    // The AO result has no buffer of its own: it borrows the light-selection buffer. The material
    // kernel therefore has to consume it before the implicit connection of the same bounce writes
    // selection probabilities.
    kvn::Buffer<float2>& aoResult = m_impl->getLightSelectionInfo();
    // A nonzero status from the passes returns before any shading is launched. Without an AO node
    // the buffer is still passed on, since the argument list of the material kernel has a fixed
    // place for it, but its contents are not reset.
    if (world->hasAoNode())
        if (const int status = aoNodePasses(world, launch, current, next, options, aoResult)) return status;
    return m_impl->shaderExec(m_materialSystem, world, launch, current.m_rays, current.m_hits, current.m_rayCount,
                       current.m_shadingData, &aoResult, options.m_option, target);
}

// Gathers ambient occlusion in rounds of sample, cast and resolve, one ray per shading point and
// round, for each of two sides. With m_aoRayCount = 4 that makes 2 * 4 = 8 rounds. With 0 the
// loops do not run, and the only effect is the cleared result. The first failing step ends all
// remaining rounds.
int RtGpuPathTrace::aoNodePasses(WorldRTGpu* world, kvn::ThreadsToExec& launch, const IsectData& current,
                                  const IsectData& next, const Options& options, kvn::Buffer<float2>& aoResult)
{
    kvn::Device* device = world->getDevice();
    const Option& option = options.m_option;
    const char* text = WorldRTGpu::s_clCompileOption;
    const kvn::Kernel* sampling = ClKernels::getProgramKernel(
        device, KernelProgram::RayTraceWorldGpuKernels_AoSampling, "AoNodeSamplingKernel", text);
    const kvn::Kernel* resolve = ClKernels::getProgramKernel(
        device, KernelProgram::RayTraceWorldGpuKernels_AoSampling, "AoNodeResolveKernel", text);
    // Cleared once ahead of both sides and not inside the loops, because every resolve launch is
    // given this same buffer and a clear per round would throw away the earlier rounds. An empty
    // buffer is skipped.
    if (aoResult.getSize() > 0) device->clear(&aoResult);
    const RayCastFuncBase* caster = world->getRayCastFunc();
    // The active-index buffer is viewed as plain ints here. The sampling kernel, the indexed ray
    // cast and the resolve kernel all receive this one view, so they agree on which entries take
    // part in the round.
    auto* indices = reinterpret_cast<kvn::Buffer<int>*>(&m_impl->getActiveIndices());
    // The AO rays are cast at the shadow-ray depth with a single hit each, and they respect the
    // render layer mask of the frame. The cast borrows the implementation's work buffer, so
    // nothing that must survive shading may be kept there.
    RayCastFuncBase::Option cast;
    cast.m_rayDepth = RayCastFuncBase::kShadowRayDepth;
    cast.m_maxHitCount = 1;
    cast.m_renderLayerMask = option.m_renderLayerMask;
    cast.m_workBuffer = &m_impl->getWorkBuffer();
    const int rayCount = static_cast<int>(option.m_aoRayCount);
    for (int side = 0; side < 2; ++side)
        for (int j = 0; j < rayCount; ++j)
        {
            // Every round reuses the next generation's ray buffer, so its count has to return to
            // zero first; otherwise the count of the round before would still stand when the new
            // rays are generated.
            device->clear(next.m_rayCount);
            const int sampled = ShArgs()
                .scene(*world)
                .generation(current.m_rays, current.m_hits, current.m_shadingData, current.m_rayCount)
                .buffer(options.m_hitNormals)
                .buffer(options.m_randSeeds)
                .soa(next.m_rays)
                .buffer(next.m_rayCount)
                .buffer(indices)
                .value(options.m_randParam)
                .value(option.m_rayCastEpsilon)
                .value(side)
                .launch(world, sampling, launch, "AoNodeSamplingKernel", kAoFile, text);
            if (sampled) return sampled;
            if (caster)
                if (const int cast_ = caster->castRaysIndexed(
                        world, indices, reinterpret_cast<kvn::Buffer<Ray>*>(&next.m_rays->getBuffer()), next.m_hits,
                        next.m_rayCount, launch, cast, nullptr))
                    return cast_;
            // The resolve launch reads the hits just cast, so it has to finish its round before
            // the next sampling pass overwrites them. It is told the side, the index of the ray
            // and the total, which is what it needs to weigh one ray against the whole set.
            const int resolved = ShArgs()
                .scene(*world)
                .soa(next.m_rays)
                .buffer(next.m_hits)
                .buffer(next.m_rayCount)
                .buffer(indices)
                .buffer(&aoResult)
                .value(side)
                .value(j)
                .value(rayCount)
                .launch(world, resolve, launch, "AoNodeResolveKernel", kAoFile, text);
            if (resolved) return resolved;
        }
    return RtGpuPathTraceImpl::kOk;
}

int RtGpuPathTrace::implicitConnection(WorldRTGpu* world, const int2& xRange, const int2& yRange,
                                        const int2& resolution, kvn::ThreadsToExec& launch, const IsectData& current,
                                        const RenderTarget& target, const Options& options,
                                        kvn::Buffer<float4>* frameBuffer)
{
    syncShadingFrame();
    // The last argument marks the final bounce. With m_maxRecursion = 4, bounce 3 passes false and
    // bounce 4 passes true. The limit is cast to int so that the comparison is signed.
    return m_impl->implicitConnection(m_materialSystem, world, xRange, yRange, resolution, launch, current.m_rays,
                               current.m_hits, current.m_shadingData, current.m_rayCount, target, options.m_option,
                               frameBuffer, options.m_bounce >= static_cast<int>(options.m_option.m_maxRecursion));
}

// Belongs after implicitConnection of the same bounce: that stage may leave its end of paths
// pending, and this call is what carries it out.
int RtGpuPathTrace::incrementDepth(WorldRTGpu* world, kvn::ThreadsToExec& launch, const IsectData& current,
                                    const Options& options)
{
    return m_impl->incrementDepth(m_materialSystem, world, launch, current.m_hits, current.m_shadingData,
                           current.m_rayCount, options.m_option);
}

int RtGpuPathTrace::brdfEvaluate(WorldRTGpu* world, kvn::ThreadsToExec& launch, const IsectData& current,
                                  const IsectData& shadow, const RenderTarget& target, const Options& options)
{
    syncShadingFrame();
    return m_impl->brdfEvaluate(m_materialSystem, world, launch, &target, current.m_rays, current.m_hits,
                         current.m_shadingData, current.m_rayCount, shadow.m_rays, shadow.m_shadingData,
                         shadow.m_rayCount, options.m_option);
}

int RtGpuPathTrace::sampleNextRay(WorldRTGpu* world, kvn::ThreadsToExec& launch, const IsectData& current,
                                   const IsectData& next, const Options& options)
{
    syncShadingFrame();
    return m_impl->sampleSurfaceSecondary(m_materialSystem, world, launch, current.m_rays, current.m_hits,
                                   current.m_shadingData, current.m_rayCount, next.m_rays, next.m_shadingData,
                                   next.m_rayCount, options.m_option);
}

// Marks the misses first, then shades, through either the out-of-core loop or the ordinary
// material kernel. Both steps work on the same hits, hit normals and path data, which is why the
// miss kernel comes first. A failed miss launch does not stop the shading; its status is merged in
// at the end.
int RtGpuPathTraceImpl::shaderExec(const MaterialSystemBase* materials, WorldRTGpu* world,
                                   kvn::ThreadsToExec& launch, SoaBuffer* rays, kvn::Buffer<Hit>* hits,
                                   kvn::Buffer<int>* rayCount, SoaBuffer* shadingData,
                                   kvn::Buffer<float2>* aoResult, const Option& option, const RenderTarget* target)
{
    // Shading opens every bounce: an end of paths a pass left pending when
    // it stopped after its implicit connection belongs to no later bounce.
    m_deferredKill.m_pending = false;
    // One pointer decides two things that must agree: whether the options are built for an albedo
    // output, and whether the buffer is added to the arguments. If only one of them changed, every
    // argument after it would land in the wrong slot. It is null without a target or when the
    // target has no albedo AOV.
    kvn::Buffer<half4>* albedo = target ? target->m_aov[AOV_DIFFUSE_ALBEDO] : nullptr;
    const std::string options =
        shading::shaderExecOptions(m_shadingFrame.m_options, world->m_shaderFlags, option.m_stage, albedo != nullptr);
    // Computed once so that the miss kernel and whichever shading path follows get the same
    // environment material indices.
    const shading::IblSetMatIdx ibl = shading::iblSetMatIdx(*world);
    const uint8_t hasPortals = world->m_portalLightCount != 0;

    const int missStatus = ShArgs()
                               .scene(*world)
                               .generation(rays, hits, shadingData, rayCount)
                               .buffer(&m_hitNormals)
                               .lights(*world)
                               .soa(m_pathData.get())
                               .value(ibl)
                               .soaHeader(rays)
                               .soaHeader(shadingData)
                               .soaHeader(m_pathData.get())
                               .value(hasPortals)
                               .launch(world,
                                       samplingKernel(*world, "UpdateHitInfoForMissKernel",
                                                      WorldRTGpu::s_clCompileOption),
                                       launch, "UpdateHitInfoForMissKernel", kSamplingFile,
                                       WorldRTGpu::s_clCompileOption);

    // A null result means that the out-of-core path does not apply, and control falls through to
    // the ordinary kernel below. When it does apply, the block returns by itself and
    // ShaderExecuteKernel is not launched.
    if (const GraphMaterialSystem* graph = oocShadingSystem(world, materials))
    {
        // The arguments of ShaderExecuteKernel less the AO result, then the
        // cache's, then the albedo AOV.
        const std::string oocOptions = options + " -D USE_OOC=1";
        OocLaunchArgs args;
        // Serves twice, first for the scene entries and then for the texture entries, so the
        // texture block must also fit in kSceneBlockCount slots. Passing the array and the call
        // that fills it in one argument list works because all arguments are evaluated before
        // buffers() runs.
        kvn::BufferInfo block[RtGpuKernelArgs::kSceneBlockCount];
        args.buffers(block, RtGpuKernelArgs::sceneBlock(world, block));
        args.buffers(block, RtGpuKernelArgs::textureBlock(world, block));
        args.buffer(&rays->getBuffer())
            .buffer(hits)
            .buffer(&shadingData->getBuffer())
            .buffer(rayCount)
            .buffer(&m_hitNormals)
            .buffer(m_randSeeds.get())
            .buffer(&m_brdfData)
            .buffer(&m_pathData->getBuffer())
            .cache();
        // Comes after the cache arguments here, whereas the ordinary kernel takes it after the
        // constant closures. The two argument lists have to be maintained separately.
        if (albedo) args.buffer(albedo);
        args.value(shading::shaderExecConsts(option, m_randParam, ibl, target ? target->m_size : int2{0, 0},
                                             world->m_backgroundTextureIndex));
        // The kernel lookup and the loop get the same oocOptions text, which is the ordinary
        // shading text plus the USE_OOC define. The loop's outcome is reduced to its status below.
        const OocLoopReport report = runOocLoop(
            world,
            graph->getShadingKernel(world->getDevice(), KernelProgram::OocShaderExec, "OocShaderExecKernel",
                                    oocOptions.c_str()),
            launch, args, "OocShaderExecKernel", "Tarnel/ClKernels/OocShaderExec", oocOptions.c_str());
        return firstError({missStatus, report.m_status});
    }

    // Arguments are bound by position, so the order of this chain is the kernel's parameter order:
    // buffers first, then constants, then the SoA headers. A new parameter has to go in at the
    // same place on both sides.
    ShArgs args;
    args.scene(*world)
        .textures(*world)
        .generation(rays, hits, shadingData, rayCount)
        .buffer(&m_hitNormals)
        .buffer(aoResult)
        .buffer(m_randSeeds.get())
        .buffer(&m_brdfData)
        .soa(m_pathData.get())
        .buffer(world->getConstantClosures());
    if (albedo) args.buffer(albedo);
    args.value(option.m_roughnessCap)
        .value(m_randParam)
        .value(ibl)
        .soaHeader(rays)
        .soaHeader(shadingData)
        .soaHeader(m_pathData.get());
    const int shadeStatus =
        args.launchMaterial(world, materials, MaterialSystemBase::SHADER_EXECUTE, launch,
            "ShaderExecuteKernel", kMaterialFile, options.c_str());
    return firstError({missStatus, shadeStatus});
}

// Works in a fixed order: prepare the connection, compute light-selection probabilities, add the
// background, add emitting surfaces, then end paths or defer that. Background and emitter kernels
// both read the selection buffer, so the probabilities must be ready before them. All applicable
// kernels are launched even if an earlier one fails, and the first error is reported at the end.
int RtGpuPathTraceImpl::implicitConnection(const MaterialSystemBase* materials, WorldRTGpu* world, int2, int2,
                                           int2 resolution, kvn::ThreadsToExec& launch, SoaBuffer* rays,
                                           kvn::Buffer<Hit>* hits, SoaBuffer* shadingData,
                                           kvn::Buffer<int>* rayCount, const RenderTarget& target,
                                           const Option& option, kvn::Buffer<float4>* frameBuffer,
                                           bool lastBounce)
{
    // Two option texts are in play. This one starts from the common compile options and gains the
    // lighting AOV and light-type defines for the background and emitter kernels. The per-frame
    // text in frameText serves the prepare and kill kernels and gets neither.
    std::string options = WorldRTGpu::s_clCompileOption;
    shading::appendAovDefines(options, RtGpuKernelArgs::lightingAovMask(target));
    const int32_t* env = world->m_sceneIndices;
    const int32_t baseEnv = env[WorldRTGpu::INDEX_ENV_BASE];
    const int32_t backgroundLight = env[WorldRTGpu::INDEX_BACKGROUND_LIGHT];
    // A negative index means that there is none, and 0 is a valid index. With backgroundLight = -1
    // and a texture index of 0 the flag is 1; with both at -1 it is 0.
    const uint8_t hasBackgrounds = backgroundLight >= 0 || world->m_backgroundTextureIndex >= 0;
    const uint8_t hasPortals = world->m_portalLightCount != 0;

    const std::string frameText = m_shadingFrame.m_options;
    const int prepareStatus =
        ShArgs()
            .scene(*world)
            .textures(*world)
            .generation(rays, hits, shadingData, rayCount)
            .buffer(&m_brdfData)
            .soa(m_pathData.get())
            .lights(*world)
            .buffer(&m_lightSelectionInfo)
            .value(baseEnv)
            .value(hasBackgrounds)
            .soaHeader(rays)
            .soaHeader(shadingData)
            .soaHeader(m_pathData.get())
            .value(hasPortals)
            .launchMaterial(world, materials, MaterialSystemBase::PREPARE_IMPLICIT_CONNECTION, launch,
                "PrepareImplicitConnectionKernel", kMaterialFile, frameText.c_str());

    // Stays 0 without a light sampler, in which case no probabilities are computed and the define
    // step gets an empty set of light types.
    int lightTypes = 0;
    if (m_lightSampler)
    {
        LightSamplerBase::Input input{m_device,       rays,         hits, shadingData, m_pathData.get(), rayCount,
                                      &m_hitNormals,  m_randSeeds.get(), {m_pathData.get(), nullptr}, m_randParam};
        LightSamplerBase::LightInfo info{world->getSceneLights(), world->getLightHeader(), world->getLightData()};
        // Writes the probabilities into m_lightSelectionInfo, replacing what the buffer held
        // before. The light types are asked for only afterwards, and they must be known before the
        // options are used to fetch the kernels below.
        m_lightSampler->calcLightSelectionProbability(input, info, m_lightSelectionInfo, launch);
        lightTypes = m_lightSampler->hasLight();
    }
    shading::appendLightTypeDefines(options, lightTypes);

    // Stays kOk when the stage is skipped, so a scene without a background shader does not disturb
    // the merged status.
    int backgroundStatus = kOk;
    if (shading::needsBackgroundShader(*world))
    {
        const Camera* camera = world->getCamera();
        // A world without a camera is treated as not orthographic.
        const uint32_t cameraMode = camera ? camera->m_data.m_isOrthographic : 0u;
        // The kernel takes one environment index, and the dedicated background light wins over the
        // base environment. With backgroundLight = -1 and baseEnv = 2 it gets 2; with
        // backgroundLight = 0 it gets 0. The chain also carries the frame buffer and the lighting
        // AOVs, whose number has to match the defines appended to options above.
        backgroundStatus = ShArgs()
                               .scene(*world)
                               .textures(*world)
                               .soa(rays)
                               .buffer(hits)
                               .soa(shadingData)
                               .soa(m_pathData.get())
                               .buffer(rayCount)
                               .lights(*world)
                               .buffer(&m_lightSelectionInfo)
                               .buffer(&m_brdfData)
                               .buffer(frameBuffer)
                               .lightingAovs(target)
                               .value(shading::environmentLights(*world))
                               .value(backgroundLight >= 0 ? backgroundLight : baseEnv)
                               .value(world->m_backgroundTextureIndex)
                               .value(shading::backgroundResolution(cameraMode, resolution))
                               .value(option.m_xFlip)
                               .value(option.m_yFlip)
                               .value(option.m_radianceClamp)
                               .value(shading::onlyIndirect(option.m_stage))
                               .value(option.m_transparentBackground)
                               .launch(world, samplingKernel(*world, "BackgroundShader", options.c_str()), launch,
                                       "BackgroundShader", kSamplingFile, options.c_str());
    }

    int emitterStatus = kOk;
    // Skipped as a whole when nothing in the scene can emit. Portal shapes and portal lights count
    // as emitters here, so the launch also happens in scenes without an emissive material.
    if (RtGpuPathTrace::hasEmissiveMaterial(world))
        emitterStatus =
            ShArgs()
                .scene(*world)
                .textures(*world)
                .buffer(m_randSeeds.get())
                .generation(rays, hits, shadingData, rayCount)
                .buffer(&m_hitNormals)
                .buffer(&m_brdfData)
                .buffer(&m_lightSelectionInfo)
                .lights(*world)
                .buffer(frameBuffer)
                .soa(m_pathData.get())
                .lightingAovs(target)
                .value(shading::icConsts(option, m_randParam))
                .soaHeader(rays)
                .soaHeader(shadingData)
                .soaHeader(m_pathData.get())
                .launchMaterial(world, materials, MaterialSystemBase::IMPLICIT_CONNECTION, launch,
                    "ImplicitConnectionKernel", kMaterialFile, options.c_str());

    // The ray-alive debug view is painted by KillRaysKernel alone.
    m_deferredKill.m_pending = false;
    // With debug AOVs active the kill kernel runs at once on every bounce, the last one included.
    // Without them the launch can be saved in two cases: on the last bounce, where it is left out,
    // and with the graph material system, where the depth-counter kernel does the same work.
    if (m_shadingFrame.m_debugAovCount == 0)
    {
        // Only the graph material system may defer, because incrementDepth returns early for any
        // other and the kill would never happen. The force flag and the recursion limit are stored
        // along with it, since incrementDepth hands exactly these values to the combined kernel.
        if (!lastBounce && materials && materials->m_systemType == kGraphMaterialSystem)
            m_deferredKill = {true, shading::forceKill(option.m_stage), static_cast<int>(option.m_maxRecursion)};
        // Leaves without a kill launch, so three statuses are merged instead of four. For a middle
        // bounce without debug AOVs, a graph material system returns here with the kill pending,
        // while another system goes on to KillRaysKernel below.
        if (lastBounce || m_deferredKill.m_pending) return firstError({prepareStatus, backgroundStatus, emitterStatus});
    }
    // Uses the per-frame text, not the extended options, because the debug AOV buffers bound here
    // belong to the shading frame that text was set with.
    const int killStatus = ShArgs()
                               .buffer(m_randSeeds.get())
                               .generation(rays, hits, shadingData, rayCount)
                               .soa(m_pathData.get())
                               .buffer(frameBuffer)
                               .debugAovs(m_shadingFrame)
                               .value(shading::forceKill(option.m_stage))
                               .value(static_cast<int>(option.m_maxRecursion))
                               .launch(world, samplingKernel(*world, "KillRaysKernel", frameText.c_str()), launch,
                                       "KillRaysKernel", kSamplingFile, frameText.c_str());
    return firstError({prepareStatus, backgroundStatus, emitterStatus, killStatus});
}

// Advances the per-lobe counters and, if the implicit connection left an end of paths pending,
// does both in one launch. Returning early for other material systems loses nothing, because a
// kill is deferred only under the same test.
int RtGpuPathTraceImpl::incrementDepth(const MaterialSystemBase* materials, WorldRTGpu* world,
                                       kvn::ThreadsToExec& launch, kvn::Buffer<Hit>* hits, SoaBuffer* shadingData,
                                       kvn::Buffer<int>* rayCount, const Option& option)
{
    if (!materials || materials->m_systemType != kGraphMaterialSystem) return kOk;
    // The four limits travel as one int4, so their order is part of the kernel's interface:
    // diffuse, glossy, refraction, glossy refraction.
    const int4 limits = {static_cast<int>(option.m_maxDiffuseDepth), static_cast<int>(option.m_maxGlossyDepth),
                         static_cast<int>(option.m_maxRefractionDepth),
                         static_cast<int>(option.m_maxGlossyRefractionDepth)};
    const char* text = WorldRTGpu::s_clCompileOption;
    ShArgs args;
    args.buffer(hits).soa(shadingData).soa(m_pathData.get()).buffer(rayCount).buffer(&m_brdfData).value(limits);
    // Copied and reset before the launch, so the pending kill is used up even if the launch fails
    // and cannot be applied again on a later bounce.
    const DeferredKill kill = m_deferredKill;
    m_deferredKill.m_pending = false;
    const char* name = kill.m_pending ? "KillRaysIncrementDepthKernel" : "IncrementDepthKernel";
    // The combined kernel takes two more constants, placed between the depth limits and the SoA
    // headers. Adding them anywhere else, or for the plain kernel, would shift the headers that
    // follow.
    if (kill.m_pending) args.value(kill.m_forceKill).value(kill.m_maxRecursion);
    args.soaHeader(shadingData).soaHeader(m_pathData.get());
    return args.launch(
        world, ClKernels::getProgramKernel(world->getDevice(), KernelProgram::GraphMaterialSystemKernels2, name, text),
        launch, name, "GraphMaterialSystemKernels2", text);
}

// Evaluates the BRDF at the current hits for the shadow rays and their shading data. It reads
// m_lightSelectionInfo, so the implicit connection of this bounce must have run before it, and no
// AO pass may have reused the buffer in between.
int RtGpuPathTraceImpl::brdfEvaluate(const MaterialSystemBase* materials, WorldRTGpu* world,
                                     kvn::ThreadsToExec& launch, const RenderTarget* target, SoaBuffer* rays,
                                     kvn::Buffer<Hit>* hits, SoaBuffer* shadingData, kvn::Buffer<int>* rayCount,
                                     SoaBuffer* shadowRays, SoaBuffer* shadowShadingData, kvn::Buffer<int>*,
                                     const Option& option)
{
    // A copy, because the defines added below depend on this call and must not pile up in the
    // frame's own text.
    std::string options = m_shadingFrame.m_options;
    const bool shadowCatcher = option.m_aovs[AOV_SHADOW_CATCHER] != nullptr;
    if (shadowCatcher) options += " -D AOV_SHADOW_CATCHER=1";
    // The scene's BRDF flags go into the option text, so a change in the materials used can select
    // a differently built kernel.
    shading::appendBrdfDefines(options, world->m_sceneCompilerFlags);
    ShArgs args;
    args.scene(*world)
        .textures(*world)
        .generation(rays, hits, shadingData, rayCount)
        .buffer(&m_hitNormals)
        .lights(*world)
        .buffer(m_randSeeds.get())
        .buffer(&m_lightSelectionInfo)
        .soa(m_pathData.get())
        .soa(shadowShadingData)
        .soa(shadowRays)
        .buffer(&m_brdfData);
    // The kernel built with the shadow-catcher define always takes the
    // buffer; without a target it gets none.
    if (shadowCatcher) args.buffer(target ? target->m_aov[AOV_SHADOW_CATCHER] : nullptr);
    // Binds the debug AOVs of the frame last set by syncShadingFrame, after the optional
    // shadow-catcher buffer and before the first constant.
    args.debugAovs(m_shadingFrame)
        .value(shading::brdfEvalConsts(option, m_randParam, shading::lightCount(world)))
        .soaHeader(rays)
        .soaHeader(shadingData)
        .soaHeader(m_pathData.get())
        .soaHeader(shadowShadingData)
        .soaHeader(shadowRays);
    return args.launchMaterial(world, materials, MaterialSystemBase::BRDF_EVAL, launch,
        "BrdfEvalKernel", "GraphMaterialSystemKernels1", options.c_str());
}

// Samples the ray generation of the next bounce from the current hits and writes rays, shading
// data and count into the next generation's buffers. The count is handed over as it stands; this
// method does not reset it.
int RtGpuPathTraceImpl::sampleSurfaceSecondary(const MaterialSystemBase* materials, WorldRTGpu* world,
                                               kvn::ThreadsToExec& launch, SoaBuffer* rays, kvn::Buffer<Hit>* hits,
                                               SoaBuffer* shadingData, kvn::Buffer<int>* rayCount,
                                               SoaBuffer* nextRays, SoaBuffer* nextShadingData,
                                               kvn::Buffer<int>* nextCount, const Option& option)
{
    // The sampling kernel packs the survivors of a work-group through a
    // local table of 256 slots (GMK2_GROUP_CAPACITY).
    static_assert(RtGpuPathTrace::kGroupSize <= 256, "BrdfSampleKernel's work-groups hold at most 256 work-items");
    // Starts from the same frame text as brdfEvaluate and adds both the shader flags and the BRDF
    // flags of the scene.
    const std::string options =
        shading::brdfSampleOptions(m_shadingFrame.m_options, world->m_shaderFlags, world->m_sceneCompilerFlags);
    // The constants come from the same brdfEvalConsts call as in brdfEvaluate, so evaluation and
    // sampling see the same options, random parameter and light count. m_workBuffer is scratch
    // here. The headers at the end follow the order rays, shading data, path data, then the next
    // generation.
    return ShArgs()
        .scene(*world)
        .textures(*world)
        .buffer(m_randSeeds.get())
        .generation(rays, hits, shadingData, rayCount)
        .buffer(&m_hitNormals)
        .soa(nextRays)
        .soa(nextShadingData)
        .buffer(nextCount)
        .buffer(&m_brdfData)
        .soa(m_pathData.get())
        .buffer(&m_workBuffer)
        .debugAovs(m_shadingFrame)
        .value(shading::brdfEvalConsts(option, m_randParam, shading::lightCount(world)))
        .soaHeader(rays)
        .soaHeader(shadingData)
        .soaHeader(m_pathData.get())
        .soaHeader(nextRays)
        .soaHeader(nextShadingData)
        .launchMaterial(world, materials, MaterialSystemBase::BRDF_SAMPLE, launch,
            "BrdfSampleKernel", "GraphMaterialSystemKernels2", options.c_str());
}
} // namespace Tarnel
