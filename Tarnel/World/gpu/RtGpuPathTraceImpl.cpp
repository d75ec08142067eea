#include "World/gpu/RtGpuPathTraceImpl.h"

#include <Base/Error.h>
#include <Base/LogWriter.h>
#include <Sampling/SobolSequence.h>
#include <Sampling/Tea.h>

#include "ClKernels/KernelSources.h"
#include "EngineBase/KernelSettings.h"
#include "World/gpu/ClCompileOptions.h"
#include "World/gpu/WorldRTGpu.h"
#include "kvn/Launcher.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Tarnel
{
namespace
{
constexpr int kGroupSize = 64;
constexpr int kTileGroup = 8;
// The Sobol' matrix in uint2 elements.
constexpr int64_t kSobolMatrixElements = int64_t(SobolSequence::s_maxDim) * SobolSequence::s_size / 2;

int launchStatus(kvn::Launcher& launcher, int nx, int ny, int wgx, int wgy)
{
    float ms = 0.f;
    return launcher.launch2D(nx, ny, wgx, wgy, nullptr, ms) == CL_SUCCESS ? RtGpuPathTraceImpl::kOk
                                                                          : RtGpuPathTraceImpl::kKernelMissing;
}

// Grows a buffer to n elements when it holds fewer (contents dropped); false
// when it holds fewer than n afterwards.
template <typename T>
bool grow(kvn::Buffer<T>& buffer, kvn::Device* device, int64_t n, int32_t tag)
{
    if (buffer.getSize() < n) buffer.allocate(device, n, kvn::BufferBase::BUFFER_DEFAULT, tag);
    return buffer.getSize() >= n;
}

void record(WorldRTGpu* world, const char* name, uint64_t bytes)
{
    if (world) world->setGpuMemoryUsage(name, bytes);
}

// The tile's width and height, 0 for an empty or reversed range.
int2 tileSize(int2 xRange, int2 yRange)
{
    return {std::max(xRange.y - xRange.x, 0), std::max(yRange.y - yRange.x, 0)};
}
} // namespace

RtGpuPathTraceImpl::RandomNumberType RtGpuPathTraceImpl::randomNumberTypeOf(const char* name)
{
    if (name && std::strcmp(name, "sobol") == 0) return RANDOM_SOBOL;
    if (name && std::strcmp(name, "cmj") == 0) return RANDOM_CMJ;
    return RANDOM_MWC;
}

RtGpuPathTraceImpl::RtGpuPathTraceImpl(kvn::Device* device, const Scene* scene) : m_device(device), m_scene(scene)
{
    const auto tag = kvn::BufferBase::BUFFER_DEFAULT;
    for (kvn::Buffer<int>& counts : m_rayCounts) counts.allocate(device, 4, tag, kCounterTag);
    m_activeCount.allocate(device, 1, tag, kCounterTag);
    for (auto& rays : m_rays) rays = std::make_unique<SoaBuffer>(device, kRayArrays, kInitialElements, kWorkTag);
    for (kvn::Buffer<Hit>& hits : m_hits) hits.allocate(device, kInitialElements, tag, kWorkTag);
    m_hitNormals.allocate(device, kInitialElements, tag, kWorkTag);
    for (auto& shading : m_shadingData)
        shading = std::make_unique<SoaBuffer>(device, kShadingArrays, kInitialElements, kWorkTag);
    m_brdfData.allocate(device, kInitialElements, tag, kWorkTag);
    m_workBuffer.allocate(device, kInitialElements, tag, kWorkTag);
    m_activeIndices.allocate(device, kInitialElements, tag, kWorkTag);
    m_lightSelectionInfo.allocate(device, kInitialElements, tag, kWorkTag);
    m_sampleCounter.allocate(device, kInitialElements, tag, kWorkTag);
    m_pathData = std::make_unique<SoaBuffer>(device, kPathArrays, kInitialElements, kWorkTag);
    m_lightSampler = std::make_unique<RandomLightSampler>();
    LogWriter::getInstance().print(LOG_GPU, "GPU Memory Usage (RayTraceWorldInit):\t%3.2fMB\n",
                                   static_cast<double>(device->getUsedMemory()) / 1024. / 1024.);
}

RtGpuPathTraceImpl::~RtGpuPathTraceImpl() = default;

void RtGpuPathTraceImpl::checkTileSize(int64_t n) const
{
    const int64_t states = int64_t(m_seedResolution.x) * m_seedResolution.y;
    if (n > std::min(states, getMaxSize()))
        ErrorStruct::processError("../Tarnel/World/WorldRTGpu/Algorithm/RtGpuPathTrace", 2008, "0", "not implemented",
                                  5);
}

int RtGpuPathTraceImpl::resizeWorkBuffer(WorldRTGpu* world, int count, int2 resolution, const WorkSizes& sizes)
{
    if (count < 0 || static_cast<uint32_t>(count) > SoaBuffer::kMaxCapacity) return kAllocationFailed;
    const int64_t n = count;
    bool ok = true;
    for (int k = 0; k < 2; ++k)
    {
        ok &= m_shadingData[k]->reserve(static_cast<uint32_t>(count));
        ok &= m_rays[k]->reserve(static_cast<uint32_t>(count));
        ok &= grow(m_hits[k], m_device, n, kWorkTag);
    }
    record(world, "m_shadingData", uint64_t(n) * 2 * 32);
    record(world, "m_rays", uint64_t(n) * 2 * 48);
    record(world, "m_hits", uint64_t(n) * 2 * 12);

    ok &= grow(m_hitNormals, m_device, n, kWorkTag);
    ok &= grow(m_brdfData, m_device, n, kWorkTag);
    ok &= m_pathData->reserve(static_cast<uint32_t>(count));
    record(world, "m_hitNormals", uint64_t(n) * 80);
    record(world, "m_brdfData", uint64_t(n) * 12);
    record(world, "m_pathData", uint64_t(n) * 128);

    const int64_t pixels = int64_t(std::max(resolution.x, 0)) * std::max(resolution.y, 0);
    if (m_sampleCounter.getSize() < pixels)
    {
        m_sampleCounter.allocate(m_device, pixels, kvn::BufferBase::BUFFER_DEFAULT, kWorkTag);
        if (m_sampleCounter.getSize() > 0) m_device->clear(&m_sampleCounter);
    }
    ok &= m_sampleCounter.getSize() >= pixels && m_sampleCounter.getSize() > 0;
    record(world, "m_sampleCounter", uint64_t(m_sampleCounter.getSize()) * 4);

    ok &= grow(m_lightSelectionInfo, m_device, n, kWorkTag) && m_lightSelectionInfo.getSize() > 0;
    record(world, "m_lightSelectionInfo", uint64_t(m_lightSelectionInfo.getSize()) * 8);

    // The ray caster's per-ray masks and scratch, the shadow stages' words
    // and the material system's temporary data share the work buffer.
    const int64_t material = n * sizes.m_materialTempBytes / 4 + 4;
    const int64_t rayCast = sizes.m_rayCastTempBytes;
    const int64_t needed = std::max({(n * 4 + n * rayCast) / 4 + 4, n * 4 + 4, n, material});
    ok &= grow(m_workBuffer, m_device, needed, kWorkTag) && m_workBuffer.getSize() > 0;
    record(world, "m_workBuffer", uint64_t(m_workBuffer.getSize()) * 4);

    ok &= grow(m_activeIndices, m_device, n * 4, kWorkTag);
    return ok ? kOk : kAllocationFailed;
}

RtGpuPathTraceImpl::RandomNumberType RtGpuPathTraceImpl::setRandomNumberType(const char* name)
{
    const RandomNumberType type = randomNumberTypeOf(name);
    const int64_t states = int64_t(std::max(m_seedResolution.x, 0)) * std::max(m_seedResolution.y, 0);
    m_randParam = {0, 0, 0, 0};
    int64_t total = states;
    if (type == RANDOM_SOBOL)
    {
        m_randParam.x = static_cast<uint32_t>(states);
        total += kSobolMatrixElements;
    }
    else if (type == RANDOM_CMJ)
        m_randParam.x = kCmjGrid;

    if (!m_randSeeds)
    {
        m_randSeeds = std::make_unique<kvn::Buffer<uint2>>();
        m_randSeeds->allocate(m_device, total, kvn::BufferBase::BUFFER_DEFAULT, kWorkTag);
    }
    else if (m_randSeeds->getSize() < total)
        m_randSeeds->allocate(m_device, total, kvn::BufferBase::BUFFER_DEFAULT, kWorkTag);

    if (m_randSeeds->getSize() >= total)
    {
        seedRandomStates(type, states);
        if (type == RANDOM_SOBOL)
        {
            m_device->copyH2D(m_randSeeds.get(), SobolSequence::s_matrix.data(),
                              static_cast<int64_t>(sizeof(SobolSequence::s_matrix)),
                              static_cast<int64_t>(m_randParam.x) * 8, nullptr);
            m_device->waitForCompletion();
        }
    }

    if (type == RANDOM_SOBOL)
        ClCompileOptions::addCompileOption(kSobolOption);
    else if (std::strstr(KernelSettings::s_clCompileOption, kSobolOption))
        ClCompileOptions::removeCompileOption(kSobolOption);
    if (type == RANDOM_CMJ)
        ClCompileOptions::addCompileOption(kCmjOption);
    else if (std::strstr(KernelSettings::s_clCompileOption, kCmjOption))
        ClCompileOptions::removeCompileOption(kCmjOption);
    return type;
}

void RtGpuPathTraceImpl::seedRandomStates(RandomNumberType type, int64_t states)
{
    if (states <= 0) return;
    auto* seeds = static_cast<uint2*>(m_device->getHostPtr(m_randSeeds.get(), states * 8, 1));
    if (!seeds) return;
    const int width = m_seedResolution.x;
    const int rows = m_seedResolution.y;
#pragma omp parallel for schedule(static)
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < width; ++j)
        {
            uint2 key = {static_cast<uint32_t>(j), static_cast<uint32_t>(i)};
            const float a = drawTEA(key);
            const float b = drawTEA(key);
            uint2& state = seeds[int64_t(j) + int64_t(i) * width];
            switch (type)
            {
            case RANDOM_MWC:
                state = {static_cast<uint32_t>(double(a) * 4294967295.0),
                         static_cast<uint32_t>(double(b) * 4294967295.0)};
                break;
            case RANDOM_SOBOL:
                state = {0u, uint32_t(static_cast<uint16_t>(a * 65535.f)) << 16 |
                                 static_cast<uint16_t>(b * 65535.f)};
                break;
            case RANDOM_CMJ:
            {
                const uint32_t p = static_cast<uint16_t>(b * 65535.f);
                state = {0u, p | p << 16};
                break;
            }
            }
        }
    m_device->returnHostPtr(m_randSeeds.get(), seeds);
    m_device->waitForCompletion();
}

const kvn::Kernel* RtGpuPathTraceImpl::getKernel(const char* name, bool utility) const
{
    using ClKernels::KernelProgram;
    return ClKernels::getProgramKernel(
        m_device, utility ? KernelProgram::RayTraceWorldGpuKernels_Utils : KernelProgram::RayTraceWorldGpuKernels, name,
        KernelSettings::s_clCompileOption);
}

int RtGpuPathTraceImpl::updateRandSeeds(int2 xRange, int2 yRange, int frame)
{
    const int2 size = tileSize(xRange, yRange);
    if (!m_randSeeds || m_randSeeds->getSize() == 0) return kAllocationFailed;
    if (size.x == 0 || size.y == 0) return kOk;
    const kvn::Kernel* kernel = getKernel("UpdateRandSeedsKernel");
    if (!kernel) return kKernelMissing;
    kvn::Launcher launcher(m_device, kernel);
    const kvn::BufferInfo buffers[] = {{m_randSeeds.get(), 0}};
    launcher.setBuffers(buffers, 1);
    launcher.setConst(m_randParam);
    launcher.setConst(xRange);
    launcher.setConst(yRange);
    launcher.setConst(m_seedResolution);
    launcher.setConst(frame);
    return launchStatus(launcher, size.x, size.y, kTileGroup, kTileGroup);
}

int RtGpuPathTraceImpl::randomGeneration(int n, kvn::Buffer<float4>* frameBuffer)
{
    if (!m_randSeeds || m_randSeeds->getSize() == 0 || !frameBuffer) return kAllocationFailed;
    if (n <= 0) return kOk;
    const kvn::Kernel* kernel = getKernel("RandomNumberGeneration1Kernel", true);
    if (!kernel) return kKernelMissing;
    kvn::Launcher launcher(m_device, kernel);
    const kvn::BufferInfo buffers[] = {{m_randSeeds.get(), 0},
                                       {&m_shadingData[0]->getBuffer(), 0},
                                       {&m_rayCounts[0], 0},
                                       {frameBuffer, 0}};
    launcher.setBuffers(buffers, 4);
    launcher.setConst(m_randParam);
    return launchStatus(launcher, n, 1, kGroupSize, 1);
}

int RtGpuPathTraceImpl::prepare(int2 xRange, int2 yRange)
{
    m_pathData->clear();
    const int2 size = tileSize(xRange, yRange);
    const int64_t n = std::min<int64_t>(int64_t(size.x) * size.y, m_pathData->getCapacity());
    if (n == 0) return kOk;
    const kvn::Kernel* kernel = getKernel("InitHitNormalKernel");
    if (!kernel) return kKernelMissing;
    kvn::Launcher launcher(m_device, kernel);
    const kvn::BufferInfo buffers[] = {{&m_pathData->getBuffer(), 0}};
    launcher.setBuffers(buffers, 1);
    launcher.setConst(static_cast<int>(n));
    return launchStatus(launcher, static_cast<int>(n), 1, kGroupSize, 1);
}

void RtGpuPathTraceImpl::clearSampleCounter()
{
    if (m_sampleCounter.getSize() > 0) m_device->clear(&m_sampleCounter);
}

int RtGpuPathTraceImpl::incrementSampleCounter(int2 xRange, int2 yRange, int2 resolution)
{
    const int2 size = tileSize(xRange, yRange);
    if (size.x == 0 || size.y == 0) return kOk;
    // The kernel stays inside the frame; the counter must cover it.
    if (m_sampleCounter.getSize() < int64_t(std::max(resolution.x, 0)) * std::max(resolution.y, 0))
        return kAllocationFailed;
    const kvn::Kernel* kernel = getKernel("IncrementCounterKernel");
    if (!kernel) return kKernelMissing;
    kvn::Launcher launcher(m_device, kernel);
    const kvn::BufferInfo buffers[] = {{&m_sampleCounter, 0}};
    launcher.setBuffers(buffers, 1);
    launcher.setConst(xRange);
    launcher.setConst(yRange);
    launcher.setConst(resolution);
    return launchStatus(launcher, size.x, size.y, kTileGroup, kTileGroup);
}

int RtGpuPathTraceImpl::fill(kvn::Buffer<float4>* buffer, float4 value, int n)
{
    if (!buffer) return kAllocationFailed;
    n = static_cast<int>(std::min<int64_t>(n, buffer->getSize()));
    if (n <= 0) return kOk;
    const kvn::Kernel* kernel = getKernel("FiiF4Kernel");
    if (!kernel) return kKernelMissing;
    kvn::Launcher launcher(m_device, kernel);
    const kvn::BufferInfo buffers[] = {{buffer, 0}};
    launcher.setBuffers(buffers, 1);
    launcher.setConst(value);
    launcher.setConst(n);
    return launchStatus(launcher, n, 1, kGroupSize, 1);
}

void RtGpuPathTraceImpl::selectLightSampler(LightSamplerType type)
{
    if (m_lightSampler && m_lightSampler->getType() == static_cast<int>(type)) return;
    std::unique_ptr<LightSamplerBase> next(LightSamplerBase::allocate(type, m_scene));
    m_lightSampler = std::move(next);
}
} // namespace Tarnel
