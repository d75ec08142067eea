/*
 * Precomputes per-light data, emission colours and light selection probabilities, so that a render
 * pass looks them up instead of asking the lights, materials and sampler again. update first
 * builds one entry per renderer light through entryOf, then attaches constant emission colours,
 * and last records what the light sampler answers. The entries point into the table's own emission
 * array, so those pointers hold only until the next update. The sampler's address is kept too, and
 * lookups compare against it to tell whether the stored answers apply.
 */
#include "World/cpu/LightTable.h"

#include <new>

#include "ClKernels/MaterialTypes.h"
#include "Light/LightBase.h"
#include "Light/MeshLight.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Material/MaterialSystemBase.h"
#include "Scene/Scene.h"
#include "Shape/ShapeBase.h"
#include "World/cpu/LightSamplers.h"
#include "World/cpu/RtEmbree.h"
#include "World/cpu/WorldRT.h"

namespace Tarnel::RtEmbreePtImpl
{
namespace
{
// The environment slot of the scene's base environment light.
constexpr uint32_t kBaseEnvironmentSlot = 0xFFFFFFFFu;

// The cast gives null for a null node as well as for a node that is no light, so callers need no
// test of their own.
const LightBase* lightOf(const Node* node) { return dynamic_cast<const LightBase*>(node); }

// The shape flags a mesh light's connections are filtered by: its shape's
// when the world still holds that shape, else the copy the light keeps.
uint32_t shapeFlagsOf(const WorldRT* world, const MeshLight& mesh)
{
    const int32_t index = mesh.m_shapeIndex;
    // The sign is tested before the cast, since a negative index would turn into a huge unsigned
    // one.
    if (world && index >= 0 && uint64_t(index) < world->m_shapes.getSize() && world->m_shapes[index])
        return world->m_shapes[index]->m_flags;
    return mesh.m_shapeFlags;
}
} // namespace

EnvironmentLights::EnvironmentLights(const Scene* scene)
{
    if (!scene) return;
    m_background = lightOf(scene->getBackground());
    m_environment = lightOf(scene->getEnvLight(kBaseEnvironmentSlot));
    m_reflection = lightOf(scene->getEnvLight(BRDF_REFLECT));
    m_refraction = lightOf(scene->getEnvLight(BRDF_REFRACT));
    m_transparency = lightOf(scene->getEnvLight(BRDF_TRANSPARENT));
}

LightTable::Entry LightTable::entryOf(const LightBase* light, const WorldRT* world)
{
    Entry entry;
    // Set ahead of the mesh test, because lights of every type need it; the remaining fields keep
    // their defaults for other types.
    entry.singular = light && light->isSingular();
    if (light && light->getLightType() == LIGHT_MESH) entry.mesh = dynamic_cast<const MeshLight*>(light);
    if (!entry.mesh) return entry;
    // An area of 4 gives 0.25; an area of 0 gives 0 rather than a division by zero.
    entry.invArea = entry.mesh->getArea() > 0.f ? 1.f / entry.mesh->getArea() : 0.f;
    entry.shapeFlags = shapeFlagsOf(world, *entry.mesh);
    const Scene* scene = world ? world->getScene() : nullptr;
    const MaterialSystemBase* materials = scene ? scene->getMaterialSystem() : nullptr;
    if (entry.mesh->getMaterialDesc() && materials) entry.emissionMaterial = materials->indexOf(entry.mesh->getMaterialDesc());
    return entry;
}

void LightTable::update(const RtEmbree& rt, const WorldRT* world)
{
    if (!m_entries.setSize(rt.m_lights.getSize(), false)) throw std::bad_alloc();
    for (uint64_t i = 0; i < rt.m_lights.getSize(); ++i) m_entries[i] = entryOf(rt.m_lights[i], world);

    // The emissions of the mesh lights that give one colour everywhere. A
    // record index past the records shades as record 0.
    const uint64_t records = rt.m_materialDescs.getSize();
    if (!m_constantEmission.setSize(records, false)) throw std::bad_alloc();
    // Clears results of an earlier update: a slot still marked constant would skip the evaluation
    // below and keep its old colour.
    for (uint64_t k = 0; k < records; ++k) m_constantEmission[k] = ConstantEmission();
    for (Entry& entry : m_entries)
    {
        // Without records even the fallback to record 0 would read past the array.
        if (!entry.mesh || !entry.mesh->getMaterialDesc() || records == 0) continue;
        const uint32_t index = entry.emissionMaterial < records ? entry.emissionMaterial : 0;
        ConstantEmission& slot = m_constantEmission[index];
        // Lights sharing a record reuse a colour already found.
        if (!slot.constant)
            slot.constant =
                GraphMaterialSystem::getConstantEmission(rt.m_programs, rt.m_materialDescs[index], slot.colour);
        if (slot.constant) entry.constantEmission = &slot.colour;
    }

    const Scene* scene = world ? world->getScene() : nullptr;
    const ELightSamplerBase* sampler = rt.m_lightSampler.get();
    m_sampler = sampler;
    m_shadowRayCasts = sampler ? sampler->getNShadowRayCasts() : 0;
    for (int set = 0; set < kFixedSets; ++set)
    {
        FixedPick& pick = m_fixed[set];
        pick = FixedPick();
        if (sampler) pick.fixed = sampler->getFixedPick(set, pick.lightIndex, pick.pdf);
    }
    const uint64_t sceneLights = scene ? scene->getLights().getSize() : 0;
    if (!m_sceneSelection.setSize(sceneLights, false)) throw std::bad_alloc();
    // A null light is never picked; without a sampler every light counts as certain, with
    // probability 1.
    const auto selectionOf = [sampler](const LightBase* light) {
        return !light    ? 0.f
               : sampler ? sampler->calcLightSelectionProbability(light, sampler->getLightSetIndex(light))
                         : 1.f;
    };
    for (uint64_t i = 0; i < sceneLights; ++i) m_sceneSelection[i] = selectionOf(scene->getLights()[i]);
    const EnvironmentLights environment(scene);
    const LightBase* const picked[2] = {environment.m_background, environment.m_environment};
    // An absent light keeps the selection -1, which environmentSelection also returns for a light
    // it does not know.
    for (int k = 0; k < 2; ++k)
        m_environmentPicks[k] = picked[k] ? EnvironmentPick{picked[k], selectionOf(picked[k])} : EnvironmentPick{};
}
} // namespace Tarnel::RtEmbreePtImpl
