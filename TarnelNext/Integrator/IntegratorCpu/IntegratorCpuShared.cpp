#include "Integrator/IntegratorCpu/IntegratorCpuShared.h"
#include "Integrator/IntegratorCpu/SurfaceHitReads.h"

#include "Common/DeviceExt.h"
#include "Common/EnvVariable.h"
#include "Common/LogWriter.h"
#include "Common/NodeFactory.h"
#include "Common/TransformNode.h"
#include "Core/AovInfo.h"
#include "Core/IntegratorRegistry.h"
#include "Core/KernelLibrary.h"
#include "Core/KernelTypes.h"
#include "Core/Options.h"
#include "Core/WorldGpu.h"
#include "Material/MaterialSystem/CompiledMaterial.h"
#include "RayCast/RayCastCurve.h"
#include "RayCast/RayCastSimple.h"

#include <Base/Error.h>
#include <Base/Thread/Job.h>
#include <Base/Thread/ThreadPool.h>
#include <Profiling/ProfLogger.h>

#include "kvn/DeviceUtils.h"

#include <algorithm>
#include <new>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <unordered_set>

namespace TarnelNext
{
namespace
{
// The status of the exception being handled: its own code, out of memory,
// or the pool's code for a failed job.
int32_t currentFailureCode()
{
    try
    {
        throw;
    }
    catch (const Tarnel::Exception& e)
    {
        return e.getCode() != 0 ? e.getCode() : Tarnel::ThreadPool::kJobFailedCode;
    }
    catch (const std::bad_alloc&)
    {
        return IntegratorCpuShared::kStatusOutOfMemory;
    }
    catch (...)
    {
        return Tarnel::ThreadPool::kJobFailedCode;
    }
}

// Wakes every worker of a pool whatever its size.
constexpr int kWakeAll = 16777215;

template <typename T>
void copyList(kvn::Device* device, kvn::Buffer<int>& buffer, const Tarnel::Array<T>& list)
{
    const int64_t n = static_cast<int64_t>(list.getSize());
    if (n == 0)
    {
        buffer.allocate(device, 0);
        return;
    }
    if (buffer.getSize() != n) buffer.allocate(device, n);
    if (buffer.isAllocated()) device->copyH2D(&buffer, list.getPtr(), n * int64_t(sizeof(int)), 0, nullptr);
}

} // namespace

IntegratorBase* IntegratorBase::createCpuShared(NodeFactory* factory, void* device)
{
    return new (std::nothrow) IntegratorCpuShared(factory, static_cast<DeviceExt*>(device));
}

IntegratorCpuShared::IntegratorCpuShared(NodeFactory* factory, DeviceExt* device)
    : m_device(device ? device->getDevice() : nullptr)
    , m_nodeFactory(factory)
    , m_triangleCaster(std::make_unique<RayCastSimple>(m_device))
    , m_curveCaster(std::make_unique<RayCastCurve>(m_device))
    , m_lightSamplerNode(new TransformNode(Tarnel::NODE_LIGHT, factory ? factory->assignXformNodeCount() : 0u))
{
    m_lightSamplerNode->setFlags(0xFFFFFFFFu);
    m_worldIndexList.allocate(m_device, 0);
    m_lightList.allocate(m_device, 0);
    m_dirLightList.allocate(m_device, 0);
    m_envLightList.allocate(m_device, 0);
    // A refused buffer logs "Buffer allocation failure" itself and stays
    // without storage.
    m_sampleCounters.allocate(m_device, kInitialSampleCounters);
    if (m_sampleCounters.isAllocated()) m_device->clear(&m_sampleCounters);
    m_backBuffer.allocate(m_device, kTileAreaValues);
    m_materialPrograms.allocate(m_device, kInitialMaterialBytes);
    m_materialHeaders.allocate(m_device, kInitialMaterialBytes);
    m_compiledMaterials.reserve(128);
    if (!m_hostTiles.setSize(kTileAreaValues))
        LogWriter::getInstance().print(LOG_ERROR, "Buffer allocation failure\n");
}

IntegratorCpuShared::~IntegratorCpuShared() = default;

void IntegratorCpuShared::NodeDeleter::operator()(TransformNode* node) const
{
    // Deleting the node returns its pool segment through its callbacks.
    if (node) node->removeReference();
}

void IntegratorCpuShared::compileGeometry(XformNodeHeader* headers, const Tarnel::Array<const TransformNode*>& nodes)
{
    if (!m_device) return;
    Tarnel::Array<const TransformNode*, 128> list;
    for (const TransformNode* node : nodes) list.pushBack(node);
    m_triangleCaster->compile(m_device, m_nodeFactory, headers, list);
    m_curveCaster->compile(m_device, m_nodeFactory, headers, list);
}

void IntegratorCpuShared::set(const char*, void* value)
{
    m_profileData = static_cast<Tarnel::ProfData*>(value);
    if (value && m_device) m_device->m_flags |= kvn::Device::kProfileMeasure;
}

void IntegratorCpuShared::prepare(const Camera*, const WorldBase* world)
{
    const auto* gpu = dynamic_cast<const WorldGpu*>(world);
    if (!gpu || !m_device) return;
    copyList(m_device, m_worldIndexList, gpu->getShapeUids());
    copyList(m_device, m_lightList, gpu->getLightUids());
    copyList(m_device, m_dirLightList, gpu->getDirLightUids());
    copyList(m_device, m_envLightList, gpu->getEnvLightUids());
}

void IntegratorCpuShared::copySampleCount(unsigned samples, int2 frameBufferSize)
{
    const int64_t w = std::max(frameBufferSize.x, 0), h = std::max(frameBufferSize.y, 0);
    const int64_t n = w * h;
    if (m_sampleCounters.isAllocated() && m_sampleCounters.getSize() < n)
    {
        m_sampleCounters.release();
        kvn::DeviceUtils::waitForCompletion(m_device);
        m_sampleCounters.allocate(m_device, n);
    }
    else if (!m_sampleCounters.isAllocated() && n > 0)
        m_sampleCounters.allocate(m_device, n);
    if (m_sampleCounters.isAllocated()) m_device->fill(&m_sampleCounters, &samples, int32_t(sizeof(samples)));
}

void IntegratorCpuShared::LineJob::run(RenderTileArgs* args)
{
    // The job counts as ended however it leaves, also by an exception that
    // the pool reports.
    struct Ended
    {
        RenderTileArgs* m_args;
        ~Ended() { m_args->m_runningJobs.fetch_sub(1); }
    } ended{args};
    for (;;)
    {
        const int k = args->m_nextLine.fetch_add(1);
        if (k >= args->m_lineCount) break;
        const TileLine& line = args->m_lines[k];
        args->m_integrator->renderTileLine(args->m_camera, args->m_world, args->m_resolution, line.m_tileIndex,
                                           line.m_line, line.m_tileOrigin, *args->m_options, args->m_override,
                                           args->m_reserved, args);
    }
}

void IntegratorCpuShared::renderTiles(const Camera* camera, const WorldBase* world, int2, int2 frameBufferSize,
                                      int2* tiles, int count, const Options& options, const OptionOverride* override)
{
    Tarnel::ProfLogger scope(m_profileData, "cpu::renderTiles");
    m_lastBatchOk = false;
    m_batchStatus = kStatusOutOfMemory;
    if (m_hostTiles.getSize())
        std::memset(static_cast<void*>(m_hostTiles.getPtr()), 0, m_hostTiles.getSize() * sizeof(half4));
    prepareBufferSets(m_device, options);
    for (const auto& entry : options.m_aovs)
        if (BufferSet* set = getAovBufferSet(entry.first))
            if (set->m_front.isAllocated()) m_device->clear(&set->m_front);
    // One automaton per light-path-expression AOV, in map order.
    m_lpeFilters.clear();
    for (const auto& entry : options.m_aovs)
    {
        const AovInfo* info = entry.second.get();
        if (!info || info->getId() != AOV_LPE) continue;
        FiltersAovs filter{};
        const uint64_t states = std::min<uint64_t>(info->getCompiledSize(), uint64_t(COMPILED_REG_SIZE));
        for (uint64_t k = 0; k < states; ++k) filter.compiledRegex[k] = info->getCompiled()[k];
        filter.startIdx = info->getCompiledStart();
        filter.m_n = int(states);
        m_lpeFilters.push_back(filter);
    }
    sizeLpeStore(tiles ? std::clamp(count, 0, kMaxTiles) : 0, options.m_iterations);
    preparePlainDiffuse();
    // Without its tile area or back buffer the batch cannot be delivered.
    if (m_hostTiles.getSize() < uint64_t(kTileAreaValues) || !m_backBuffer.isAllocated())
    {
        LogWriter::getInstance().print(LOG_ERROR, "cpu::renderTiles: no tile storage, batch not rendered\n");
        return;
    }
    // The loaded faces serve this batch only: the scene may change before
    // the next one.
    struct Unload
    {
        bool& m_loaded;
        ~Unload() { m_loaded = false; }
    } unload{m_meshLightsLoaded};
    loadMeshLightFaces(world, int64_t(tiles ? std::clamp(count, 0, kMaxTiles) : 0) * kLinesPerTile * kLinesPerTile *
                                  std::max(options.m_iterations, 0));
    // The host tile area holds 256 tiles; lines beyond it have nowhere to go.
    const int tileCount = std::clamp(tiles ? count : 0, 0, kMaxTiles);
    std::unique_ptr<TileLine[]> lines(new (std::nothrow) TileLine[size_t(tileCount) * kLinesPerTile + 1]);
    if (!lines)
    {
        LogWriter::getInstance().print(LOG_ERROR, "Buffer allocation failure\n");
        return;
    }
    for (int t = 0; t < tileCount; ++t)
        for (int j = 0; j < kLinesPerTile; ++j) lines[size_t(t) * kLinesPerTile + j] = TileLine{tiles[t], t, j};

    RenderTileArgs args;
    args.m_integrator = this;
    args.m_camera = camera;
    args.m_world = world;
    args.m_resolution = frameBufferSize;
    args.m_lines = lines.get();
    args.m_lineCount = tileCount * kLinesPerTile;
    args.m_options = &options;
    args.m_override = override;
    args.m_geometryDebug = EnvVariable::isDefined("TNN_GEOM_DEBUG");

    Tarnel::ThreadPool* pool = options.m_threadPool;
    if (!pool)
    {
        args.m_runningJobs = 1;
        LineJob{}.run(&args);
        m_lastBatchOk = true;
        return;
    }
    const int first = override && override->m_firstFreeQueue ? int(*override->m_firstFreeQueue) : 0;
    const int threads = pool->getNumThreads();
    try
    {
        int queued = 0;
        for (int i = std::max(first, 0); i < threads; ++i, ++queued)
        {
            args.m_runningJobs.fetch_add(1);
            pool->pushBack(Tarnel::makeJob<LineJob>(&args), i);
        }
        // The workers below the first free queue that run no render job
        // would idle through the batch: one more job on the common queue
        // lets the first of them that is free take lines too. That holds
        // also when no worker queue is left for the batch (a two-worker pool
        // whose second worker runs the render job that called us): the
        // other worker still renders half the lines.
        const bool helper = first > 0 && threads > 1;
        if (helper)
        {
            args.m_runningJobs.fetch_add(1);
            try
            {
                pool->pushBack(Tarnel::makeJob<LineJob>(&args), Tarnel::ThreadPool::kAnyQueue);
            }
            catch (...)
            {
                args.m_runningJobs.fetch_sub(1);
                throw;
            }
        }
        // No job queued at all (a one-worker pool whose worker runs the
        // render job that called us, say): this thread runs the batch alone.
        if (queued == 0 && !helper)
        {
            args.m_runningJobs.fetch_add(1);
            LineJob{}.run(&args);
            m_lastBatchOk = true;
            return;
        }
        // The waiting thread takes lines as well, instead of only yielding
        // until the workers are done.
        if (pool->isRunning())
        {
            pool->start(kWakeAll);
            args.m_runningJobs.fetch_add(1);
            LineJob{}.run(&args);
            // A job on the common queue that no worker came free for (all of
            // them busy with jobs of their own) is run here: it finds the
            // lines taken and ends at once, so the wait cannot hang on it.
            while (args.m_runningJobs.load() != 0)
                if (pool->processJob() == 0) Tarnel::ThreadPool::yield();
        }
        else
        {
            pool->start(kWakeAll);
            args.m_runningJobs.fetch_add(1);
            LineJob{}.run(&args);
            pool->waitForCompletion();
        }
        m_lastBatchOk = true;
    }
    catch (...)
    {
        // Let every job that was queued run and finish before the shared
        // record goes (a failed push may have left them waiting to start).
        try
        {
            pool->start(kWakeAll);
        }
        catch (...)
        {
        }
        while (args.m_runningJobs.load() != 0)
            if (pool->processJob() == 0) Tarnel::ThreadPool::yield();
        m_batchStatus = currentFailureCode();
        LogWriter::getInstance().print(LOG_ERROR, "cpu::renderTiles: a tile line failed\n");
    }
}

void IntegratorCpuShared::preparePlainDiffuse()
{
    m_plainDiffuse.clear();
    if (!m_materialHeaders.isAllocated() || !m_materialPrograms.isAllocated()) return;
    const auto* headers = static_cast<const MaterialHeader*>(m_materialHeaders.getHandle());
    const auto* programs = static_cast<const u8*>(m_materialPrograms.getHandle());
    if (!headers || !programs) return;
    const uint64_t count = uint64_t(m_materialHeaders.getByteSize()) / sizeof(MaterialHeader);
    const uint64_t programBytes = uint64_t(m_materialPrograms.getByteSize());
    try
    {
        m_plainDiffuse.resize(count);
    }
    catch (const std::bad_alloc&)
    {
        m_plainDiffuse.clear();
        return;
    }
    for (uint64_t id = 0; id < count; ++id)
    {
        // The test reads the program's first three nodes.
        const uint64_t at = headers[id].m_surface;
        if (at > programBytes || programBytes - at < 3 * sizeof(MaterialBits)) continue;
        const auto* bits = reinterpret_cast<const MaterialBits*>(programs + at);
        if (!seIsPlainDiffuse(bits)) continue;
        PlainDiffuse& plain = m_plainDiffuse[id];
        plain.m_coeff = sePlainDiffuseCoeff(bits);
        plain.m_type = bits[1].m_type;
        ClosureParams closure;
        std::memset(static_cast<void*>(&closure), 0, sizeof closure);
        seSetPlainDiffuse(&closure, plain.m_coeff, make_float4(0.f, 0.f, 1.f, 0.f), plain.m_type);
        plain.m_colour = getCoeffG(&closure);
        plain.m_avgRoughness = brdfGetAvgRoughness(&closure, 1);
        plain.m_roughness = brdfGetRoughness(&closure);
        plain.m_plain = true;
    }
}

void IntegratorCpuShared::renderTile(const Camera* camera, const WorldBase* world, int2 resolution, int tileIndex,
                                     int2 tileOrigin, const Options& options, const OptionOverride* override,
                                     int reserved, const void* args)
{
    for (int j = 0; j < kLinesPerTile; ++j)
        renderTileLine(camera, world, resolution, tileIndex, j, tileOrigin, options, override, reserved, args);
}

void IntegratorCpuShared::copyToBackBuffer()
{
    const int64_t bytes = std::min<int64_t>(m_backBuffer.getByteSize(),
                                            int64_t(m_hostTiles.getSize() * sizeof(half4))) & ~int64_t(7);
    if (bytes < 8) return;
    m_device->copyH2D(&m_backBuffer, m_hostTiles.getPtr(), bytes, 0, nullptr);
}

void IntegratorCpuShared::compileMaterial(MaterialSystem* system, const void** materials, int count,
                                          std::set<const void*>* textures)
{
    if (!system || !m_device) return;
    const int n = materials ? std::max(count, 0) : 0;
    uint64_t headerCount = 1;
    for (int i = 0; i < n; ++i)
    {
        const uint32_t id = system->getMatId(materials[i]);
        if (m_compiledMaterials.size() <= id) m_compiledMaterials.resize(size_t(id) + 1, nullptr);
        m_compiledMaterials[id] = materials[i];
        headerCount = std::max<uint64_t>(headerCount, uint64_t(id) + 2);
    }
    if (textures)
    {
        std::unordered_set<const void*> used;
        system->collectTextures(materials, n, &used, MaterialSystem::kCollectSurface | MaterialSystem::kCollectVolume);
        textures->insert(used.begin(), used.end());
    }

    const int64_t headerBytes = int64_t(headerCount) * int64_t(sizeof(MaterialHeader));
    // Sized exactly: one header per id up to the largest plus one.
    if (m_materialHeaders.getByteSize() != headerBytes) m_materialHeaders.allocate(m_device, headerBytes);
    auto* headers = m_materialHeaders.isAllocated()
                        ? static_cast<MaterialHeader*>(
                              m_device->getHostPtr(&m_materialHeaders, m_materialHeaders.getByteSize(), 1))
                        : nullptr;
    kvn::DeviceUtils::waitForCompletion(m_device);

    Tarnel::Array<char> bytes;
    for (int i = 0; i < n; ++i)
    {
        const void* material = materials[i];
        const uint32_t id = system->getMatId(material);
        MaterialSystem::MaterialInfo info;
        system->getMaterialInfo(material, info);
        if (headers)
        {
            headers[id].m_surface = static_cast<uint32_t>(bytes.getSize());
            headers[id].m_userId = static_cast<uint16_t>(system->getMaterialSurfaceUserId(material) & 0xFFFFu);
            headers[id].m_flags = info.m_flags;
        }
        std::unique_ptr<CompiledMaterial> compiled(system->compile(material));
        if (!compiled) continue;
        try
        {
            compiled->getExecutionData(bytes);
        }
        catch (const std::bad_alloc&)
        {
            LogWriter::getInstance().print(LOG_ERROR, "Buffer allocation failure\n");
        }
    }

    m_customTextureFuncs.clear();
    for (const auto& entry : system->getCustomTextures()) m_customTextureFuncs[entry.first] = entry.second.m_func;

    const int64_t programBytes = static_cast<int64_t>(bytes.getSize());
    if (m_materialPrograms.getByteSize() != programBytes) m_materialPrograms.allocate(m_device, programBytes);
    if (programBytes && m_materialPrograms.isAllocated())
        m_device->copyH2D(&m_materialPrograms, bytes.getPtr(), programBytes, 0, nullptr);

    // Which materials' hits may be filled with the lighting fields alone;
    // without the table every hit is filled whole.
    m_lightingOnlySurfaces.clear();
    if (headers && programBytes && m_materialPrograms.isAllocated())
    {
        try
        {
            m_lightingOnlySurfaces.resize(size_t(headerCount), 0);
            for (uint64_t id = 0; id < headerCount; ++id)
                m_lightingOnlySurfaces[size_t(id)] = surfaceReadsLightingFieldsOnly(
                    reinterpret_cast<const u8*>(bytes.getPtr()), uint64_t(programBytes), headers[id].m_surface);
        }
        catch (const std::bad_alloc&)
        {
            m_lightingOnlySurfaces.clear();
        }
    }
    if (headers) m_device->returnHostPtr(&m_materialHeaders, headers);
    kvn::DeviceUtils::waitForCompletion(m_device);
    preparePlainDiffuse();
}
} // namespace TarnelNext
