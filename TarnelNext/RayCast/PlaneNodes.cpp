/*
 * Converts four-wide trees into the plane-wise node form, either in place (rewrite) or into a new
 * buffer whose leaves carry corner positions (meshTree). Both walk the links from the root with an
 * explicit stack, checking each record's bounds and refusing repeats and backward links before
 * using it. meshTree and meshTreeBytes share that walk through pnRecords, so the size announced
 * and the size built come from the same set of records. planeNode converts a single box node for
 * both forms.
 */
#include "RayCast/PlaneNodes.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace TarnelNext
{
namespace PlaneNodes
{
// The result has the size of a BoxNodeF32, which is what lets rewrite store it over the node it
// came from.
BoxNodePlanes planeNode(const BoxNodeF32& n)
{
    BoxNodePlanes p;
    std::memcpy(p.m_child, n.m_child, sizeof(p.m_child));
    PlaneNodes::boxPlanes(n, p.m_plane);
    p.m_hasNan = 0;
    for (const float* box : n.m_box)
        for (int a = 0; a < 6; ++a)
            if (std::isnan(box[a])) p.m_hasNan = 1;
    std::memset(p.m_padding, 0, sizeof(p.m_padding));
    return p;
}

bool rewrite(uint8_t* bytes, uint64_t size, uint32_t rootWord, const std::vector<uint8_t>& unplaced)
{
    std::vector<uint32_t> pending{rootWord & (BVH_OFFSET_MASK | BVH_LEAF_FLAG)};
    // A record named twice would be rewritten twice.
    std::vector<bool> seen(size / BVH_UNIT, false);
    while (!pending.empty())
    {
        const uint32_t word = pending.back();
        pending.pop_back();
        const uint64_t unit = word & BVH_OFFSET_MASK, at = unit * BVH_UNIT;
        const uint64_t length = (word & BVH_LEAF_FLAG) ? sizeof(FatBVH::LeafNode) : sizeof(BoxNodeF32);
        // The order of the tests matters: the bounds are settled first, so seen[unit] is only read
        // for a unit inside the tree, and size - at cannot wrap because at > size was ruled out
        // before it.
        if (at > size || size - at < length || seen[unit]) return false;
        seen[unit] = true;
        if (word & BVH_LEAF_FLAG)
        {
            FatBVH::LeafNode l;
            std::memcpy(&l, bytes + at, sizeof(l));
            const uint32_t uid = l.m_leafData & ~BVH_LEAF_FLAG;
            // A shape id past the end of unplaced gets 0, the same as a shape placed by the
            // identity.
            l.idx1 = uid < unplaced.size() && unplaced[uid] ? 1u : 0u;
            std::memcpy(bytes + at, &l, sizeof(l));
            continue;
        }
        // The node is worked on as a copy, so its child words stay readable in the old layout
        // while its bytes are replaced below.
        BoxNodeF32 n;
        std::memcpy(&n, bytes + at, sizeof(n));
        for (const uint32_t c : n.m_child)
        {
            if (c == BVH_INVALID_IDX) continue;
            // Pre-order: a child lies after its parent, so the walk ends.
            if ((c & BVH_OFFSET_MASK) <= unit) return false;
            pending.push_back(c & (BVH_OFFSET_MASK | BVH_LEAF_FLAG));
        }
        const BoxNodePlanes p = planeNode(n);
        std::memcpy(bytes + at, &p, sizeof(p));
    }
    return true;
}

namespace
{
// The records of a mesh's tree reachable from its box node at 0, each once
// (leaf words keep the leaf flag): false where a link cannot be followed.
bool pnRecords(const uint8_t* tree, uint64_t size, std::vector<uint32_t>& records)
{
    std::vector<bool> seen(size / BVH_UNIT, false);
    std::vector<uint32_t> pending{0u};
    while (!pending.empty())
    {
        const uint32_t word = pending.back();
        pending.pop_back();
        const uint64_t unit = word & BVH_OFFSET_MASK, at = unit * BVH_UNIT;
        const uint64_t bytes = (word & BVH_LEAF_FLAG) ? sizeof(FatBVH::LeafNode) : sizeof(BoxNodeF32);
        if (at > size || size - at < bytes || seen[unit]) return false;
        seen[unit] = true;
        records.push_back(word);
        if (word & BVH_LEAF_FLAG) continue;
        BoxNodeF32 n;
        std::memcpy(&n, tree + at, sizeof(n));
        for (const uint32_t c : n.m_child)
        {
            if (c == BVH_INVALID_IDX) continue;
            if ((c & BVH_OFFSET_MASK) <= unit) return false;
            pending.push_back(c & (BVH_OFFSET_MASK | BVH_LEAF_FLAG));
        }
    }
    return true;
}
} // namespace

// Must agree with what meshTree writes. A lone leaf gives 128 + 64 = 192 bytes; a box node over
// two leaves gives 128 + 2 * 64 = 256.
uint64_t meshTreeBytes(const FatBVH& bvh)
{
    if (bvh.getNodeBytes() == 0) return 0;
    // A lone leaf gets a box node above it (MeshBlocks::meshTree).
    if (bvh.getRootOffset() & BVH_LEAF_FLAG) return sizeof(BoxNodePlanes) + sizeof(CornerLeaf);
    std::vector<uint32_t> records;
    if (!pnRecords(bvh.getNodePtr(), bvh.getNodeBytes(), records)) return 0;
    uint64_t bytes = 0;
    for (const uint32_t r : records) bytes += (r & BVH_LEAF_FLAG) ? sizeof(CornerLeaf) : sizeof(BoxNodePlanes);
    return bytes;
}

bool meshTree(const uint8_t* tree, uint64_t size, const uint8_t* positions, uint64_t positionBytes,
              std::vector<uint8_t>& out)
{
    std::vector<uint32_t> records;
    if (!pnRecords(tree, size, records)) return false;
    // The walk lists records in stack order, so they are sorted back into offset order. The leaf
    // flag is masked out of the comparison, as it would otherwise take part in the ordering. The
    // root, at offset 0, stays first, and parents stay before their children.
    std::sort(records.begin(), records.end(),
              [](uint32_t a, uint32_t b) { return (a & BVH_OFFSET_MASK) < (b & BVH_OFFSET_MASK); });
    // New offsets in the old order: a box node keeps its 8 units, a leaf
    // takes 4.
    std::vector<std::pair<uint32_t, uint32_t>> moved; // old unit, new unit
    moved.reserve(records.size());
    uint64_t units = 0;
    for (const uint32_t r : records)
    {
        // Checked before the cast, so that each new offset fits the offset bits of a child word.
        if (units > BVH_OFFSET_MASK) return false;
        moved.emplace_back(r & BVH_OFFSET_MASK, uint32_t(units));
        units += (r & BVH_LEAF_FLAG) ? sizeof(CornerLeaf) / BVH_UNIT : sizeof(BoxNodePlanes) / BVH_UNIT;
    }
    const auto newUnit = [&moved](uint32_t oldUnit) {
        // moved is sorted by old unit and holds each unit once, so the first pair not below
        // (oldUnit, 0) is the wanted one. With a box node at 0 and leaves at 8 and 9, the new
        // units are 0, 8 and 12, and a link to 9 becomes 12. Every link looked up was followed by
        // pnRecords, so a match exists.
        return std::lower_bound(moved.begin(), moved.end(), std::make_pair(oldUnit, 0u))->second;
    };
    out.assign(units * BVH_UNIT, 0);
    for (size_t k = 0; k < records.size(); ++k)
    {
        const uint32_t r = records[k];
        uint8_t* dst = out.data() + uint64_t(moved[k].second) * BVH_UNIT;
        const uint8_t* src = tree + uint64_t(r & BVH_OFFSET_MASK) * BVH_UNIT;
        if (r & BVH_LEAF_FLAG)
        {
            CornerLeaf l;
            std::memcpy(&l.m_leaf, src, sizeof(l.m_leaf));
            const uint32_t idx[3] = {l.m_leaf.idx0, l.m_leaf.idx1, l.m_leaf.idx2};
            for (int c = 0; c < 3; ++c)
            {
                const uint64_t at = uint64_t(idx[c]) * 12;
                // A vertex is 12 bytes. With 36 bytes of positions, index 2 starts at 24 and just
                // fits, while index 3 starts at 36 with nothing left and fails.
                if (!positions || at > positionBytes || positionBytes - at < 12) return false;
                std::memcpy(l.m_corner[c], positions + at, 12);
                l.m_corner[c][3] = 0.f;
            }
            std::memcpy(dst, &l, sizeof(l));
            continue;
        }
        BoxNodeF32 n;
        std::memcpy(&n, src, sizeof(n));
        for (uint32_t& c : n.m_child)
            if (c != BVH_INVALID_IDX) c = (c & ~BVH_OFFSET_MASK) | newUnit(c & BVH_OFFSET_MASK);
        const BoxNodePlanes p = planeNode(n);
        std::memcpy(dst, &p, sizeof(p));
    }
    return true;
}
} // namespace PlaneNodes
} // namespace TarnelNext
