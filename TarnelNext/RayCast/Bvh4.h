#pragma once

// TarnelNext::Bvh4: a FatBVH converted into the node array that the
// hardware-intersection traversal walks. The array is made of 64-byte slots;
// a node pointer is slot * 8 + node type. Slot 0 (with slot 1) holds the
// root, a float box node, so the root pointer is 5. Box nodes near the root
// keep float boxes (two slots); deeper nodes with a leaf child store their
// boxes as half floats rounded outward (one slot). A mesh leaf becomes a
// triangle node carrying its vertices, a top-level leaf an instance node
// that names the shape and the pointer, inside the shape's own converted
// BVH, at which the traversal continues.
//
// The node map filled by the conversion maps every input node index (leaf
// indices keep their leaf bit) to the pointer made for it; a mesh keeps its
// map so that later top-level conversions can point into its BVH.
#include "RayCast/FatBVH.h"

#include <Base/Array.h>
#include <Base/ReferencedObject.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace TarnelNext
{
class ShapeBase;

// Node types of the converted array.
enum BvhNodeType : uint32_t
{
    NODE_TRIANGLE0 = 0,
    NODE_TRIANGLE1 = 1,
    NODE_TRIANGLE2 = 2,
    NODE_TRIANGLE3 = 3,
    NODE_FP16 = 4,
    NODE_FP32 = 5,
    NODE_RESERVED = 6,
    NODE_USER = 7,
};

constexpr uint32_t BVH4_INVALID_NODE = 0xFFFFFFFFu;
constexpr uint32_t BVH4_ROOT_POINTER = 5;
// Word 15 of a triangle node: selects the U and V numerators for type 0 in
// the operation's barycentric return mode.
constexpr uint32_t BVH4_TRIANGLE_ID = 4;
constexpr uint64_t BVH4_SLOT_BYTES = 64;

using Bvh4NodeMap = std::unordered_map<uint32_t, uint32_t>;
using Bvh4ShapeMaps = std::unordered_map<uint32_t, Bvh4NodeMap*>;

template <typename T>
class Bvh4 : public Tarnel::ReferencedObject
{
public:
    struct Node
    {
        uint32_t data[16];
    };
    // Four boxes of six floats (minimum x, y, z, maximum x, y, z).
    struct bbox
    {
        float m_box[4][6];
    };
    // A depth-first work item of the conversion.
    struct Stack
    {
        uint32_t node;
        uint32_t depth;
    };

    // Converts at once. leafBoxes is read only when the input is a single
    // leaf (its first box becomes the root's box 0); shape is the mesh whose
    // vertices the triangle nodes take (null for the top level); fourWide
    // selects fixBvh4ForHwi, else convertToBvh4 over a binary input.
    Bvh4(T* bvh, uint32_t id, bool isTop, const Aabb* leafBoxes, Bvh4NodeMap& nodeMap, Bvh4ShapeMaps& shapeMaps,
         ShapeBase* shape, bool fourWide);
    ~Bvh4() override;
    Bvh4(const Bvh4&) = delete;
    Bvh4& operator=(const Bvh4&) = delete;

    uint32_t getTotalNodes() const { return m_totalNodes; }
    uint32_t getRootBvh4Node() const { return m_root; }
    const Node* getBvh4Data() const { return m_nodes.data(); }
    uint32_t getInteriorCount() const { return m_interiorCount; }
    uint32_t getLeafCount() const { return m_leafCount; }
    // Writes "bvh_out_<id>.dot" and "bvh_data_<id>.csv" (no id when it is 0)
    // into the working directory.
    void printBvh4() const;

    static uint32_t EncodeBoxNodeF32(Node* nodes, const uint32_t children[4], const bbox* boxes, bool isRoot,
                                     uint32_t& counter);
    static uint32_t EncodeBoxNodeF16(Node* nodes, const uint32_t children[4], const bbox* boxes, uint32_t& counter);

private:
    void updateNodeDepths(uint64_t node, uint32_t& order, T* bvh, int depth, bool iterative);
    void convertToBvh4(int nodeCount, T* bvh, uint32_t& counter, const Aabb* leafBoxes, Bvh4NodeMap& nodeMap,
                       Bvh4ShapeMaps& shapeMaps, ShapeBase* shape);
    void fixBvh4ForHwi(int nodeCount, T* bvh, uint32_t& counter, const Aabb* leafBoxes, Bvh4NodeMap& nodeMap,
                       Bvh4ShapeMaps& shapeMaps, ShapeBase* shape);
    // Writes the node of leaf record `leaf` (its index with the leaf bit) at
    // the next slot and returns the node's pointer.
    uint32_t convertLeaf(T* bvh, uint32_t leaf, bool single, uint32_t& counter, Bvh4ShapeMaps& shapeMaps,
                         ShapeBase* shape);
    Node& slot(uint32_t index);

    std::vector<Node> m_nodes;
    // Depth per input node, indexed by the node's index in 16-byte units.
    Tarnel::Array<uint64_t> m_depths;
    uint32_t m_root = BVH4_ROOT_POINTER;
    uint32_t m_totalNodes = 0;
    uint32_t m_interiorCount = 0;
    uint32_t m_leafCount = 0;
    uint32_t m_id = 0;
    bool m_isTop = false;
    // Pre-order number -> node index, filled by the binary depth walk.
    std::vector<uint32_t> m_visitOrder;
};

extern template class Bvh4<FatBVH>;
} // namespace TarnelNext
