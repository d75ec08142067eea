#pragma once

// TarnelNext::hostCopyWalk: the host's walks over the tree copies
// (HostLeafTrees, with the top-level tree's copy), one compiled for each kind
// of cast (which top-level leaves it looks at, whether it stops at the first
// hit). Each is the four-wide walk of the kernel texts (intersect of
// IntersectHost.h with the copies) written for that kind alone: the same
// nodes entered in the same order, the same triangles tested in the same
// order with the same arithmetic, the same stack (its depth limit, the
// entries it drops, the stale box nodes it skips) and the same frames, so the
// same Hit bit for bit (its normal left unset), the same transmission and the
// same hit lane and placement; with fewer instructions per step, because what
// the general walk decides at every node (which pools, which trees, which
// leaves are picked, whether it stops at the first hit) is settled when it is
// compiled, children are pushed straight from the node test's lanes, a
// block's entered triangles are tested where the block is, in the order the
// stack would give them, and the records of a block's lanes (which lie in
// the block's first line) are not prefetched again. The general walk stays
// for the casts without copies and for the scalar build.
#include "RayCast/IntersectHost.h"

namespace TarnelNext
{
#if defined(__SSE2__) && !defined(TN_BVH4_SCALAR)
#define TN_HOST_COPY_WALK 1

// Whether hostCopyWalk can take a cast whose top-level root word is
// rootWord: the shapes' copies and the copy of that top-level tree exist.
inline bool hostCopyWalkApplies(const HostLeafTrees* trees, u32 rootWord)
{
    return trees && trees->table() && rootWord != TN_INVALID_IDX && trees->top(rootWord);
}

// intersect(stack, rootWord, from, to, time, rayFlag, shapeToIgnore,
// transmission, headers, ..., faceBase, ..., &trees, hitLane, false, kPick,
// pickedShape, kStopAtFirst, hitPlaced) where
// hostCopyWalkApplies(&trees, rootWord), from topBase = trees.top(rootWord)
// (looked up once for many casts): the hit's normal is left unset, as there.
// A caller that asks for the lane may also ask in hitFace for the record
// trees.face gives for the face hit the walk returns (left as it is where the
// walk returns no face hit).
template <int kPick, bool kStopAtFirst>
TN_FORCE_INLINE Hit hostCopyWalk(const u8* topBase, const float4& from, const float4& to, float time, u32 rayFlag,
                                 u32 shapeToIgnore, float4* transmission, const XformNodeHeader* headers,
                                 const u8* faceBase, const HostLeafTrees& trees, const u8** hitLane, bool* hitPlaced,
                                 u32 pickedShape = TN_INVALID_IDX, const HostLeafTrees::Face** hitFace = nullptr)
{
    Hit hit;
    HitClear(&hit);
    hit.m_bx = hit.m_by = hit.m_nx = hit.m_ny = 0.f;
    const u8* base = topBase;
    u32 stack[FAT_NODE_STACK_SIZE];
    float stackNear[FAT_NODE_STACK_SIZE];
    stack[0] = TN_INVALID_IDX;
    int sp = 1;
    // The top-level root is a box node (the copy of a leaf root is refused).
    u32 node = TOP_FLAG;
    // The segment and reciprocal of the current frame: the world's, or a
    // placed shape's (framed); its start and run (to - from) for the
    // triangle tests. The world's is made again from the segment where the
    // walk leaves a placed shape, rather than kept beside the current one.
    __m128 frameFrom = _mm_load_ps(&from.x), frameRun = _mm_sub_ps(_mm_load_ps(&to.x), frameFrom);
    Bvh4Ray frame = bvh4RayOfRun(frameFrom, frameRun, true);
    bool framed = false;
    u32 shape = 0;
    // The reach of the walk: the nearest hit's fraction, which a walk that
    // stops at its first hit keeps at the cleared hit's 1 until it ends.
    const auto reach = [&]() { return kStopAtFirst ? 1.f : hit.m_fraction; };
    // The test of the triangle leaf of a shape's tree that word names; true
    // where the walk ends with it.
    const auto testLeaf = [&](u32 word) __attribute__((always_inline)) -> bool {
        const LeafNode* leaf = reinterpret_cast<const LeafNode*>(base + (size_t)(word & OFFSET_MASK) * CACHE_ALIGNMENT);
        __m128 v0, v1, v2;
        u32 face;
        if (word & HostLeafTrees::kBlockFlag)
        {
            int k = 0;
            const HostLeafTrees::Block* b = bvh4Block(leaf, k);
            face = b->m_leafData[k];
            v0 = _mm_setr_ps(b->m_corner[0][k], b->m_corner[1][k], b->m_corner[2][k], 0.f);
            v1 = _mm_setr_ps(b->m_corner[3][k], b->m_corner[4][k], b->m_corner[5][k], 0.f);
            v2 = _mm_setr_ps(b->m_corner[6][k], b->m_corner[7][k], b->m_corner[8][k], 0.f);
        }
        else
        {
            const HostLeafTrees::Leaf* l = reinterpret_cast<const HostLeafTrees::Leaf*>(leaf);
            face = l->m_leafData;
            v0 = Scene_load3Lanes(l->m_v0);
            v1 = Scene_load3Lanes(l->m_v1);
            v2 = Scene_load3Lanes(l->m_v2);
        }
        face &= ~LEAF_FLAG;
        const u32 second = face & SECOND_TRI;
        face &= ~SECOND_TRI;
        // The quad's triangle (c2, c3, c0) as corners 0, 2, 3.
        if (second)
        {
            const __m128 c0 = v0;
            v0 = v2;
            v2 = v1;
            v1 = c0;
        }
        float4 bCrd = make_float4(0.f, 0.f, 0.f, 0.f);
        float f = 0.f;
        // The text's fraction is 1 where it is not t > 0, never below the
        // reach (at most 1).
        if (bvh4PluckerInside(v0, v1, v2, frameFrom, frameRun, f, &bCrd) && f > 0.f && f < reach())
        {
            const XformNodeHeader* h = headers + shape;
            if (Bvh4_transmits(h, rayFlag))
            {
                *transmission = *transmission * getTransmission(h);
                // The face passed through ends the walk as its hit.
                if (kStopAtFirst)
                {
                    hit.m_fraction = f;
                    hit.m_idx = face;
                    hit.m_shapeIdx = shape;
                    return true;
                }
            }
            else
            {
                hit.m_fraction = f;
                hit.m_idx = face;
                hit.m_shapeIdx = shape;
                if (hitLane)
                {
                    const HostLeafTrees::Face* record = bvh4OnHit(&trees, word, leaf, shape, h, face, faceBase, hitLane);
                    if (hitFace) *hitFace = record;
                    if (hitPlaced) *hitPlaced = framed;
                }
                hit.m_bx = bCrd.x;
                hit.m_by = bCrd.y;
                HitSetHitSecondTri(&hit, second);
                if (kStopAtFirst) return true;
            }
        }
        return false;
    };
    for (;;)
    {
        const u32 top = node & TOP_FLAG;
        const u8* p = base + (size_t)(node & OFFSET_MASK) * CACHE_ALIGNMENT;
        if (!(node & LEAF_FLAG))
        {
            const __m128 maxT = _mm_set1_ps(reach());
            __m128 nearT, entered;
            int mask;
            if (top)
                mask = bvh4SlabPlanes<true>(p, frame, maxT, nearT, entered);
            else
            {
                p = bvh4CopiedRecord(p);
                if (node & HostLeafTrees::kBlockFlag)
                {
                    // A block's entered lanes are triangle leaves: the text's
                    // walk goes on to the first, pushes the others (those the
                    // stack has room for, farthest first) and, a leaf pushing
                    // nothing and never being dropped as stale, pops them
                    // next, nearest first. They are tested here in that order.
                    mask = bvh4SlabBlock<true>(p, frame, maxT, nearT, entered);
                    const u32* w = reinterpret_cast<const u32*>(p);
                    const int rest = mask & (mask - 1);
                    if (mask == 0)
                    {
                    }
                    else if (rest == 0)
                    {
                        if (testLeaf(w[__builtin_ctz(unsigned(mask))])) return hit;
                    }
                    else if (kStopAtFirst)
                    {
                        // In lane order; of the others, those the stack has
                        // room for, which are the highest lanes.
                        if (testLeaf(w[__builtin_ctz(unsigned(mask))])) return hit;
                        unsigned others = unsigned(rest);
                        for (int drop = __builtin_popcount(others) - (FAT_NODE_STACK_SIZE - sp); drop > 0; --drop)
                            others &= others - 1u;
                        for (; others; others &= others - 1u)
                            if (testLeaf(w[__builtin_ctz(others)])) return hit;
                    }
                    else if ((rest & (rest - 1)) == 0)
                    {
                        alignas(16) float nearOf[4];
                        _mm_store_ps(nearOf, nearT);
                        const int a = __builtin_ctz(unsigned(mask)), b = __builtin_ctz(unsigned(rest));
                        const bool swap = mask == 6 ? !(nearOf[a] < nearOf[b]) : nearOf[b] < nearOf[a];
                        if (testLeaf(w[swap ? b : a])) return hit;
                        if (sp < FAT_NODE_STACK_SIZE && testLeaf(w[swap ? a : b])) return hit;
                    }
                    else
                    {
                        u32 child[4];
                        float entry[4];
                        const int n = bvh4Order(p, mask, nearT, entered, child, entry, false);
                        const int room = FAT_NODE_STACK_SIZE - sp > 0 ? FAT_NODE_STACK_SIZE - sp : 0;
                        if (testLeaf(child[0])) return hit;
                        for (int k = n - room > 1 ? n - room : 1; k < n; ++k)
                            if (testLeaf(child[k])) return hit;
                    }
                    mask = 0;
                }
                else
                {
                    // The records of the node's box children that follow it.
                    if (node & 3u)
                        for (u32 k = 0; k < 4 * (node & 3u); ++k) __builtin_prefetch(p + 128 + 64 * k);
                    mask = bvh4SlabPlanes<true>(p, frame, maxT, nearT, entered);
                }
            }
            if (mask != 0)
            {
                const u32* w = reinterpret_cast<const u32*>(p);
                if ((mask & (mask - 1)) == 0)
                {
                    node = w[__builtin_ctz(unsigned(mask))] | top;
                    continue;
                }
                // Pushed farthest first, as the text pushes them; a lane of a
                // block names a record in the block's first line, loaded with it.
                const auto push = [&](u32 word, float nearFraction) {
                    if ((word & (LEAF_FLAG | HostLeafTrees::kBlockFlag)) != (LEAF_FLAG | HostLeafTrees::kBlockFlag))
                        bvh4PrefetchRecord(base, word, !top);
                    if (sp < FAT_NODE_STACK_SIZE)
                    {
                        if (!kStopAtFirst) stackNear[sp] = nearFraction;
                        stack[sp] = word | top;
                        ++sp;
                    }
                };
                if (kStopAtFirst)
                {
                    // In lane order: the lowest entered lane next, the others
                    // pushed from the highest down. Until the walk ends at
                    // its first hit the reach stays the whole segment, so no
                    // entry is ever stale and their fractions are not kept.
                    node = w[__builtin_ctz(unsigned(mask))] | top;
                    for (unsigned others = unsigned(mask) & (unsigned(mask) - 1u); others;)
                    {
                        const int k = 31 - __builtin_clz(others);
                        push(w[k], 0.f);
                        others &= ~(1u << k);
                    }
                    continue;
                }
                const int rest = mask & (mask - 1);
                if ((rest & (rest - 1)) == 0)
                {
                    // Two entered, lanes a < b: bvh4Order's rule. Entered
                    // lanes' entries are 0 or more and not NaNs, so the keys
                    // compare as the floats do.
                    alignas(16) float nearOf[4];
                    _mm_store_ps(nearOf, nearT);
                    const int a = __builtin_ctz(unsigned(mask)), b = __builtin_ctz(unsigned(rest));
                    const bool swap = mask == 6 ? !(nearOf[a] < nearOf[b]) : nearOf[b] < nearOf[a];
                    const int first = swap ? b : a, second = swap ? a : b;
                    push(w[second], nearOf[second]);
                    node = w[first] | top;
                    continue;
                }
                u32 child[4];
                float entry[4];
                const int n = bvh4Order(p, mask, nearT, entered, child, entry, false);
                for (int k = n - 1; k >= 1; --k) push(child[k], entry[k]);
                node = child[0] | top;
                continue;
            }
        }
        else if (top)
        {
            const LeafNode* leaf = reinterpret_cast<const LeafNode*>(p);
            const u32 uid = leaf->m_leafData & ~LEAF_FLAG;
            const XformNodeHeader* h = headers + uid;
            if (uid != shapeToIgnore &&
                (kPick == BVH4_PICK_ALL || ((uid == pickedShape) == (kPick == BVH4_PICK_ONLY))) &&
                !Bvh4_skipShape(h, rayFlag) && (h->m_flags & rayFlag) != 0u)
            {
                if (h->m_type == NODE_LIGHT)
                {
                    const float f = Bvh4_castLight(h, from, to, time);
                    if (f > 0.f && f < reach())
                    {
                        hit.m_fraction = f;
                        hit.m_idx = 0;
                        hit.m_shapeIdx = uid;
                        if (kStopAtFirst) return hit;
                    }
                }
                else if (h->u.m_shapeData.m_bvhOffset != TN_INVALID_IDX)
                {
                    if (const u8* tree = trees.tree(uid))
                    {
                        // At a top-level leaf the frame is the world's; the
                        // copy's leaf says whether the placement is the
                        // identity.
                        if (!(leaf->idx0 & HostLeafTrees::kTopUnplaced))
                        {
                            float4 placedFrom = from, placedTo = to;
                            Scene_invTransform2T(h, &placedFrom, &placedTo, time);
                            frameFrom = _mm_load_ps(&placedFrom.x);
                            frameRun = _mm_sub_ps(_mm_load_ps(&placedTo.x), frameFrom);
                            frame = bvh4RayOfRun(frameFrom, frameRun, true);
                            framed = true;
                        }
                        shape = uid;
                        base = tree;
                        node = 0;
                        continue;
                    }
                }
            }
        }
        else if (testLeaf(node))
            return hit;
        // The next stacked node: popping one of the top-level tree in a
        // shape's tree brings the walk back to the world's frame, and a box
        // node whose box begins beyond the nearest hit is dropped.
        do
        {
            node = stack[--sp];
            if (!top && (node & TOP_FLAG))
            {
                shape = 0;
                if (framed)
                {
                    frameFrom = _mm_load_ps(&from.x);
                    frameRun = _mm_sub_ps(_mm_load_ps(&to.x), frameFrom);
                    frame = bvh4RayOfRun(frameFrom, frameRun, true);
                }
                framed = false;
                base = topBase;
            }
        } while (!kStopAtFirst && !(node & LEAF_FLAG) && stackNear[sp] > hit.m_fraction);
        if (node == TN_INVALID_IDX) return hit;
    }
}

#endif
} // namespace TarnelNext
