// The per-shape material descriptions: every mesh, instance and curve gets
// one when it is made; the first is bound to the shape's engine object.
#include <ObrinSG.h>

#include "Material/GraphMaterialSystem/GraphMaterialDesc.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Renderer/EngineNodeKeys.h"
#include "Renderer/Renderer.h"
#include "Tarnel/Api.h"

namespace Tarnel
{
gm::GraphMaterialDesc* Renderer::CreateMatDescForShape(Node* shape, Node* source)
{
    auto* desc = new gm::GraphMaterialDesc();
    const auto sourceEntry = source ? m_materialDescriptions.find(source) : m_materialDescriptions.end();
    if (sourceEntry != m_materialDescriptions.end() && !sourceEntry->second.empty())
    {
        const gm::GraphMaterialDesc* first = sourceEntry->second.front();
        desc->m_surface = first->m_surface;
        desc->m_emissive = first->m_emissive;
        desc->m_volume = first->m_volume;
        desc->m_heteroVolume = first->m_heteroVolume;
    }
    else
        desc->m_surface = dynamic_cast<gm::ShaderNodeBase*>(m_defaultMaterial);

    std::vector<gm::GraphMaterialDesc*>& descriptions = m_materialDescriptions[shape];
    descriptions.push_back(desc);
    if (descriptions.size() == 1 && m_api)
        m_api->set(engineNodeOf(shape), desc);
    // The graph material system takes over the creating reference.
    if (auto* system = dynamic_cast<GraphMaterialSystem*>(m_api ? DevApi::getMaterialSystem(m_api.get()) : nullptr))
        system->pushBackDesc(desc);
    return desc;
}

void Renderer::DestroyMatDescForShape(Node* shape)
{
    const auto entry = m_materialDescriptions.find(shape);
    if (entry == m_materialDescriptions.end())
        return;
    auto* system = dynamic_cast<GraphMaterialSystem*>(m_api ? DevApi::getMaterialSystem(m_api.get()) : nullptr);
    for (gm::GraphMaterialDesc* desc : entry->second)
    {
        if (system)
            system->removeDesc(desc);
        desc->removeReference();
    }
    m_materialDescriptions.erase(entry);
}
} // namespace Tarnel
