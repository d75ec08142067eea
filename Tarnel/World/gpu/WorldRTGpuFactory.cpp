// The GPU world factory: making a world, equipping it with its algorithm, and
// copying a compiled world onto another device. The scene update itself is
// in GpuSceneUpdate.cpp.
#include "World/gpu/WorldRTGpuFactory.h"

#include <Base/Error.h>
#include <Base/LogWriter.h>
#include <Profiling/ProfLogger.h>

#include "EngineBase/Option.h"
#include "Scene/Scene.h"
#include "World/gpu/MappedPtrSet.h"
#include "World/gpu/RtGpuPathTrace.h"
#include "World/gpu/WorldRTGpu.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace Tarnel
{
// The default algorithm of new worlds: the wavefront path tracer.
const WorldRTGpuFactory::AlgorithmCreationFunc WorldRTGpuFactory::kDefaultAlgorithmCreationFunc =
    &RtGpuPathTrace::create;

namespace
{
constexpr const char* kWgfIntelVendor = "Intel";
constexpr const char* kWgfIntelDefine = "__INTEL__";
constexpr const char* kWgfIntelOption = " -D __INTEL__=1";
constexpr uint64_t kWgfMiB = 1048576;

// Grows dst to the host copy's n elements and writes them (n = 0 leaves dst
// as it is), then waits for the device.
template <typename T>
void wgfCopy(kvn::Device* device, kvn::Buffer<T>* dst, const MappedPtrSet::Entry& src)
{
    if (src.m_count <= 0 || !src.m_ptr || !dst) return;
    if (!dst->setSize(src.m_count, false)) return;
    device->copyH2D(dst, src.m_ptr, src.m_count * static_cast<int64_t>(sizeof(T)), 0, nullptr);
    device->waitForCompletion();
}

// Hands a new algorithm to the world: the world keeps its own reference and
// the creator's one is dropped.
void wgfInstallAlgorithm(WorldRTGpu* world, RtGpuAlgorithmBase* algorithm)
{
    world->setAlgorithm(algorithm);
    if (algorithm) algorithm->removeReference();
}
} // namespace

WorldRTGpuFactory::WorldRTGpuFactory(const kvn::Device* device)
    : m_device(device), m_createAlgorithm(kDefaultAlgorithmCreationFunc)
{
}

WorldRTGpu* WorldRTGpuFactory::allocate(const kvn::Device* device, GlobalOption* option) const
{
    return new WorldRTGpu(const_cast<kvn::Device*>(device), option);
}

int WorldRTGpuFactory::create(const Scene* scene, Array<WorldBase*>& worlds, GlobalOption& option)
{
    if (!m_device || !scene)
    {
        LogWriter::getInstance().print(LOG_ERROR, "GPU world needs a device and a scene\n");
        return kNotImplemented;
    }
    WorldRTGpu* world = allocate(m_device, &option);
    world->setProfile(option.m_profData);
    if (!worlds.pushBack(world))
    {
        world->removeReference();
        return kAllocationFailed;
    }
    ProfLogger scope(world->getProfile(), "World::create");

    char vendor[kvn::Device::kNameSize] = {};
    m_device->getDeviceVendor(vendor);
    if (std::strstr(vendor, kWgfIntelVendor) && !std::strstr(WorldRTGpu::s_clCompileOption, kWgfIntelDefine))
        WorldRTGpu::addCompileOption(kWgfIntelOption);

    const int status = hasChanged(SCENE_CHANGE_ALL, scene, worlds, option);
    if (m_createAlgorithm)
    {
        ProfLogger algorithmScope(world->getProfile(), "Alg::create");
        wgfInstallAlgorithm(world, m_createAlgorithm(world->getDevice(), scene));
    }
    return status;
}

int WorldRTGpuFactory::hasChanged(uint32_t changeMask, const Scene* scene, Array<WorldBase*>& worlds,
                                  GlobalOption& option)
{
    WorldRTGpu* world = worlds.isEmpty() ? nullptr : dynamic_cast<WorldRTGpu*>(worlds[0]);
    if (!world || !scene)
    {
        LogWriter::getInstance().print(LOG_ERROR, "GPU scene update without a GPU world or a scene\n");
        return kNotImplemented;
    }
    // Failures deep in the update (allocations, unsupported material
    // systems) are engine errors; the render context expects a status.
    try
    {
        return update(changeMask, scene, world, option);
    }
    catch (const Exception& e)
    {
        return e.getCode() != 0 ? e.getCode() : kAllocationFailed;
    }
    catch (const std::bad_alloc&)
    {
        LogWriter::getInstance().print(LOG_ERROR, "GPU scene update ran out of host memory\n");
        return kAllocationFailed;
    }
}

void WorldRTGpuFactory::duplicate(const kvn::Device* device, WorldRTGpu* copy, const Scene* scene,
                                  const WorldBase* source, GlobalOption& option, const MappedPtrSet* hostCopies,
                                  uint32_t changeMask) const
{
    const auto* from = dynamic_cast<const WorldRTGpu*>(source);
    if (!copy || !from || !hostCopies) return;
    kvn::Device* dev = copy->getDevice();
    copy->setProfile(from->getProfile());
    copy->m_sceneCompilerFlags = from->m_sceneCompilerFlags;
    const MappedPtrSet& h = *hostCopies;
    {
        ProfLogger scope(copy->getProfile(), "CopyDatas");
        for (int i = 0; i < WorldRTGpu::kSceneBufferCount; ++i) wgfCopy(dev, copy->getSceneBuffer(i), h.m_sceneBuffers[i]);
        // The copy's materials run their programs: no constant closure
        // table of an earlier scene may outlive the copied ones.
        copy->setConstantClosures(nullptr);
        wgfCopy(dev, copy->getBvhBuffer(), h.m_bvh);
        copy->getAabb() = const_cast<WorldRTGpu*>(from)->getAabb();
        wgfCopy(dev, copy->getDataBuffers(), h.m_dataBuffers);
        wgfCopy(dev, copy->getDataBufferHeaders(), h.m_dataBufferHeaders);

        // The pool is copied byte for byte, so the copied headers' offsets
        // stay valid; the copy's texture-to-segment map is not touched.
        const unsigned long long poolBytes = from->getTextureMemory()->getMemSize();
        if (copy->getTextureMemory()->resize(poolBytes, false) && poolBytes != 0 && h.m_textures.m_ptr)
        {
            dev->copyH2D(copy->getTextureBuffer(), h.m_textures.m_ptr,
                         std::min<int64_t>(static_cast<int64_t>(poolBytes), h.m_textures.m_count), 0, nullptr);
            dev->waitForCompletion();
        }
        wgfCopy(dev, copy->getTextureHeaders(), h.m_textureHeaders);
        wgfCopy(dev, copy->getSceneLights(), h.m_sceneLights);
        wgfCopy(dev, copy->getLightHeader(), h.m_lightHeader);
        wgfCopy(dev, copy->getLightData(), h.m_lightData);
        for (int slot = WorldRTGpu::INDEX_ENV_BASE; slot <= WorldRTGpu::INDEX_CAMERA_MEDIUM; ++slot)
            copy->m_sceneIndices[slot] = from->m_sceneIndices[slot];
        copy->m_backgroundTextureIndex = from->m_backgroundTextureIndex;
        // The directional lights and the portal count are read by the
        // light sampling of every device, so the copy carries them too.
        copy->m_sceneIndexList.clear();
        for (int index : from->m_sceneIndexList) copy->m_sceneIndexList.pushBack(index);
        copy->m_portalShapeCount = from->m_portalShapeCount;
        copy->m_portalLightCount = from->m_portalLightCount;
        copy->m_hasVolume = from->m_hasVolume;
        copy->m_hasAoNode = from->m_hasAoNode;
        copy->m_opaqueShadows = from->m_opaqueShadows;
        copy->m_visibilityFlagMask = from->m_visibilityFlagMask;
        copy->m_pathRayMasksNeeded = from->m_pathRayMasksNeeded;
        copy->setCamera(from->getCamera());
        wgfCopy(dev, copy->getCameraBuffer(), h.m_camera);
        wgfCopy(dev, copy->getColorTable(), h.m_colorTable);
        if (const RayCastFuncBase* func = from->getRayCastFunc())
        {
            // The world keeps its own reference; the one copy handed over is
            // dropped (a caster shared between devices stays with both).
            RayCastFuncBase* copied = func->copy(device);
            copy->setRayCastFunc(copied);
            if (copied) copied->removeReference();
        }
    }
    if (changeMask & (SCENE_CHANGE_VOLUME_DATA | SCENE_CHANGE_VOLUMES))
        compileVolume(changeMask, scene, copy, option, 8);
    std::memcpy(copy->m_shaderFlags, from->m_shaderFlags, sizeof copy->m_shaderFlags);
    copy->m_shaderFlags[sizeof copy->m_shaderFlags - 1] = 0;

    // The out-of-core texture cache; its device side is not part of this
    // build, so the cache's disk set-up for it is skipped.
    const int64_t maxAllocation = dev->getMaxAllocationSize();
    const uint64_t deviceMB = maxAllocation > 0 ? static_cast<uint64_t>(maxAllocation) / kWgfMiB : 0;
    const unsigned sizeMB = static_cast<unsigned>(std::min<uint64_t>(option.m_oocCacheSize, deviceMB));
    copy->setupOoc(sizeMB, option.m_oocCacheOnDisk == 1 ? 1u : 0u, option.m_oocCachePath.c_str());

    if (m_createAlgorithm)
    {
        const RtGpuAlgorithmBase* old = copy->getAlgorithm();
        const bool hadAlgorithm = old != nullptr;
        const unsigned offset = hadAlgorithm ? old->getRandomNumberOffset() : 0;
        const std::string type = hadAlgorithm && old->getRandomNumberType() ? old->getRandomNumberType() : "";
        copy->setAlgorithm(nullptr);
        wgfInstallAlgorithm(copy, m_createAlgorithm(device, scene));
        if (hadAlgorithm)
        {
            copy->setRandomNumberOffset(offset);
            copy->setRandomNumberType(type.c_str());
        }
    }
    if (const RayCastAccelBase* accel = from->getAccel())
    {
        RayCastAccelBase*& slot = copy->getAccelRef();
        delete slot;
        slot = accel->copy(device);
    }
}
} // namespace Tarnel
