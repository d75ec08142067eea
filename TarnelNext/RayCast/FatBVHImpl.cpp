/*
 * Builds a binary bounding-volume tree in a flat byte array, fills in its inner boxes and converts
 * it to nodes of four children. The order matters: buildTree links nodes and writes boxes only for
 * leaf children, fixVolume then works upwards to write the boxes of internal children, and
 * convertToBvh4 reads both kinds. Nodes name their children by 32-bit words that hold a position
 * in BVH_UNIT steps plus a leaf flag. Every record is added through append, whose failure value
 * passes up through the callers as false or BVH_INVALID_IDX.
 */
#include "RayCast/FatBVHImpl.h"

#include <Bvh/InplaceBVH.h>

#include <cfloat>
#include <cstring>
#include <vector>

namespace TarnelNext
{
namespace
{
FatBVH::Node& implNodeAt(Tarnel::Array<uint8_t>& nodes, uint64_t byteOffset)
{
    // The reference points into the array's current storage, so it must be fetched again after
    // anything that may grow the array.
    return *reinterpret_cast<FatBVH::Node*>(nodes.getPtr() + byteOffset);
}

const FatBVH::Node& implNodeAt(const Tarnel::Array<uint8_t>& nodes, uint64_t byteOffset)
{
    return *reinterpret_cast<const FatBVH::Node*>(nodes.getPtr() + byteOffset);
}

// Drops the leaf flag and widens before multiplying, because a 29-bit position times the 16-byte
// unit needs more than 32 bits. Position 3 gives byte 48.
uint64_t implByteOffset(uint32_t word) { return uint64_t(word & BVH_OFFSET_MASK) * BVH_UNIT; }

void implSetSlot(float* mi, float* ma, const Aabb& box)
{
    mi[0] = box.m_min.x, mi[1] = box.m_min.y, mi[2] = box.m_min.z;
    ma[0] = box.m_max.x, ma[1] = box.m_max.y, ma[2] = box.m_max.z;
}

Aabb implSlotBox(const float* mi, const float* ma)
{
    return Aabb(float4{ma[0], ma[1], ma[2], 0.f}, float4{mi[0], mi[1], mi[2], 0.f});
}

// One child of a binary node: a leaf record or a node with its subtree.
bool buildChild(uint64_t parent, int slot, Tarnel::Array<uint8_t>& nodes, const Aabb& centroidBounds, uint32_t start,
                int count, const Aabb* boxes, const FatBVH::LeafNode* leaves, Tarnel::Array<uint32_t>& indices)
{
    if (count == 1)
    {
        const uint32_t prim = indices[start];
        const uint64_t at = FatBVHImpl::append(nodes, sizeof(FatBVH::LeafNode));
        if (at == UINT64_MAX) return false;
        std::memcpy(nodes.getPtr() + at, &leaves[prim], sizeof(FatBVH::LeafNode));
        // Fetched only now because the append above may have moved the storage.
        FatBVH::Node& p = implNodeAt(nodes, parent);
        // A record at byte 64 gets position 4, with the flag marking it as a leaf.
        const uint32_t word = uint32_t(at / BVH_UNIT) | BVH_LEAF_FLAG;
        if (slot == 0)
        {
            p.m_child0 = word;
            implSetSlot(p.m_mi0, p.m_ma0, boxes[prim]);
        }
        else
        {
            p.m_child1 = word;
            implSetSlot(p.m_mi1, p.m_ma1, boxes[prim]);
        }
        return true;
    }
    // The child's node is reserved before its subtree is built, so a parent precedes its
    // descendants. Its box in the parent stays zero until fixVolume runs.
    const uint64_t at = FatBVHImpl::append(nodes, sizeof(FatBVH::Node));
    if (at == UINT64_MAX) return false;
    FatBVH::Node& p = implNodeAt(nodes, parent);
    (slot == 0 ? p.m_child0 : p.m_child1) = uint32_t(at / BVH_UNIT);
    return FatBVHImpl::buildTree(at, nodes, centroidBounds, start, count, boxes, leaves, indices);
}

void emptySlot(BoxNodeF32& n, int slot)
{
    n.m_child[slot] = BVH_INVALID_IDX;
    for (int a = 0; a < 3; ++a)
    {
        n.m_box[slot][a] = FLT_MAX;
        n.m_box[slot][3 + a] = -FLT_MAX;
    }
}

void copySlot(BoxNodeF32& n, int slot, uint32_t child, const float* mi, const float* ma)
{
    n.m_child[slot] = child;
    for (int a = 0; a < 3; ++a)
    {
        n.m_box[slot][a] = mi[a];
        n.m_box[slot][3 + a] = ma[a];
    }
}
} // namespace

uint64_t FatBVHImpl::append(Tarnel::Array<uint8_t>& nodes, uint64_t bytes)
{
    const uint64_t at = nodes.getSize();
    if (!nodes.setSize(at + bytes, true)) return UINT64_MAX;
    std::memset(nodes.getPtr() + at, 0, bytes);
    return at;
}

bool FatBVHImpl::buildTree(uint64_t nodeByteOffset, Tarnel::Array<uint8_t>& nodes, const Aabb& centroidBounds,
                           uint32_t start, int count, const Aabb* boxes, const FatBVH::LeafNode* leaves,
                           Tarnel::Array<uint32_t>& indices)
{
    Aabb left, right;
    // The first k indices of the range go left and the rest right: start 10, count 5 and k 2 give
    // 10 to 11 and 12 to 14. Both parts must be non-empty, as buildChild ends its recursion only
    // at a count of 1.
    const int k = Tarnel::InplaceBVH::splitNode(centroidBounds, start, boxes, indices.getPtr(), count, left, right,
                                                false, kMinBinned);
    implNodeAt(nodes, nodeByteOffset).m_isLeaf = 0;
    if (!buildChild(nodeByteOffset, 0, nodes, left, start, k, boxes, leaves, indices)) return false;
    return buildChild(nodeByteOffset, 1, nodes, right, start + uint32_t(k), count - k, boxes, leaves, indices);
}

Aabb FatBVHImpl::fixVolume(Tarnel::Array<uint8_t>& nodes, uint64_t nodeByteOffset)
{
    const uint32_t c0 = implNodeAt(nodes, nodeByteOffset).m_child0;
    const uint32_t c1 = implNodeAt(nodes, nodeByteOffset).m_child1;
    Aabb b0, b1;
    // A leaf child's box was already written during the build, so it is read back rather than
    // computed.
    if (c0 & BVH_LEAF_FLAG)
    {
        const FatBVH::Node& n = implNodeAt(nodes, nodeByteOffset);
        b0 = implSlotBox(n.m_mi0, n.m_ma0);
    }
    else
    {
        b0 = fixVolume(nodes, implByteOffset(c0));
        FatBVH::Node& n = implNodeAt(nodes, nodeByteOffset);
        implSetSlot(n.m_mi0, n.m_ma0, b0);
    }
    if (c1 & BVH_LEAF_FLAG)
    {
        const FatBVH::Node& n = implNodeAt(nodes, nodeByteOffset);
        b1 = implSlotBox(n.m_mi1, n.m_ma1);
    }
    else
    {
        b1 = fixVolume(nodes, implByteOffset(c1));
        FatBVH::Node& n = implNodeAt(nodes, nodeByteOffset);
        implSetSlot(n.m_mi1, n.m_ma1, b1);
    }
    b0.grow(b1);
    b0.m_max.w = b0.m_min.w = 0.f;
    return b0;
}

uint32_t FatBVHImpl::convertToBvh4(const FatBVH* bvh, Tarnel::Array<uint8_t>& out)
{
    const Tarnel::Array<uint8_t>& in = bvh->getNodes();
    if (in.isEmpty()) return BVH_INVALID_IDX;
    Tarnel::Array<uint32_t> stack;
    Tarnel::Array<uint64_t> newNodes;
    // Input position (16-byte units) -> output position: every record of
    // the input starts on a unit, so a flat table covers them all.
    std::vector<uint32_t> map(in.getSize() / BVH_UNIT, BVH_INVALID_IDX);
    // out may already hold data. Positions in the new tree count from base, while at is an
    // absolute byte offset in out.
    const uint64_t base = out.getSize();
    if (!stack.pushBack(bvh->getRootOffset())) return BVH_INVALID_IDX;
    while (!stack.isEmpty())
    {
        const uint32_t word = stack.back();
        stack.popBack();
        const uint64_t at = out.getSize();
        if ((at - base) / BVH_UNIT > BVH_OFFSET_MASK) return BVH_INVALID_IDX;
        const uint32_t from = word & BVH_OFFSET_MASK;
        if (from >= map.size()) return BVH_INVALID_IDX;
        map[from] = uint32_t((at - base) / BVH_UNIT);
        if (word & BVH_LEAF_FLAG)
        {
            if (append(out, sizeof(FatBVH::LeafNode)) == UINT64_MAX) return BVH_INVALID_IDX;
            std::memcpy(out.getPtr() + at, in.getPtr() + implByteOffset(word), sizeof(FatBVH::LeafNode));
            continue;
        }
        const FatBVH::Node& p = implNodeAt(in, implByteOffset(word));
        BoxNodeF32 n;
        // Each internal child is replaced by its own two children, which skips one binary level. A
        // root over two internal nodes with two leaves each becomes one wide node with four leaf
        // slots. Skipped nodes are never pushed, so they get no map entry.
        const uint32_t a = p.m_child0, b = p.m_child1;
        if (a & BVH_LEAF_FLAG)
        {
            copySlot(n, 0, a, p.m_mi0, p.m_ma0);
            emptySlot(n, 1);
        }
        else
        {
            const FatBVH::Node& an = implNodeAt(in, implByteOffset(a));
            copySlot(n, 0, an.m_child0, an.m_mi0, an.m_ma0);
            copySlot(n, 1, an.m_child1, an.m_mi1, an.m_ma1);
        }
        if (b & BVH_LEAF_FLAG)
        {
            copySlot(n, 2, b, p.m_mi1, p.m_ma1);
            emptySlot(n, 3);
        }
        else
        {
            const FatBVH::Node& bn = implNodeAt(in, implByteOffset(b));
            copySlot(n, 2, bn.m_child0, bn.m_mi0, bn.m_ma0);
            copySlot(n, 3, bn.m_child1, bn.m_mi1, bn.m_ma1);
        }
        // Pushing from slot 3 down makes slot 0 pop first, so its subtree is laid out directly
        // after this node.
        for (int s = 3; s >= 0; --s)
            if (n.m_child[s] != BVH_INVALID_IDX && !stack.pushBack(n.m_child[s])) return BVH_INVALID_IDX;
        // n starts uninitialized, so without this stray stack bytes would be copied into the
        // output.
        std::memset(n.m_padding, 0, sizeof(n.m_padding));
        if (!newNodes.pushBack(at) || append(out, sizeof(BoxNodeF32)) == UINT64_MAX) return BVH_INVALID_IDX;
        std::memcpy(out.getPtr() + at, &n, sizeof(n));
    }
    // Child words still hold input positions here, because children are placed after their parent.
    // Once the map is complete, each used word takes its new position and keeps its leaf flag,
    // while empty slots stay invalid.
    for (const uint64_t at : newNodes)
    {
        BoxNodeF32& n = *reinterpret_cast<BoxNodeF32*>(out.getPtr() + at);
        for (uint32_t& c : n.m_child)
            if (c != BVH_INVALID_IDX) c = (c & BVH_LEAF_FLAG) | map[c & BVH_OFFSET_MASK];
    }
    // A root leaf is the sole record appended, so the added size tells it apart; either way the
    // root sits at position 0.
    return out.getSize() - base == sizeof(FatBVH::LeafNode) ? BVH_LEAF_FLAG : 0u;
}
} // namespace TarnelNext
