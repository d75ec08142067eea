// The passes of the path tracer: adaptive sampling around each pass, and one
// pass as primary-ray setup followed by the bounce loop.
#include "World/gpu/RtGpuPathTrace.h"

#include <Camera/Camera.h>
#include <ImageFilter/ImageFilters.h>
#include <Profiling/ProfLogger.h>
#include <Scene/Scene.h>

#include "ClKernels/KernelSources.h"
#include "EngineBase/KernelSettings.h"
#include "World/gpu/PrimaryRaySetupFunc.h"
#include "World/gpu/RtGpuPathTraceImpl.h"
#include "World/gpu/RtGpuStageArgs.h"
#include "World/gpu/SoaBuffer.h"
#include "World/gpu/WorldRTGpu.h"
#include "kvn/Device.h"

#include <algorithm>
#include <initializer_list>

namespace Tarnel
{
namespace
{
constexpr int kGroup = RtGpuPathTrace::kGroupSize;
// The adaptive-sampling block edge is kept in this range.
constexpr int kMinAsTile = 4;
constexpr int kMaxAsTile = 16;
// Option::m_preview value that makes primary rays follow the frame counter.
constexpr uint32_t kPreviewOn = 1;
// Frame number handed to primary-ray setup outside preview: every pixel.
constexpr int kAllPixelsFrame = 65535;

// The casters take the ray structure-of-arrays buffer as the ray buffer and
// read its Ray array through the header.
kvn::Buffer<Ray>* rayArray(SoaBuffer& rays)
{
    return reinterpret_cast<kvn::Buffer<Ray>*>(&rays.getBuffer());
}

int2 tileExtent(int2 xRange, int2 yRange)
{
    return {std::max(xRange.y - xRange.x, 0), std::max(yRange.y - yRange.x, 0)};
}

// One launch of a kernel over an nx x ny grid; buffers first, then the
// constants in argument order.
template <typename... Consts>
int launch(WorldRTGpu* world, const kvn::Kernel* kernel, std::initializer_list<kvn::BufferBase*> buffers, int nx,
           int ny, int wgx, int wgy, const char* name, const Consts&... consts)
{
    if (nx <= 0 || ny <= 0) return RtGpuPathTraceImpl::kOk;
    if (!kernel) return RtGpuStageArgs::stageFailed(name, RtGpuPathTraceImpl::kKernelMissing);
    kvn::Launcher launcher(world->getDevice(), kernel);
    kvn::BufferInfo infos[16];
    int n = 0;
    for (kvn::BufferBase* b : buffers) infos[n++] = {b, 0};
    launcher.setBuffers(infos, n);
    (launcher.setConst(consts), ...);
    const kvn::ThreadsToExec exec{static_cast<uint32_t>(nx), static_cast<uint32_t>(ny), static_cast<uint32_t>(wgx),
                                  static_cast<uint32_t>(wgy)};
    return RtGpuStageArgs::stageFailed(
        name, RtGpuStageArgs::launchBound(
                  world, launcher, exec, name,
                  ClKernels::programSources(ClKernels::KernelProgram::RayTraceWorldGpuKernels).path,
                  KernelSettings::s_clCompileOption));
}

// Passes a stage's status on, naming the stage in the error text when it
// failed.
int checked(const char* stage, int status)
{
    return RtGpuStageArgs::stageFailed(stage, status);
}
} // namespace

RtGpuPathTrace::IsectData RtGpuPathTrace::generation(int i, int hits)
{
    const int g = i & 1;
    return {&m_impl->getRays(g), &m_impl->getHits(hits), &m_impl->getShadingData(g), &m_impl->getRayCount(g)};
}

void RtGpuPathTrace::setActiveCount(int value)
{
    kvn::Device* device = m_impl->getDevice();
    kvn::Buffer<int>& count = m_impl->getActiveCount();
    if (count.getSize() < 1) return;
    // The copy reads the host value when the queue reaches it: a new value
    // waits for the copies of the old one first.
    if (value != m_activeCountSource) device->waitForCompletion();
    m_activeCountSource = value;
    device->copyH2D(&count, &m_activeCountSource, sizeof m_activeCountSource, 0, nullptr);
}

int RtGpuPathTrace::runPasses(WorldRTGpu* world, int2 xRange, int2 yRange, int2 resolution,
                               const RenderTarget& target, const Option& options)
{
    kvn::Device* device = world->getDevice();
    kvn::Buffer<half4>* variance = target.m_aov[kVarianceChannel];
    const int2 tile = tileExtent(xRange, yRange);
    const int n = tile.x * tile.y;
    const int pixels = std::max(resolution.x, 0) * std::max(resolution.y, 0);
    const int asTile = std::clamp(static_cast<int>(options.m_asTileSize), kMinAsTile, kMaxAsTile);
    const bool flagsByVariance =
        options.m_varianceBufferMode == kAdaptiveModeFlags1 || options.m_varianceBufferMode == kAdaptiveModeFlags2;
    kvn::Buffer<uint32_t>* flags = world->getFlagBuffer();
    const int2 seedResolution = m_impl->getSeedResolution();
    // The kernels index the luminance and variance buffers by render-target
    // pixel and the flags by tile pixel: adaptive sampling runs only when
    // all of them hold what the tile needs.
    const int64_t targetPixels = int64_t(std::max(target.m_size.x, 0)) * std::max(target.m_size.y, 0);
    const bool adaptive = variance && variance->getSize() >= targetPixels && m_luminance &&
                          m_luminance->getSize() >= targetPixels && flags && flags->getSize() >= n;

    const Scene* scene = m_impl->getScene();
    world->kernelCountClear();
    for (uint32_t p = 0; p < options.m_iterations; ++p)
    {
        // An abort from another thread ends the render before the next pass;
        // the passes already made stay in the target.
        if (scene && scene->isAborted()) return checked("Abort", kAborted);
        if (adaptive)
        {
            if (const int status =
                    launch(world, m_impl->getKernel("StoreFbKernel"), {target.m_frameBuffer, m_luminance.get()}, n, 1,
                           kGroup, 1, "StoreFbKernel", xRange, yRange, target.m_offset, target.m_size))
                return status;
            if (flagsByVariance)
            {
                device->clear(&m_impl->getActiveCount());
                const kvn::Kernel* kernel =
                    ClKernels::getProgramKernel(device, ClKernels::KernelProgram::AdaptiveSamplingKernels,
                                                "SetFlag1Kernel", WorldRTGpu::s_clCompileOption);
                if (const int status =
                        launch(world, kernel, {variance, flags, &m_impl->getActiveCount()}, tile.x, tile.y, asTile,
                               asTile, "SetFlag1Kernel", xRange, yRange, target.m_offset, target.m_size,
                               static_cast<int>(options.m_asMinSpp), static_cast<int>(options.m_asTileSize),
                               options.m_asThreshold))
                    return status;
            }
            else
            {
                setActiveCount(pixels);
                if (flags && flags->getSize() > 0) device->clear(flags);
            }
        }
        else
            setActiveCount(pixels);

        if (const int status = renderImpl(world, xRange, yRange, resolution, target, options, -1, false))
            return status;

        if (adaptive)
            if (const int status =
                    launch(world, m_impl->getKernel("UpdateVarianceKernel"),
                           {target.m_frameBuffer, m_luminance.get(), variance, m_impl->getRandSeeds(), flags}, n, 1,
                           kGroup, 1, "UpdateVarianceKernel", xRange, yRange, target.m_offset, target.m_size,
                           seedResolution))
                return status;

        if (p + 1 < options.m_iterations)
        {
            Option next = options;
            next.m_iterations = 0;
            if (const int status = checked("Prepare", prepare(world, xRange, yRange, resolution, next)))
                return status;
            world->kernelCountClear();
        }
    }
    return kOk;
}

int RtGpuPathTrace::renderImpl(WorldRTGpu* world, int2 xRange, int2 yRange, int2 resolution,
                               const RenderTarget& target, const Option& options, int, bool)
{
    ProfLogger scope(world->getProfile(), "RenderImpl");
    kvn::Device* device = world->getDevice();
    if (world->isProfilingEnabled())
        device->m_profileFlags |= kvn::Device::kProfileMeasure;
    else
        device->m_profileFlags = 0;

    const int2 tile = tileExtent(xRange, yRange);
    const int n = tile.x * tile.y;
    m_lastBounceCount = 0;
    // The default ray generation starts every path record itself; another
    // one gets them cleared first.
    if (!m_primaryRaySetupFunc || !m_primaryRaySetupFunc->startsPathRecords())
        if (const int status = checked("PreparePaths", m_impl->prepare(xRange, yRange))) return status;
    device->clear(&m_impl->getRayCount(0));

    {
        ProfLogger setupScope(world->getProfile(), "SetupPrimary");
        const Camera* camera = world->getCamera();
        const ImageFilter filter = pixelFilterOf(options);
        const PrimaryRaySetupFuncBase::Input input{m_impl->getRandSeeds(),
                                                   world->getCameraBuffer(),
                                                   &m_impl->getSampleCounter(),
                                                   world->getFlagBuffer(),
                                                   m_impl->getRandParam(),
                                                   target.m_size,
                                                   target.m_offset};
        const PrimaryRaySetupFuncBase::Output output{&m_impl->getRays(0).getBuffer(),
                                                     &m_impl->getShadingData(0).getBuffer(),
                                                     &m_impl->getPathData().getBuffer(),
                                                     &m_impl->getRayCount(0)};
        const PrimaryRaySetupFuncBase::Option setupOption{
            options.m_xFlip,
            options.m_yFlip,
            options.m_aaCellSize == 0 ? 1 : static_cast<int>(options.m_aaCellSize),
            camera ? camera->m_data.m_nBlades : 0,
            options.m_aa,
            options.m_preview == kPreviewOn ? static_cast<int>(m_frameCountOverride) : kAllPixelsFrame,
            &filter};
        if (m_primaryRaySetupFunc)
            if (const int status = checked("RayGeneration",
                                           m_primaryRaySetupFunc->setup(world, xRange, yRange, resolution, 1,
                                                                        m_impl->getSeedResolution(), input, output,
                                                                        setupOption)))
                return status;
    }

    if (options.m_stage == PT_STAGE_RANDOM_TEST)
    {
        return checked("RandomGeneration", m_impl->randomGeneration(n, target.m_frameBuffer));
    }

    kvn::ThreadsToExec launchSize{static_cast<uint32_t>(n), 1, kGroup, 1};
    const int maxRecursion = static_cast<int>(options.m_maxRecursion);
    if (maxRecursion < 0) return kOk;

    const uint32_t stage = options.m_stage;
    const RayCastFuncBase* caster = world->getRayCastFunc();
    const bool hasLightHeaders = world->lightHeaderSlot() && world->lightHeaderSlot()->getSize() > 0;
    // Light of some kind can reach a path; without any, a pass ends after
    // the first bounce's implicit stage.
    const bool anyLight = hasEmissiveMaterial(world) || hasLightHeaders || world->m_sceneCompilerFlag != 0 ||
                          world->m_backgroundTextureIndex >= 0;
    // A read of the live count in flight; a pass that returns early waits
    // for it, as it writes m_liveCount.
    struct LiveRead
    {
        explicit LiveRead(kvn::Device* d) : m_sync(d), m_device(d) {}
        ~LiveRead()
        {
            if (m_pending) m_device->waitForCompletion(&m_sync);
        }
        LiveRead(const LiveRead&) = delete;
        LiveRead& operator=(const LiveRead&) = delete;
        kvn::SyncObject m_sync;
        kvn::Device* m_device;
        bool m_pending = false;
    } liveRead(device);
    for (int i = 0; i <= maxRecursion; ++i)
    {
        ProfLogger iterateScope(world->getProfile(), "Iterate");
        m_lastBounceCount = i + 1;
        const IsectData current = generation(i, 0);
        const IsectData next = generation(i + 1, 1);
        // The next generation's count is written before it is read: by the
        // shadow-ray (or ambient-occlusion) sampling, which sets it, or by
        // the clear ahead of next-ray sampling.
        const Options bounce{options, i, m_impl->getRandParam(), m_impl->getRandSeeds(), &m_impl->getHitNormals()};

        RayCastFuncBase::Option castOption;
        castOption.m_rayDepth = i;
        castOption.m_clippingPlane = options.m_clippingPlane;
        castOption.m_maxHitCount = 1;
        castOption.m_renderLayerMask = options.m_renderLayerMask;
        castOption.m_workBuffer = &m_impl->getWorkBuffer();
        {
            ProfLogger prepScope(world->getProfile(), "RayCastPrep");
            if (const int status = checked("RayCastPrep", setRayCastFlags(world, launchSize, current, castOption)))
                return status;
        }
        {
            ProfLogger castScope(world->getProfile(), "RayCast");
            if (caster)
                if (const int status =
                        checked("RayCast", caster->castRays(world, rayArray(*current.m_rays), current.m_hits,
                                                            &m_impl->getHitNormals(), current.m_rayCount, launchSize,
                                                            castOption, rayCastFlags(world, castOption.m_workBuffer))))
                    return status;
            // Only paths at depth 0 add their weight at the first hit, and
            // every path of a later generation has been sampled on at least
            // once (ray generation alone starts paths at depth 0).
            if (stage != PT_STAGE_NO_LIGHTING && i == 0)
                if (const int status =
                        checked("MarkFirstHit", markFirstHit(world, launchSize, current, xRange, yRange, target)))
                    return status;
        }
        if (const int status = checked("Volume", applyVolumeToPathRay(world, xRange, yRange, launchSize, current,
                                                                       bounce, target.m_frameBuffer)))
            return status;
        {
            ProfLogger shaderScope(world->getProfile(), "ShaderExec");
            const bool albedo = i == 0 && options.hasAov() && options.m_aovs[AOV_DIFFUSE_ALBEDO];
            if (const int status =
                    checked("ShaderExec", shaderExec(world, launchSize, current, next, bounce, albedo ? &target : nullptr)))
                return status;
        }

        bool hasAov = options.hasAov();
        if (hasAov)
        {
            ProfLogger aovScope(world->getProfile(), "Aov");
            const bool everyBounce = options.m_aovs[AOV_OPACITY] || options.m_aovs[AOV_REFLECTION_CATCHER];
            if (everyBounce || i == 0)
                if (const int status = checked("Aov", fillAOVs(world, launchSize, current, target, bounce)))
                    return status;
            if (i == 0 && !everyBounce) hasAov = false;
            if (i == 0 && options.m_aovs[AOV_AO])
            {
                Option ao = options;
                ao.m_stage = PT_STAGE_AMBIENT_OCCLUSION;
                if (const int status = checked("AoSample", shadowRaySample(world, launchSize, current, next, ao, 0)))
                    return status;
                if (const int status = checked("ClearHits", clearHits(world, launchSize, next))) return status;
                RayCastFuncBase::Option shadowOption;
                shadowOption.m_rayDepth = 0;
                shadowOption.m_maxHitCount = static_cast<int>(options.m_multiHitCap);
                shadowOption.m_renderLayerMask = options.m_renderLayerMask;
                shadowOption.m_workBuffer = castOption.m_workBuffer;
                if (caster)
                    if (const int status =
                            checked("AoRayCast", caster->castShadowRays(world, rayArray(*next.m_rays), next.m_hits,
                                                                        next.m_rayCount, launchSize, shadowOption)))
                        return status;
                if (const int status =
                        checked("AoAccumulate", aoAccumulate(world, launchSize, current, next, target, bounce)))
                    return status;
            }
        }

        bool skipImplicit = false;
        if (stage == PT_STAGE_NO_LIGHTING)
        {
            if (!hasAov) break;
            skipImplicit = true;
        }
        else if (stage < PT_STAGE_FIRST_DEBUG_END)
        {
            return checked("FirstHitView", processFirstHit(world, current, xRange, yRange, target, bounce));
        }
        if (stage == PT_STAGE_AMBIENT_OCCLUSION) skipImplicit = true;

        if (!skipImplicit)
        {
            ProfLogger implicitScope(world->getProfile(), "Implicit");
            if (const int status =
                    checked("Implicit", implicitConnection(world, xRange, yRange, resolution, launchSize, current,
                                                           target, bounce, target.m_frameBuffer)))
                return status;
        }

        if (!anyLight || i == maxRecursion) break;
        if (const int status = checked("IncrementDepth", incrementDepth(world, launchSize, current, bounce)))
            return status;

        if (hasLightHeaders && stage != PT_STAGE_NO_LIGHTING)
        {
            const LightSamplerBase* sampler = m_impl->getLightSampler();
            const int repetitions =
                stage == PT_STAGE_AMBIENT_OCCLUSION ? 1 : (sampler ? sampler->getNShadowRayCasts() : 0);
            for (int r = 0; r < repetitions; ++r)
            {
                ProfLogger explicitScope(world->getProfile(), "Explicit");
                if (const int status =
                        checked("ShadowRaySample", shadowRaySample(world, launchSize, current, next, options, r)))
                    return status;
                if (const int status =
                        checked("Explicit", directIllumination(world, xRange, yRange, resolution, caster, launchSize,
                                                               current, next, target, bounce, target.m_frameBuffer)))
                    return status;
            }
        }
        if (stage == PT_STAGE_AMBIENT_OCCLUSION) break;

        device->clear(next.m_rayCount);
        {
            ProfLogger sampleScope(world->getProfile(), "ShaderSample");
            if (const int status = checked("ShaderSample", sampleNextRay(world, launchSize, current, next, bounce)))
                return status;
        }

        // The live count is read without draining the queue: the read
        // queued after one bounce's sampling is taken once the next bounce
        // is queued, and bounds the launches from the bounce after that
        // (a path continues with at most one ray, so later generations are
        // no larger). Until then the kernels bound themselves by the count
        // on the device, and an empty generation returns at once.
        if (liveRead.m_pending)
        {
            device->waitForCompletion(&liveRead.m_sync);
            liveRead.m_pending = false;
            if (m_liveCount <= 0) break;
            launchSize.m_nx = static_cast<uint32_t>(std::min<int64_t>(m_liveCount, launchSize.m_nx));
        }
        if ((i + 1) % kLiveCountPeriod == 0)
        {
            // A read the device refuses leaves the launch size as it is.
            m_liveCount = static_cast<int>(launchSize.m_nx);
            device->copyD2H(&m_liveCount, next.m_rayCount, sizeof m_liveCount, 0, &liveRead.m_sync);
            liveRead.m_pending = true;
        }
    }
    return kOk;
}
} // namespace Tarnel
