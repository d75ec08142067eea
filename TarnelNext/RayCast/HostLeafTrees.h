#pragma once

// TarnelNext::HostLeafTrees: the host walk's copies of the shapes' four-wide
// trees. A copy keeps every box node (its child words moved to the copy's
// offsets) and gives each triangle leaf its three corner positions, as the
// traversal would load them from the vertex pool, after its leaf word: a
// leaf test then reads one short run of memory instead of a leaf record and
// three vertex records, and a node's leaves follow it directly. The walk
// over a copy visits the same nodes and tests the same triangles as over the
// pools, so its hits are the same bit for bit. Copies exist only for the host
// device, whose pools are host memory.
#include "Core/KernelTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace TarnelNext
{
class HostLeafTrees
{
public:
    // A triangle leaf of a copy (64 bytes, four offset units): the pool
    // leaf's first word, the corners of its vertex indices 0, 1 and 2, and
    // the type and corner indices of its face as the face pool gives them
    // (for the shading of a hit).
    struct Leaf
    {
        u32 m_leafData;
        float m_v0[3];
        float m_v1[3];
        float m_v2[3];
        u32 m_faceType;
        int32_t m_faceCorners[4];
        u32 m_padding;
    };

    // Copies the tree of every node in uids that is not a light and whose
    // header names one (m_bvhOffset into the bvh pool of bvhBytes, positions
    // at m_vtxOffsets[0] of the vertex pool of vtxBytes, faces at
    // m_faceOffset of the face pool of faceBytes); nodes sharing a tree,
    // positions and faces (instances) share a copy. False, leaving no table, when a record lies outside its pool, a tree is
    // deeper than kMaxDepth or a copy beyond the offsets of a child word, or
    // memory runs out: the walk then reads the pools.
    bool build(const XformNodeHeader* headers, const std::vector<u32>& uids, const u8* bvh, uint64_t bvhBytes,
               const u8* vtx, uint64_t vtxBytes, const u8* faces, uint64_t faceBytes);
    void clear();

    // Per transform id, its shape's copy (null where it has none); null when
    // no copies are built.
    const u8* const* table() const { return m_table.empty() ? nullptr : m_table.data(); }

    static constexpr int kMaxDepth = 64;

    HostLeafTrees() = default;
    ~HostLeafTrees();
    HostLeafTrees(const HostLeafTrees&) = delete;
    HostLeafTrees& operator=(const HostLeafTrees&) = delete;

private:
    u8* m_block = nullptr; // every copy, mapped in whole 2 MiB pages
    size_t m_blockBytes = 0;
    std::vector<const u8*> m_table;
};
static_assert(sizeof(HostLeafTrees::Leaf) == 64);
} // namespace TarnelNext
