#pragma once

// TarnelNext::Scene: the engine's scene object (kind 6). It holds the camera,
// the environment light and the background image to render, and one world
// and one integrator per usable device (world i is rendered by integrator
// i). A render pass hands them to the tile dispatcher.
#include "Common/Node.h"
#include "Core/KzrBackend.h"

#include <cstdint>
#include <vector>

namespace Tarnel
{
class ThreadPool;
class ProfData;
} // namespace Tarnel

namespace TarnelNext
{
class Camera;
class DeviceExt;
class EnvLight;
class IntegratorBase;
class MaterialSystem;
class NodeFactory;
class Options;
class PluginBase;
class WorldBase;

class Scene : public Node
{
public:
    // What the render context hands to each pass.
    struct RenderArgs
    {
        Tarnel::ThreadPool* m_threadPool = nullptr;
        Tarnel::ProfData* m_profData = nullptr;
    };
    // Makes the world of a device entry.
    using WorldMaker = WorldBase* (*)(MaterialSystem* system, NodeFactory* factory, DeviceExt* entry);

    Scene();
    // Logs each device's memory statistics, then deletes the worlds and the
    // integrators.
    ~Scene() override;

    // Builds one world and one integrator per device entry that holds a
    // device, choosing integrators by name (or from the plug-ins). Entries
    // without a device get neither, so worlds and integrators stay paired.
    // Without a world maker no device can be used.
    void setDevices(const std::vector<DeviceExt*>& devices, MaterialSystem* system, NodeFactory* factory,
                    const char* cpuIntegrator, const char* gpuIntegrator, PluginBase* cpuPlugin,
                    PluginBase* gpuPlugin);
    void setWorldMaker(WorldMaker maker) { m_worldMaker = maker; }
    void setOocGeometry(bool on);

    // Number of world / integrator pairs.
    int getIntegratorCount() const { return static_cast<int>(m_integrators.size()); }
    IntegratorBase* getIntegrator(int i) const { return m_integrators[size_t(i)]; }
    WorldBase* getWorld(int i) const { return m_worlds[size_t(i)]; }
    // Appends a pair (the scene owns both from then on).
    void addDevicePair(WorldBase* world, IntegratorBase* integrator);

    // The scene holds a reference on its camera, environment light and
    // background image: a node the front end deletes meanwhile lives on
    // until the scene lets it go.
    Camera* getCamera() const { return m_camera; }
    void setCamera(Camera* camera);
    EnvLight* getEnvLight() const { return m_envLight; }
    void setEnvLight(EnvLight* light);
    Tarnel::Node* getBackgroundImage() const { return m_backgroundImage; }
    void setBackgroundImage(Tarnel::Node* image);

    // Renders one pass into target; returns when every tile has finished.
    void render(const RenderTarget& target, const Options& options, RenderArgs& args);
    // The first integrator's answer for the statistic; 0 without one.
    uint64_t getStatistics(const char* name) const;

private:
    void logMemoryStatistics() const;

    Camera* m_camera = nullptr;
    EnvLight* m_envLight = nullptr;
    Tarnel::Node* m_backgroundImage = nullptr;
    std::vector<WorldBase*> m_worlds;
    std::vector<IntegratorBase*> m_integrators;
    WorldMaker m_worldMaker = nullptr;
};
} // namespace TarnelNext
