#include "RayCast/PlaneNodes.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace TarnelNext
{
namespace PlaneNodes
{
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

bool rewrite(uint8_t* bytes, uint64_t size, uint32_t rootWord)
{
    if (rootWord & BVH_LEAF_FLAG) return true;
    std::vector<uint64_t> pending{uint64_t(rootWord & BVH_OFFSET_MASK)};
    // A node named twice would be regrouped twice.
    std::vector<bool> seen(size / BVH_UNIT, false);
    while (!pending.empty())
    {
        const uint64_t unit = pending.back();
        pending.pop_back();
        const uint64_t at = unit * BVH_UNIT;
        if (at > size || size - at < sizeof(BoxNodeF32) || seen[unit]) return false;
        seen[unit] = true;
        BoxNodeF32 n;
        std::memcpy(&n, bytes + at, sizeof(n));
        for (const uint32_t c : n.m_child)
        {
            if (c == BVH_INVALID_IDX || (c & BVH_LEAF_FLAG)) continue;
            // Pre-order: a child lies after its parent, so the walk ends.
            if ((c & BVH_OFFSET_MASK) <= unit) return false;
            pending.push_back(c & BVH_OFFSET_MASK);
        }
        const BoxNodePlanes p = planeNode(n);
        std::memcpy(bytes + at, &p, sizeof(p));
    }
    return true;
}
} // namespace PlaneNodes
} // namespace TarnelNext
