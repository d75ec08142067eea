/*
 * Turns a binary tree into four-wide nodes by pulling the interior children of a node up into it.
 * build() first lets countNodes walk the tree, sizes m_nodes once, then walks again with a stack
 * of work items, each naming a binary reference and the word that receives its node index or leaf
 * data. Both walks must absorb the same interior nodes, or the count check reports an error.
 */
#include "Core/Utils/CurveUtils/CurveBVH4.h"

#include "RayCast/FatBVHImpl.h"

#include <Base/Error.h>

#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace TarnelNext
{
namespace
{
FatBVH::Node cbvh4Node(const char* nodes, uint32_t ref)
{
    FatBVH::Node n;
    // The masked reference counts units of BVH_UNIT bytes; memcpy avoids reading through a pointer
    // that may not be aligned for a node.
    std::memcpy(&n, nodes + uint64_t(ref & BVH_OFFSET_MASK) * BVH_UNIT, sizeof(n));
    return n;
}

uint32_t cbvh4LeafData(const char* nodes, uint32_t ref)
{
    uint32_t data;
    std::memcpy(&data, nodes + uint64_t(ref & BVH_OFFSET_MASK) * BVH_UNIT, sizeof(data));
    return data | CurveHWI::LEAF_FLAG;
}

bool cbvh4IsLeaf(uint32_t ref) { return (ref & BVH_LEAF_FLAG) != 0; }

[[noreturn]] void cbvh4CountMismatch()
{
    Tarnel::ErrorStruct::processError("TarnelNext/Core/Utils/CurveUtils/CurveBVH", 710, "m_nodes.getSize() == curIndex",
                                      "node count mismatch. it must be a bug.", 5);
}
} // namespace

void CurveBVH4::countNodes(const char* nodes, uint32_t ref, uint32_t& count)
{
    // Depth first with an explicit stack, so that deep trees cannot exhaust
    // the thread's stack.
    std::vector<uint32_t> stack{ref};
    while (!stack.empty())
    {
        const uint32_t r = stack.back();
        stack.pop_back();
        if (cbvh4IsLeaf(r)) continue;
        ++count;
        const FatBVH::Node n = cbvh4Node(nodes, r);
        for (const uint32_t c : {n.m_child0, n.m_child1})
        {
            // An interior child is absorbed into the node just counted, so only its own children
            // go on the stack: a root with two interior children and four leaf grandchildren
            // counts 1.
            if (cbvh4IsLeaf(c)) continue;
            const FatBVH::Node cn = cbvh4Node(nodes, c);
            stack.push_back(cn.m_child0);
            stack.push_back(cn.m_child1);
        }
    }
}

void CurveBVH4::build(const FatBVH* tree)
{
    m_nodes.clear();
    m_startNode = CurveHWI::INVALID_NODE;
    if (!tree || tree->getNodeBytes() == 0 || tree->getRootOffset() == BVH_INVALID_IDX) return;
    const char* nodes = reinterpret_cast<const char*>(tree->getNodePtr());
    const uint32_t root = tree->getRootOffset();

    uint32_t count = 0;
    countNodes(nodes, root, count);
    // Sized once, before the second walk: the work items hold pointers into m_nodes, which a later
    // resize could leave dangling.
    if (count > 0 && !m_nodes.setSize(count, false)) throw std::bad_alloc();

    // A work item: the binary reference and the word it is written into
    // (the start node, or a child word of a node already made).
    struct Item
    {
        uint32_t ref;
        uint32_t* target;
    };
    std::vector<Item> stack{{root, &m_startNode}};
    uint32_t curIndex = 0;
    while (!stack.empty())
    {
        const Item item = stack.back();
        stack.pop_back();
        // Reached for a root that is a leaf and for leaf grandchildren; neither takes a node.
        if (cbvh4IsLeaf(item.ref))
        {
            *item.target = cbvh4LeafData(nodes, item.ref);
            continue;
        }
        if (curIndex >= m_nodes.getSize()) cbvh4CountMismatch();
        const uint32_t index = curIndex++;
        *item.target = index;
        CurveHWI::BoxNodeF32& out = m_nodes[index];
        std::memset(&out, 0, sizeof(out));
        const FatBVH::Node n = cbvh4Node(nodes, item.ref);
        const uint32_t children[2] = {n.m_child0, n.m_child1};
        const float* const mins[2] = {n.m_mi0, n.m_mi1};
        const float* const maxs[2] = {n.m_ma0, n.m_ma1};
        // Interior grandchildren are converted after this node, first to last.
        Item pending[4];
        int pendingCount = 0;
        int slot = 0;
        for (int k = 0; k < 2; ++k)
        {
            const uint32_t c = children[k];
            if (cbvh4IsLeaf(c))
            {
                FatBVHImpl::copySlot(out, slot++, cbvh4LeafData(nodes, c), mins[k], maxs[k]);
                continue;
            }
            const FatBVH::Node cn = cbvh4Node(nodes, c);
            const uint32_t grand[2] = {cn.m_child0, cn.m_child1};
            const float* const gmins[2] = {cn.m_mi0, cn.m_mi1};
            const float* const gmaxs[2] = {cn.m_ma0, cn.m_ma1};
            for (int g = 0; g < 2; ++g)
            {
                // The child word is a placeholder until the pending item is popped; the box is
                // already final.
                FatBVHImpl::copySlot(out, slot, CurveHWI::INVALID_NODE, gmins[g], gmaxs[g]);
                pending[pendingCount++] = Item{grand[g], &out.m_child[slot]};
                ++slot;
            }
        }
        // Two leaf children fill 2 slots, one leaf and one interior child fill 3, so up to two are
        // left to mark empty.
        for (; slot < 4; ++slot)
            FatBVHImpl::emptySlot(out, slot);
        // Pushed in reverse so that the first slot is popped first, which keeps the numbering in
        // pre-order.
        for (int p = pendingCount - 1; p >= 0; --p)
            stack.push_back(pending[p]);
    }
    if (m_nodes.getSize() != curIndex) cbvh4CountMismatch();
}
} // namespace TarnelNext
