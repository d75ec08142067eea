#include "World/gpu/GpuTextureUpload.h"

#include "Base/Error.h"
#include "Base/LogWriter.h"
#include "Base/Thread/Job.h"
#include "Base/Thread/ThreadPool.h"
#include "Cache/FileCache.h"
#include "Cache/FileCacheCLUtil.h"
#include "Light/GonioPhotometricLight.h"
#include "Profiling/ProfLogger.h"
#include "EngineBase/Option.h"
#include "Scene/Scene.h"
#include "Texture/TextureSystem/TextureSystemBase.h"
#include "World/gpu/GpuCompileJobs.h"
#include "World/gpu/MappedDeviceBuffer.h"
#include "World/gpu/WorldRTGpu.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace Tarnel
{
namespace WorldRTGpuFactoryImpl
{
namespace
{
constexpr uint64_t kMiB = 1048576;

using GtuTextureList = std::vector<const TextureBase*>;

GtuTextureList gtuCollect(const TextureSystemBase* system)
{
    GtuTextureList list;
    if (!system) return list;
    const std::unique_ptr<TextureSystemBase::IteratorBase> it(system->begin());
    for (; it && it->isValid(); ++*it) list.push_back(**it);
    return list;
}

// One TextureCompileJob per pool thread, each taking every t-th texture.
void gtuCompileAll(WorldRTGpu* world, const GtuTextureList& list, ThreadPool* pool)
{
    ProfLogger scope(world->getProfile(), "TexCompile");
    const uint64_t n = list.size();
    const int t = pool && !pool->isSingleThreadMode() ? pool->getNumThreads() : 0;
    if (t <= 0)
    {
        TextureCompileJob{}(world, list.data(), 0, 1, n);
        return;
    }
    for (int j = 0; j < t; ++j)
        pool->pushBack(makeJob<TextureCompileJob>(world, list.data(), j, static_cast<uint32_t>(t), n),
                       ThreadPool::kAnyQueue);
    pool->start(t);
    pool->waitForCompletion();
}

// Copies the texture's raw bytes into the pool at the segment, from the
// texture system (which reads swapped-out textures back from their cache
// file) or, for a texture it does not hand out, through getRaw.
void gtuCopyTexels(WorldRTGpu* world, TextureSystemBase* system, const TextureBase* texture, const MemSegment& segment)
{
    const uint32_t size = texture->getRawSize();
    if (size == 0) return;
    kvn::Device* device = world->getDevice();
    bool fromCache = false;
    const void* data = system ? system->getCachedTextureData(texture, fromCache) : texture->begin();
    if (data)
    {
        device->copyH2D(segment.buffer, data, size, static_cast<int64_t>(segment.offset), nullptr);
        // A buffer of the texture system dies on release: the copy finishes first.
        if (fromCache)
        {
            device->waitForCompletion();
            system->releaseCachedTextureData(data);
        }
        return;
    }
    std::vector<uint8_t> bytes(size);
    texture->getRaw(bytes.data());
    device->copyH2D(segment.buffer, bytes.data(), size, static_cast<int64_t>(segment.offset), nullptr);
    device->waitForCompletion();
}

enum class GtuPlacement
{
    Reused,
    Uploaded,
    NoRoom,
};

// Gives the texture a segment of the pool holding its current data: the one
// it has when the hash matches and it is large enough, else a new one (the
// old one handed back). With grow, a full pool grows by the texture's size
// once. NoRoom leaves the texture without a segment.
GtuPlacement gtuPlace(WorldRTGpu* world, TextureSystemBase* system, const TextureBase* texture, bool grow,
                      uint64_t& offset)
{
    ObjToMemSegment<TextureBase>& map = world->getTextureSegments();
    DeviceMemManager* pool = world->getTextureMemory();
    const uint32_t size = texture->getRawSize();
    const uint64_t hash = texture->getHash();
    if (const MemSegment* segment = map.find(texture))
    {
        if (segment->value == hash && segment->size >= size)
        {
            offset = segment->offset;
            return GtuPlacement::Reused;
        }
        // Hands the stale segment back; the texture stops telling the map
        // about its end until it holds a segment again.
        map.onDelete(texture);
        const_cast<TextureBase*>(texture)->removeCallback(&map);
    }
    offset = 0;
    if (size == 0) return GtuPlacement::Uploaded; // nothing to read, nothing to hold
    MemSegment segment = pool->allocate(size, hash);
    if (!segment.buffer && grow && pool->resize(pool->getMemSize() + size, true)) segment = pool->allocate(size, hash);
    // An empty segment has no offset of its own: writing at its offset 0 would
    // overwrite another texture's texels.
    if (!segment.buffer) return GtuPlacement::NoRoom;
    const_cast<TextureBase*>(texture)->addCallback(&map);
    map.add(texture, segment);
    world->waitForCompletion();
    gtuCopyTexels(world, system, texture, segment);
    offset = segment.offset;
    return GtuPlacement::Uploaded;
}

// The in-core upload; false when the textures do not go in core (their total
// exceeds one allocation, or the pool cannot hold them), in which case the
// out-of-core path takes over. status receives 2 when the header table
// cannot be had.
bool gtuUploadInCore(WorldRTGpu* world, TextureSystemBase* system, const GtuTextureList& list,
                     const GlobalOption& option, TextureStepReport& report, int& status)
{
    kvn::Device* device = world->getDevice();
    uint64_t total = 0;
    for (const TextureBase* texture : list)
    {
        const_cast<TextureBase*>(texture)->compile();
        total += texture->getRawSize();
    }
    const int64_t maxAllocation = device->getMaxAllocationSize();
    if (total > inCoreTextureLimit(maxAllocation)) return false;
    DeviceMemManager* pool = world->getTextureMemory();
    if (total > pool->getMemSize())
    {
        const uint64_t grown = std::min<uint64_t>(total + kTexturePoolHeadroom, static_cast<uint64_t>(maxAllocation));
        if (!pool->resize(grown, false)) return false;
        // The segments died with the old contents.
        world->getTextureSegments().detachAll();
    }
    const uint64_t n = list.size();
    if (n && !world->getTextureHeaders()->setSize(static_cast<int64_t>(n), false))
    {
        status = kTextureNoMemory;
        return false;
    }
    MappedDeviceBuffer headers(device, world->getTextureHeaders(), static_cast<int64_t>(n * sizeof(GpuTextureHeader)));
    if (n && !headers.get<GpuTextureHeader>())
    {
        status = kTextureNoMemory;
        return false;
    }
    world->waitForCompletion();
    uint32_t uploaded = 0;
    for (uint64_t i = 0; i < n; ++i)
    {
        uint64_t offset = 0;
        const GtuPlacement placed = gtuPlace(world, system, list[i], true, offset);
        if (placed == GtuPlacement::NoRoom)
        {
            LogWriter::getInstance().print(LOG_TEX, "Texture upload: no room for texture %d of %d\n",
                                           static_cast<int>(i), static_cast<int>(n));
            return false;
        }
        if (placed == GtuPlacement::Uploaded) ++uploaded;
        fillGpuHeader(list[i], offset, headers.get<GpuTextureHeader>() + i, option);
    }
    LogWriter::getInstance().print(LOG_TEX, "Texture upload: %d/%d (%d free mem segments)\n",
                                   static_cast<int>(uploaded), static_cast<int>(n), pool->getNFreeSegs());
    {
        ProfLogger scope(world->getProfile(), "Copy2GPU");
        headers.release();
        world->waitForCompletion();
    }
    report.m_uploaded = uploaded;
    return true;
}

void gtuSetupOoc(WorldRTGpu* world, const GlobalOption& option)
{
    const kvn::Device* device = world->getDevice();
    const int64_t maxAllocation = device->getMaxAllocationSize();
    const int64_t used = device->getUsedMemory() / static_cast<int64_t>(kMiB);
    const int64_t total = device->getTotalMemory() / static_cast<int64_t>(kMiB);
    const int64_t cache = std::min<int64_t>(std::max<int64_t>(maxAllocation, 0) / static_cast<int64_t>(kMiB),
                                            kOocCacheCeilingMB);
    LogWriter::getInstance().print(LOG_TEX, "%3.2f%% GPU memory used\n",
                                   total > 0 ? static_cast<double>(used) * 100.0 / static_cast<double>(total) : 0.0);
    LogWriter::getInstance().print(LOG_TEX, "%dMB allocated for OOC texture cache\n",
                                   static_cast<int>(std::max<int64_t>(cache, option.m_oocCacheSize)));
    world->setupOoc(oocCacheSizeMB(maxAllocation, option.m_oocCacheSize), option.m_oocCacheOnDisk == 1 ? 1u : 0u,
                    option.m_oocCachePath.c_str());
}

// The textures that stay in the pool when the others are served by the
// cache: those of goniophotometric lights and the background.
GtuTextureList gtuResidentTextures(const Scene* scene)
{
    GtuTextureList resident;
    for (const LightBase* light : scene->getLights())
        if (const auto* gonio = dynamic_cast<const GonioPhotometricLight*>(light); gonio && gonio->getTexture())
            resident.push_back(gonio->getTexture());
    if (scene->getBackgroundTexture()) resident.push_back(scene->getBackgroundTexture());
    return resident;
}

int gtuWriteOocHeaders(const Scene* scene, WorldRTGpu* world, TextureSystemBase* system, GtuTextureList& list,
                       const GlobalOption& option)
{
    kvn::Device* device = world->getDevice();
    const uint64_t n = list.size();
    if (n)
    {
        const GtuTextureList resident = gtuResidentTextures(scene);
        if (!world->getTextureHeaders()->setSize(static_cast<int64_t>(n), false)) return kTextureNoMemory;
        uint64_t sum = 1;
        for (const TextureBase* texture : resident) sum += texture->getRawSize();
        DeviceMemManager* pool = world->getTextureMemory();
        if (sum > pool->getMemSize())
            pool->resize(std::min<uint64_t>(sum, static_cast<uint64_t>(std::max<int64_t>(device->getMaxAllocationSize(), 0))),
                         true);
        MappedDeviceBuffer headers(device, world->getTextureHeaders(), static_cast<int64_t>(n * sizeof(GpuTextureHeader)));
        if (!headers.get<GpuTextureHeader>()) return kTextureNoMemory;
        world->waitForCompletion();
        for (uint64_t i = 0; i < n; ++i)
        {
            uint64_t offset = 0;
            const bool isResident = std::find(resident.begin(), resident.end(), list[i]) != resident.end();
            // Every resident texture was given room above; finding none means
            // the pool could not grow.
            if (isResident && gtuPlace(world, system, list[i], false, offset) == GtuPlacement::NoRoom)
                ErrorStruct::processError(__FILE__, __LINE__, "!mem.isEmpty()", "this shouldn't happen",
                                          kTextureNoMemory);
            fillGpuHeader(list[i], offset, headers.get<GpuTextureHeader>() + i, option);
        }
        device->waitForCompletion();
        ProfLogger scope(world->getProfile(), "Copy2GPU");
        headers.release();
        world->waitForCompletion();
    }
    FileCache* cache = world->getFileCache();
    if (!cache) return kTextureNoMemory;
    cache->createDiskCache(list.data(), static_cast<int>(n));
    // The device copy of the cache follows the new registrations.
    if (FileCacheCLUtil* util = world->getFileCacheUtil())
    {
        util->initialize(device, cache);
        util->setRequestCap(FileCacheCLUtil::kWorldRequestCap);
    }
    return kTextureOk;
}
} // namespace

void fillGpuHeader(const TextureBase* texture, unsigned long long offset, GpuTextureHeader* header,
                   const GlobalOption& option)
{
    if (!texture || !header) return;
    const TextureGlobals globals{option.m_textureGamma, static_cast<int32_t>(option.m_maxTextureLevel),
                                 option.m_textureLodOffset};
    const uint16_t pad = header->m_pad0;
    *header = GpuTextureHeader::make(*texture, offset, globals);
    header->m_pad0 = pad;
}

uint64_t inCoreTextureLimit(int64_t maxAllocation) { return maxAllocation > 0 ? static_cast<uint64_t>(maxAllocation) : 0; }

uint32_t oocCacheSizeMB(int64_t maxAllocation, uint32_t optionMB)
{
    const int64_t bytes = std::max<int64_t>(maxAllocation, 0);
    const uint64_t cache = std::min<uint64_t>(static_cast<uint64_t>(bytes) / kMiB, kOocCacheCeilingMB);
    const auto maxAllocationMB =
        static_cast<uint64_t>(static_cast<float>(bytes) * (1.f / 1024.f) * (1.f / 1024.f));
    return static_cast<uint32_t>(std::min<uint64_t>(std::max<uint64_t>(cache, optionMB), maxAllocationMB));
}

int compileTextures(const Scene* scene, WorldRTGpu* world, const GlobalOption& option, TextureStepReport* report)
{
    TextureStepReport local;
    TextureStepReport& out = report ? *report : local;
    out = TextureStepReport{};
    if (!scene || !world) return kTextureOk;
    ProfLogger scope(world->getProfile(), "Texture");
    const auto start = std::chrono::steady_clock::now();

    TextureSystemBase* system = scene->getTextureSystem();
    GtuTextureList list = gtuCollect(system);
    out.m_textureCount = static_cast<uint32_t>(list.size());
    gtuCompileAll(world, list, scene->getThreadPool());

    world->m_backgroundTextureIndex = -1;
    for (uint64_t i = 0; i < list.size(); ++i)
        if (list[i] == scene->getBackgroundTexture()) world->m_backgroundTextureIndex = static_cast<int32_t>(i);

    int status = kTextureOk;
    if (option.m_oocCacheSize == 0) out.m_inCore = gtuUploadInCore(world, system, list, option, out, status);
    if (status != kTextureOk) return status;

    if (world->isOocEnabled() || !out.m_inCore)
    {
        // Once a world has a cache its headers are the cache's, even after an
        // in-core upload in the same run.
        if (!world->isOocEnabled() || !out.m_inCore) gtuSetupOoc(world, option);
        if (!world->isOocEnabled()) return kTextureNoMemory;
        status = gtuWriteOocHeaders(scene, world, system, list, option);
        out.m_outOfCore = status == kTextureOk;
        if (status != kTextureOk) return status;
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    LogWriter::getInstance().print(LOG_DEBUG, "\t%5.1fms: Compile Texture\n", ms);
    return kTextureOk;
}
} // namespace WorldRTGpuFactoryImpl
} // namespace Tarnel
