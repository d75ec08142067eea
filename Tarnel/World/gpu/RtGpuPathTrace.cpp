/*
 * Sets up each frame of the path tracer around an implementation object that owns the work
 * buffers, seeds and light sampler. prepare runs before render: it fits the seeds to the
 * resolution, derives the frame number and notes whether this is the first frame. render then
 * builds the kernel option text, sizes buffers for the tile, picks the light sampler and hands
 * over to runPasses. The frame count, first-frame flag and option text are members shared between
 * these steps.
 */
#include "World/gpu/RtGpuPathTrace.h"

#include <Base/LogWriter.h>
#include <Material/MaterialSystemBase.h>
#include <Profiling/ProfLogger.h>
#include <Scene/Scene.h>

#include "ClKernels/KernelSources.h"
#include "EngineBase/KernelSettings.h"
#include "World/gpu/PrimaryRaySetupFunc.h"
#include "World/gpu/RtGpuPathTraceImpl.h"
#include "World/gpu/RtGpuStageArgs.h"
#include "World/gpu/WorldRTGpu.h"
#include "kvn/BuildFailures.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

namespace Tarnel
{
namespace
{
// Atomic: worlds of several contexts render for the first time at once; the
// first of them runs the check.
std::atomic<bool> g_firstHitChecked{false};

// A missing material system or caster counts as needing 0 bytes of scratch.
RtGpuPathTraceImpl::WorkSizes workSizes(const WorldRTGpu* world, const MaterialSystemBase* materials)
{
    const RayCastFuncBase* caster = world ? world->getRayCastFunc() : nullptr;
    return {materials ? materials->getTempDataSizeInByte() : 0u, caster ? caster->getTempDataSizeInByte() : 0u};
}
} // namespace

std::atomic<bool>& RtGpuPathTrace::firstHitChecked()
{
    return g_firstHitChecked;
}

RtGpuAlgorithmBase* RtGpuPathTrace::create(const kvn::Device* device, const Scene* scene)
{
    return new RtGpuPathTrace(device, scene);
}

RtGpuPathTrace::RtGpuPathTrace(const kvn::Device* device, const Scene* scene)
    : m_impl(std::make_unique<RtGpuPathTraceImpl>(const_cast<kvn::Device*>(device), scene))
{
    // Needs m_impl, which the initializer list has already built, because this class's override
    // forwards the name to it.
    setRandomNumberType("sobol");
    m_primaryRaySetupFunc = new DefaultCameraSetupFunc;
    m_materialSystem = scene ? scene->getMaterialSystem() : nullptr;
}

RtGpuPathTrace::~RtGpuPathTrace()
{
    // Queued copies may still read members (the active count's source).
    if (m_impl && m_impl->getDevice()) m_impl->getDevice()->waitForCompletion();
    if (m_primaryRaySetupFunc) m_primaryRaySetupFunc->removeReference();
}

void RtGpuPathTrace::setPrimaryRaySetupFunc(PrimaryRaySetupFuncBase* func)
{
    if (func == m_primaryRaySetupFunc) return;
    // The new function is referenced before the old one is released, in case the old one holds the
    // last reference to it. Null is accepted, and getPrimaryRayCount then returns 0.
    if (func) func->addReference();
    if (m_primaryRaySetupFunc) m_primaryRaySetupFunc->removeReference();
    m_primaryRaySetupFunc = func;
}

void RtGpuPathTrace::setRandomNumberType(const char* name)
{
    RtGpuAlgorithmBase::setRandomNumberType(name);
    // Forwards the stored name and not the argument, so after a refusal the implementation
    // receives the name that was kept.
    m_impl->setRandomNumberType(m_randomNumberType);
}

int RtGpuPathTrace::getPrimaryRayCount(const WorldRTGpu* world) const
{
    return m_primaryRaySetupFunc ? m_primaryRaySetupFunc->getPrimaryRayCount(world) : 0;
}

kvn::Buffer<float2>* RtGpuPathTrace::getLightSelectionInfo() const
{
    return &m_impl->getLightSelectionInfo();
}

void RtGpuPathTrace::hasLightChanged()
{
    if (LightSamplerBase* sampler = m_impl->getLightSampler()) sampler->updateLight();
}

int RtGpuPathTrace::getActiveCounts() const
{
    kvn::Buffer<int>& count = m_impl->getActiveCount();
    if (count.getSize() < 1) return 0;
    int value = 0;
    kvn::Device* device = m_impl->getDevice();
    device->copyD2H(&value, &count, sizeof value, 0, nullptr);
    // The copy is only queued and targets a local variable, so the wait must finish before value
    // is read or goes out of scope. This makes the call block on the device.
    device->waitForCompletion();
    return value;
}

int RtGpuPathTrace::prepare(WorldRTGpu* world, int2 xRange, int2 yRange, int2 resolution, Option options)
{
    ProfLogger scope(world ? world->getProfile() : nullptr, "Prepare");
    const int2 seeds = m_impl->getSeedResolution();
    if (seeds.x < resolution.x || seeds.y < resolution.y)
    {
        m_impl->setSeedResolution(resolution);
        // The base ignores its own member as an argument, but the implementation is still given
        // the name again, now with the new seed resolution in place.
        setRandomNumberType(m_randomNumberType);
        LogWriter::getInstance().print(LOG_BASE, "Random State resized\n");
    }
    // Has to be read before the count is raised below; render uses it to decide whether to clear
    // the variance AOV.
    m_firstFrame = m_frameCountOverride == 0;
    // Uses the count before this call's iterations are added. With no offset, three calls of 4
    // iterations starting at count 0 give frames 1, 5 and 9; a call with 0 iterations passes -1.
    const int frame = options.m_iterations == 0
                          ? -1
                          : static_cast<int>(m_frameCountOverride + m_randomNumberOffset + 1u);
    m_impl->updateRandSeeds(xRange, yRange, frame);
    m_frameCountOverride += options.m_iterations;
    if (options.m_workLoad != 0)
        return m_impl->resizeWorkBuffer(world, static_cast<int>(options.m_workLoad), resolution,
                                        workSizes(world, m_materialSystem));
    return kOk;
}

void RtGpuPathTrace::buildOptionText(const WorldRTGpu* world, const RenderTarget& target, const Option& options)
{
    std::snprintf(m_optionText, sizeof m_optionText, "%s", WorldRTGpu::s_clCompileOption);
    uint64_t mask = 0;
    m_debugAovCount = 0;
    for (int k = 0; k < kDebugAovCount; ++k)
    {
        kvn::Buffer<half4>* buffer = target.m_aov[AOV_DEBUG0 + k];
        if (!buffer) continue;
        // Existing debug AOVs are packed without gaps while the mask keeps their true indices:
        // with only the first and third present, they take entries 0 and 1, and bits AOV_DEBUG0
        // and AOV_DEBUG0 + 2 are set.
        m_debugAovs[m_debugAovCount++] = {buffer, false};
        mask |= uint64_t(1) << (AOV_DEBUG0 + k);
    }
    if (mask) WorldRTGpu::getAovCompileOption(mask, m_optionText);
    auto append = [this](const char* format, int value) {
        // Finds the current end on every call, since the text is also extended outside this
        // lambda. snprintf cuts what does not fit and keeps the terminator.
        const size_t used = std::strlen(m_optionText);
        std::snprintf(m_optionText + used, sizeof m_optionText - used, format, value);
    };
    if (target.m_aov[AOV_DEBUG0] && options.m_aovDebug[0] != 0 && options.m_aovDebug[0] != 6)
    {
        append(" -D AOVDBG_TYPE0=%d", static_cast<int>(options.m_aovDebug[0]));
        append(" -D AOVDBG_DEPTH=%d", static_cast<int>(options.m_aovDebugDepth));
    }
    if (m_materialSystem)
    {
        std::string text;
        m_materialSystem->getCompileOption(text);
        const size_t used = std::strlen(m_optionText);
        // The material text goes through "%s" so that a percent sign in it is not read as a
        // format.
        std::snprintf(m_optionText + used, sizeof m_optionText - used, "%s", text.c_str());
    }
    const size_t used = std::strlen(m_optionText);
    std::snprintf(m_optionText + used, sizeof m_optionText - used, "%s", " -D OBR_548_FIX=1");
    kvn::Device* device = world->getDevice();
    char vendor[256] = {};
    device->getDeviceVendor(vendor);
    // strncat's limit leaves out the terminator it adds, hence the extra -1.
    if (device->m_type == kvn::DEVICE_TYPE_CL && std::strstr(vendor, "NVIDIA"))
        std::strncat(m_optionText, " -D VD_NV=1", sizeof m_optionText - std::strlen(m_optionText) - 1);
    // The same device test and define as in RayCastOptions::build, so stage kernels and caster
    // kernels agree on per-vertex values.
    if (static_cast<int>(device->m_type) != 2)
        std::strncat(m_optionText, " -D OBR_1209_VERTEX_MAP=1", sizeof m_optionText - std::strlen(m_optionText) - 1);
}

int RtGpuPathTrace::render(WorldRTGpu* world, int2 xRange, int2 yRange, int2 resolution, RenderTarget target,
                           Option options)
{
    ProfLogger scope(world->getProfile(), "Render");
    kvn::Device* device = world->getDevice();
    kvn::BuildFailures::clearLastLog();
    // exchange returns the previous value, so exactly one render in the process runs this check,
    // even when several start together.
    if (!firstHitChecked().exchange(true))
    {
        if (!ClKernels::getProgramKernel(device, ClKernels::KernelProgram::RayTraceWorldGpuKernels_FirstHit,
                                         "MarkFirstHitKernel", WorldRTGpu::s_clCompileOption))
            return RtGpuStageArgs::stageFailed("FirstHitCheck", kFirstHitMissing);
    }

    // options is a by-value copy, so the caller's settings stay untouched. The cap is set before
    // updateShadowForm, which receives these options.
    if ((world->m_sceneCompilerFlags & kMultiShadowHitBrdfs) == 0) options.m_multiHitCap = 1;
    buildOptionText(world, target, options);
    updateShadowForm(world, options);

    // A reversed range counts as empty. The 64-bit type keeps the product w * h from overflowing
    // int.
    const int64_t w = std::max(xRange.y - xRange.x, 0);
    const int64_t h = std::max(yRange.y - yRange.x, 0);
    const int64_t n = w * h;
    m_impl->checkTileSize(n);

    if (const kvn::Buffer<uint2>* seeds = m_impl->getRandSeeds())
        world->setGpuMemoryUsage("m_randSeeds", static_cast<uint64_t>(seeds->getSize()) * 8);
    if (const kvn::Buffer<float4>* renderBuffer = world->getRenderBuffer())
        world->setGpuMemoryUsage("m_renderBuffer", static_cast<uint64_t>(renderBuffer->getSize()) * 16);

    if (m_impl->resizeWorkBuffer(world, static_cast<int>(n), resolution, workSizes(world, m_materialSystem)) != 0)
        return RtGpuStageArgs::stageFailed("WorkBuffers", kAllocationFailed);

    if (m_materialSystem)
    {
        // Converts bytes to 12-byte records, rounding up: 20 bytes for each of 100 pixels is 2000,
        // and 2011 / 12 gives 167 records, or 2004 bytes.
        const int64_t needed = (int64_t(m_materialSystem->getTempDataSizeInByte()) * n + 11) / 12;
        kvn::Buffer<BrdfData>& brdf = m_impl->getBrdfData();
        if (brdf.getSize() < needed)
            brdf.allocate(device, needed, kvn::BufferBase::BUFFER_DEFAULT, RtGpuPathTraceImpl::kWorkTag);
        world->setGpuMemoryUsage("m_brdfData", static_cast<uint64_t>(brdf.getSize()) * 12);
    }

    if (options.m_stage == PT_STAGE_DEPTH0_A || options.m_stage == PT_STAGE_DEPTH0_B) options.m_maxRecursion = 1;

    const auto samplerType = static_cast<LightSamplerType>(options.m_lightSamplerType);
    const LightSamplerBase* sampler = m_impl->getLightSampler();
    // The sampler is replaced only when there is none or its type differs, so an unchanged setting
    // keeps the existing one across frames.
    if (!sampler || sampler->getType() != static_cast<int>(samplerType)) m_impl->selectLightSampler(samplerType);

    if (kvn::Buffer<half4>* variance = target.m_aov[kVarianceChannel])
    {
        // StoreFbKernel writes one value per render-target pixel.
        const int64_t pixels = std::max(int64_t(std::max(resolution.x, 0)) * std::max(resolution.y, 0),
                                        int64_t(std::max(target.m_size.x, 0)) * std::max(target.m_size.y, 0));
        if (!m_luminance) m_luminance = std::make_unique<kvn::Buffer<float>>();
        if (m_luminance->getSize() < pixels)
            m_luminance->allocate(device, pixels, kvn::BufferBase::BUFFER_DEFAULT, RtGpuPathTraceImpl::kCounterTag);
        // Cleared on the first frame only, so later frames still find the earlier contents.
        if (m_firstFrame && variance->getSize() > 0) device->clear(variance);
    }

    // With no iterations requested, the buffers and sampler have still been set up, but no pass
    // runs and the call succeeds.
    if (options.m_iterations < 1) return kOk;
    return runPasses(world, xRange, yRange, resolution, target, options);
}
} // namespace Tarnel
