#pragma once

// The world factories a render context chooses from by its device count: the
// CPU factory without devices, the GPU factory for one device and the
// multi-device factory for several (a null entry stands for the CPU).
//
// The CPU factory (World/cpu/WorldRTEmbreeFactory.cpp) builds the CPU world
// with the tile renderer its algorithm creator makes; given no creator it
// reports the engine status "not implemented" (5). The GPU factory for one
// device lives in World/gpu/WorldRTGpuFactory.h. The multi-device factory
// reports status 5 until its world is part of the build, so a render on
// several devices fails cleanly; tests and embedding hosts install their own
// factory through DevApi::setWorldFactory.
#include <Base/Allocator.h>

#include "Tarnel/DeviceLayer.h"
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

    explicit WorldRTMGpusFactory(const DeviceList& devices) : m_devices(devices) {}

    int create(const Scene* scene, Array<WorldBase*>& worlds, GlobalOption& options) override;
    int hasChanged(uint32_t flags, const Scene* scene, Array<WorldBase*>& worlds, GlobalOption& options) override;

    const DeviceList& getDevices() const { return m_devices; }

private:
    DeviceList m_devices;
};

// The factory for a device list: none the CPU factory, one the GPU factory
// for that device, several the multi-device factory over the whole list.
// The caller owns the result.
WorldFactoryBase* world_rtm_gpus_factory_new(const DeviceList& devices);
} // namespace Tarnel
