#pragma once

// The OpenCL walk's form of the four-wide trees. FatBVH keeps each child's
// box as six floats in a row; the device walk tests the four children of a
// node in float4 lanes, and regrouping the boxes at every visit costs it more
// than the test itself. The upload to an OpenCL device therefore lays every
// box node out plane by plane. A mesh's tree also gives each triangle leaf
// the three corner positions its vertex indices name, so that a leaf test
// reads one record instead of a leaf and three vertices; the top-level
// tree, whose leaves name shapes, is rewritten in place, each leaf telling
// whether its shape is placed by the identity.
#include "RayCast/FatBVH.h"

#include <cstdint>
#include <vector>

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

// A triangle leaf of a mesh's tree in the OpenCL walk's form (64 bytes, four
// offset units): the pool's leaf record as it was, then the positions of its
// vertices idx0, idx1 and idx2 as the vertex pool holds them, each with a
// fourth +0.
struct CornerLeaf
{
    FatBVH::LeafNode m_leaf;
    float m_corner[3][4];
};
static_assert(sizeof(CornerLeaf) == 64);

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

// Rewrites the top-level tree in place: every box node reachable from the
// root word into BoxNodePlanes, and every leaf record's idx1 to 1 where
// unplaced (indexed by the leaf's shape, its first word without the leaf
// flag) holds 1 for its shape, else 0. bytes holds the tree (size bytes,
// child words in 16-byte units from its start, parents before their
// children). Returns false, with the tree left partly rewritten, where a
// record would lie outside the bytes, a child word does not point past its
// parent or two child words name the same record.
bool rewrite(uint8_t* bytes, uint64_t size, uint32_t rootWord, const std::vector<uint8_t>& unplaced);

// A mesh's tree (MeshBlocks::meshTree's bytes: a box node at 0, parents before
// their children) in the OpenCL walk's form: every record reachable from the root,
// in the same order, box nodes as BoxNodePlanes with their child words moved
// to the new offsets, triangle leaves as CornerLeaf with the corners read
// from positions (three floats per vertex, positionBytes long). False, with
// out unspecified, where a link cannot be followed (as for rewrite), a leaf
// record lies outside the bytes or names a vertex beyond the positions, or
// an offset would not fit a child word.
bool meshTree(const uint8_t* tree, uint64_t size, const uint8_t* positions, uint64_t positionBytes,
              std::vector<uint8_t>& out);

// The length of meshTree's form of the tree MeshBlocks::meshTree makes of
// bvh (0 for an empty BVH or one whose links cannot be followed).
uint64_t meshTreeBytes(const FatBVH& bvh);
} // namespace PlaneNodes
} // namespace TarnelNext
