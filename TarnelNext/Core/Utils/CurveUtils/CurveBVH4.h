#pragma once

// TarnelNext::CurveBVH4: a binary FatBVH turned into the 128-byte four-wide
// box nodes that the hardware curve kernels walk. Each four-wide node takes
// the place of a binary node and its interior children: its slots are, in
// order, the node's leaf children and the two children of each interior
// child. Nodes are numbered in pre-order from 0 and referenced by index; a
// leaf slot holds the leaf's data (the first word of its record) with
// LEAF_FLAG; an empty slot holds 0xFFFFFFFF and the inverted box.
#include "Core/Utils/CurveUtils/CurveBVHBuffer.h"
#include "RayCast/FatBVH.h"

#include <Base/Array.h>

#include <cstdint>

namespace TarnelNext
{
namespace CurveHWI
{
using BoxNodeF32 = TarnelNext::BoxNodeF32;
constexpr uint32_t LEAF_FLAG = BVH_LEAF_FLAG;
constexpr uint32_t INVALID_NODE = BVH_INVALID_IDX;
} // namespace CurveHWI

class CurveBVH4 : public CurveBVHBuffer
{
public:
    CurveBVH4() = default;
    ~CurveBVH4() override = default;
    CurveBVH4(const CurveBVH4&) = delete;
    CurveBVH4& operator=(const CurveBVH4&) = delete;

    // Replaces the nodes by the four-wide form of the binary tree. A tree
    // that is one leaf gives no node and a start node naming that leaf; a
    // tree without nodes gives no node and the start node 0xFFFFFFFF.
    // Throws std::bad_alloc when the nodes do not fit in memory.
    void build(const FatBVH* tree);
    // Adds to count the number of four-wide nodes the binary subtree at ref
    // (in the binary node bytes) converts into.
    static void countNodes(const char* nodes, uint32_t ref, uint32_t& count);

    const void* data() const override { return m_nodes.isEmpty() ? nullptr : m_nodes.getPtr(); }
    uint32_t bytes() const override { return uint32_t(m_nodes.getSize() * sizeof(CurveHWI::BoxNodeF32)); }
    uint32_t startNode() const override { return m_startNode; }

    const Tarnel::Array<CurveHWI::BoxNodeF32>& getNodes() const { return m_nodes; }

private:
    uint32_t m_startNode = 0;
    Tarnel::Array<CurveHWI::BoxNodeF32> m_nodes;
};
} // namespace TarnelNext
