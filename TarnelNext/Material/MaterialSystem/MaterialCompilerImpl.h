#pragma once

// The material compiler's working state: every intermediate node it made,
// the shader nodes its passes made, the two shared constants and the map
// from shader node to the intermediate node made for it. Translation, the
// four optimisation passes and the hash walk are its operations; every walk
// keeps its own stack, so graph depth never reaches the call stack, and
// every walk cuts an edge that would close a cycle (logging an error).
#include "Core/KernelTypes.h"
#include "Common/VectorTypes.h"
#include "Material/MaterialSystem/INodeBase.h"

#include <Base/Array.h>

#include <cstdint>
#include <unordered_map>

namespace TarnelNext
{
class ShaderNodeBase;
struct GenerateExecDataContext;

class MaterialCompilerImpl
{
public:
    using CreationFunc = INodeBase* (*)();
    // Intermediate class of a node type; types not listed get INodeBase.
    static const std::unordered_map<uint32_t, CreationFunc> s_creationFuncMap;
    // The same map as a table over the types up to the last one listed,
    // which translation reads for every node.
    static CreationFunc findCreationFunc(uint32_t type);
    // Bound on a program's records and on the hash's words: a graph whose
    // shared sub-graphs would unfold beyond it is refused as unshadeable.
    static constexpr uint64_t kMaxUnfoldedNodes = uint64_t(1) << 20;

    MaterialCompilerImpl();
    ~MaterialCompilerImpl();
    MaterialCompilerImpl(const MaterialCompilerImpl&) = delete;
    MaterialCompilerImpl& operator=(const MaterialCompilerImpl&) = delete;

    // A new intermediate node of the type's class, given node, kept in m_nodes.
    INodeBase* makeNode(const ShaderNodeBase* node);
    // A new pure constant kept in m_nodes.
    INodeBase* makeConstant(const float4& value);
    // A new multiply-style node op(a, b) with its own arithmetic shader node.
    INodeBase* makeArithmetic(uint32_t op, INodeBase* a, INodeBase* b);

    // Translates node and everything below it.
    INodeBase* setup(const ShaderNodeBase* node);

    INodeBase* fixConstants(INodeBase* node);
    INodeBase* fixMulClosure(INodeBase* closure, INodeBase* factor);
    INodeBase* optimizeConstants(INodeBase* node);
    INodeBase* optimizeClosures(INodeBase* node, bool root, bool& changed);
    INodeBase* optimizeDeadCode(INodeBase* node);
    // Replaces every input of node below it by the result of the pass that
    // visit applies (post-order, each node once, cycles cut); the result
    // for node itself when visitTop, else node.
    template <class Visit>
    INodeBase* rewrite(INodeBase* node, bool visitTop, Visit&& visit);

    static uint32_t hashTree(const INodeBase* root);
    // Appends the sub-program of node (the emission loop runs to the end).
    static void generateExecutionData(const INodeBase* node, Tarnel::Array<MaterialBits>& out,
                                      const GenerateExecDataContext& context);

    Tarnel::Array<INodeBase*> m_nodes;
    Tarnel::Array<ShaderNodeBase*> m_ownedShaderNodes;
    INodeBase* m_zero = nullptr;
    INodeBase* m_one = nullptr;
    std::unordered_map<const ShaderNodeBase*, INodeBase*> m_translated;
};

// The one-at-a-time hash of bytes, each taken as a signed 8-bit value.
uint32_t oneAtATimeHash(const uint8_t* bytes, uint64_t size);
} // namespace TarnelNext
