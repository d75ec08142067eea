#pragma once

// The OpenCL walk's form of a four-wide tree. FatBVH keeps each child's box
// as six floats in a row; the device walk tests the four children of a node
// in float4 lanes, and regrouping the boxes at every visit costs it more than
// the test itself. The upload to an OpenCL device therefore rewrites each box
// node plane by plane, in place: the node keeps its 128 bytes and its offset,
// the child words stay where they were, and leaf records are not touched.
#include "RayCast/FatBVH.h"

#include <cstdint>

namespace TarnelNext
{
// A box node as the OpenCL walk reads it: the four child words, then the
// boxes plane by plane (PlaneNodes::boxPlanes), then m_hasNan, 1 where some
// bound of the node is a NaN (the walk then takes its NaN-safe box test
// there), else 0, and three zero words.
struct BoxNodePlanes
{
    uint32_t m_child[4];
    float m_plane[6][4];
    uint32_t m_hasNan;
    uint32_t m_padding[3];
};
static_assert(sizeof(BoxNodePlanes) == 128);

namespace PlaneNodes
{
// The boxes of a box node plane by plane, as both the OpenCL walk and the
// host walk's tree copies hold them: row a holds float a of the four
// children's boxes (minimum x, y, z, maximum x, y, z), child k in column k.
inline void boxPlanes(const BoxNodeF32& n, float plane[6][4])
{
    for (int k = 0; k < 4; ++k)
        for (int a = 0; a < 6; ++a) plane[a][k] = n.m_box[k][a];
}

// The node in the OpenCL walk's form.
BoxNodePlanes planeNode(const BoxNodeF32& n);

// Rewrites every box node reachable from the root word into BoxNodePlanes.
// bytes holds the tree (size bytes, child words in 16-byte units from its
// start, parents before their children). A root word with the leaf flag has
// no box node. Returns false, with the tree left partly rewritten, where a
// box node would lie outside the bytes, a child word does not point past
// its parent or two child words name the same node.
bool rewrite(uint8_t* bytes, uint64_t size, uint32_t rootWord);
} // namespace PlaneNodes
} // namespace TarnelNext
