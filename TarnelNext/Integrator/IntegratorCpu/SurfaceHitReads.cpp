/*
 * Scans a material program node by node up to its end node and answers true only if each node's
 * type is on a fixed list and no jump passes that end.
 */
#include "Integrator/IntegratorCpu/SurfaceHitReads.h"

#include <cstring>

namespace TarnelNext
{
bool surfaceReadsLightingFieldsOnly(const u8* programs, uint64_t programBytes, uint64_t offset)
{
    if (!programs) return false;
    uint64_t furthest = 0;
    for (uint64_t i = 0;; ++i)
    {
        const uint64_t at = offset + i * sizeof(MaterialBits);
        // The first test catches wraparound of the offset; subtracting instead of adding keeps the
        // size check from overflowing.
        if (at < offset || at > programBytes || programBytes - at < sizeof(MaterialBits)) return false;
        MaterialBits node;
        std::memcpy(&node, programs + at, sizeof(node));
        switch (node.m_type)
        {
        case NODE_NULL:
            // A jump beyond the end node would run what follows it.
            return furthest <= i;
        case NODE_CONSTANT_TEXTURE:
        case NODE_ADD_CLOSURE:
        case NODE_BLEND_CLOSURE:
#ifndef TNN_DEBUG_UV
        // The UV debug build colours diffuse closures by texture coordinates.
        case NODE_CLOSURE_DIFFUSE:
        case NODE_CLOSURE_DIFFUSE_REFRACTION:
        case NODE_CLOSURE_DIFFUSE_OREN_NAYAR:
#endif
        case NODE_CLOSURE_TRANSPARENT:
        case NODE_CLOSURE_PASSTHROUGH:
        case NODE_CLOSURE_EMISSIVE:
            break;
        case NODE_SELECT_SIDE_CLOSURE:
        case NODE_OP_MOVE:
        {
            // Jumps are recorded, not followed, so the nodes they skip are checked too. A jump of
            // 3 at node 2 targets node 6, so an end at node 5 is refused.
            const uint64_t target = i + 1u + uint64_t(node.u.m_uidData.m_uid);
            if (target > furthest) furthest = target;
            break;
        }
        default:
            return false;
        }
    }
}
} // namespace TarnelNext
