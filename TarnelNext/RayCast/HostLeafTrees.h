#pragma once

// TarnelNext::HostLeafTrees: the host walk's copies of the shapes' four-wide
// trees. A copy keeps every box node (its child words moved to the copy's
// offsets, its boxes plane by plane) and gives each triangle leaf its three
// corner positions, as the traversal would load them from the vertex pool,
// after its leaf word: a leaf test then reads one short run of memory
// instead of a leaf record and three vertex records, and a node's leaves
// follow it directly. A box node whose children are all triangle leaves,
// each boxed by exactly the minimum and maximum of its corners, becomes a
// block: the leaves' words and corners, lane by lane, from which the walk
// computes the same boxes. Nodes of odd height have their box children's
// records right after their own, and the walk loads them together. A record
// per face follows the trees, for the shading of a hit: what the fill
// would otherwise gather from the face and vertex pools, and the geometric
// normals it would compute for a shape without placement. The walk over a
// copy visits the same nodes and tests the same triangles in the same order
// as over the pools, so its hits are the same bit for bit. Copies exist only for the host device, whose pools are host
// memory.
#include "Core/KernelTypes.h"
#include "RayCast/FatBVH.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace TarnelNext
{
class HostLeafTrees
{
    struct alignas(16) Vector4Storage
    {
        u32 m_word[4];
    };

public:
    // A triangle leaf of a copy (64 bytes, four offset units): the pool
    // leaf's first word and the corners of its vertex indices 0, 1 and 2.
    struct Leaf
    {
        u32 m_leafData;
        float m_v0[3];
        float m_v1[3];
        float m_v2[3];
        u32 m_padding[6];
    };

    // A box node of a copy (128 bytes, on a 64-byte line): the child words
    // and the four boxes plane by plane (minimum x of the four, minimum y,
    // minimum z, maximum x, y, z), the pool node's values bit for bit.
    struct Node
    {
        u32 m_child[4];
        float m_plane[6][4];
        u32 m_padding[4];
    };

    // A block in place of a box node of up to four triangle leaves, on a
    // 64-byte line and named by a word with kBlockFlag: the child words the
    // walk pushes (TN_INVALID_IDX for an empty slot; else LEAF_FLAG |
    // kBlockFlag and the block's offset plus the lane, so that the leaf's
    // record address lies in the block's first line), the pool leaves' first
    // words, per corner coordinate (v0 x, y, z, v1 x, ..., v2 z) the four
    // lanes' values, and per lane the type of the leaf's face with
    // kOwnCorners where the face is a triangle whose corners are the leaf's
    // v0, v1 and v2 (the shading of a hit then reads them here).
    struct Block
    {
        u32 m_child[4];
        u32 m_leafData[4];
        float m_corner[9][4];
        u32 m_faceType[4];
    };
    static constexpr u32 kOwnCorners = 1u << 31;
    static constexpr u32 kBlockFlag = 1u << 29;

    // A lane's box (minimum x, y, z, maximum x, y, z) from its corners: per
    // coordinate min(min(v0, v1), v2) and max(max(v0, v1), v2), each as a
    // < b ? a : b and a > b ? a : b (the vector unit's min and max).
    static void laneBox(const Block& b, int lane, float box[6])
    {
        for (int a = 0; a < 3; ++a)
        {
            const float v0 = b.m_corner[a][lane], v1 = b.m_corner[3 + a][lane], v2 = b.m_corner[6 + a][lane];
            const float lo = v0 < v1 ? v0 : v1, hi = v0 > v1 ? v0 : v1;
            box[a] = lo < v2 ? lo : v2;
            box[3 + a] = hi > v2 ? hi : v2;
        }
    }

    // What the shading of a hit on a face reads, on two lines where the
    // pools take a chain of dependent reads. The first line serves a hit on
    // a shape without placement: the geometric normals of the face's
    // triangles (0, 1, 2) and (0, 2, 3) as the fill computes them from the
    // corners moved by the identity (hitFillGeometricNormal; the fourth
    // corner +0 unless the face is a quad), and the bits of the corner
    // normals' halves as the vertex pool holds them, x, y, z and a +0 half
    // (the fourth normal only for a quad; all +0 where the face block has no
    // normal indices or the shape no normal data, as the fill's normals are
    // then). The second line: the type of the face as the face pool gives it
    // and the positions of its corners (the fourth only for a quad, else
    // zero) as the vertex pool does.
    struct alignas(64) Face
    {
        float4 m_unplacedNg[2];
        u16 m_normal[4][4];
        u32 m_faceType;
        float m_corner[4][3];
        u32 m_padding[3];
    };

    // Copies the tree of every node in uids that is not a light and whose
    // header names one (m_bvhOffset into the bvh pool of bvhBytes, positions
    // at m_vtxOffsets[0] and normals at m_vtxOffsets[1] of the vertex pool of
    // vtxBytes, faces at m_faceOffset of the face pool of faceBytes); nodes
    // sharing a tree, positions, normals and faces (instances) share a copy.
    // False, leaving no table, when a record lies outside its pool, a tree is
    // deeper than kMaxDepth or a copy beyond the offsets of a child word, or
    // memory runs out: the walk then reads the pools.
    bool build(const XformNodeHeader* headers, const std::vector<u32>& uids, const u8* bvh, uint64_t bvhBytes,
               const u8* vtx, uint64_t vtxBytes, const u8* faces, uint64_t faceBytes);
    void clear();

    // A copy of the top-level tree whose root word is rootWord (offsets
    // from the record at its offset in the bvh pool of bvhBytes, at most
    // treeBytes long): the records at the same offsets, each box node's
    // boxes plane by plane as in Node and its child words as they are, its
    // leaves as they are but for their second word (idx0, unused at the top
    // level), which holds kTopUnplaced where the leaf's transform id has a
    // copy (build() came first, with these headers) and its placement is
    // the identity (Scene_isUnplaced): the walk then need not compare the
    // header's placement at every entry. False, leaving none, where the root
    // is a leaf, a record lies outside the tree or the tree is deeper than
    // kMaxDepth. clear() and build() drop it.
    bool copyTop(const XformNodeHeader* headers, const u8* bvh, uint64_t bvhBytes, u32 rootWord, uint64_t treeBytes);
    static constexpr u32 kTopUnplaced = 1u;
    // The copy of the top-level tree of rootWord; null where there is none
    // or it is another root's.
    const u8* top(u32 rootWord) const
    {
        return !m_top.empty() && rootWord == m_topRoot ? reinterpret_cast<const u8*>(m_top.data()) : nullptr;
    }

    // Per transform id, its shape's copy (null where it has none); null when
    // no copies are built.
    const u8* const* table() const { return m_table.empty() ? nullptr : m_table.data(); }
    // The copy of the shape of transform id uid, which the table holds.
    const u8* tree(u32 uid) const { return m_table[uid]; }
    // The record of a face of the shape of transform id uid, read from its
    // copy; null where the shape has no copy or no such face.
    const Face* face(u32 uid, u32 face) const
    {
        if (uid >= m_faces.size() || face >= m_faces[uid].count) return nullptr;
        return m_faces[uid].first + face;
    }
    // For the lane of a block whose leaf the walk hit last (lane as
    // intersect names it), when it is a leaf of face and holds the face's
    // corners: the lane's type word (the face's type with kOwnCorners); else
    // 0.
    static u32 laneFace(const u8* lane, u32 face)
    {
        if (!lane) return 0;
        const uintptr_t at = reinterpret_cast<uintptr_t>(lane);
        const int k = int((at >> 4) & 3u);
        const Block* b = reinterpret_cast<const Block*>(at & ~uintptr_t(63));
        const u32 word = b->m_faceType[k];
        return (word & kOwnCorners) && (b->m_leafData[k] & ~(BVH_LEAF_FLAG | BVH_SECOND_TRI)) == face ? word : 0;
    }
    // The corners in local space of that lane's leaf.
    static void laneCorners(const u8* lane, float4 v[3])
    {
        const uintptr_t at = reinterpret_cast<uintptr_t>(lane);
        blockCorners(*reinterpret_cast<const Block*>(at & ~uintptr_t(63)), int((at >> 4) & 3u), &v[0], &v[1], &v[2]);
    }
    // The corners of lane k of a block, w +0.
    static void blockCorners(const Block& b, int k, float4* v0, float4* v1, float4* v2)
    {
#if defined(__SSE2__)
        // Built in registers and stored whole, as the triangle test loads them.
        _mm_store_ps(&v0->x, _mm_setr_ps(b.m_corner[0][k], b.m_corner[1][k], b.m_corner[2][k], 0.f));
        _mm_store_ps(&v1->x, _mm_setr_ps(b.m_corner[3][k], b.m_corner[4][k], b.m_corner[5][k], 0.f));
        _mm_store_ps(&v2->x, _mm_setr_ps(b.m_corner[6][k], b.m_corner[7][k], b.m_corner[8][k], 0.f));
#else
        *v0 = Tarnel::make_float4(b.m_corner[0][k], b.m_corner[1][k], b.m_corner[2][k], 0.f);
        *v1 = Tarnel::make_float4(b.m_corner[3][k], b.m_corner[4][k], b.m_corner[5][k], 0.f);
        *v2 = Tarnel::make_float4(b.m_corner[6][k], b.m_corner[7][k], b.m_corner[8][k], 0.f);
#endif
    }
    // The number of blocks in every copy.
    size_t blockCount() const { return m_blockCount; }

    static constexpr int kMaxDepth = 64;

    HostLeafTrees() = default;
    ~HostLeafTrees();
    HostLeafTrees(const HostLeafTrees&) = delete;
    HostLeafTrees& operator=(const HostLeafTrees&) = delete;

private:
    u8* m_block = nullptr; // every copy and its faces, mapped in whole 2 MiB pages
    size_t m_blockBytes = 0;
    std::vector<const u8*> m_table;
    struct FaceRun
    {
        const Face* first;
        size_t count;
    };
    std::vector<FaceRun> m_faces; // per transform id, in the block after the trees
    size_t m_blockCount = 0;
    std::vector<Vector4Storage> m_top; // the top-level copy, 16-byte units on their alignment
    u32 m_topRoot = TN_INVALID_IDX;
};
static_assert(sizeof(HostLeafTrees::Leaf) == 64);
static_assert(sizeof(HostLeafTrees::Block) == 192);
static_assert(sizeof(HostLeafTrees::Node) == sizeof(BoxNodeF32));
static_assert(sizeof(HostLeafTrees::Face) == 128 && offsetof(HostLeafTrees::Face, m_faceType) == 64);
} // namespace TarnelNext
