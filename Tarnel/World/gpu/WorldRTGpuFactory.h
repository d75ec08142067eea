#pragma once

// Tarnel::WorldRTGpuFactory: the world factory for one compute device. It
// makes the single-device GPU world of a scene, keeps it up to date when the
// scene reports changes (hasChanged, the GPU scene compiler in
// GpuSceneUpdate.cpp) and copies a compiled world onto the world of another
// device (duplicate), which is how the multi-device world fills its further
// devices without compiling the scene again.
#include <Base/Allocator.h>

#include "World/WorldFactoryBase.h"
#include "World/gpu/GpuVolumeCompile.h"

#include <cstdint>

namespace kvn
{
class Device;
}

namespace Tarnel
{
class MappedPtrSet;
class RtGpuAlgorithmBase;
class WorldRTGpu;

// Change bits of the scene that the GPU scene compiler reads (the volume bit
// SCENE_CHANGE_VOLUMES comes with the volume compile).
constexpr uint32_t SCENE_CHANGE_SHAPES = 0x1;
constexpr uint32_t SCENE_CHANGE_TRANSFORMS = 0x2;
constexpr uint32_t SCENE_CHANGE_LIGHTS = 0x4;
constexpr uint32_t SCENE_CHANGE_MATERIALS = 0x8;
constexpr uint32_t SCENE_CHANGE_EMISSIVE = 0x10;
constexpr uint32_t SCENE_CHANGE_TEXTURES = 0x20;
constexpr uint32_t SCENE_CHANGE_CAMERA = 0x80;
constexpr uint32_t SCENE_CHANGE_DATA_BUFFERS = 0x100;
constexpr uint32_t SCENE_CHANGE_COLOR_TABLE = 0x200;
constexpr uint32_t SCENE_CHANGE_VOLUME_DATA = 0x10000;
constexpr uint32_t SCENE_CHANGE_ALL = 0xFFFFFFFFu;

class WorldRTGpuFactory : public WorldFactoryBase
{
public:
    TN_DECLARE_ALLOCATOR(WorldRTGpuFactory)

    // Statuses of the factory and its update.
    static constexpr int kAllocationFailed = 2;
    static constexpr int kNotImplemented = 5;
    static constexpr int kAborted = 17;

    // Makes the rendering algorithm of a new world.
    using AlgorithmCreationFunc = RtGpuAlgorithmBase* (*)(const kvn::Device* device, const Scene* scene);
    // The algorithm new factories install (see WorldRTGpuFactory.cpp).
    static const AlgorithmCreationFunc kDefaultAlgorithmCreationFunc;

    explicit WorldRTGpuFactory(const kvn::Device* device);
    ~WorldRTGpuFactory() override = default;

    // Makes, compiles (a full update) and equips a new world for the
    // factory's device and appends it to worlds; the status of the update.
    // The world is in worlds, with its algorithm, whatever the status.
    int create(const Scene* scene, Array<WorldBase*>& worlds, GlobalOption& option) override;
    // Brings worlds[0], a WorldRTGpu, up to date for the change mask: 0, 17
    // when the scene was aborted, 2 when device or host memory could not be
    // had, or the status of the geometry binding, area-light registration or
    // ray-cast compile. The caller keeps its change bits unless 0 comes back.
    int hasChanged(uint32_t changeMask, const Scene* scene, Array<WorldBase*>& worlds, GlobalOption& option) override;

    // A new, uncompiled world on device (the factory's own device is not
    // consulted). The caller owns it.
    WorldRTGpu* allocate(const kvn::Device* device, GlobalOption* option) const;
    // Turns copy, a world on device, into a copy of the compiled GPU world
    // source from its host copies, with a fresh algorithm. Failed device
    // allocations are logged by the device layer and leave that buffer as
    // it was.
    void duplicate(const kvn::Device* device, WorldRTGpu* copy, const Scene* scene, const WorldBase* source,
                   GlobalOption& option, const MappedPtrSet* hostCopies, uint32_t changeMask) const;

    // Null: new worlds get no algorithm.
    void setAlgorithmCreationFunc(AlgorithmCreationFunc func) { m_createAlgorithm = func; }
    AlgorithmCreationFunc getAlgorithmCreationFunc() const { return m_createAlgorithm; }
    kvn::Device* getDevice() const { return const_cast<kvn::Device*>(m_device); }

private:
    // The update itself; failures of allocations raise engine errors that
    // hasChanged turns into statuses.
    int update(uint32_t changeMask, const Scene* scene, WorldRTGpu* world, GlobalOption& option);

    const kvn::Device* m_device;
    AlgorithmCreationFunc m_createAlgorithm;
};
} // namespace Tarnel
