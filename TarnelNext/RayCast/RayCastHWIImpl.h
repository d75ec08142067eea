#pragma once

// The state of the hardware-intersection caster: the shared triangle-caster
// state (pools, segment maps, change counters, program settings, hit
// buffer; m_bvhRoot holds the top level's offset in 256-byte units) plus the
// top level's root pointer and slot count, and the re-braiding step that
// turns a shape's upper BVH nodes into top-level leaves.
#include "RayCast/FatBVH.h"
#include "RayCast/RayCastImpl.h"

#include <Base/Array.h>

namespace TarnelNext
{
class TransformNode;

class RayCastHWIImpl : public RayCastImpl
{
public:
    // Re-braiding work item: a node of the shape's four-wide BVH, its depth
    // below the root and its box in the shape's frame.
    struct TempData
    {
        u32 m_node;
        u32 m_depth;
        Aabb m_box;
    };

    explicit RayCastHWIImpl(const kvn::Device* device);

    // Appends to the top-level input the shape's leaves down to depth 2 and
    // its depth-2 nodes, each with its world box; a record's second word is
    // the node index, inside the shape's BVH, that the leaf stands for.
    static void appendNodes(const FatBVH* bvh, u32 shapeId, const TransformNode* xform, Tarnel::Array<Aabb>& boxes,
                            Tarnel::Array<FatBVH::LeafNode>& leaves);
    // The world box of a box in the node's frame at motion key 0.
    static Aabb worldBox(const TransformNode* xform, const Aabb& box);

    u32 m_topRoot = 0;
    u32 m_topSlots = 0;
    bool m_debug = false;
};
} // namespace TarnelNext
