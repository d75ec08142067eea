#include "World/cpu/RtEmbree.h"

#include <algorithm>
#include <condition_variable>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include <Base/Error.h>
#include <Base/LogWriter.h>
#include <Base/Thread/Job.h>
#include <Base/Thread/ThreadPool.h>
#include <Math/VectorMath.h>

#include "DataBuffer/DataBufferManager.h"
#include "Scene/Scene.h"
#include "World/cpu/PathTracer.h"
#include "World/cpu/WorldRT.h"

namespace Tarnel
{
namespace
{
// One third in single precision, as the variance update weighs the three
// colour channels.
constexpr float kOneThird = 0.33333334f;
// The scene's bounding-box diagonal times this is the least ray length.
constexpr float kRayDistanceMargin = 1.5f;
// Loaded scene-file interface versions above this one square the roughness.
constexpr uint32_t kLastLinearRoughnessVersion = 0x1034FF;

// Length of the diagonal of the committed top-level scene; 0 when the scene
// holds nothing (embree reports an empty box as inverted or infinite).
float sceneDiagonal(const EmbreeAdapter& device, RTCScene scene)
{
    RTCBounds b;
    device.getBounds(scene, b);
    const float dx = b.upper_x - b.lower_x, dy = b.upper_y - b.lower_y, dz = b.upper_z - b.lower_z;
    if (!(dx >= 0.f && dy >= 0.f && dz >= 0.f)) return 0.f;
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    return std::isfinite(d) ? d : 0.f;
}

// Number of pixels of a half-open range; 0 when it is empty or inverted.
int64_t extent(int2 range)
{
    return std::max<int64_t>(0, static_cast<int64_t>(range.y) - range.x);
}

// The helpers of a pass run inside a job of the pool: they may start only
// after the pass is over. Closing the gate lets through no further helper and
// waits for those already inside, so that none touches the pass's state once
// the pass has returned; a late helper only looks at the gate.
struct CpuPassGate
{
    std::mutex mutex;
    std::condition_variable left;
    bool open = true;
    int inside = 0;

    bool enter()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (open) ++inside;
        return open;
    }
    void leave()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (--inside == 0) left.notify_all();
    }
    void close()
    {
        std::unique_lock<std::mutex> lock(mutex);
        open = false;
        left.wait(lock, [this] { return inside == 0; });
    }
};

struct CpuPtHelperJob
{
    void operator()(std::shared_ptr<CpuPassGate> gate, RtEmbree* rt, const WorldRT* world,
                    GraphMaterialSystem::EvalInput* evalInput, int2 xRange, int2 yRange, int2 resolution,
                    Array<float4>* tile, Option options, int* rowCounter, int pass, uint2 seed) const
    {
        if (!gate->enter())
            return;
        struct Leave
        {
            CpuPassGate& gate;
            ~Leave() { gate.leave(); }
        } leave{*gate};
        RtEmbreePtImpl::render(rt, world, evalInput, xRange, yRange, resolution, tile, options, rowCounter, pass,
                               seed);
    }
};
} // namespace

RtAlgorithmBase* RtEmbree::create(bool spinWait)
{
    return new RtEmbree(spinWait);
}

RtEmbree::RtEmbree(bool spinWait) : RtEmbree(spinWait, std::make_unique<EmbreeAdapter>())
{
}

RtEmbree::RtEmbree(bool spinWait, std::unique_ptr<EmbreeAdapter> device)
    : m_device(std::move(device)), m_filterSampler(std::make_unique<ImageFilterSampler>()), m_spinWait(spinWait)
{
    std::strcpy(m_randomNumberType, kDefaultSequence);
    // The reserved material records start as zeroed records.
    if (m_materialDescs.getPtr())
        std::memset(static_cast<void*>(m_materialDescs.getPtr()), 0,
                    m_materialDescs.getCapacity() * sizeof(gm::GraphMaterialDescCmp));
    if (m_device && m_device->isValid())
        m_rtcScene = m_device->newScene();
    resize({kInitialSeedSize, kInitialSeedSize});
}

RtEmbree::~RtEmbree()
{
    m_lightSampler.reset();
    m_filterSampler.reset();
    if (m_device)
    {
        m_device->deleteScene(m_rtcScene);
        for (RTCScene scene : m_shapeScenes)
            m_device->deleteScene(scene);
    }
    m_curveData.clear();
}

int RtEmbree::prepare(int2, int2, int2 frameBufferSize, Option options)
{
    resize(frameBufferSize);
    GraphMaterialSystem::s_localShadingNormalAdaption = options.m_localShadingNormalAdaption != 0;
    GraphMaterialSystem::s_useSquaredRoughness = options.m_kzrsLoadApiVersion > kLastLinearRoughnessVersion;
    return 0;
}

int RtEmbree::render(const WorldRT* world, int2 xRange, int2 yRange, int2 frameBufferSize, Array<float4>& out,
                     Option options)
{
    const Scene* scene = world ? world->getScene() : nullptr;

    // Rays must be able to cross the whole scene.
    float diagonal = 0.f;
    if (!m_instanceIds.isEmpty() && m_device && m_rtcScene)
    {
        diagonal = sceneDiagonal(*m_device, m_rtcScene);
        options.m_worldExtent = std::max(options.m_worldExtent, kRayDistanceMargin * diagonal);
    }

    if (!m_lightSampler || static_cast<uint32_t>(m_lightSampler->getKind()) != options.m_lightSamplerType)
        m_lightSampler.reset(ELightSamplerBase::create(options.m_lightSamplerType));
    m_lights.clear();
    if (scene)
        scene->getSceneLights(m_lights);
    m_lightSampler->updateLight(scene, m_lights.getPtr(), static_cast<int>(m_lights.getSize()), diagonal);
    m_lightTable.update(*this, world);
    m_surfaceClosures.update(m_programs, m_materialDescs, options.m_roughnessCap);

    const uint64_t pixels = static_cast<uint64_t>(extent(xRange)) * static_cast<uint64_t>(extent(yRange));
    if (!m_tileBuffer.setSize(pixels))
        throw std::bad_alloc();
    if (pixels)
        std::memset(static_cast<void*>(m_tileBuffer.getPtr()), 0, pixels * sizeof(float4));

    Array<DataBuffer*> dataBuffers;
    if (!collectDataBuffers(scene, dataBuffers))
        throw std::bad_alloc();
    GraphMaterialSystem::EvalInput evalInput;
    evalInput.m_textureSystem = scene ? scene->getTextureSystem() : nullptr;
    evalInput.m_dataBuffers = dataBuffers.getPtr();
    evalInput.m_dataBufferCount = dataBuffers.getSize();

    m_opaqueShadows = std::none_of(m_materialDescs.begin(), m_materialDescs.end(),
                                   [](const gm::GraphMaterialDescCmp& d) { return d.m_hasTransmission != 0; });

    const int passes = static_cast<int32_t>(options.m_iterations);
    if (passes > 0)
        if (const char* refusal = RtEmbreePtImpl::renderRefusal(this, world, xRange, yRange, &m_tileBuffer))
        {
            std::snprintf(s_error.m_message, sizeof s_error.m_message, "%s", refusal);
            LogWriter::getInstance().print(LOG_ERROR, "%s\n", refusal);
            return kRefused;
        }

    const uint32_t startFrame = m_frameIndex;
    int status = 0;
    for (int pass = 0; pass < passes; ++pass)
    {
        // An abort from another thread ends the call after the pass that is
        // running; the finished passes are kept.
        if (scene && scene->isAborted())
        {
            status = kAborted;
            std::snprintf(s_error.m_message, sizeof s_error.m_message, "render aborted after %d of %d passes", pass,
                          passes);
            break;
        }
        FrameBufferBase* variance = options.m_aovs[AOV_VARIANCE];
        if (variance && m_frameIndex >= options.m_asMinSpp)
        {
            if (options.m_varianceBufferMode == 1 || options.m_varianceBufferMode == 2)
                updateTileVariance(variance, xRange, yRange, frameBufferSize, options.m_asTileSize,
                                   options.m_asThreshold);
            else
                m_tileVariance.clear();
        }
        if (pass > 0)
            prepare(xRange, yRange, frameBufferSize, options);
        runPass(world, &evalInput, xRange, yRange, frameBufferSize, options, pass);
        ++m_frameIndex;
    }
    resolveRegion(xRange, yRange, frameBufferSize, out, options, startFrame);
    return status;
}

void RtEmbree::runPass(const WorldRT* world, GraphMaterialSystem::EvalInput* evalInput, int2 xRange, int2 yRange,
                       int2 frameBufferSize, const Option& options, int pass)
{
    const ImageFilter filter = pixelFilterOf(options);
    if (!(filter == m_filterSampler->getFilter()))
        m_filterSampler->set(filter, kFilterTableResolution);

    ThreadPool* pool = world && world->getScene() ? world->getScene()->getThreadPool() : nullptr;
    // A pool without workers runs each job as it is pushed; without a pool
    // the one job runs here. Either way at least one job renders the pass.
    const int jobs = pool ? std::clamp(pool->getNumThreads(), 1, kMaxJobs) : 1;
    int rowCursor = yRange.x;
    if (pool && m_spinWait)
    {
        runNestedPass(*pool, jobs, world, evalInput, xRange, yRange, frameBufferSize, options, pass, rowCursor);
        return;
    }
    m_pendingJobs = jobs;
    for (int j = 0; j < jobs; ++j)
    {
        // Per-job seeds come from rand() on this thread only.
        uint2 seed;
        seed.y = static_cast<uint32_t>(std::rand());
        seed.x = static_cast<uint32_t>(std::rand());
        if (!pool)
        {
            CpuPtRenderJob{}(this, world, evalInput, xRange, yRange, frameBufferSize, &m_tileBuffer, options,
                             &rowCursor, pass, seed);
            continue;
        }
        pool->pushBack(makeJob<CpuPtRenderJob>(this, world, evalInput, xRange, yRange, frameBufferSize,
                                               &m_tileBuffer, options, &rowCursor, pass, seed),
                       ThreadPool::kAnyQueue);
    }
    if (pool)
    {
        pool->start(jobs);
        if (!m_spinWait)
            pool->waitForCompletion();
    }
    waitForJobs();
}

void RtEmbree::jobFinished()
{
    if (m_pendingJobs.fetch_sub(1) != 1)
        return;
    // Notified under the mutex, so the waiter cannot test the count before
    // the decrement and then miss the wake-up.
    std::lock_guard<std::mutex> lock(m_jobsMutex);
    m_jobsDone.notify_all();
}

void RtEmbree::waitForJobs()
{
    std::unique_lock<std::mutex> lock(m_jobsMutex);
    m_jobsDone.wait(lock, [this] { return m_pendingJobs.load() == 0; });
}

void RtEmbree::runNestedPass(ThreadPool& pool, int jobs, const WorldRT* world,
                             GraphMaterialSystem::EvalInput* evalInput, int2 xRange, int2 yRange,
                             int2 frameBufferSize, const Option& options, int pass, int& rowCursor)
{
    // The calling thread is a worker of this pool, busy with this very call:
    // it renders rows itself while the pool's free workers help. With every
    // worker busy (one worker, or several CPU renders side by side) the rows
    // are still all rendered here and nothing waits for a helper that cannot
    // start.
    const auto gate = std::make_shared<CpuPassGate>();
    struct CloseGate
    {
        CpuPassGate& gate;
        ~CloseGate() { gate.close(); }
    } closeGate{*gate};
    for (int j = 1; j < jobs; ++j)
    {
        uint2 seed;
        seed.y = static_cast<uint32_t>(std::rand());
        seed.x = static_cast<uint32_t>(std::rand());
        pool.pushBack(makeJob<CpuPtHelperJob>(gate, this, world, evalInput, xRange, yRange, frameBufferSize,
                                              &m_tileBuffer, options, &rowCursor, pass, seed),
                      ThreadPool::kAnyQueue);
    }
    if (jobs > 1)
        pool.start(jobs - 1);
    uint2 seed;
    seed.y = static_cast<uint32_t>(std::rand());
    seed.x = static_cast<uint32_t>(std::rand());
    RtEmbreePtImpl::render(this, world, evalInput, xRange, yRange, frameBufferSize, &m_tileBuffer, options,
                           &rowCursor, pass, seed);
}

void RtEmbree::buildShapeIdxReverse()
{
    const uint64_t n = m_instanceIds.getSize();
    if (!m_shapeIndices.setSize(n))
        return;
    for (uint64_t i = 0; i < n; ++i)
        m_shapeIndices[i] = kNoInstance;
    for (uint64_t i = 0; i < n; ++i)
        if (m_instanceIds[i] != kNoInstance && m_instanceIds[i] < n)
            m_shapeIndices[m_instanceIds[i]] = unsigned(i);
}

bool RtEmbree::collectDataBuffers(const Scene* scene, Array<DataBuffer*>& out)
{
    const DataBufferManager* manager = scene ? scene->getDataBufferManager() : nullptr;
    if (!manager)
        return true;
    Array<const DataBuffer*, 128> all;
    manager->getAll(all);
    for (const DataBuffer* buffer : all)
        if (!out.pushBack(const_cast<DataBuffer*>(buffer)))
            return false;
    return true;
}

void RtEmbree::endSample(float4& tilePixel, const float4& start, float4* variancePixel, int column, int row,
                         unsigned frameIndex)
{
    tilePixel.w = start.w + 1.0f;
    if (!variancePixel)
        return;
    const float4 change = tilePixel - start;
    const float l = (change.x + change.y + change.z) * kOneThird;
    if (((static_cast<unsigned>(column) + static_cast<unsigned>(row) + frameIndex) & 1u) == 0)
    {
        variancePixel->x += l;
        variancePixel->y += 1.0f;
    }
    variancePixel->z += l;
    variancePixel->w += 1.0f;
}

float dist2(const float4& a, const float4& b, const float4& p)
{
    float4 d = {b.x - a.x, b.y - a.y, b.z - a.z, 0.0f};
    const float length = length3(d);
    if (length != 0.0f)
        d = d / length;
    const float4 v = {a.x - p.x, a.y - p.y, a.z - p.z, 0.0f};
    const float4 off = v - d * dot3(v, d);
    return dot3(off, off);
}
} // namespace Tarnel
