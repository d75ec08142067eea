#pragma once

// The OpenCL walk's form of a four-wide tree. FatBVH keeps each child's box
// as six floats in a row; the device walk tests the four children of a node
// in float4 lanes, and regrouping the boxes at every visit costs it more than
// the test itself. The upload to an OpenCL device therefore rewrites each box
// node plane by plane, in place: the node keeps its 128 bytes and its offset,
// the child words stay where they were, and leaf records are not touched.
#include <cstdint>

namespace TarnelNext
{
// A box node as the OpenCL walk reads it: the four child words, then one
// bound of the four children per row (child k in column k): minimum x,
// maximum x, minimum y, maximum y, minimum z, maximum z. m_hasNan is 1 where
// some bound of the node is a NaN (the walk then takes its NaN-safe box test
// there), else 0; the last three words are 0.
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
// The plane rows of BoxNodePlanes.
enum Plane
{
    MIN_X = 0,
    MAX_X,
    MIN_Y,
    MAX_Y,
    MIN_Z,
    MAX_Z,
};

// Rewrites every box node reachable from the root word into BoxNodePlanes.
// bytes holds the tree (size bytes, child words in 16-byte units from its
// start, parents before their children). A root word with the leaf flag has
// no box node. Returns false, with the tree left partly rewritten, where a
// box node would lie outside the bytes, a child word does not point past
// its parent or two child words name the same node.
bool rewrite(uint8_t* bytes, uint64_t size, uint32_t rootWord);
} // namespace PlaneNodes
} // namespace TarnelNext
