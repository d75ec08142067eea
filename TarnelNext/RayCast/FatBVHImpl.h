#pragma once

// The build steps of FatBVH: the recursive binned split, the bottom-up box
// fix-up and the conversion to the four-wide layout. Nodes are addressed by
// byte offsets into the array, never by references, so an array that grows
// under a step stays correct.
#include "RayCast/FatBVH.h"

namespace TarnelNext
{
class FatBVHImpl
{
public:
    // Smallest range split by binning.
    static constexpr int kMinBinned = 8;

    // Fills the node at nodeByteOffset for indices[start, start + count)
    // (count >= 2) and appends its subtree. False when the array cannot grow.
    static bool buildTree(uint64_t nodeByteOffset, Tarnel::Array<uint8_t>& nodes, const Aabb& centroidBounds,
                          uint32_t start, int count, const Aabb* boxes, const FatBVH::LeafNode* leaves,
                          Tarnel::Array<uint32_t>& indices);
    // Writes the boxes of the internal children of the node at nodeByteOffset
    // (recursively) and returns the node's box, the union of its two slots
    // with 0 in the fourth lanes.
    static Aabb fixVolume(Tarnel::Array<uint8_t>& nodes, uint64_t nodeByteOffset);
    // Appends the four-wide form of bvh's binary array to out and returns its
    // root word (0, or BVH_LEAF_FLAG for a lone leaf); BVH_INVALID_IDX when
    // out cannot grow or would leave the 29-bit offsets.
    static uint32_t convertToBvh4(const FatBVH* bvh, Tarnel::Array<uint8_t>& out);

    // Slot s of a four-wide node: a child word with its box (minimum and
    // maximum corners, three floats each), or the empty slot (child word
    // BVH_INVALID_IDX, minimum +FLT_MAX, maximum -FLT_MAX).
    static void copySlot(BoxNodeF32& n, int slot, uint32_t child, const float* mi, const float* ma);
    static void emptySlot(BoxNodeF32& n, int slot);

    // Appends bytes zeroed bytes and returns their offset, or UINT64_MAX when
    // the array cannot grow.
    static uint64_t append(Tarnel::Array<uint8_t>& nodes, uint64_t bytes);
};
} // namespace TarnelNext
