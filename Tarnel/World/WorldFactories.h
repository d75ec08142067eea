#pragma once

// The world factories a render context chooses from by its device count: the
// CPU factory without devices, the GPU factory for one device and the
// multi-device factory for several (a null entry stands for the CPU).
//
// The CPU factory (World/cpu/WorldRTEmbreeFactory.cpp) builds the CPU world
// with the tile renderer its algorithm creator makes; given no creator it
// reports the engine status "not implemented" (5). The GPU factory for one
// device lives in World/gpu/WorldRTGpuFactory.h. The multi-device factory
// (World/gpu/WorldRTMGpusFactory.cpp) compiles the scene on its first GPU,
// duplicates the result onto the other GPUs and gives a null entry a CPU
// world; the sub-worlds become one WorldRTMGpus. Tests and embedding hosts
// install their own factory through DevApi::setWorldFactory.
#include <Base/Allocator.h>

#include "EngineBase/DeviceLayer.h"
#include "World/WorldFactoryBase.h"
#include "World/gpu/WorldRTGpuFactory.h"

namespace Tarnel
{
class RtAlgorithmBase;

// Status of a factory whose worlds are not part of the build.
constexpr int kWorldNotImplemented = 5;

class WorldRTEmbreeFactory : public WorldFactoryBase
{
public:
    TN_DECLARE_ALLOCATOR(WorldRTEmbreeFactory)

    // Makes the render algorithm of a new CPU world; the flag is set when the
    // world renders inside the multi-device world, whose jobs share the pool.
    using CreateAlgorithmFunc = RtAlgorithmBase* (*)(bool spinWait);

    explicit WorldRTEmbreeFactory(CreateAlgorithmFunc createAlgorithm) : m_createAlgorithm(createAlgorithm) {}

    int create(const Scene* scene, Array<WorldBase*>& worlds, GlobalOption& options) override;
    int hasChanged(uint32_t flags, const Scene* scene, Array<WorldBase*>& worlds, GlobalOption& options) override;

    CreateAlgorithmFunc m_createAlgorithm;
};

class WorldRTMGpusFactory : public WorldFactoryBase
{
public:
    TN_DECLARE_ALLOCATOR(WorldRTMGpusFactory)

    explicit WorldRTMGpusFactory(const DeviceList& devices);
    // Releases every sub-factory.
    ~WorldRTMGpusFactory() override;

    // Appends one WorldRTMGpus over one sub-world per device entry: 0, the
    // status of the first GPU's create, or the OR of the CPU sub-factories'
    // statuses (then no world is made). An empty list, one without a GPU or
    // one of more than 32 entries is "not implemented" (5).
    int create(const Scene* scene, Array<WorldBase*>& worlds, GlobalOption& options) override;
    // Updates worlds[0], a WorldRTMGpus: the CPU sub-worlds and the first GPU
    // world through their sub-factories, then copies the GPU result onto the
    // other GPU worlds. The OR of the sub-factories' statuses, so an abort
    // (17) or a failure keeps the caller's change bits.
    int hasChanged(uint32_t flags, const Scene* scene, Array<WorldBase*>& worlds, GlobalOption& options) override;

    const DeviceList& getDevices() const { return m_devices; }
    const Array<WorldFactoryBase*>& getFactories() const { return m_factories; }
    // The algorithms of new GPU and CPU sub-worlds (by default the path
    // tracers); set before create.
    void setAlgorithmCreationFunc(WorldRTGpuFactory::AlgorithmCreationFunc func) { m_createGpuAlgorithm = func; }
    void setCpuAlgorithmCreationFunc(WorldRTEmbreeFactory::CreateAlgorithmFunc func) { m_createCpuAlgorithm = func; }

private:
    // Makes the sub-factories once: a GPU factory per device, a CPU factory
    // per null entry.
    bool makeFactories();

    DeviceList m_devices;
    Array<WorldFactoryBase*> m_factories;
    // The entry the scene is compiled on: the first non-null device.
    int m_primary = -1;
    WorldRTGpuFactory::AlgorithmCreationFunc m_createGpuAlgorithm;
    WorldRTEmbreeFactory::CreateAlgorithmFunc m_createCpuAlgorithm;
};

// The factory for a device list: none the CPU factory, one the GPU factory
// for that device, several the multi-device factory over the whole list.
// The caller owns the result.
WorldFactoryBase* world_rtm_gpus_factory_new(const DeviceList& devices);
} // namespace Tarnel
