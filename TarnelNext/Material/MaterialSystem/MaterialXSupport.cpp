/*
 * Builds a table of custom-texture records keyed by category name and, when a material system is
 * given, copies them into its custom-texture map keyed by id. Both lookups read that table, so
 * they find nothing until initialize has run.
 */
#include "Material/MaterialSystem/MaterialXSupport.h"

#include "Material/MaterialSystem/MaterialXSupportImpl.h"

#include <memory>

namespace TarnelNext
{
MaterialXSupport::MaterialXNode MaterialXSupport::initNode(MaterialXNodeType type, const char* name,
                                                           std::string source, CustomTextureFunc function)
{
    MaterialXNode node;
    node.m_type = type;
    node.m_name = name ? name : "";
    node.m_source = std::move(source);
    node.m_function = function;
    return node;
}

void MaterialXSupport::initialize(MaterialSystem* system)
{
    // Needed only during this call: initNode takes each source by value, so the records keep their
    // own copies.
    const auto impl = std::make_unique<MaterialXSupportImpl>();
    // The id comes from the row's own number, not its position: "ln" has number 19 and so gets id
    // 0xf0000013.
    const MaterialXSupportImpl::Row* rows = MaterialXSupportImpl::rows();
    for (size_t i = 0; i < MaterialXSupportImpl::rowCount(); ++i)
        m_registry[rows[i].m_category] =
            initNode(kFirstId + rows[i].m_k, rows[i].m_name, impl->source(i), rows[i].m_function);
    if (system)
    {
        auto& map = system->getCustomTextures();
        for (const auto& [category, node] : m_registry)
        {
            MaterialSystem::CustomTextureFuncSet set;
            set.m_func = node.m_function;
            set.m_name = node.m_name;
            set.m_code = node.m_source;
            map[node.m_type] = std::move(set);
        }
    }
    m_initialized = true;
}

MaterialXSupport::MaterialXNode MaterialXSupport::lookup(const std::string& category) const
{
    const auto it = m_registry.find(category);
    return it == m_registry.end() ? MaterialXNode{} : it->second;
}

MaterialXSupport::MaterialXNodeType MaterialXSupport::typeOf(const std::string& category) const
{
    const auto it = m_registry.find(category);
    // 0 cannot clash with a registered id, since those start at 0xf0000000.
    return it == m_registry.end() ? 0u : it->second.m_type;
}
} // namespace TarnelNext
