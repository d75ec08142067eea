#pragma once

// The host build of the traversal texts: s_IntersectTriangle and
// s_intersect4 compiled as C++ inside namespace TarnelNext after the kernel
// library, with the BVH records and bits of FatBVH.h standing in for the
// texts' device declarations. The host ray casts run this code on many
// threads at once; it keeps no state between calls. On SSE2 the four-wide
// node test runs on vector lanes, children and the records of a face hit
// are prefetched and stale stack entries dropped (TN_BVH4_SCALAR keeps the
// scalar text as it stands); intersect may walk the host's tree copies
// (HostLeafTrees), whose blocks and plane-by-plane nodes it tests with the
// same arithmetic.
#include "Core/KernelLibrary.h"
#include "RayCast/FatBVH.h"
#include "RayCast/HostLeafTrees.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace TarnelNext
{
using Tarnel::LIGHT_DISK;
using Tarnel::LIGHT_SPHERE;
using Tarnel::NODE_LIGHT;

constexpr u32 SECOND_TRI = BVH_SECOND_TRI;
constexpr u32 LEAF_FLAG = BVH_LEAF_FLAG;
constexpr u32 TOP_FLAG = BVH_TOP_FLAG;
constexpr u32 OFFSET_MASK = BVH_OFFSET_MASK;
// Which top-level leaves a host walk looks at besides shapeToIgnore: all,
// all but one, or that one alone.
constexpr int BVH4_PICK_ALL = 0, BVH4_PICK_ALL_BUT = 1, BVH4_PICK_ONLY = 2;
typedef FatBVH::LeafNode LeafNode;
typedef FatBVH::Node FatNode;

#include "Core/ClKernels/s_IntersectTriangle.cl"

#if defined(__SSE2__) && !defined(TN_BVH4_SCALAR)
// CollideUtils_castRay_Plucker on vector lanes: each lane's operations are
// the text's, and each dot product adds x, y and z in the text's order, so
// the same fraction and weights bit for bit.
TN_FORCE_INLINE float bvh4Dot(__m128 a, __m128 b)
{
    const __m128 m = _mm_mul_ps(a, b);
    const __m128 xy = _mm_add_ss(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 1, 1, 1)));
    return _mm_cvtss_f32(_mm_add_ss(xy, _mm_movehl_ps(m, m)));
}
// The test given the segment's start o and its run pq = to - from (which a
// walk computes once per frame): whether the weights lie within the
// triangle, then with the text's t (its fraction where t > 0, else 1) and
// the weights in bCrd.
TN_FORCE_INLINE bool bvh4PluckerInside(__m128 v0, __m128 v1, __m128 v2, __m128 o, __m128 pq, float& t, float4* bCrd)
{
    const __m128 pa = _mm_sub_ps(v0, o), pb = _mm_sub_ps(v1, o), pc = _mm_sub_ps(v2, o);
    const __m128 ab = _mm_sub_ps(pb, pa), bc = _mm_sub_ps(pc, pb), ca = _mm_sub_ps(pa, pc);
    // The text's four cross products side by side, one per lane: the normal
    // ab x (pc - pa), then bc x (pb + pc), ca x (pa + pc) and ab x (pa + pb),
    // whose products with pq are u, v and w.
    const __m128 l0 = _mm_unpacklo_ps(ab, bc), l1 = _mm_unpacklo_ps(ca, ab);
    const __m128 h0 = _mm_unpackhi_ps(ab, bc), h1 = _mm_unpackhi_ps(ca, ab);
    const __m128 ax = _mm_movelh_ps(l0, l1), ay = _mm_movehl_ps(l1, l0), az = _mm_movelh_ps(h0, h1);
    const __m128 b0 = _mm_sub_ps(pc, pa), b1 = _mm_add_ps(pb, pc), b2 = _mm_add_ps(pa, pc), b3 = _mm_add_ps(pa, pb);
    const __m128 m0 = _mm_unpacklo_ps(b0, b1), m1 = _mm_unpacklo_ps(b2, b3);
    const __m128 n0 = _mm_unpackhi_ps(b0, b1), n1 = _mm_unpackhi_ps(b2, b3);
    const __m128 bx = _mm_movelh_ps(m0, m1), by = _mm_movehl_ps(m1, m0), bz = _mm_movelh_ps(n0, n1);
    const __m128 cx = _mm_sub_ps(_mm_mul_ps(ay, bz), _mm_mul_ps(az, by));
    const __m128 cy = _mm_sub_ps(_mm_mul_ps(az, bx), _mm_mul_ps(ax, bz));
    const __m128 cz = _mm_sub_ps(_mm_mul_ps(ax, by), _mm_mul_ps(ay, bx));
    // Each lane's product with pq, x, y and z added in the text's order: d,
    // u, v, w.
    const __m128 qx = _mm_shuffle_ps(pq, pq, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 qy = _mm_shuffle_ps(pq, pq, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 qz = _mm_shuffle_ps(pq, pq, _MM_SHUFFLE(2, 2, 2, 2));
    const __m128 duvw = _mm_add_ps(_mm_add_ps(_mm_mul_ps(cx, qx), _mm_mul_ps(cy, qy)), _mm_mul_ps(cz, qz));
    const __m128 normal = _mm_movelh_ps(_mm_unpacklo_ps(cx, cy), cz);
    const __m128 u = _mm_shuffle_ps(duvw, duvw, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 w = _mm_shuffle_ps(duvw, duvw, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128 sum = _mm_add_ss(_mm_add_ss(u, _mm_movehl_ps(duvw, duvw)), w);
    // Both reciprocals by one division, each lane rounded as the text's
    // scalar one: (d, sum, u, u), then d != 0 ? 1 / d : 0 in lane 0 and
    // sum != 0 ? 1 / sum : FLT_MAX in lane 1 (a NaN compares unequal to 0).
    const __m128 denominators = _mm_unpacklo_ps(duvw, sum);
    const __m128 nonzero = _mm_cmpneq_ps(denominators, _mm_setzero_ps());
    const __m128 reciprocals =
        _mm_or_ps(_mm_and_ps(nonzero, _mm_div_ps(_mm_set1_ps(1.f), denominators)),
                  _mm_andnot_ps(nonzero, _mm_setr_ps(0.f, FLT_MAX, 0.f, 0.f)));
    const __m128 scaled = _mm_mul_ps(duvw, _mm_shuffle_ps(reciprocals, reciprocals, _MM_SHUFFLE(1, 1, 1, 1)));
    // Written so that a NaN weight rejects too: lanes 1 to 3 within [0, 1].
    const __m128 inside = _mm_and_ps(_mm_cmpge_ps(scaled, _mm_setzero_ps()), _mm_cmple_ps(scaled, _mm_set1_ps(1.f)));
    if ((_mm_movemask_ps(inside) & 14) != 14) return false;
    t = bvh4Dot(pa, normal) * _mm_cvtss_f32(reciprocals);
    // (u, v, w, +0).
    _mm_storeu_ps(&bCrd->x, _mm_castsi128_ps(_mm_srli_si128(_mm_castps_si128(scaled), 4)));
    return true;
}
TN_FORCE_INLINE float Bvh4_castRayPluckerSse(float4 v0, float4 v1, float4 v2, float4 from, float4 to, float4* bCrd)
{
    const __m128 o = _mm_load_ps(&from.x);
    float t = 0.f;
    if (!bvh4PluckerInside(_mm_load_ps(&v0.x), _mm_load_ps(&v1.x), _mm_load_ps(&v2.x), o,
                           _mm_sub_ps(_mm_load_ps(&to.x), o), t, bCrd))
        return 1.f;
    return t > 0.f ? t : 1.f;
}
#endif
// The first records the shading of a face hit reads: its type byte and the
// block words of its corner, normal and UV indices; with a tree copy, which
// holds the type, corners and normals, only the UV word.
inline void bvh4PrefetchFace(const XformNodeHeader* h, u32 face, const u8* faceBuffer, bool copied)
{
    const u8* faceBase = faceBuffer + (size_t)h->u.m_shapeData.m_faceOffset * CACHE_ALIGNMENT;
    u32 words[4];
    std::memcpy(words, faceBase, sizeof(words));
    if (!copied) __builtin_prefetch(faceBase + words[0] + face);
    for (int k = copied ? 3 : 1; k < 4; ++k)
        if (words[k] != TN_INVALID_IDX) __builtin_prefetch(faceBase + words[k] + 4u * (face / INDEX_BUFFER_BLOCK_SIZE));
}

// Whether the shading of a hit on the shape of header h reads corner
// normals: its face block in faceBuffer has normal indices and the header
// names normal data (else Scene_getNormalOfType gives none but zeros).
inline bool bvh4HasNormals(const XformNodeHeader* h, const u8* faceBuffer)
{
    return h->u.m_shapeData.m_vtxOffsets[1] != TN_INVALID_IDX &&
           Scene_loadU32(faceBuffer + (size_t)h->u.m_shapeData.m_faceOffset * CACHE_ALIGNMENT + 8) != TN_INVALID_IDX;
}

// A face hit recorded: the block lane of the leaf (of a tree copy) named
// for the caller, and the records the shading reads loading: the face's
// record in the copy (the line of its normals where the shape has normals,
// the line of its corners unless the lane holds them), and the face pool's.
inline const HostLeafTrees::Face* bvh4OnHit(const HostLeafTrees* trees, u32 word, const LeafNode* leaf, u32 shape,
                                             const XformNodeHeader* h, u32 face, const u8* faceBuffer,
                                             const u8** hitLane)
{
    const u8* lane = trees && (word & HostLeafTrees::kBlockFlag) ? reinterpret_cast<const u8*>(leaf) : nullptr;
    if (hitLane) *hitLane = lane;
    const HostLeafTrees::Face* f = trees ? trees->face(shape, face) : nullptr;
    if (f)
    {
        if (!faceBuffer || bvh4HasNormals(h, faceBuffer)) __builtin_prefetch(f);
        if (!HostLeafTrees::laneFace(lane, face)) __builtin_prefetch(reinterpret_cast<const u8*>(f) + 64);
    }
    if (faceBuffer) bvh4PrefetchFace(h, face, faceBuffer, trees != nullptr);
    return f;
}

#if defined(__SSE2__) && !defined(TN_BVH4_SCALAR)
inline int Bvh4_testNodeSse(const u8* node, float4 from, float4 to, float4 invRay, float maxt, u32* child,
                            float* entry);
#define TN_BVH4_TEST_NODE Bvh4_testNodeSse
#define TN_BVH4_BOX_TEST Bvh4_testNodeSse
#define TN_BVH4_TRIANGLE Bvh4_castRayPluckerSse
#else
#define TN_BVH4_BOX_TEST Bvh4_testNodeNear
#endif
inline int Bvh4_testBlock(const u8* node, float4 from, float4 to, float4 invRay, float maxt, u32* child,
                          float* entry);
inline void bvh4PrefetchRecord(const u8* base, u32 word, bool copied);
// Whether a word of the walk names a record of a tree copy: the walk has
// copies and the word is not one of the top-level tree (in the pool).
#define TN_BVH4_COPIED(word) (hostTrees && !((word)&TOP_FLAG))
// A record of a tree copy from the address the walk computes: box nodes and
// blocks lie on 64-byte lines, and their words' two low offset bits tell
// how many groups of four lines of the node's children's records follow its
// two lines.
inline const u8* bvh4CopiedRecord(const u8* p)
{
    return reinterpret_cast<const u8*>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t(63));
}
#if defined(__SSE2__) && !defined(TN_BVH4_SCALAR)
// The segment's start and reciprocal of the walk's current frame, each
// coordinate in every lane: set once where the frame changes instead of at
// every node test.
struct Bvh4Ray
{
    __m128 o[3], inv[3];
};
TN_FORCE_INLINE Bvh4Ray bvh4Ray(const float4& from, const float4& invRay)
{
    Bvh4Ray r;
    r.o[0] = _mm_set1_ps(from.x), r.o[1] = _mm_set1_ps(from.y), r.o[2] = _mm_set1_ps(from.z);
    r.inv[0] = _mm_set1_ps(invRay.x), r.inv[1] = _mm_set1_ps(invRay.y), r.inv[2] = _mm_set1_ps(invRay.z);
    return r;
}
// bvh4Ray(from, Bvh4_invRay(from, to)) from the start o and the run
// to - from: the reciprocal's lanes by one division, each rounded as the
// text's; with negated, inv holds the reciprocal's negation -1 / run
// instead (bvh4Slab's kFromStart).
TN_FORCE_INLINE Bvh4Ray bvh4RayOfRun(__m128 o, __m128 run, bool negated = false)
{
    const __m128 inv = _mm_div_ps(_mm_set1_ps(negated ? -1.f : 1.f), run);
    Bvh4Ray r;
    r.o[0] = _mm_shuffle_ps(o, o, _MM_SHUFFLE(0, 0, 0, 0)), r.o[1] = _mm_shuffle_ps(o, o, _MM_SHUFFLE(1, 1, 1, 1));
    r.o[2] = _mm_shuffle_ps(o, o, _MM_SHUFFLE(2, 2, 2, 2));
    r.inv[0] = _mm_shuffle_ps(inv, inv, _MM_SHUFFLE(0, 0, 0, 0));
    r.inv[1] = _mm_shuffle_ps(inv, inv, _MM_SHUFFLE(1, 1, 1, 1));
    r.inv[2] = _mm_shuffle_ps(inv, inv, _MM_SHUFFLE(2, 2, 2, 2));
    return r;
}
TN_FORCE_INLINE int bvh4TestBox(const u8* node, const Bvh4Ray& ray, float maxt, u32* child, float* entry,
                                bool anyOrder = false);
TN_FORCE_INLINE int bvh4TestCopiedRay(const u8* base, const u8* p, u32 word, const Bvh4Ray& ray, float maxt, u32* child,
                             float* entry, bool anyOrder = false);
TN_FORCE_INLINE int bvh4TestPlanes(const u8* node, const Bvh4Ray& ray, float maxt, u32* child, float* entry,
                                   bool anyOrder = false);
// With the tree copies, the walk reads the top-level tree from its copy
// (HostLeafTrees::copyTop) where it has one for the root word, whose box
// nodes hold their boxes plane by plane.
#define TN_BVH4_TOP_BASE                                                                                   \
    (hostTrees && hostTrees->top(rootWord) ? hostTrees->top(rootWord)                                      \
                                           : bvhBase + (size_t)(rootWord & OFFSET_MASK) * CACHE_ALIGNMENT)
#define TN_BVH4_FRAME_DECL                                                                                 \
    Bvh4Ray bvh4Frame = bvh4Ray(lfrom, invRay);                                               \
    const bool bvh4TopPlanes = hostTrees && hostTrees->top(rootWord);
#define TN_BVH4_ON_FRAME bvh4Frame = bvh4Ray(lfrom, invRay);
#define TN_BVH4_COPY_TEST_NODE(p, from, to, invRay, maxt, child, entry)                                    \
    (TN_BVH4_COPIED(node) ? bvh4TestCopiedRay(base, p, node, bvh4Frame, maxt, child, entry, stopAtFirst)   \
     : bvh4TopPlanes      ? bvh4TestPlanes(p, bvh4Frame, maxt, child, entry, stopAtFirst)                  \
                          : bvh4TestBox(p, bvh4Frame, maxt, child, entry, stopAtFirst))
#else
inline int bvh4TestCopied(const u8* base, const u8* p, u32 word, float4 from, float4 to, float4 invRay, float maxt,
                          u32* child, float* entry);
#define TN_BVH4_COPY_TEST_NODE(p, from, to, invRay, maxt, child, entry)                                    \
    (TN_BVH4_COPIED(node) ? bvh4TestCopied(base, p, node, from, to, invRay, maxt, child, entry)            \
                          : TN_BVH4_BOX_TEST(p, from, to, invRay, maxt, child, entry))
#endif
#ifndef TN_BVH4_SCALAR
// A box node's record spans two cache lines, a block three, a leaf's (of a
// pool or of a tree copy, or a block's lane) one.
#define TN_BVH4_PREFETCH(base, word) bvh4PrefetchRecord(base, word, hostTrees && !top)
#define TN_BVH4_ON_HIT(h, face, faceBase)                                                                  \
    if (hitLane)                                                                                           \
    {                                                                                                      \
        bvh4OnHit(hostTrees, node, leaf, shape, h, face, faceBase, hitLane);                               \
        if (hitPlaced) *hitPlaced = framed;                                                                \
    }
#define TN_BVH4_STACK_NEAR_DECL float bvh4StackNear[FAT_NODE_STACK_SIZE];
#define TN_BVH4_STACK_NEAR_PUSH(sp, near) bvh4StackNear[sp] = (near)
#define TN_BVH4_STALE(node, sp, maxt) (!((node) & LEAF_FLAG) && bvh4StackNear[sp] > (maxt))
#endif
// With the tree copies (HostLeafTrees) the walk enters each
// shape's copy and reads a leaf's corners from the leaf itself (or from its
// block, whose lanes' words carry kBlockFlag), and names in hitLane the
// block lane of the face hit it returns (null for another leaf); without
// them it reads the pools. The records of a face hit start loading only
// for a caller that asks for its lane (and so reads them); one that does not
// read the hit's normal passes hitNormal false. With pick (BVH4_PICK_*) the
// walk looks at the top-level leaves of every transform id but pickedShape,
// or at that one's alone (besides shapeToIgnore, in either case), and with
// stopAtFirst returns at the first hit it records or passes through,
// visiting the entered children of a node in lane order (which hit comes
// first is then not the nearest-first walk's). A caller that asks for the
// lane may also ask in hitPlaced whether the shape of the face hit it
// returns was walked in its own frame (its placement not the identity, as
// TN_BVH4_UNPLACED tells).
#define TN_BVH4_HOST_PARAM                                                                                 \
    , const HostLeafTrees* hostTrees = nullptr, const u8** hitLane = nullptr, bool hitNormal = true,       \
      int pick = BVH4_PICK_ALL, u32 pickedShape = TN_INVALID_IDX, bool stopAtFirst = false,              \
      bool* hitPlaced = nullptr
#define TN_BVH4_HIT_NORMAL hitNormal
#define TN_BVH4_ACCEPT(uid, h)                                                                             \
    ((uid) != shapeToIgnore && (pick == BVH4_PICK_ALL || (((uid) == pickedShape) == (pick == BVH4_PICK_ONLY))) && \
     !Bvh4_skipShape(h, rayFlag) && ((h)->m_flags & rayFlag) != 0u)
#define TN_BVH4_STOP_AT_FIRST stopAtFirst
#define TN_BVH4_SHAPE_TREE(uid, h, tree)                                                                   \
    ((h)->u.m_shapeData.m_bvhOffset != TN_INVALID_IDX &&                                                   \
     ((tree) = hostTrees ? hostTrees->tree(uid) : bvhBase + (size_t)(h)->u.m_shapeData.m_bvhOffset * CACHE_ALIGNMENT) != \
         nullptr)
// Shapes whose placement is the identity are walked in world space.
#define TN_BVH4_UNPLACED(h) Scene_isUnplaced(h)
#define TN_BVH4_LEAF_DATA(leaf) bvh4LeafData(node, leaf)
#define TN_BVH4_CORNERS(vtx, leaf, v0, v1, v2) bvh4Corners(hostTrees != nullptr, node, vtx, leaf, v0, v1, v2)
// The block of a lane's leaf word, and the lane: the word names the
// block's offset plus the lane, in 16-byte units, and blocks lie on 64-byte
// lines.
inline const HostLeafTrees::Block* bvh4Block(const LeafNode* leaf, int& lane)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(leaf);
    lane = int((at >> 4) & 3u);
    return reinterpret_cast<const HostLeafTrees::Block*>(at & ~uintptr_t(63));
}
inline u32 bvh4LeafData(u32 node, const LeafNode* leaf)
{
    if (!(node & HostLeafTrees::kBlockFlag)) return leaf->m_leafData;
    int k = 0;
    return bvh4Block(leaf, k)->m_leafData[k];
}
inline void bvh4Corners(bool copy, u32 node, const u8* vtx, const LeafNode* leaf, float4& v0, float4& v1, float4& v2)
{
    if (copy && (node & HostLeafTrees::kBlockFlag))
    {
        int k = 0;
        const HostLeafTrees::Block* b = bvh4Block(leaf, k);
        HostLeafTrees::blockCorners(*b, k, &v0, &v1, &v2);
        return;
    }
    if (copy)
    {
        const HostLeafTrees::Leaf* l = reinterpret_cast<const HostLeafTrees::Leaf*>(leaf);
#if defined(__SSE2__)
        // Whole vectors, which the triangle test loads as they are stored.
        _mm_store_ps(&v0.x, Scene_load3Lanes(l->m_v0));
        _mm_store_ps(&v1.x, Scene_load3Lanes(l->m_v1));
        _mm_store_ps(&v2.x, Scene_load3Lanes(l->m_v2));
#else
        v0 = make_float4(l->m_v0[0], l->m_v0[1], l->m_v0[2], 0.f);
        v1 = make_float4(l->m_v1[0], l->m_v1[1], l->m_v1[2], 0.f);
        v2 = make_float4(l->m_v2[0], l->m_v2[1], l->m_v2[2], 0.f);
#endif
        return;
    }
    v0 = Scene_loadPosition(vtx, (int)leaf->idx0);
    v1 = Scene_loadPosition(vtx, (int)leaf->idx1);
    v2 = Scene_loadPosition(vtx, (int)leaf->idx2);
}
#if defined(__SSE2__) && !defined(TN_BVH4_SCALAR)
// A quad's second triangle's corners turned as whole vectors (the walk's
// moves of float4 otherwise go by halves through memory, which the
// triangle test's vector loads wait on).
TN_FORCE_INLINE void bvh4Rotate(float4& v0, float4& v1, float4& v2)
{
    const __m128 a = _mm_load_ps(&v0.x), b = _mm_load_ps(&v1.x), c = _mm_load_ps(&v2.x);
    _mm_store_ps(&v0.x, c);
    _mm_store_ps(&v1.x, a);
    _mm_store_ps(&v2.x, b);
}
#define TN_BVH4_ROTATE(v0, v1, v2) bvh4Rotate(v0, v1, v2)
#endif
// The segment's ends by reference: passed by value they arrive in halves
// that are put together again through memory.
#define TN_BVH4_RAY_POINT const float4&
#include "Core/ClKernels/s_intersect4.cl"

#if defined(__SSE2__) && !defined(TN_BVH4_SCALAR)
// The kernels' fmin and fmax of four lanes: the other argument where one is
// a NaN, the second where they compare equal.
TN_FORCE_INLINE __m128 bvh4Fmin(__m128 a, __m128 b)
{
    const __m128 bNan = _mm_cmpunord_ps(b, b);
    return _mm_or_ps(_mm_and_ps(bNan, a), _mm_andnot_ps(bNan, _mm_min_ps(a, b)));
}
TN_FORCE_INLINE __m128 bvh4Fmax(__m128 a, __m128 b)
{
    const __m128 bNan = _mm_cmpunord_ps(b, b);
    return _mm_or_ps(_mm_and_ps(bNan, a), _mm_andnot_ps(bNan, _mm_max_ps(a, b)));
}

// The sort keys of the lanes: an entered lane's entry is 0 or more and not
// a NaN, so its bits (-0 made +0) order as the float does; a lane not
// entered has the largest key.
TN_FORCE_INLINE __m128i bvh4Keys(__m128 entered, __m128 nearT)
{
    const __m128i bits = _mm_and_si128(_mm_castps_si128(nearT), _mm_set1_epi32(0x7fffffff));
    return _mm_or_si128(bits, _mm_xor_si128(_mm_castps_si128(entered), _mm_set1_epi32(-1)));
}

// The slab part: the mask of the entered lanes among words (bit k for lane
// k; all bits of the lane in entered), and every lane's entry fraction in
// nearT. With kFromStart the ray's inv holds the reciprocal's negation and
// each distance is (start - plane) * -reciprocal, which is the text's
// (plane - start) * reciprocal but for the sign of a zero (negation and
// rounding commute): the same entered lanes, the same NaNs, and entry
// fractions that compare as the text's (the walk that takes this form only
// compares them). The plane is then the subtraction's second operand, which
// the processor may read from memory in the same instruction.
template <bool kFromStart = false>
TN_FORCE_INLINE int bvh4Slab(const u8* words4, __m128 minX, __m128 minY, __m128 minZ, __m128 maxX, __m128 maxY,
                             __m128 maxZ, const Bvh4Ray& ray, __m128 maxT, __m128& nearT, __m128& entered)
{
    const __m128 ox = ray.o[0], oy = ray.o[1], oz = ray.o[2];
    const __m128 ix = ray.inv[0], iy = ray.inv[1], iz = ray.inv[2];
    const auto distance = [](__m128 plane, __m128 o, __m128 inv) {
        return _mm_mul_ps(kFromStart ? _mm_sub_ps(o, plane) : _mm_sub_ps(plane, o), inv);
    };
    const __m128 fx = distance(maxX, ox, ix), nx = distance(minX, ox, ix);
    const __m128 fy = distance(maxY, oy, iy), ny = distance(minY, oy, iy);
    const __m128 fz = distance(maxZ, oz, iz), nz = distance(minZ, oz, iz);
    __m128 farT;
    const __m128 nan = _mm_or_ps(_mm_or_ps(_mm_cmpunord_ps(fx, nx), _mm_cmpunord_ps(fy, ny)), _mm_cmpunord_ps(fz, nz));
    if (_mm_movemask_ps(nan) == 0)
    {
        // No NaN among the distances (nor then among the minima and maxima
        // of them, maxt and 0): the kernels' fmin and fmax are the vector
        // unit's min and max.
        farT = _mm_min_ps(maxT, _mm_min_ps(_mm_max_ps(fx, nx), _mm_min_ps(_mm_max_ps(fy, ny), _mm_max_ps(fz, nz))));
        nearT = _mm_max_ps(_mm_setzero_ps(), _mm_max_ps(_mm_min_ps(fx, nx), _mm_max_ps(_mm_min_ps(fy, ny), _mm_min_ps(fz, nz))));
    }
    else
    {
        farT = bvh4Fmin(maxT, bvh4Fmin(bvh4Fmax(fx, nx), bvh4Fmin(bvh4Fmax(fy, ny), bvh4Fmax(fz, nz))));
        nearT = bvh4Fmax(_mm_setzero_ps(), bvh4Fmax(bvh4Fmin(fx, nx), bvh4Fmax(bvh4Fmin(fy, ny), bvh4Fmin(fz, nz))));
    }

    const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words4));
    const __m128i empty = _mm_cmpeq_epi32(words, _mm_set1_epi32(-1));
    entered = _mm_andnot_ps(_mm_castsi128_ps(empty), _mm_cmple_ps(nearT, farT));
    return _mm_movemask_ps(entered);
}

// The ordering part: the entered children (mask from bvh4Slab, at least one
// lane) with their entry fractions sorted into child[] and entry[]; the
// number entered.
TN_FORCE_INLINE int bvh4Order(const u8* words4, int mask, __m128 nearT, __m128 entered, u32* child, float* entry,
                              bool anyOrder)
{
    // The children's words read from the node itself: a copy of the vector
    // in memory would make the next node's address wait for its store.
    const u32* w = reinterpret_cast<const u32*>(words4);
    alignas(16) float near[4];
    _mm_store_ps(near, nearT);
    if ((mask & (mask - 1)) == 0)
    {
        const int k = __builtin_ctz(unsigned(mask));
        child[0] = w[k];
        entry[0] = near[k];
        return 1;
    }
    // A walk that stops at its first hit, and until then keeps the whole
    // segment as its reach, visits every box it enters whatever their order:
    // it takes them in lane order.
    if (anyOrder)
    {
        int n = 0;
        for (unsigned m = unsigned(mask); m; m &= m - 1u, ++n)
        {
            const int k = __builtin_ctz(m);
            child[n] = w[k];
            entry[n] = near[k];
        }
        return n;
    }
    // Two or more entered: the text's sort network over the lanes, its
    // compare-exchanges on integer keys (bvh4Keys) without branches. A pair
    // then swaps where the text swaps it, except two lanes not entered,
    // whose order among themselves no entered lane's place depends on.
    alignas(16) u32 key[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(key), bvh4Keys(entered, nearT));
    const int rest = mask & (mask - 1);
    if ((rest & (rest - 1)) == 0)
    {
        // Two entered, lanes a < b: the network puts b first where its key
        // is smaller, and of equal keys only for lanes 1 and 2 (mask 6).
        const int a = __builtin_ctz(unsigned(mask)), b = __builtin_ctz(unsigned(rest));
        const bool swap = key[b] < key[a] || (key[b] == key[a] && mask == 6);
        const int first = swap ? b : a, second = swap ? a : b;
        child[0] = w[first];
        entry[0] = near[first];
        child[1] = w[second];
        entry[1] = near[second];
        return 2;
    }
    for (int k = 0; k < 4; ++k)
    {
        child[k] = w[k];
        entry[k] = near[k];
    }
    const auto exchange = [&](int a, int b) {
        const bool swap = key[b] < key[a];
        const u32 ka = key[a], kb = key[b], ca = child[a], cb = child[b];
        const float ea = entry[a], eb = entry[b];
        key[a] = swap ? kb : ka, key[b] = swap ? ka : kb;
        child[a] = swap ? cb : ca, child[b] = swap ? ca : cb;
        entry[a] = swap ? eb : ea, entry[b] = swap ? ea : eb;
    };
    exchange(0, 2);
    exchange(1, 3);
    exchange(0, 1);
    exchange(2, 3);
    exchange(1, 2);
    // The number of bits in the four-bit mask, nibble by nibble.
    return int((0x4332322132212110ull >> (4 * mask)) & 15u);
}

// The slab tests of four boxes side by side, given plane by plane, and the
// entered children among words (TN_INVALID_IDX for an empty slot) sorted as
// Bvh4_testNodeNear sorts them: the same (near, far) of every box, bit for
// bit, and the same children and entry fractions in the same order. One
// entered child needs no sort, and the traversal reads only the first count
// entries of child[] and entry[].
TN_FORCE_INLINE int bvh4Enter(const u8* words4, __m128 minX, __m128 minY, __m128 minZ, __m128 maxX, __m128 maxY,
                              __m128 maxZ, const Bvh4Ray& ray, float maxt, u32* child, float* entry, bool anyOrder)
{
    __m128 nearT, entered;
    const int mask = bvh4Slab(words4, minX, minY, minZ, maxX, maxY, maxZ, ray, _mm_set1_ps(maxt), nearT, entered);
    return mask == 0 ? 0 : bvh4Order(words4, mask, nearT, entered, child, entry, anyOrder);
}

// Bvh4_testNodeNear on vector lanes. The boxes are read straight from the
// node and transposed into lanes.
TN_FORCE_INLINE int bvh4TestBox(const u8* node, const Bvh4Ray& ray, float maxt, u32* child, float* entry, bool anyOrder)
{
    const float* f = reinterpret_cast<const float*>(node) + 4;
    const __m128 r0 = _mm_loadu_ps(f), r1 = _mm_loadu_ps(f + 4), r2 = _mm_loadu_ps(f + 8);
    const __m128 r3 = _mm_loadu_ps(f + 12), r4 = _mm_loadu_ps(f + 16), r5 = _mm_loadu_ps(f + 20);
    // Box k holds min x, y, z, max x, y, z at floats 6k to 6k + 5.
    const __m128 a = _mm_shuffle_ps(r0, r1, _MM_SHUFFLE(3, 2, 1, 0));
    const __m128 b = _mm_shuffle_ps(r3, r4, _MM_SHUFFLE(3, 2, 1, 0));
    const __m128 c = _mm_shuffle_ps(r0, r2, _MM_SHUFFLE(1, 0, 3, 2));
    const __m128 d = _mm_shuffle_ps(r3, r5, _MM_SHUFFLE(1, 0, 3, 2));
    const __m128 e = _mm_shuffle_ps(r1, r2, _MM_SHUFFLE(3, 2, 1, 0));
    const __m128 g = _mm_shuffle_ps(r4, r5, _MM_SHUFFLE(3, 2, 1, 0));
    const __m128 minX = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 minY = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 minZ = _mm_shuffle_ps(c, d, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 maxX = _mm_shuffle_ps(c, d, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 maxY = _mm_shuffle_ps(e, g, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 maxZ = _mm_shuffle_ps(e, g, _MM_SHUFFLE(3, 1, 3, 1));
    return bvh4Enter(node, minX, minY, minZ, maxX, maxY, maxZ, ray, maxt, child, entry, anyOrder);
}
// The slab tests of a box node laid out as HostLeafTrees::Node (bvh4Slab).
template <bool kFromStart = false>
TN_FORCE_INLINE int bvh4SlabPlanes(const u8* node, const Bvh4Ray& ray, __m128 maxT, __m128& nearT, __m128& entered)
{
    const HostLeafTrees::Node* n = reinterpret_cast<const HostLeafTrees::Node*>(node);
    return bvh4Slab<kFromStart>(node, _mm_load_ps(n->m_plane[0]), _mm_load_ps(n->m_plane[1]),
                                _mm_load_ps(n->m_plane[2]), _mm_load_ps(n->m_plane[3]), _mm_load_ps(n->m_plane[4]),
                                _mm_load_ps(n->m_plane[5]), ray, maxT, nearT, entered);
}
// The test of a box node laid out as HostLeafTrees::Node.
TN_FORCE_INLINE int bvh4TestPlanes(const u8* node, const Bvh4Ray& ray, float maxt, u32* child, float* entry,
                                   bool anyOrder)
{
    __m128 nearT, entered;
    const int mask = bvh4SlabPlanes(node, ray, _mm_set1_ps(maxt), nearT, entered);
    return mask == 0 ? 0 : bvh4Order(node, mask, nearT, entered, child, entry, anyOrder);
}
inline int Bvh4_testNodeSse(const u8* node, float4 from, float4 to, float4 invRay, float maxt, u32* child,
                            float* entry)
{
    (void)to;
    return bvh4TestBox(node, bvh4Ray(from, invRay), maxt, child, entry);
}
// A block's node test: each lane's box from its corners as
// HostLeafTrees::laneBox computes it, then the test of a box node with the
// block's child words.
template <bool kFromStart = false>
TN_FORCE_INLINE int bvh4SlabBlock(const u8* node, const Bvh4Ray& ray, __m128 maxT, __m128& nearT, __m128& entered)
{
    const HostLeafTrees::Block* b = reinterpret_cast<const HostLeafTrees::Block*>(node);
    __m128 r[9];
    for (int c = 0; c < 9; ++c) r[c] = _mm_load_ps(b->m_corner[c]);
    const __m128 loX = _mm_min_ps(r[0], r[3]), loY = _mm_min_ps(r[1], r[4]), loZ = _mm_min_ps(r[2], r[5]);
    const __m128 hiX = _mm_max_ps(r[0], r[3]), hiY = _mm_max_ps(r[1], r[4]), hiZ = _mm_max_ps(r[2], r[5]);
    return bvh4Slab<kFromStart>(node, _mm_min_ps(loX, r[6]), _mm_min_ps(loY, r[7]), _mm_min_ps(loZ, r[8]),
                                _mm_max_ps(hiX, r[6]), _mm_max_ps(hiY, r[7]), _mm_max_ps(hiZ, r[8]), ray, maxT, nearT,
                                entered);
}
TN_FORCE_INLINE int bvh4TestBlock(const u8* node, const Bvh4Ray& ray, float maxt, u32* child, float* entry,
                                  bool anyOrder = false)
{
    __m128 nearT, entered;
    const int mask = bvh4SlabBlock(node, ray, _mm_set1_ps(maxt), nearT, entered);
    return mask == 0 ? 0 : bvh4Order(node, mask, nearT, entered, child, entry, anyOrder);
}
#endif

// The block's node test of the scalar build, and of a caller that has no
// Bvh4Ray.
inline int Bvh4_testBlock(const u8* node, float4 from, float4 to, float4 invRay, float maxt, u32* child,
                          float* entry)
{
#if defined(__SSE2__) && !defined(TN_BVH4_SCALAR)
    (void)to;
    return bvh4TestBlock(node, bvh4Ray(from, invRay), maxt, child, entry);
#else
    const HostLeafTrees::Block* b = reinterpret_cast<const HostLeafTrees::Block*>(node);
    BoxNodeF32 n;
    std::memset(&n, 0, sizeof(n));
    for (int k = 0; k < 4; ++k)
    {
        n.m_child[k] = b->m_child[k];
        HostLeafTrees::laneBox(*b, k, n.m_box[k]);
    }
    return Bvh4_testNodeNear(reinterpret_cast<const u8*>(&n), from, to, invRay, maxt, child, entry);
#endif
}
// Starts loading the record a word of the walk names, and in a tree copy
// the records of its children that follow it.
inline void bvh4PrefetchRecord(const u8* base, u32 word, bool copied)
{
    const u8* r = base + (size_t)(word & OFFSET_MASK) * CACHE_ALIGNMENT;
    if (copied) r = bvh4CopiedRecord(r);
    __builtin_prefetch(r);
    if (word & LEAF_FLAG) return;
    __builtin_prefetch(r + 64);
    if (!copied) return;
    if (word & HostLeafTrees::kBlockFlag) __builtin_prefetch(r + 128);
    for (u32 k = 0; k < 4 * (word & 3u); ++k) __builtin_prefetch(r + 128 + 64 * k);
}
// The node test of a word of a tree copy: a block (HostLeafTrees::Block)
// has its boxes computed from its corners, a box node (HostLeafTrees::Node)
// holds them plane by plane; the records of a box node's children start
// loading with the node's own.
#if defined(__SSE2__) && !defined(TN_BVH4_SCALAR)
TN_FORCE_INLINE int bvh4TestCopiedRay(const u8* base, const u8* p, u32 word, const Bvh4Ray& ray, float maxt, u32* child,
                             float* entry, bool anyOrder)
{
    const u8* r = bvh4CopiedRecord(p);
    if (word & HostLeafTrees::kBlockFlag) return bvh4TestBlock(r, ray, maxt, child, entry, anyOrder);
    const HostLeafTrees::Node* n = reinterpret_cast<const HostLeafTrees::Node*>(r);
    if (word & 3u)
        for (u32 k = 0; k < 4 * (word & 3u); ++k) __builtin_prefetch(r + 128 + 64 * k);
    else
        // The children's records lie elsewhere: they start loading before
        // the test says which of them the walk visits.
        for (int k = 0; k < 4; ++k)
            if (n->m_child[k] != TN_INVALID_IDX && !(n->m_child[k] & LEAF_FLAG))
            {
                const u8* c = base + (size_t)(n->m_child[k] & OFFSET_MASK & ~3u) * CACHE_ALIGNMENT;
                __builtin_prefetch(c);
                __builtin_prefetch(c + 64);
                if (n->m_child[k] & HostLeafTrees::kBlockFlag) __builtin_prefetch(c + 128);
            }
    return bvh4TestPlanes(r, ray, maxt, child, entry, anyOrder);
}
#else
inline int bvh4TestCopied(const u8* base, const u8* p, u32 word, float4 from, float4 to, float4 invRay, float maxt,
                          u32* child, float* entry)
{
    const u8* r = bvh4CopiedRecord(p);
    if (word & HostLeafTrees::kBlockFlag) return Bvh4_testBlock(r, from, to, invRay, maxt, child, entry);
    (void)base;
    const HostLeafTrees::Node* n = reinterpret_cast<const HostLeafTrees::Node*>(r);
    BoxNodeF32 b;
    std::memset(&b, 0, sizeof(b));
    for (int k = 0; k < 4; ++k)
    {
        b.m_child[k] = n->m_child[k];
        for (int a = 0; a < 6; ++a) b.m_box[k][a] = n->m_plane[a][k];
    }
    return Bvh4_testNodeNear(reinterpret_cast<const u8*>(&b), from, to, invRay, maxt, child, entry);
}
#endif
} // namespace TarnelNext
