/*
 * Gathers the input bits once, at construction: those each material record reads, their union over
 * the mesh lights' materials, and the union of both.
 */
#include "World/cpu/SurfaceInputNeeds.h"

#include "Light/MeshLight.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "World/cpu/RtEmbree.h"

namespace Tarnel::RtEmbreePtImpl
{
SurfaceInputNeeds::SurfaceInputNeeds(const RtEmbree& rt, const GraphMaterialSystem* materials)
{
    m_materials.resize(rt.m_materialDescs.getSize());
    for (uint64_t k = 0; k < rt.m_materialDescs.getSize(); ++k)
        m_materials[k] = GraphMaterialSystem::getMaterialInputs(rt.m_programs, rt.m_materialDescs[k]);
    // The fallback to index 0 below needs at least one record.
    if (m_materials.empty()) return;
    for (const LightBase* light : rt.m_lights)
    {
        const auto* mesh = light && light->getLightType() == LIGHT_MESH ? dynamic_cast<const MeshLight*>(light) : nullptr;
        if (!mesh || !mesh->getMaterialDesc()) continue;
        // A light whose material is not among the records counts as material 0, as does each one
        // when materials is null.
        const uint32_t index = materials ? materials->indexOf(mesh->getMaterialDesc()) : 0;
        m_lights |= m_materials[index < m_materials.size() ? index : 0];
    }
    m_any = m_lights;
    for (const uint32_t bits : m_materials) m_any |= bits;
}
} // namespace Tarnel::RtEmbreePtImpl
