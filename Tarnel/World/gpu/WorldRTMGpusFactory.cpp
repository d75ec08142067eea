// The multi-device world factory: compiles the scene once on the first GPU,
// copies the compiled device data onto every further GPU through host-mapped
// copies of the first world's buffers, gives each null entry a CPU world,
// and keeps them all up to date.
#include "World/WorldFactories.h"

#include <Base/LogWriter.h>
#include <Profiling/ProfLogger.h>

#include "EngineBase/Option.h"
#include "World/cpu/RtEmbree.h"
#include "World/gpu/MappedPtrSet.h"
#include "World/gpu/WorldRTGpu.h"
#include "World/gpu/WorldRTMGpus.h"

#include <vector>

namespace Tarnel
{
namespace
{
// The camera bit: a change of the camera alone needs no recompile on the
// CPU worlds and no copy onto the other GPUs.
constexpr uint32_t kMgfCameraOnly = SCENE_CHANGE_CAMERA;

int mgfNotImplemented(const char* why)
{
    LogWriter::getInstance().print(LOG_ERROR, "Multi-device world: %s\n", why);
    return kWorldNotImplemented;
}

void mgfRelease(Array<WorldBase*>& list)
{
    for (WorldBase* w : list)
        if (w) w->removeReference();
    list.clear();
}
} // namespace

WorldRTMGpusFactory::WorldRTMGpusFactory(const DeviceList& devices)
    : m_devices(devices), m_createGpuAlgorithm(WorldRTGpuFactory::kDefaultAlgorithmCreationFunc),
      m_createCpuAlgorithm(RtEmbree::create)
{
}

WorldRTMGpusFactory::~WorldRTMGpusFactory()
{
    for (WorldFactoryBase* f : m_factories)
        if (f) f->removeReference();
}

bool WorldRTMGpusFactory::makeFactories()
{
    if (!m_factories.isEmpty()) return true;
    m_primary = -1;
    for (uint64_t i = 0; i < m_devices.getSize(); ++i)
    {
        kvn::Device* device = m_devices[i];
        WorldFactoryBase* factory = nullptr;
        if (device)
        {
            auto* gpu = new WorldRTGpuFactory(device);
            gpu->setAlgorithmCreationFunc(m_createGpuAlgorithm);
            factory = gpu;
            if (m_primary < 0) m_primary = static_cast<int>(i);
        }
        else
            factory = new WorldRTEmbreeFactory(m_createCpuAlgorithm);
        if (!m_factories.pushBack(factory))
        {
            factory->removeReference();
            return false;
        }
    }
    return true;
}

int WorldRTMGpusFactory::create(const Scene* scene, Array<WorldBase*>& worlds, GlobalOption& option)
{
    // A CPU world made from these options waits only for its own tile jobs.
    option.m_multiDevice = 1;
    const uint64_t n = m_devices.getSize();
    if (n == 0) return mgfNotImplemented("no devices");
    if (n > uint64_t(WorldRTMGpus::kMaxWorlds)) return mgfNotImplemented("more than 32 devices");
    if (!makeFactories()) return WorldRTGpuFactory::kAllocationFailed;
    if (m_primary < 0) return mgfNotImplemented("no GPU device in the list");

    auto* multi = new WorldRTMGpus();
    multi->setProfile(option.m_profData);
    multi->setScene(scene);

    std::vector<Array<WorldBase*>> lists(n);
    const auto primary = static_cast<uint64_t>(m_primary);
    int status = m_factories[primary]->create(scene, lists[primary], option);
    if (status == 0 && lists[primary].getSize() != 1) status = kWorldNotImplemented;
    if (status == 0)
    {
        ProfLogger scope(multi->getProfile(), "Distribute");
        auto* first = static_cast<WorldRTGpu*>(lists[primary][0]);
        const MappedPtrSet host(first);
        first->waitForCompletion();
        for (uint64_t i = 0; i < n; ++i)
        {
            if (i == primary) continue;
            if (kvn::Device* device = m_devices[i])
            {
                auto* factory = static_cast<WorldRTGpuFactory*>(m_factories[i]);
                WorldRTGpu* copy = factory->allocate(device, &option);
                if (!lists[i].pushBack(copy))
                {
                    copy->removeReference();
                    status |= WorldRTGpuFactory::kAllocationFailed;
                    continue;
                }
                factory->duplicate(device, copy, scene, first, option, &host, SCENE_CHANGE_ALL);
            }
            else
            {
                status |= m_factories[i]->create(scene, lists[i], option);
                if (lists[i].getSize() != 1) status |= kWorldNotImplemented;
            }
        }
        // Leaving the scope gives every mapped pointer back and waits for the
        // first world.
    }

    if (status == 0)
    {
        Array<WorldBase*> all;
        for (Array<WorldBase*>& list : lists)
            for (WorldBase* w : list) all.pushBack(w);
        multi->init(all);
    }
    // The multi-device world holds its own references; the lists' go. When
    // something failed, every world made so far goes with them.
    for (Array<WorldBase*>& list : lists) mgfRelease(list);
    if (status != 0 || !worlds.pushBack(multi))
    {
        multi->removeReference();
        return status != 0 ? status : WorldRTGpuFactory::kAllocationFailed;
    }
    return 0;
}

int WorldRTMGpusFactory::hasChanged(uint32_t changeMask, const Scene* scene, Array<WorldBase*>& worlds,
                                    GlobalOption& option)
{
    auto* multi = worlds.isEmpty() ? nullptr : dynamic_cast<WorldRTMGpus*>(worlds[0]);
    if (!multi || m_primary < 0 || multi->getWorlds().getSize() != m_factories.getSize())
        return mgfNotImplemented("update without its world");
    multi->setScene(scene);
    const Array<WorldBase*>& subs = multi->getWorlds();
    const auto primary = static_cast<uint64_t>(m_primary);
    const bool beyondCamera = (changeMask & ~kMgfCameraOnly) != 0;
    int status = 0;

    if (beyondCamera)
    {
        ProfLogger scope(multi->getProfile(), "hasChanged(CPU)");
        for (uint64_t i = 0; i < subs.getSize(); ++i)
        {
            if (subs[i]->getDevice()) continue;
            Array<WorldBase*> one;
            one.pushBack(subs[i]);
            status |= m_factories[i]->hasChanged(changeMask, scene, one, option);
        }
    }
    int gpuStatus = 0;
    {
        ProfLogger scope(multi->getProfile(), "hasChanged(GPU)");
        Array<WorldBase*> one;
        one.pushBack(subs[primary]);
        gpuStatus = m_factories[primary]->hasChanged(changeMask, scene, one, option);
        status |= gpuStatus;
    }
    // A failed or aborted update is repeated with the same bits: copying its
    // half-done result would be wasted.
    bool otherGpus = false;
    for (uint64_t i = 0; i < subs.getSize(); ++i) otherGpus |= i != primary && subs[i]->getDevice() != nullptr;
    if (beyondCamera && gpuStatus == 0 && otherGpus)
    {
        ProfLogger scope(multi->getProfile(), "Distribute");
        auto* first = static_cast<WorldRTGpu*>(subs[primary]);
        const MappedPtrSet host(first);
        for (uint64_t i = 0; i < subs.getSize(); ++i)
        {
            if (i == primary) continue;
            auto* factory = dynamic_cast<WorldRTGpuFactory*>(m_factories[i]);
            auto* copy = dynamic_cast<WorldRTGpu*>(subs[i]);
            if (factory && copy)
                factory->duplicate(factory->getDevice(), copy, scene, first, option, &host, changeMask);
        }
    }
    multi->reset();
    return status;
}
} // namespace Tarnel
