// The static tables of the graph material system, all expanded from the
// shared type lists and the node catalogue.
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystemImpl.h"
#include "Material/GraphMaterialSystem/ShaderNodeCatalogue.h"

namespace Tarnel
{
namespace
{
std::map<uint32_t, std::string> makeNodeTable()
{
    std::map<uint32_t, std::string> table;
#define GM_NODE_TABLE_ROW(name, value) table[value] = #name;
    GM_SHADER_NODE_TYPES(GM_NODE_TABLE_ROW)
#undef GM_NODE_TABLE_ROW
    return table;
}

std::map<std::string, uint32_t> makeNameToNodeType()
{
    std::map<std::string, uint32_t> table;
#define GM_NAME_TABLE_ROW(name, value) table[#name] = value;
    GM_SHADER_NODE_TYPES(GM_NAME_TABLE_ROW)
#undef GM_NAME_TABLE_ROW
    return table;
}

} // namespace

std::map<int, MaterialParamNames> GraphMaterialSystem::s_mpMap;
std::map<uint32_t, std::string> GraphMaterialSystem::s_nodeTable = makeNodeTable();
std::map<std::string, uint32_t> GraphMaterialSystem::s_nameToNodeType = makeNameToNodeType();
int32_t GraphMaterialSystem::s_materialDescCounter = 0;

const char* const gm::GraphMaterialSystemImpl::opTable[OP_COUNT] = {
#define GM_OP_NAME(name) #name,
    GM_OPS(GM_OP_NAME)
#undef GM_OP_NAME
};

bool GraphMaterialSystem::closureKind(uint32_t nodeType, BrdfType& kind) const
{
    const auto it = m_closureMap.find(nodeType);
    if (it == m_closureMap.end()) return false;
    kind = it->second;
    return true;
}

void GraphMaterialSystem::initialize()
{
#define GM_PARAM_ROW(TYPE, CLASS, N, RULE, POINTER_SLOT, N0, N1, N2, N3, N4, N5)                                 \
    s_mpMap[TYPE] = MaterialParamNames{{N0, N1, N2, N3, N4, N5}, []() -> gm::ShaderNodeBase* { return gm::CLASS::create(); }};
    GM_NODE_CATALOGUE(GM_PARAM_ROW)
#undef GM_PARAM_ROW
    // Range markers have names of no slot and no class.
    for (int marker : {NODE_ROOT, NODE_CLOSURE_OPS_END, NODE_CLOSURE_END, NODE_RGB2LUM}) s_mpMap[marker] = {};
    // The 3D-texture marker makes constants, like the constant texture.
    s_mpMap[NODE_3D_TEXTURE] = MaterialParamNames{{"", "", "", "", "", ""},
                                                  []() -> gm::ShaderNodeBase* { return gm::ConstantTexture::create(); }};
}
} // namespace Tarnel
