#pragma once

// TarnelNext::LightBvh: the binary light tree the kernels' importance
// sampling walks. Nodes are 80-byte LightBvhNode records in pre-order: a
// node's left child follows it, its right child follows the left subtree.
// Each node holds its bounds, the summed power below it and a cone bounding
// the emitters' normals; each leaf its emitter, face and bit trail (bit d set
// where the path turns right at depth d).
#include "Core/KernelLibrary.h"

#include <Base/Array.h>
#include <Math/Aabb.h>

#include <cstdint>

namespace TarnelNext
{
class LightExitanceEstimatorBase;
class TransformNode;

class LightBvh
{
public:
    // Levels a bit trail (and the kernels' walk) covers.
    static constexpr int kMaxDepth = 32;

    struct LeafInputs
    {
        float4 m_max{0.f, 0.f, 0.f, 0.f};
        float4 m_min{0.f, 0.f, 0.f, 0.f};
        const TransformNode* m_node = nullptr;
        uint32_t m_faceIdx = 0;
        float m_power = 0.f;
        float m_nx = 0.f;
        float m_ny = 0.f;
    };

    struct ConeInfo
    {
        float4 m_axis{0.f, 0.f, 1.f, 0.f};
        float m_thetaO = 0.f;
        float m_thetaE = 0.f;
        // The union of this cone and other, kept in this cone.
        void merge(ConeInfo& other);
    };

    struct Node : LightBvhNode
    {
        void setLeafData(const LeafInputs& leaf);
        bool isLeaf() const { return m_u.m_leafData.m_isLeaf == 0u; }
        void setChild(int i, uint32_t index) { m_u.m_nodeData.m_child[i] = index; }
        uint32_t getChild(int i) const { return m_u.m_nodeData.m_child[i]; }
        float4 getCenter() const { return (m_volume.m_max + m_volume.m_min) * 0.5f; }
    };
    static_assert(sizeof(Node) == 80, "the kernels read 80-byte nodes");

    LightBvh();

    // Leaf bounds, power and axis; the grid size of the exitance estimate
    // shrinks as the leaf count grows.
    static unsigned gridSize(uint64_t leafCount);
    void initLeaves(const LightExitanceEstimatorBase* estimator, LeafInputs* leaves, uint64_t count) const;
    // False when the node array cannot be had; the array is then empty.
    bool build(const LeafInputs* leaves, uint64_t count);
    float computePower(uint32_t nodeIndex, ConeInfo& out);

    const Tarnel::Array<Node>& getNodes() const { return m_nodes; }

    // Octahedral encoding of a direction as the kernels decode it; a zero
    // direction encodes as +Z.
    static float2 encodeAxis(const float4& n);

private:
    void build(uint32_t node, const Tarnel::Aabb& bounds, const LeafInputs* leaves, uint32_t* idx, uint64_t n,
               int depth);
    uint64_t split(const Tarnel::Aabb& bounds, const LeafInputs* leaves, uint32_t* idx, uint64_t n,
                   Tarnel::Aabb& left, Tarnel::Aabb& right, bool byCount) const;
    Tarnel::Aabb fixup(uint32_t i, uint32_t bits, int depth);
    uint32_t append();

    Tarnel::Array<Node> m_nodes;
};
} // namespace TarnelNext
