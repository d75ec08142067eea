// Explicit light connection of the path tracer. Every live path vertex gets
// one shadow ray toward a light the light sampler picked (or, for ambient
// occlusion, one cosine-weighted occlusion ray); the shadow rays are traced
// segment by segment through transparent surfaces and media, up to the
// shadow hit budget, weighted by the BRDF for their direction and added to
// the frame buffer and the lighting AOVs. Shadow ray i belongs to path ray i
// and lives in the next generation's buffers of the bounce.
#include "World/gpu/RtGpuPathTrace.h"

#include <Base/LogWriter.h>
#include <Material/GraphMaterialSystem/GraphMaterialSystem.h>
#include <Material/MaterialSystemBase.h>
#include <Profiling/ProfLogger.h>

#include "ClKernels/KernelSources.h"
#include "ClKernels/RayTraceWorldGpuKernels_Data.h"
#include "World/gpu/RtGpuKernelArgs.h"
#include "World/gpu/RtGpuOocLoop.h"
#include "World/gpu/RtGpuPathTraceImpl.h"
#include "World/gpu/RtGpuShadingSetup.h"
#include "World/gpu/SoaBuffer.h"
#include "World/gpu/WorldRTGpu.h"
#include "kvn/Device.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace Tarnel
{
namespace
{
using KP = ClKernels::KernelProgram;

// Scene buffer of the materials' closure programs (uint4 words).
constexpr int kClosureProgramBuffer = 6;
// Graph material system kind (MaterialSystemBase::m_systemType).
constexpr uint32_t kGraphMaterialSystem = 2;
// Lighting AOVs the accumulation routes to.
constexpr int kFirstLightingAov = AOV_DIRECT_ILLUMINATION;
constexpr int kLastLightingAov = AOV_LIGHT_GROUP3;

// Argument blocks of a stage launch, bound in call order: buffers first, then
// constants (the launcher numbers arguments as they come).
class DirectStageLaunch
{
public:
    DirectStageLaunch(WorldRTGpu* world, const kvn::Kernel* kernel)
        : m_world(world), m_launcher(world->getDevice(), kernel), m_ok(kernel != nullptr)
    {
    }

    DirectStageLaunch& buffer(kvn::BufferBase* b)
    {
        const kvn::BufferInfo info{b, 0};
        m_launcher.setBuffers(&info, 1);
        return *this;
    }
    DirectStageLaunch& soa(SoaBuffer* b) { return buffer(b ? &b->getBuffer() : nullptr); }
    // The nine scene buffers and the grid pool.
    DirectStageLaunch& sceneBlock()
    {
        for (int i = 0; i < WorldRTGpu::kSceneBufferCount; ++i) buffer(m_world->getSceneBuffer(i));
        return buffer(m_world->getGridBuffer());
    }
    // Texture data, texture headers, data buffers, data-buffer headers.
    DirectStageLaunch& textureBlock()
    {
        buffer(m_world->getTextureBuffer());
        buffer(m_world->getTextureHeaders());
        buffer(m_world->getDataBuffers());
        return buffer(m_world->getDataBufferHeaders());
    }
    // A generation's rays, hits, shading data and count, then the hit normals.
    DirectStageLaunch& pathBlock(const RtGpuPathTrace::IsectData& data, kvn::Buffer<HitNormal>* hitNormals)
    {
        return soa(data.m_rays).buffer(data.m_hits).soa(data.m_shadingData).buffer(data.m_rayCount).buffer(hitNormals);
    }
    template <typename T>
    DirectStageLaunch& constant(const T& value)
    {
        m_launcher.setConst(value);
        return *this;
    }
    // One launch of n work-items in groups of group, profiled under name.
    void run(const char* name, const char* file, const char* options, uint32_t n, uint32_t group)
    {
        if (!m_ok || n == 0) return;
        float ms = 0.f;
        m_launcher.launch2D(static_cast<int32_t>(n), 1, static_cast<int32_t>(group), 1, nullptr, ms);
        m_world->addProfile(name, ms, static_cast<int>(n), 1, static_cast<int>(group), 1, file, options);
    }
    void run(const char* name, const char* file, const char* options, const kvn::ThreadsToExec& launch)
    {
        run(name, file, options, launch.m_nx, launch.m_wgx);
    }

private:
    WorldRTGpu* m_world;
    kvn::Launcher m_launcher;
    bool m_ok;
};

const char* programFile(KP program) { return ClKernels::programSources(program).path; }

const kvn::Kernel* programKernel(WorldRTGpu* world, KP program, const char* name, const std::string& options)
{
    return ClKernels::getProgramKernel(world->getDevice(), program, name, options.c_str());
}

kvn::Buffer<int>* indexBuffer(kvn::Buffer<char>& bytes) { return reinterpret_cast<kvn::Buffer<int>*>(&bytes); }
kvn::Buffer<Ray>* rayArrayOf(SoaBuffer& rays) { return reinterpret_cast<kvn::Buffer<Ray>*>(&rays.getBuffer()); }

// " -D LT<i>" for every light type the sampler may pick.
void appendLightTypeDefines(std::string& text, const LightSamplerBase* sampler)
{
    const uint32_t mask = sampler ? static_cast<uint32_t>(sampler->hasLight()) : 0u;
    char define[16];
    for (int i = 0; i < 32; ++i)
    {
        if (!(mask & (1u << i))) continue;
        std::snprintf(define, sizeof define, " -D LT%d", i);
        text += define;
    }
}

// Mask of the lighting AOVs the render target has.
uint64_t lightingAovMask(const RtGpuAlgorithmBase::RenderTarget& target)
{
    uint64_t mask = 0;
    for (int k = kFirstLightingAov; k <= kLastLightingAov; ++k)
        if (target.m_aov[k]) mask |= uint64_t(1) << k;
    return mask;
}

void appendAovDefines(std::string& text, uint64_t mask)
{
    if (!mask) return;
    char defines[1024] = {};
    WorldRTGpu::getAovCompileOption(mask, defines);
    text += defines;
}

// Four environment-light indices: base, reflection, refraction, transparency.
int4 environmentLights(const WorldRTGpu* world)
{
    return {world->m_sceneIndices[WorldRTGpu::INDEX_ENV_BASE], world->m_sceneIndices[WorldRTGpu::INDEX_ENV_REFLECT],
            world->m_sceneIndices[WorldRTGpu::INDEX_ENV_REFRACT],
            world->m_sceneIndices[WorldRTGpu::INDEX_ENV_TRANSPARENT]};
}

} // namespace

gm::BrdfEvalConstants RtGpuPathTrace::brdfEvalConstants(const Option& option, const WorldRTGpu* world) const
{
    const kvn::Buffer<int2>* headers = world ? world->getLightHeader() : nullptr;
    return shading::brdfEvalConsts(option, m_impl->getRandParam(),
                                   headers ? static_cast<int>(headers->getSize()) : 0);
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

void RtGpuPathTrace::shadowRaySample(WorldRTGpu* world, kvn::ThreadsToExec& launch, const IsectData& current,
                                     const IsectData& next, const Option& option, int repetition)
{
    ProfLogger scope(world->getProfile(), "ShadowRayGen");
    RtGpuPathTraceImpl& impl = *m_impl;

    if (option.m_stage == PT_STAGE_AMBIENT_OCCLUSION)
    {
        const std::string options = WorldRTGpu::s_clCompileOption;
        const int2 normalFlip = {option.m_normalFlip[0], option.m_normalFlip[1]};
        DirectStageLaunch(world, programKernel(world, KP::RayTraceWorldGpuKernels_AoSampling,
                                               "ShadowRayAoSamplingKernel", options))
            .sceneBlock()
            .textureBlock()
            .pathBlock(current, &impl.getHitNormals())
            .buffer(impl.getRandSeeds())
            .soa(next.m_shadingData)
            .soa(next.m_rays)
            .buffer(next.m_rayCount)
            .constant(impl.getRandParam())
            .constant(option.m_rayCastEpsilon)
            .constant(repetition)
            .constant(option.m_aoRayLength)
            .constant(normalFlip)
            .run("ShadowRayAoSamplingKernel", programFile(KP::RayTraceWorldGpuKernels_AoSampling), options.c_str(),
                 launch);
        return;
    }

    // A light per path vertex.
    LightSamplerBase* sampler = impl.getLightSampler();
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
        sampler->sample(input, info, impl.getLightSelectionInfo(), launch, repetition);
    }

    std::string options = m_optionText;
    appendLightTypeDefines(options, sampler);
    const gm::BrdfEvalConstants consts = brdfEvalConstants(option, world);
    DirectStageLaunch sample(world, programKernel(world, KP::RayTraceWorldGpuKernels_sampling, "ShadowRaySampleKernel",
                                                  options));
    sample.sceneBlock()
        .textureBlock()
        .pathBlock(current, &impl.getHitNormals())
        .buffer(world->getLightHeader())
        .buffer(world->getLightData())
        .buffer(impl.getRandSeeds())
        .buffer(&impl.getLightSelectionInfo())
        .soa(&impl.getPathData())
        .soa(next.m_shadingData)
        .soa(next.m_rays)
        .buffer(next.m_rayCount);
    for (int k = 0; k < kDebugAovCount; ++k) sample.buffer(k < m_debugAovCount ? m_debugAovs[k].m_buffer : nullptr);
    sample.constant(consts)
        .constant(environmentLights(world))
        .run("ShadowRaySampleKernel", programFile(KP::RayTraceWorldGpuKernels_sampling), options.c_str(), launch);

    // Mesh and image lights with shaders: the shadow throughput becomes the
    // emission of the light's shader where the shadow ray reaches it.
    if (!m_materialSystem || m_materialSystem->m_systemType != kGraphMaterialSystem) return;
    ProfLogger emissiveScope(world->getProfile(), "Emissive");
    std::string emissive = m_optionText;
    emissive += ' ';
    emissive += world->m_shaderFlags;
    emissive += " -D EMISSIVE_ONLY=1";
    DirectStageLaunch(world,
                      programKernel(world, KP::RayTraceWorldGpuKernels_sampling, "UpdateHitInfoForMissEKernel",
                                    emissive))
        .sceneBlock()
        .soa(next.m_rays)
        .soa(current.m_shadingData)
        .buffer(next.m_rayCount)
        .soa(&impl.getPathData())
        .buffer(world->getLightHeader())
        .buffer(world->getLightData())
        .buffer(&impl.getLightSelectionInfo())
        .buffer(&impl.getWorkBuffer())
        .run("UpdateHitInfoForMissEKernel", programFile(KP::RayTraceWorldGpuKernels_sampling), emissive.c_str(),
             launch);

    m_materialSystem->appendCompileOptionForShaderExec(emissive);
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
        runOocLoop(world,
                   graph->getShadingKernel(world->getDevice(), KP::OocShaderExec, "OocShaderExecKernel",
                                           oocText.c_str()),
                   launch, args, "OocShaderExecKernel", programFile(KP::OocShaderExec), oocText.c_str());
        return;
    }
    const kvn::Kernel* shader =
        m_materialSystem->getKernel(world->getDevice(), MaterialSystemBase::SHADER_EXECUTE, emissive.c_str());
    DirectStageLaunch(world, shader)
        .sceneBlock()
        .textureBlock()
        .soa(next.m_rays)
        .soa(current.m_shadingData)
        .buffer(next.m_rayCount)
        .buffer(impl.getRandSeeds())
        .buffer(&impl.getWorkBuffer())
        .soa(next.m_shadingData)
        .soa(&impl.getPathData())
        .constant(option.m_roughnessCap)
        .constant(impl.getRandParam())
        .constant(shading::iblSetMatIdx(*world))
        .run("ShaderExecuteKernel", ClKernels::kGraphMaterialProgramPaths[0], emissive.c_str(), launch);
}

void RtGpuPathTrace::directIllumination(WorldRTGpu* world, const int2& xRange, const int2& yRange,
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

    // Dead shadow rays lose their throughput; live ones keep the mean of
    // theirs (before occlusion) for the shadow catcher.
    DirectStageLaunch(world, programKernel(world, KP::GraphMaterialSystemKernelsShadowRay1,
                                           "GetActiveListPrepareKernel", base))
        .soa(next.m_rays)
        .buffer(current.m_hits)
        .soa(next.m_shadingData)
        .buffer(current.m_rayCount)
        .run("GetActiveListPrepareKernel", listFile, base.c_str(), launch);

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

    for (int s = 0; s < segments; ++s)
    {
        {
            ProfLogger listScope(world->getProfile(), "GetActiveListKernel");
            device->clear(next.m_rayCount);
            DirectStageLaunch(world,
                              programKernel(world, KP::GraphMaterialSystemKernelsShadowRay1, "GetActiveListKernel", base))
                .soa(next.m_rays)
                .buffer(current.m_rayCount)
                .buffer(active)
                .buffer(next.m_rayCount)
                .run("GetActiveListKernel", listFile, base.c_str(), launch);
        }
        if (s == 0)
            DirectStageLaunch(world, programKernel(world, KP::GraphMaterialSystemKernelsShadowRay1,
                                                   "FillPrevVolumeMaterialKernel", base))
                .sceneBlock()
                .buffer(active)
                .buffer(current.m_hits)
                .soa(current.m_shadingData)
                .buffer(next.m_rayCount)
                .soa(next.m_shadingData)
                .soa(&impl.getPathData())
                .run("FillPrevVolumeMaterialKernel", listFile, base.c_str(), launch);
        {
            ProfLogger castScope(world->getProfile(), "ShadowRayCast");
            if (rayCast)
                rayCast->castRaysIndexed(world, active, rayArrayOf(*next.m_rays), next.m_hits, next.m_rayCount, launch,
                                         castOption, nullptr);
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
            runOocLoop(world, programKernel(world, KP::OocShadowThroughput, "ExtendShadowRayKernel", extend), launch,
                       args, "ExtendShadowRayKernel", programFile(KP::OocShadowThroughput), extend.c_str());
            continue;
        }
        ProfLogger extendScope(world->getProfile(), "ShadowRayExtend");
        DirectStageLaunch(world,
                          programKernel(world, KP::GraphMaterialSystemKernelsShadowRay, "ExtendShadowRayKernel", extend))
            .sceneBlock()
            .textureBlock()
            .buffer(impl.getRandSeeds())
            .buffer(active)
            .soa(current.m_shadingData)
            .buffer(next.m_rayCount)
            .soa(next.m_rays)
            .buffer(next.m_hits)
            .soa(next.m_shadingData)
            .soa(&impl.getPathData())
            .buffer(&impl.getRayCount(3))
            .constant(impl.getRandParam())
            .constant(programWords)
            .run("ExtendShadowRayKernel", programFile(KP::GraphMaterialSystemKernelsShadowRay), extend.c_str(), launch);
    }

    if (option.m_stage != PT_STAGE_AMBIENT_OCCLUSION)
    {
        ProfLogger evalScope(world->getProfile(), "ShaderEval");
        brdfEvaluate(world, launch, current, next, target, options);
    }
    directLightAccumulate(world, launch, current, next, target, options, frameBuffer);
}

void RtGpuPathTrace::directLightAccumulate(WorldRTGpu* world, kvn::ThreadsToExec& launch, const IsectData& current,
                                           const IsectData& next, const RenderTarget& target, const Options& options,
                                           kvn::Buffer<float4>* frameBuffer)
{
    RtGpuPathTraceImpl& impl = *m_impl;
    const Option& option = options.m_option;
    const uint64_t aovs = lightingAovMask(target);
    std::string text = WorldRTGpu::s_clCompileOption;
    appendAovDefines(text, aovs);
    appendLightTypeDefines(text, impl.getLightSampler());
    const gm::Options consts{impl.getRandParam(), option.m_pdfThreshold, option.m_radianceClamp,
                                   option.m_stage == PT_STAGE_INDIRECT_ONLY ? 1u : 0u, 0u};
    DirectStageLaunch accumulate(world, programKernel(world, KP::RayTraceWorldGpuKernelsTest,
                                                      "DirectIlluminationAccumKernel", text));
    accumulate.sceneBlock()
        .textureBlock()
        .buffer(impl.getRandSeeds())
        .soa(current.m_shadingData)
        .buffer(current.m_rayCount)
        .buffer(&impl.getHitNormals())
        .soa(next.m_shadingData)
        .soa(&impl.getPathData())
        .buffer(world->getLightHeader())
        .buffer(world->getLightData())
        .buffer(&impl.getLightSelectionInfo())
        .buffer(frameBuffer);
    for (int k = kFirstLightingAov; k <= kLastLightingAov; ++k)
        if (aovs & (uint64_t(1) << k)) accumulate.buffer(target.m_aov[k]);
    accumulate.constant(consts).run("DirectIlluminationAccumKernel", programFile(KP::RayTraceWorldGpuKernelsTest),
                                    text.c_str(), launch);
}

void RtGpuPathTrace::aoAccumulate(WorldRTGpu* world, kvn::ThreadsToExec& launch, const IsectData& current,
                                  const IsectData& next, const RenderTarget& target, const Options&)
{
    kvn::Buffer<half4>* ao = target.m_aov[AOV_AO];
    if (!ao) return;
    const char* options = WorldRTGpu::s_clCompileOption;
    DirectStageLaunch(world, programKernel(world, KP::RayTraceWorldGpuKernelsTest, "AoAccumulateKernel", options))
        .buffer(m_impl->getRandSeeds())
        .soa(current.m_rays)
        .buffer(current.m_hits)
        .soa(current.m_shadingData)
        .buffer(current.m_rayCount)
        .soa(next.m_rays)
        .buffer(next.m_hits)
        .buffer(ao)
        .run("AoAccumulateKernel", programFile(KP::RayTraceWorldGpuKernelsTest), options, launch);
}
} // namespace Tarnel
