#pragma once

// Makes the worlds of a scene and brings them up to date when the scene
// changed. The render context holds one factory, chosen by its device count
// (WorldFactories.h), or the one a developer hook installed.
#include <cstdint>

#include <Base/Array.h>
#include <Base/ReferencedObject.h>

namespace Tarnel
{
class GlobalOption;
class Scene;
class WorldBase;

class WorldFactoryBase : public ReferencedObject
{
public:
    // The change word of a creation: every kind of change.
    static constexpr uint32_t kAllChanges = 0xFFFFFFFFu;
    // The change bit of the scene's lights.
    static constexpr uint32_t kLightsChanged = 0x4u;

    ~WorldFactoryBase() override = default;

    // Appends the new world or worlds of the scene to `worlds` and builds
    // them; 0 on success, else a status.
    virtual int create(const Scene* scene, Array<WorldBase*>& worlds, GlobalOption& options) = 0;
    // Brings the worlds up to date for the change flags; 0 on success.
    virtual int hasChanged(uint32_t flags, const Scene* scene, Array<WorldBase*>& worlds, GlobalOption& options) = 0;

    // After a material change: adds the lights bit to `flags` when a face of
    // a non-curve shape of the scene is registered as a mesh light (its
    // light index names a mesh light of the scene's light list). Returns at
    // once when the bit is already set.
    static void flagRebuildLightsIfAnyShapeHasEmissiveMaterial(const Scene* scene, uint32_t& flags);
};
} // namespace Tarnel
