/*
 * Builds the type-to-entry map behind MaterialSystemImpl::s_mpMap while static objects are
 * initialised. It copies the node kind table first, then adds entries for the marker types and the
 * 3D texture fallback.
 */
#include "Material/MaterialSystem/MaterialSystemImpl.h"

#include "Material/MaterialSystem/ShaderNodeKinds.h"

namespace TarnelNext
{
namespace
{
std::unordered_map<uint32_t, MaterialParamNames> buildRegistry()
{
    std::unordered_map<uint32_t, MaterialParamNames> map;
    map.reserve(MaterialSystemImpl::kRegistrySize);
    size_t count = 0;
    const ShaderNodeKind* kinds = getShaderNodeKinds(count);
    for (size_t i = 0; i < count; ++i)
    {
        MaterialParamNames entry;
        for (int j = 0; j < ShaderNodeBase::kInputCount; ++j)
            if (kinds[i].m_names[j]) entry.m_names[j] = kinds[i].m_names[j];
        entry.m_create = kinds[i].m_create;
        // emplace keeps the first entry stored under a type, so the table's row wins over the
        // markers and the 3D texture fallback added below. Swapping the order would hide a kind's
        // own creation function.
        map.emplace(kinds[i].m_type, entry);
    }
    // Range markers: nothing to create.
    for (uint32_t marker : {NODE_ROOT, NODE_CLOSURE_OPS_END, MATX_CLOSURE_END, NODE_CLOSURE_END, NODE_RGB2LUM})
        map.emplace(marker, MaterialParamNames{});
    // A 3D texture without a kind of its own is made as a constant.
    MaterialParamNames texture3d;
    texture3d.m_create = &ConstantTexture::create;
    map.emplace(NODE_3D_TEXTURE, texture3d);
    return map;
}
} // namespace

std::unordered_map<uint32_t, MaterialParamNames> MaterialSystemImpl::s_mpMap = buildRegistry();
} // namespace TarnelNext
