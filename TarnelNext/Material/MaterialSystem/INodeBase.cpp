/*
 * Fills nodes of the intermediate tree and decides which count as terminal.
 */
#include "Material/MaterialSystem/INodeBase.h"

#include "Material/MaterialSystem/ShaderNodeKinds.h"

namespace TarnelNext
{
void INodeBase::set(const ShaderNodeBase* node)
{
    m_node = node;
    // m_value shares its storage with m_inputs, so it is written only for constants; for other
    // kinds it would overwrite input pointers.
    if (node && node->m_shaderNodeType == NODE_CONSTANT_TEXTURE)
        m_value = static_cast<const ConstantTexture*>(node)->getValue();
}

void INodeBase::set(const float4& value)
{
    m_node = nullptr;
    m_value = value;
}

bool INodeBase::isTerminal() const
{
    if (isConstant() || (m_node && m_node->isLeaf())) return true;
    if (getShaderNodeType() != NODE_IMAGE_TEXTURE) return false;
    // Input 1 of an image texture is its uv source; none counts as plain uv.
    const INodeBase* uv = getInput(1);
    return !uv || isUvLookUp(uv->m_node);
}
} // namespace TarnelNext
