// Construction of simple materials and descriptions, and the node-kind casts.
#include "Material/SimpleMaterialSystem/SimpleMaterial.h"

#include <Base/NodeType.h>

#include <cmath>

namespace Tarnel
{
// Builds the nodes that the rest of the system edits and compiles, and supplies the checked casts
// that tell the two kinds apart. Each constructor stamps m_type once its base is built, and the
// casts test that stamp before the dynamic_cast, so a node needs both the right stamp and the
// right class.
Material::Material(const char* name, uint32_t type) : MaterialNode(name)
{
    m_type = NODE_MATERIAL;
    setBrdfType(type);
}

Material::Material(const Material& source, const char* name, uint32_t type) : Material(source)
{
    setName(name);
    setBrdfType(type);
    // The delegated copy brings the source's sub-entries along, so they go back to KIND_NONE here;
    // slot kinds, values and textures stay as copied.
    for (ParamSlot* slot : {&m_kd, &m_ka, &m_ks, &m_bump, &m_ke, &m_dSlot, &m_ns}) slot->resetSubEntries();
}

uint32_t Material::brdfType() const
{
    const float w = m_ambientType.w;
    // Truncation of the stored float; out-of-range values map to no kind.
    if (!(w >= 0.f) || w >= 4294967296.f) return 0xffffffffu;
    return static_cast<uint32_t>(w);
}

MaterialDesc::MaterialDesc(const char* name) : MaterialNode(name) { m_type = NODE_MATERIAL_DESC; }

void MaterialDesc::setBase(MaterialNode* node)
{
    m_base = node;
    // compile() picks the array to search from this flag, so link through here instead of writing
    // m_base directly.
    m_baseIsLeaf = !node || asSimpleMaterial(node);
}

void MaterialDesc::setTop(MaterialNode* node)
{
    m_top = node;
    m_topIsLeaf = !node || asSimpleMaterial(node);
}

Material* asSimpleMaterial(Node* node)
{
    return node && node->getType() == NODE_MATERIAL ? dynamic_cast<Material*>(node) : nullptr;
}
const Material* asSimpleMaterial(const Node* node)
{
    return node && node->getType() == NODE_MATERIAL ? dynamic_cast<const Material*>(node) : nullptr;
}
MaterialDesc* asSimpleMaterialDesc(Node* node)
{
    return node && node->getType() == NODE_MATERIAL_DESC ? dynamic_cast<MaterialDesc*>(node) : nullptr;
}
const MaterialDesc* asSimpleMaterialDesc(const Node* node)
{
    return node && node->getType() == NODE_MATERIAL_DESC ? dynamic_cast<const MaterialDesc*>(node) : nullptr;
}
} // namespace Tarnel
