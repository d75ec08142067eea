#include "Material/GraphMaterialSystem/GraphWalk.h"

#include "Base/Error.h"
#include "Material/GraphMaterialSystem/ShaderNodeCatalogue.h"

#include <algorithm>
#include <unordered_set>

namespace Tarnel::gm
{
void GraphPath::enter(const ShaderNodeBase* node, uint64_t depth)
{
    if (m_nodes.size() > depth) m_nodes.resize(depth);
    if (std::find(m_nodes.begin(), m_nodes.end(), node) != m_nodes.end())
        ErrorStruct::processError(__FILE__, __LINE__, "0", "material graph has a cycle", 5);
    if (m_nodes.size() >= static_cast<uint64_t>(kMaxGraphDepth))
        ErrorStruct::processError(__FILE__, __LINE__, "0", "material graph too deep", 5);
    m_nodes.push_back(node);
}

bool reaches(const ShaderNodeBase* start, const ShaderNodeBase* target)
{
    if (!start || !target) return false;
    std::unordered_set<const ShaderNodeBase*> seen;
    NodeStack stack;
    stack.push(start);
    seen.insert(start);
    while (!stack.empty())
    {
        const ShaderNodeBase* node = stack.pop();
        if (node == target) return true;
        for (int i = 0; i < node->getNConnections(); ++i)
            if (const ShaderNodeBase* child = followedInput(node, i); child && seen.insert(child).second)
                stack.push(child);
    }
    return false;
}

ShaderNodeBase* createShaderNode(uint32_t type)
{
    switch (type)
    {
#define GM_CREATE_CASE(TYPE, CLASS, ...)                                                                          \
    case TYPE: return CLASS::create();
        GM_NODE_CATALOGUE(GM_CREATE_CASE)
#undef GM_CREATE_CASE
    default: return nullptr;
    }
}
} // namespace Tarnel::gm
