#pragma once

// Services over material graphs shared by the registry, the compiler and the
// debug printouts: CPU evaluation of value subgraphs, the simple-material
// parameter names of closure inputs, the search for a closure under a closure
// tree, and the two human-readable text forms of a graph.
#include "Base/Array.h"
#include "ClKernels/GraphMaterialDescCmp.h"
#include "ClKernels/MaterialTypes.h"
#include "Math/VectorTypes.h"

#include <cstdio>
#include <map>
#include <string>

namespace Tarnel
{
struct ShaderInputs;
class DataBuffer;
class TextureBase;
class TextureSystemBase;

namespace gm
{
class GraphMaterialDesc;
class ShaderNodeBase;

struct GraphMaterialSystemImpl
{
    // The names of the arithmetic operations, indexed by Ops code.
    static const char* const opTable[OP_COUNT];
    // opTable's name of a code, "" for a code without one.
    static const char* opName(uint32_t code) { return code < OP_COUNT ? opTable[code] : ""; }

    // Small ids for nodes in a drawing, in order of first use.
    struct PointerToSequencialIndex
    {
        int operator()(const void* node);

        int m_next = 0;
        std::map<const void*, int> m_ids;
    };

    // --- closure program compiler (GraphMaterialCompiler*.cpp) ---------------
    // Entry of the compiler's work list: a closure node, the word of its
    // parent operation (NODE_NULL for a tree root), the parent's input and
    // the entry's depth below the root.
    struct ComplStruct
    {
        const ShaderNodeBase* m_node;
        uint32_t m_parent;
        int m_input;
        int m_depth;
    };

    // Appends the closure program of one description to program and returns
    // its record (m_diffuse and m_heteroVolumeNode are left NODE_NULL). Sets
    // desc.m_emissive to the emissive closure compiled, or clears it. Nested
    // bump maps fail with code 5; the words emitted so far stay.
    static GraphMaterialDescCmp compile(const Array<DataBuffer*>& dataBuffers, GraphMaterialDesc& desc,
                                        Array<uint4>& program, const TextureSystemBase* textures);
    // The same with volumeRoot in place of the description's volume root and
    // the emissive closure handed back in emissive; desc is not touched.
    static GraphMaterialDescCmp compile(const Array<DataBuffer*>& dataBuffers, const GraphMaterialDesc& desc,
                                        const ShaderNodeBase* volumeRoot, Array<uint4>& program,
                                        const TextureSystemBase* textures, const ShaderNodeBase*& emissive);
    // Emits a value subgraph or a leaf closure; returns the index of its last
    // word, or NODE_NULL when it emits nothing. bumpStart is NODE_NULL
    // outside the inputs of a bump map.
    static uint32_t processChild(const ShaderNodeBase* node, Array<uint4>& program, GraphMaterialDescCmp& record,
                                 const TextureSystemBase* textures, const Array<DataBuffer*>& dataBuffers,
                                 bool& transmission, uint32_t bumpStart);
    // Constant folding: true, with the value in *out, when the node's
    // subgraph is made of constants, lerps and foldable arithmetic only.
    static bool tryEvaluating(const ShaderNodeBase* node, float4* out);
    static bool tryEvaluatingLerp(const ShaderNodeBase* node, float4* out);
    static bool tryEvaluatingArithmetic(const ShaderNodeBase* node, float4* out);
    // Whether the compiler replaces a lerp or arithmetic node by one of its
    // inputs (a constant selector or an identity operand); *input gets it
    // (possibly null).
    static bool foldsToInput(const ShaderNodeBase* node, const ShaderNodeBase** input);
    // Estimate of the value-stack slots node's subgraph needs.
    static int calcNLeaves(const ShaderNodeBase* node);

    // The value of node's subgraph at one shading point (an empty node gives
    // (1, 1, 1, 1)). An image-texture node stores its texture in *texture
    // when texture is given. Node types, lookup kinds and operation codes it
    // does not cover fail with "not implemented" (code 5).
    static float4 eval(const ShaderNodeBase* node, const ShaderInputs& inputs, const TextureBase** texture);

    // The input slot of a closure that a simple-material parameter name sets,
    // or -1. *bumpFlags (when given) gets 2 for a texture that drives the
    // normal through a map node, 6 for a height map. Node types outside the
    // closures fail with "not implemented" (code 5).
    static int findInputSlot(const ShaderNodeBase* closure, const char* name, unsigned* bumpFlags);
    // ORs 2 into *bumpFlags for "bump" and "height", and 6 for "height".
    static void addBumpFlag(const char* name, unsigned* bumpFlags);

    // The first node of the type found depth first under root, entering only
    // closure operations (highest input first); null when there is none.
    static ShaderNodeBase* findClosure(const ShaderNodeBase* root, uint32_t type);

    // Appends DOT node and edge lines for the graph under root. Edges point
    // from an input to the node that reads it, labelled with the slot; a node
    // reached along several paths is written once per path.
    static void visualizeMaterial(const ShaderNodeBase* root, std::string& text, PointerToSequencialIndex& ids);

    // Prints the nested-brace form of the graph under node to standard
    // output, and to file when it is given; depth sets the indentation and
    // mask (the levels above) is passed on to the children.
    static void printGraph(const ShaderNodeBase* node, FILE* file, int depth, uint32_t mask);
};
} // namespace gm

// Copies of closure nodes.
namespace GraphMaterialSystemInl
{
// A new node of the closure's class sharing its inputs, id and name; for a
// node that is no leaf closure, an error is logged and a fresh diffuse
// closure without inputs is returned.
gm::ShaderNodeBase* clone(const gm::ShaderNodeBase* closure);
} // namespace GraphMaterialSystemInl
} // namespace Tarnel
