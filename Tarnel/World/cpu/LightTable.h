#pragma once

// What the CPU path tracer reads about the scene's lights at every vertex,
// found once instead of per sample.
//
// LightTable is made with the renderer's light list and light sampler (at
// the start of a render call; update runs on the rendering thread, the
// passes only read it): for each light of the list its mesh light (the type
// test and cast done once), the material record of that light's emission and
// the visibility flags of its shape; for each material record that is a
// mesh light's emission, its colour where the emission program gives the
// same colour at every point (GraphMaterialSystem::getConstantEmission);
// for each scene light a face may name, the probability that the light
// sampler picks it; the sampler's shadow rays per connection, and for each
// of its light sets with a single light the pick the sampler makes there
// whatever its draw.
//
// EnvironmentLights holds the scene's environment lights as lights, read
// once per pass.
#include <cstdint>

#include <Base/Array.h>
#include <Math/VectorTypes.h>

#include "World/cpu/LightSamplers.h"

namespace Tarnel
{
class LightBase;
class MeshLight;
class RtEmbree;
class Scene;
class WorldRT;

namespace RtEmbreePtImpl
{
struct EnvironmentLights
{
    EnvironmentLights() = default;
    explicit EnvironmentLights(const Scene* scene);

    // Null where absent or not a light.
    const LightBase* m_background = nullptr;
    const LightBase* m_environment = nullptr;
    const LightBase* m_reflection = nullptr;
    const LightBase* m_refraction = nullptr;
    const LightBase* m_transparency = nullptr;
};

class LightTable
{
public:
    struct Entry
    {
        // The light as a mesh light; null for lights of other types.
        const MeshLight* mesh = nullptr;
        // The record of the mesh light's emission material (0 without one).
        uint32_t emissionMaterial = 0;
        // The flags of the light's shape (the light's own copy without one).
        uint32_t shapeFlags = 0;
        // The emission's colour where its program gives one colour at
        // every point (see constantEmission); null where it must run.
        const float4* constantEmission = nullptr;
        // The light is singular (LightBase::isSingular).
        bool singular = false;
        // 1 / the mesh light's area (0 for no area or no mesh light).
        float invArea = 0.f;
    };

    // The entry of one light, found from the light and the world.
    static Entry entryOf(const LightBase* light, const WorldRT* world);

    // From the renderer's light list and sampler and the world's scene.
    void update(const RtEmbree& rt, const WorldRT* world);

    // The entry of light index i of the renderer's list: the table's, or for
    // an index past it (a list changed without update) found again.
    Entry light(uint64_t i, const LightBase* light, const WorldRT* world) const
    {
        return i < m_entries.getSize() ? m_entries[i] : entryOf(light, world);
    }

    // The colour the emission program of material record index gives at
    // every front-side point, where the table holds one (a mesh light's
    // emission whose program reads nothing of the point); null otherwise.
    const float4* constantEmission(uint32_t index) const
    {
        return index < m_constantEmission.getSize() && m_constantEmission[index].constant
                   ? &m_constantEmission[index].colour
                   : nullptr;
    }

    // Probability that the light sampler picks the scene light at index
    // i of the scene's light list, with that light's own set; negative
    // when the table has no entry for i.
    float sceneLightSelection(int64_t i) const
    {
        return i >= 0 && uint64_t(i) < m_sceneSelection.getSize() ? m_sceneSelection[uint64_t(i)] : -1.f;
    }

    // sceneLightSelection of the scene's background or environment light,
    // found by the light itself (a ray that missed the scene has no index
    // into the list): what sampler gives it, read once per render call;
    // negative for another light or when the table was made with another
    // sampler.
    float environmentSelection(const ELightSamplerBase* sampler, const LightBase* light) const
    {
        if (sampler != m_sampler || light == nullptr) return -1.f;
        for (const EnvironmentPick& pick : m_environmentPicks)
            if (pick.light == light) return pick.selection;
        return -1.f;
    }

    // The light sampler's shadow rays per connection
    // (ELightSamplerBase::getNShadowRayCasts), read once per render call;
    // asked of sampler itself when the table was made with another one.
    int shadowRayCasts(const ELightSamplerBase& sampler) const
    {
        return &sampler == m_sampler ? m_shadowRayCasts : sampler.getNShadowRayCasts();
    }

    // The pick sampler makes for set index set whatever its draw
    // (ELightSamplerBase::getFixedPick), read once per render call; false
    // where the draw decides or the table was made with another sampler.
    bool fixedPick(const ELightSamplerBase& sampler, int set, int& lightIndex, float& pdf) const
    {
        if (&sampler != m_sampler || set < 0 || set >= kFixedSets || !m_fixed[set].fixed) return false;
        lightIndex = m_fixed[set].lightIndex;
        pdf = m_fixed[set].pdf;
        return true;
    }

private:
    // Set indices of the split samplers (environment, directional, local).
    static constexpr int kFixedSets = 3;
    struct FixedPick
    {
        int lightIndex = -1;
        float pdf = 0.f;
        bool fixed = false;
    };

    struct EnvironmentPick
    {
        const LightBase* light = nullptr;
        float selection = -1.f;
    };

    struct ConstantEmission
    {
        float4 colour = {0.f, 0.f, 0.f, 0.f};
        bool constant = false;
    };

    Array<Entry> m_entries;
    Array<ConstantEmission> m_constantEmission;
    Array<float> m_sceneSelection;
    // The scene's background and environment lights.
    EnvironmentPick m_environmentPicks[2];
    const ELightSamplerBase* m_sampler = nullptr;
    int m_shadowRayCasts = 0;
    FixedPick m_fixed[kFixedSets];
};
} // namespace RtEmbreePtImpl
} // namespace Tarnel
