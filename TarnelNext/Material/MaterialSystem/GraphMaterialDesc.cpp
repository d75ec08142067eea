/*
 * Ties the life of registered nodes and textures to their material: addDependent collects them and
 * the destructor passes each one to the back end for deletion. The surface, volume and
 * displacement links are plain pointers that own nothing.
 */
#include "Material/MaterialSystem/GraphMaterialDesc.h"

#include "Core/KzrBackend.h"

#include <Base/NodeType.h>

#include <cstring>

namespace TarnelNext
{
GraphMaterialDesc::GraphMaterialDesc(uint32_t id, KzrBackend* backend)
    : m_dependents(std::make_unique<Dependents>())
    , m_matId(id)
    , m_userId(id)
{
    setType(Tarnel::NODE_MATERIAL_DESC);
    m_dependents->m_backend = backend;
}

GraphMaterialDesc::~GraphMaterialDesc()
{
    if (!m_dependents) return;
    KzrBackend* backend = m_dependents->m_backend;
    // Without a back end there is nothing to delete through, so the dependents are left alone.
    if (!backend) return;
    // The sets are moved out first so that a deletion that reaches back into
    // this description finds nothing left to delete twice.
    std::unordered_set<const ShaderNodeBase*> nodes = std::move(m_dependents->m_dependentNodes);
    std::unordered_set<const TextureBase*> textures = std::move(m_dependents->m_dependentTextures);
    for (const ShaderNodeBase* n : nodes)
        backend->onDelete(const_cast<void*>(static_cast<const void*>(n)));
    for (const TextureBase* t : textures)
        backend->onDelete(const_cast<void*>(static_cast<const void*>(t)));
}

GraphMaterialDesc& GraphMaterialDesc::operator=(const GraphMaterialDesc& other)
{
    if (this == &other) return *this;
    std::memcpy(m_name, other.m_name, kNameSize);
    // Ends the name even when the copied buffer used all kNameSize bytes.
    m_name[kNameSize - 1] = 0;
    m_surface = other.m_surface;
    m_volume = other.m_volume;
    m_displacement = other.m_displacement;
    m_matId = other.m_matId;
    return *this;
}

// The set keeps one entry per address, so registering a node twice still leads to a single
// onDelete call; null is ignored.
void GraphMaterialDesc::addDependent(const ShaderNodeBase* node)
{
    if (node) m_dependents->m_dependentNodes.insert(node);
}

void GraphMaterialDesc::addDependent(const TextureBase* texture)
{
    if (texture) m_dependents->m_dependentTextures.insert(texture);
}
} // namespace TarnelNext
