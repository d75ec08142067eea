// Explicit light connection of the path tracer. Every live path vertex gets
// one shadow ray toward a light the light sampler picked (or, for ambient
// occlusion, one cosine-weighted occlusion ray); the shadow rays are traced
// segment by segment through transparent surfaces and media, up to the
// shadow hit budget, weighted by the BRDF for their direction and added to
// the frame buffer and the lighting AOVs. Shadow ray i belongs to path ray i
// and lives in the next generation's buffers of the bounce.
#include "World/gpu/RtGpuPathTrace.h"

#include <Base/LogWriter.h>
#include <Light/MeshLight.h>
#include <Material/GraphMaterialSystem/GraphMaterialSystem.h>
#include <Material/MaterialSystemBase.h>
#include <Profiling/ProfLogger.h>

#include "ClKernels/KernelSources.h"
#include "ClKernels/RayTraceWorldGpuKernels_Data.h"
#include "Scene/Scene.h"
#include "World/gpu/RtGpuKernelArgs.h"
#include "World/gpu/RtGpuOocLoop.h"
#include "World/gpu/RtGpuPathTraceImpl.h"
#include "World/gpu/RtGpuShadingSetup.h"
#include "World/gpu/RtGpuStageArgs.h"
#include "World/gpu/SoaBuffer.h"
#include "World/gpu/WorldRTGpu.h"
#include "kvn/Device.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <string>
#include <vector>

namespace Tarnel
{
namespace
{
using KP = ClKernels::KernelProgram;

// Scene buffer of the materials' closure programs (uint4 words).
constexpr int kClosureProgramBuffer = 6;
// Graph material system kind (MaterialSystemBase::m_systemType).
constexpr uint32_t kGraphMaterialSystem = 2;
const char* programFile(KP program) { return ClKernels::programSources(program).path; }

const kvn::Kernel* programKernel(WorldRTGpu* world, KP program, const char* name, const std::string& options)
{
    return ClKernels::getProgramKernel(world->getDevice(), program, name, options.c_str());
}

kvn::Buffer<int>* indexBuffer(kvn::Buffer<char>& bytes) { return reinterpret_cast<kvn::Buffer<int>*>(&bytes); }
kvn::Buffer<Ray>* rayArrayOf(SoaBuffer& rays) { return reinterpret_cast<kvn::Buffer<Ray>*>(&rays.getBuffer()); }

// Light type bits the sampler may pick (none without a sampler).
int lightTypes(const LightSamplerBase* sampler)
{
    return sampler ? sampler->hasLight() : 0;
}

// True when the emissive shader pass (built with emissiveOptions) would
// take the emission of every light sample from the constant closure table:
// no image light gives an emitter point (nor a face that is a portal), and
// every mesh light with a material has an entry that holds at every depth
// (its clamp is the launch's) with a face normal the entry takes. The
// sampling kernel then takes the emission itself and no pass follows.
bool emissionFromTable(const WorldRTGpu* world, const Scene* scene, float roughnessCap,
                       const std::string& emissiveOptions)
{
    if (!scene || !world->getConstantClosures() || world->isOocEnabled()) return false;
    // Shader execution without the table's define runs every program.
    if (emissiveOptions.find("ENABLE_LSNA") != std::string::npos) return false;
    const std::vector<WorldRTGpu::ConstantClosureInfo>& table = world->getConstantClosureInfo();
    for (const LightBase* light : scene->getLights())
    {
        if (!light) return false;
        if (light->getLightType() == LIGHT_IBL) return false;
        if (light->getLightType() != LIGHT_MESH) continue;
        const auto* mesh = static_cast<const MeshLight*>(light);
        if (mesh->getEnvLight()) return false;
        const int32_t material = mesh->m_materialIndex;
        if (material < 0) continue;
        if (static_cast<size_t>(material) >= table.size() || !table[material].m_valid) return false;
        if (std::bit_cast<uint32_t>(table[material].m_roughnessClamp) != std::bit_cast<uint32_t>(roughnessCap))
            return false;
        // The pass takes the entry for normals of squared length 0.1 and
        // more: a margin keeps rounding out of the decision.
        const float4& n = mesh->m_normal;
        if (!(n.x * n.x + n.y * n.y + n.z * n.z >= 0.2f)) return false;
    }
    return true;
}

} // namespace

gm::BrdfEvalConstants RtGpuPathTrace::brdfEvalConstants(const Option& option, const WorldRTGpu* world) const
{
    return shading::brdfEvalConsts(option, m_impl->getRandParam(), shading::lightCount(world));
}

std::string RtGpuPathTrace::shadowExtendOptions(const char* perFrame, const WorldRTGpu* world,
                                                const MaterialSystemBase* materialSystem, bool outOfCore)
{
    std::string text = perFrame ? perFrame : "";
    text += ' ';
    text += world->m_shaderFlags;
    if (world->hasVolume()) text += " -D HAS_VOLUME=1";
    if (materialSystem) materialSystem->appendCompileOptionForShaderExec(text);
    if (outOfCore)
    {
        text += " -D USE_OOC=1";
        if (std::getenv("TN_OOC_KELVO_WORKAROUND")) text += " -D OBR_0_OOC_KELVO_WORKAROUND";
    }
    return text;
}

bool RtGpuPathTrace::nothingTransmits(const WorldRTGpu* world)
{
    return world && world->m_opaqueShadows && !world->hasVolume();
}

bool RtGpuPathTrace::opaqueShadowForm(const WorldRTGpu* world)
{
    const RayCastFuncBase* caster = world ? world->getRayCastFunc() : nullptr;
    return caster && nothingTransmits(world) && !world->isOocEnabled() && caster->takesOpaqueShadowCasts(world);
}

void RtGpuPathTrace::updateShadowForm(const WorldRTGpu* world, const Option& option)
{
    ShadowForm& form = m_shadowForm;
    form.m_opaque = opaqueShadowForm(world);
    // Mesh and image lights with shaders: the shadow throughput becomes the
    // emission of the light's shader where the shadow ray reaches it.
    form.m_emitterShading = m_materialSystem && m_materialSystem->m_systemType == kGraphMaterialSystem;
    form.m_emissiveOptions.clear();
    if (form.m_emitterShading)
    {
        form.m_emissiveOptions = m_optionText;
        form.m_emissiveOptions += ' ';
        form.m_emissiveOptions += world->m_shaderFlags;
        form.m_emissiveOptions += " -D EMISSIVE_ONLY=1";
        m_materialSystem->appendCompileOptionForShaderExec(form.m_emissiveOptions);
    }
    form.m_tableEmission = form.m_emitterShading &&
                           emissionFromTable(world, m_impl->getScene(), option.m_roughnessCap, form.m_emissiveOptions);
}

int RtGpuPathTrace::shadowRaySample(WorldRTGpu* world, kvn::ThreadsToExec& launch, const IsectData& current,
                                     const IsectData& next, const Option& option, int repetition)
{
    ProfLogger scope(world->getProfile(), "ShadowRayGen");
    RtGpuPathTraceImpl& impl = *m_impl;

    if (option.m_stage == PT_STAGE_AMBIENT_OCCLUSION)
    {
        const std::string options = WorldRTGpu::s_clCompileOption;
        const int2 normalFlip = {option.m_normalFlip[0], option.m_normalFlip[1]};
        return RtGpuStageArgs()
            .scene(*world)
            .textures(*world)
            .generation(current)
            .buffer(&impl.getHitNormals())
            .buffer(impl.getRandSeeds())
            .soa(next.m_shadingData)
            .soa(next.m_rays)
            .buffer(next.m_rayCount)
            .value(impl.getRandParam())
            .value(option.m_rayCastEpsilon)
            .value(repetition)
            .value(option.m_aoRayLength)
            .value(normalFlip)
            .launch(world,
                    programKernel(world, KP::RayTraceWorldGpuKernels_AoSampling, "ShadowRayAoSamplingKernel", options),
                    launch, "ShadowRayAoSamplingKernel", programFile(KP::RayTraceWorldGpuKernels_AoSampling),
                    options.c_str());
    }

    // A light per path vertex: the sampling kernel picks it itself where the
    // sampler says how, else the sampler's kernel writes the picks first.
    LightSamplerBase* sampler = impl.getLightSampler();
    LightSamplerBase::Pick pick;
    if (sampler)
    {
        LightSamplerBase::Input input{world->getDevice(),
                                      current.m_rays,
                                      current.m_hits,
                                      current.m_shadingData,
                                      &impl.getPathData(),
                                      current.m_rayCount,
                                      &impl.getHitNormals(),
                                      impl.getRandSeeds(),
                                      {nullptr, nullptr},
                                      impl.getRandParam()};
        LightSamplerBase::LightInfo info{world->getSceneLights(), world->getLightHeader(), world->getLightData()};
        pick = sampler->pick(input, info, repetition);
        if (pick.m_params.x == LightSamplerBase::kPickNone)
            if (const int status = sampler->sample(input, info, impl.getLightSelectionInfo(), launch, repetition))
                return status;
    }

    // With emitter shading the sampling kernel leaves the shading point
    // where each shadow ray reaches its light (two float4 per shadow ray) in
    // the work buffer for the emissive shader pass; where the pass would
    // take every emission from the constant closure table, the sampling
    // kernel takes it and no pass follows.
    const ShadowForm& form = m_shadowForm;
    const bool tableEmission = form.m_tableEmission;
    const std::string& emissive = form.m_emissiveOptions;
    kvn::BufferBase* emitterPoints = form.m_emitterShading && !tableEmission ? &impl.getWorkBuffer() : nullptr;
    std::string options = m_optionText;
    shading::appendLightTypeDefines(options, lightTypes(sampler));
    if (nothingTransmits(world)) options += " -D SRS_NO_RAY_DIFFS=1";
    if (form.m_opaque) options += " -D SRS_OPAQUE_CAST=1";
    if (tableEmission) options += " -D SRS_EMISSION_TABLE=1";
    const gm::BrdfEvalConstants consts = brdfEvalConstants(option, world);
    RtGpuStageArgs sample;
    sample.scene(*world)
        .textures(*world)
        .generation(current)
        .buffer(&impl.getHitNormals())
        .lights(*world)
        .buffer(impl.getRandSeeds())
        .buffer(&impl.getLightSelectionInfo())
        .soa(&impl.getPathData())
        .soa(next.m_shadingData)
        .soa(next.m_rays)
        .buffer(next.m_rayCount);
    for (int k = 0; k < kDebugAovCount; ++k) sample.buffer(k < m_debugAovCount ? m_debugAovs[k].m_buffer : nullptr);
    const int sampled = sample.buffer(emitterPoints)
        .buffer(pick.m_list)
        .buffer(pick.m_cdf)
        .buffer(tableEmission ? world->getConstantClosures() : nullptr)
        .value(consts)
        .value(shading::environmentLights(*world))
        .value(pick.m_params)
        .soaHeader(current.m_rays)
        .soaHeader(current.m_shadingData)
        .soaHeader(&impl.getPathData())
        .soaHeader(next.m_shadingData)
        .soaHeader(next.m_rays)
        .launch(world, programKernel(world, KP::RayTraceWorldGpuKernels_sampling, "ShadowRaySampleKernel", options),
                launch, "ShadowRaySampleKernel", programFile(KP::RayTraceWorldGpuKernels_sampling), options.c_str());

    if (sampled || !emitterPoints) return sampled;
    ProfLogger emissiveScope(world->getProfile(), "Emissive");
    if (const GraphMaterialSystem* graph = oocShadingSystem(world, m_materialSystem))
    {
        const std::string oocText = emissive + " -D USE_OOC=1";
        kvn::BufferInfo block[RtGpuKernelArgs::kSceneBlockCount];
        OocLaunchArgs args;
        args.buffers(block, RtGpuKernelArgs::sceneBlock(world, block));
        args.buffers(block, RtGpuKernelArgs::textureBlock(world, block));
        args.buffer(&next.m_rays->getBuffer())
            .buffer(&current.m_shadingData->getBuffer())
            .buffer(next.m_rayCount)
            .buffer(impl.getRandSeeds())
            .buffer(&impl.getWorkBuffer())
            .buffer(&next.m_shadingData->getBuffer())
            .buffer(&impl.getPathData().getBuffer())
            .cache()
            .value(shading::shaderExecConsts(option, impl.getRandParam(), shading::iblSetMatIdx(*world), int2{0, 0},
                                             world->m_backgroundTextureIndex));
        return runOocLoop(world,
                          graph->getShadingKernel(world->getDevice(), KP::OocShaderExec, "OocShaderExecKernel",
                                                  oocText.c_str()),
                          launch, args, "OocShaderExecKernel", programFile(KP::OocShaderExec), oocText.c_str())
            .m_status;
    }
    const kvn::Kernel* shader =
        m_materialSystem->getKernel(world->getDevice(), MaterialSystemBase::SHADER_EXECUTE, emissive.c_str());
    return RtGpuStageArgs()
        .scene(*world)
        .textures(*world)
        .soa(next.m_rays)
        .soa(current.m_shadingData)
        .buffer(next.m_rayCount)
        .buffer(impl.getRandSeeds())
        .buffer(&impl.getWorkBuffer())
        .soa(next.m_shadingData)
        .soa(&impl.getPathData())
        .buffer(world->getConstantClosures())
        .value(option.m_roughnessCap)
        .value(impl.getRandParam())
        .value(shading::iblSetMatIdx(*world))
        .launch(world, shader, launch, "ShaderExecuteKernel", programFile(KP::GraphMaterialSystemKernels),
                emissive.c_str());
}

int RtGpuPathTrace::directIllumination(WorldRTGpu* world, const int2& xRange, const int2& yRange,
                                        const int2& resolution, const RayCastFuncBase* rayCast,
                                        kvn::ThreadsToExec& launch, const IsectData& current, const IsectData& next,
                                        const RenderTarget& target, const Options& options,
                                        kvn::Buffer<float4>* frameBuffer)
{
    (void)xRange;
    (void)yRange;
    (void)resolution;
    RtGpuPathTraceImpl& impl = *m_impl;
    kvn::Device* device = world->getDevice();
    const Option& option = options.m_option;
    const std::string base = WorldRTGpu::s_clCompileOption;
    const char* listFile = programFile(KP::GraphMaterialSystemKernelsShadowRay1);

    const int segments = std::max(1, static_cast<int>(option.m_multiHitCap));
    const bool outOfCore = world->isOocEnabled();
    const std::string extend = shadowExtendOptions(m_optionText, world, m_materialSystem, outOfCore);
    kvn::Buffer<int>* active = indexBuffer(impl.getActiveIndices());
    // The closure programs' length bounds the interpreter's reads.
    const kvn::Buffer<char>* programs = world->getSceneBuffer(kClosureProgramBuffer);
    const uint32_t programWords = programs ? static_cast<uint32_t>(programs->getByteSize() / 16) : 0u;
    RayCastFuncBase::Option castOption;
    castOption.m_rayDepth = RayCastFuncBase::kShadowRayDepth;
    castOption.m_maxHitCount = 1;
    castOption.m_renderLayerMask = option.m_renderLayerMask;
    castOption.m_workBuffer = &impl.getWorkBuffer();

    // Nothing transmits and no medium attenuates: one launch prepares, casts
    // and ends every shadow ray (a caster without that form takes the steps
    // below).
    const bool opaqueForm = rayCast && rayCast == world->getRayCastFunc() && m_shadowForm.m_opaque;
    // There a blocked ray only loses its light's rgb, which scales into the
    // weighted sample the same way before as after the cast: the samples are
    // weighted first, and the rays that carry nothing end before the walk.
    // The shadow catcher reads the unweighted light after the cast.
    const bool weightFirst =
        opaqueForm && option.m_stage != PT_STAGE_AMBIENT_OCCLUSION && option.m_aovs[AOV_SHADOW_CATCHER] == nullptr;
    if (weightFirst)
    {
        ProfLogger evalScope(world->getProfile(), "ShaderEval");
        if (const int status = brdfEvaluate(world, launch, current, next, target, options)) return status;
    }
    int opaque = RayCastFuncBase::kNotSupported;
    if (opaqueForm)
    {
        ProfLogger castScope(world->getProfile(), "ShadowRayCast");
        const RayCastFuncBase::OpaqueShadowCast cast{next.m_rays, current.m_hits, next.m_shadingData,
                                                     current.m_rayCount};
        opaque = rayCast->castOpaqueShadowRays(world, cast, launch, castOption);
        // The sampling kernel was built for this form (it leaves out what
        // only the general steps read), so any other answer is a failure.
        if (opaque != RayCastFuncBase::kOk) return opaque;
    }
    for (int s = 0; opaque == RayCastFuncBase::kNotSupported && s < segments; ++s)
    {
        {
            // Before the first segment one launch also ends the shadow rays
            // of paths without a hit, keeps the live ones' mean throughput
            // for the shadow catcher and gives each listed ray the medium it
            // starts in; later segments only list what is still live.
            ProfLogger listScope(world->getProfile(), "GetActiveListKernel");
            device->clear(next.m_rayCount);
            const char* name = s == 0 ? "GetActiveListFirstKernel" : "GetActiveListKernel";
            RtGpuStageArgs list;
            if (s == 0)
                list.scene(*world)
                    .soa(next.m_rays)
                    .buffer(current.m_hits)
                    .soa(current.m_shadingData)
                    .soa(next.m_shadingData)
                    .soa(&impl.getPathData());
            else
                list.soa(next.m_rays);
            const int listed =
                list.buffer(current.m_rayCount)
                    .buffer(active)
                    .buffer(next.m_rayCount)
                    .launch(world, programKernel(world, KP::GraphMaterialSystemKernelsShadowRay1, name, base), launch,
                            name, listFile, base.c_str());
            if (listed) return listed;
        }
        {
            ProfLogger castScope(world->getProfile(), "ShadowRayCast");
            if (rayCast)
                if (const int cast = rayCast->castRaysIndexed(world, active, rayArrayOf(*next.m_rays), next.m_hits,
                                                              next.m_rayCount, launch, castOption, nullptr))
                    return cast;
        }
        device->clear(&impl.getRayCount(3));
        if (outOfCore)
        {
            // The same step through the page-in loop: its arguments, then the
            // texture cache's, then the constants.
            kvn::BufferInfo block[RtGpuKernelArgs::kSceneBlockCount];
            OocLaunchArgs args;
            args.buffers(block, RtGpuKernelArgs::sceneBlock(world, block));
            args.buffers(block, RtGpuKernelArgs::textureBlock(world, block));
            args.buffer(impl.getRandSeeds())
                .buffer(active)
                .buffer(&current.m_shadingData->getBuffer())
                .buffer(next.m_rayCount)
                .buffer(&next.m_rays->getBuffer())
                .buffer(next.m_hits)
                .buffer(&next.m_shadingData->getBuffer())
                .buffer(&impl.getPathData().getBuffer())
                .buffer(&impl.getRayCount(3))
                .cache()
                .value(impl.getRandParam())
                .value(programWords);
            const int paged =
                runOocLoop(world, programKernel(world, KP::OocShadowThroughput, "ExtendShadowRayKernel", extend),
                           launch, args, "ExtendShadowRayKernel", programFile(KP::OocShadowThroughput), extend.c_str())
                    .m_status;
            if (paged) return paged;
            continue;
        }
        ProfLogger extendScope(world->getProfile(), "ShadowRayExtend");
        const int extended = RtGpuStageArgs()
            .scene(*world)
            .textures(*world)
            .buffer(impl.getRandSeeds())
            .buffer(active)
            .soa(current.m_shadingData)
            .buffer(next.m_rayCount)
            .soa(next.m_rays)
            .buffer(next.m_hits)
            .soa(next.m_shadingData)
            .soa(&impl.getPathData())
            .buffer(&impl.getRayCount(3))
            .value(impl.getRandParam())
            .value(programWords)
            .launch(world, programKernel(world, KP::GraphMaterialSystemKernelsShadowRay, "ExtendShadowRayKernel", extend),
                    launch, "ExtendShadowRayKernel", programFile(KP::GraphMaterialSystemKernelsShadowRay),
                    extend.c_str());
        if (extended) return extended;
    }

    if (option.m_stage != PT_STAGE_AMBIENT_OCCLUSION && !weightFirst)
    {
        ProfLogger evalScope(world->getProfile(), "ShaderEval");
        if (const int status = brdfEvaluate(world, launch, current, next, target, options)) return status;
    }
    return directLightAccumulate(world, launch, current, next, target, options, frameBuffer);
}

int RtGpuPathTrace::directLightAccumulate(WorldRTGpu* world, kvn::ThreadsToExec& launch, const IsectData& current,
                                           const IsectData& next, const RenderTarget& target, const Options& options,
                                           kvn::Buffer<float4>* frameBuffer)
{
    RtGpuPathTraceImpl& impl = *m_impl;
    const Option& option = options.m_option;
    std::string text = WorldRTGpu::s_clCompileOption;
    shading::appendAovDefines(text, RtGpuKernelArgs::lightingAovMask(target));
    shading::appendLightTypeDefines(text, lightTypes(impl.getLightSampler()));
    const gm::Options consts{impl.getRandParam(), option.m_pdfThreshold, option.m_radianceClamp,
                                   option.m_stage == PT_STAGE_INDIRECT_ONLY ? 1u : 0u, 0u};
    return RtGpuStageArgs()
        .scene(*world)
        .textures(*world)
        .buffer(impl.getRandSeeds())
        .soa(current.m_shadingData)
        .buffer(current.m_rayCount)
        .buffer(&impl.getHitNormals())
        .soa(next.m_shadingData)
        .soa(&impl.getPathData())
        .lights(*world)
        .buffer(&impl.getLightSelectionInfo())
        .buffer(frameBuffer)
        .lightingAovs(target)
        .value(consts)
        .soaHeader(current.m_shadingData)
        .soaHeader(next.m_shadingData)
        .soaHeader(&impl.getPathData())
        .launch(world, programKernel(world, KP::RayTraceWorldGpuKernelsTest, "DirectIlluminationAccumKernel", text),
                launch, "DirectIlluminationAccumKernel", programFile(KP::RayTraceWorldGpuKernelsTest), text.c_str());
}

int RtGpuPathTrace::aoAccumulate(WorldRTGpu* world, kvn::ThreadsToExec& launch, const IsectData& current,
                                  const IsectData& next, const RenderTarget& target, const Options&)
{
    kvn::Buffer<half4>* ao = target.m_aov[AOV_AO];
    if (!ao) return RtGpuPathTraceImpl::kOk;
    const char* options = WorldRTGpu::s_clCompileOption;
    return RtGpuStageArgs()
        .buffer(m_impl->getRandSeeds())
        .soa(current.m_rays)
        .buffer(current.m_hits)
        .soa(current.m_shadingData)
        .buffer(current.m_rayCount)
        .soa(next.m_rays)
        .buffer(next.m_hits)
        .buffer(ao)
        .launch(world, programKernel(world, KP::RayTraceWorldGpuKernelsTest, "AoAccumulateKernel", options), launch,
                "AoAccumulateKernel", programFile(KP::RayTraceWorldGpuKernelsTest), options);
}
} // namespace Tarnel
