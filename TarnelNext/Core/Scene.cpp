/*
 * Holds what a render pass needs and passes it to the tile dispatcher. Camera, environment light
 * and background image are shared by reference count, while worlds and integrators are owned and
 * kept in two vectors in which equal indices belong together. A world maker has to be set before
 * setDevices(), which otherwise logs an error and skips the device. An integrator slot may be
 * null, so the code that walks them tests each one.
 */
#include "Core/Scene.h"

#include "Common/DeviceExt.h"
#include "Common/LogWriter.h"
#include "Core/Camera.h"
#include "Core/Dispatcher.h"
#include "Core/EnvLight.h"
#include "Core/IntegratorBase.h"
#include "Core/IntegratorRegistry.h"
#include "Core/MemoryTagNames.h"
#include "Core/PluginBase.h"
#include "Core/WorldBase.h"

#include <kvn/Device.h>
#include <kvn/DeviceUtils.h>

#include <memory>

namespace TarnelNext
{
namespace
{
constexpr double kMb = 1.0 / (1024.0 * 1024.0);
} // namespace

Scene::Scene() : Node(Tarnel::NODE_SCENE) {}

namespace
{
// Moves a held reference from what the slot holds to the next node.
template <class T>
void hold(T*& slot, T* next)
{
    // Returning early leaves the count alone when the same node is set again. In the other case
    // the next node gains its reference before the old one loses its own, so a node kept alive
    // only through the old one survives the exchange.
    if (slot == next)
        return;
    if (next)
        next->addReference();
    if (slot)
        slot->removeReference();
    slot = next;
}
} // namespace

void Scene::setCamera(Camera* camera)
{
    hold(m_camera, camera);
}

void Scene::setEnvLight(EnvLight* light)
{
    hold(m_envLight, light);
}

void Scene::setBackgroundImage(Tarnel::Node* image)
{
    hold(m_backgroundImage, image);
}

Scene::~Scene()
{
    // Has to come before the deletions, because the devices are reached through the integrators.
    logMemoryStatistics();
    setCamera(nullptr);
    setEnvLight(nullptr);
    setBackgroundImage(nullptr);
    for (WorldBase* world : m_worlds)
        delete world;
    for (IntegratorBase* integrator : m_integrators)
        delete integrator;
}

void Scene::logMemoryStatistics() const
{
    LogWriter& log = LogWriter::getInstance();
    for (size_t i = 0; i < m_integrators.size(); ++i)
    {
        const kvn::Device* device = m_integrators[i] ? m_integrators[i]->getDevice() : nullptr;
        if (!device)
            continue;
        // The number is the pair's index, not the position in the list given to setDevices(): if
        // entry 0 held no device, entry 1 is logged as device 0.
        log.print(LOG_BASE, "-mem statistics device %d--\n", int(i));
        log.print(LOG_BASE, "%7.2fMB (peak used memory)\n", double(device->getPeakMemory()) * kMb);
        log.print(LOG_BASE, "%7.2fMB (total used memory)\n", double(device->getUsedMemory()) * kMb);
        log.print(LOG_BASE, "-mem break down------------\n");
        for (int tag = 0; tag < int(std::size(kMemoryTagNames)); ++tag)
            log.print(LOG_BASE, "%7.2fMB (%s)\n", double(device->getMemoryPerTag(tag)) * kMb, kMemoryTagNames[tag]);
        log.print(LOG_BASE, "---------------------------\n");
    }
}

// Takes ownership at once, so both objects are freed if a reserve throws. With room reserved in
// both vectors first, neither push_back can fail, and the vectors cannot end up with different
// lengths.
void Scene::addDevicePair(WorldBase* world, IntegratorBase* integrator)
{
    std::unique_ptr<WorldBase> ownedWorld(world);
    std::unique_ptr<IntegratorBase> ownedIntegrator(integrator);
    m_worlds.reserve(m_worlds.size() + 1);
    m_integrators.reserve(m_integrators.size() + 1);
    m_worlds.push_back(ownedWorld.release());
    m_integrators.push_back(ownedIntegrator.release());
}

// Appends to the pairs already present, so a second call adds devices rather than replacing them.
// For each device a plug-in of the matching kind takes precedence over the integrator chosen by
// name.
void Scene::setDevices(const std::vector<DeviceExt*>& devices, MaterialSystem* system, NodeFactory* factory,
                       const char* cpuIntegrator, const char* gpuIntegrator, PluginBase* cpuPlugin,
                       PluginBase* gpuPlugin)
{
    for (DeviceExt* entry : devices)
    {
        if (!entry || !entry->getDevice())
            continue;
        if (!m_worldMaker)
        {
            LogWriter::getInstance().print(LOG_ERROR, "no world can be made for device %p\n",
                                           static_cast<void*>(entry->getDevice()));
            continue;
        }
        const IntegratorRegistry::Kind gpuKind = IntegratorRegistry::chooseGpu(gpuIntegrator);
        // Held by a unique_ptr until the pair is added, so the world is freed if creating the
        // integrator throws.
        std::unique_ptr<WorldBase> world(m_worldMaker(system, factory, entry));
        IntegratorBase* integrator = nullptr;
        if (entry->getDevice()->m_type == kvn::DEVICE_TYPE_HOST)
        {
            const IntegratorRegistry::Kind cpuKind = IntegratorRegistry::chooseCpu(cpuIntegrator);
            integrator = cpuPlugin ? cpuPlugin->createIntegratorCpu()
                                   : IntegratorRegistry::create(cpuKind, factory, entry);
        }
        else
        {
            integrator = gpuPlugin ? gpuPlugin->createIntegratorGpu(entry)
                                   : IntegratorRegistry::create(gpuKind, factory, entry);
        }
        addDevicePair(world.release(), integrator);
    }
}

// Reaches only the integrators present now; the setting is not stored in the scene, so pairs added
// later do not receive it.
void Scene::setOocGeometry(bool on)
{
    for (IntegratorBase* integrator : m_integrators)
        if (integrator)
            integrator->setOocGeometry(on);
}

void Scene::render(const RenderTarget& target, const Options& options, RenderArgs& args)
{
    // Filled by position, so the order has to match the fields of Dispatcher::Args. A new
    // dispatcher serves each pass and carries no state of its own to the next.
    Dispatcher::Args dispatch{this, target, &options, args.m_threadPool, args.m_profData};
    DispatcherSingle dispatcher;
    dispatcher.dispatch(dispatch);
}

uint64_t Scene::getStatistics(const char* name) const
{
    // Only the first pair is asked; figures of further devices are not added in.
    if (m_integrators.empty() || !m_integrators[0])
        return 0;
    return m_integrators[0]->getStatistics(name);
}
} // namespace TarnelNext
