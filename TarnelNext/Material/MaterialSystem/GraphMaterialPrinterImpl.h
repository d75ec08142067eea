#pragma once

// TarnelNext::GraphMaterialPrinterImpl: material graphs as dot text, for
// looking at them with graph tools. Node lines are "P<n>[label=...];" and
// edges run from an input to the node that uses it, labelled with the input
// index.
#include <cstdint>
#include <map>
#include <string>

namespace TarnelNext
{
class INodeBase;
class ShaderNodeBase;

class GraphMaterialPrinterImpl
{
public:
    // Small sequential numbers for printed objects, by address.
    struct PointerToSequencialIndex
    {
        uint32_t m_next = 0;
        std::map<const void*, uint32_t> m_indices;

        uint32_t operator()(const void* object);
    };

    // Names of the arithmetic operation codes, in code order.
    static const char* const s_opTable[42];

    // The label line of a shader node under the given number.
    static void appendLabel(const ShaderNodeBase* node, uint32_t number, std::string& text);
    // A shader-node graph: every node once per path that reaches it. An
    // input leading back to a node on the current path is not followed (and
    // logged).
    static void visualizeMaterial(const ShaderNodeBase* root, std::string& text, PointerToSequencialIndex& indexer);
    // A compiled tree: labels once per path, edges once per node.
    static void visualizeCompiledMaterial(const INodeBase* root, std::string& text, PointerToSequencialIndex& indexer);
};
} // namespace TarnelNext
