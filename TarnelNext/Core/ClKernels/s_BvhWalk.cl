// The walk of a two-level BVH, written once for every traversal that runs
// it: the statements of a function body, included where the function has
// from, to, rootWord, time, rayFlag, stack, transmission, headers, bvhBase
// and vtxBase (a HitMin walk reads from and to from rayRecord), and
// returning hit after it. The walk starts with an empty hit, returned at
// once when the root word is TN_INVALID_IDX, unless TNW_HIT_GIVEN says the
// function has one.
// The including text chooses the variant with macros, which this text
// undefines at its end; those it leaves unset take the forms of the
// four-wide walk (s_intersect4), or with TNW_BINARY of the binary one
// (s_Intersect):
//   TNW_BINARY         binary fat nodes (Bvh2_visit); else four-wide nodes
//   TNW_FULL_HIT       the leaf test fills a Hit (barycentrics, normal, corners
//                      of a quad's second triangle rotated); else a HitMin
//   TNW_ROOT                        the first node word
//   TNW_IS_LEAF(node, p)            whether the word names a leaf record
//   TNW_ACCEPT(uid, h)              whether a top-level leaf is looked at
//   TNW_CAST_LIGHT(h)               the fraction of a light leaf
//   TNW_SHAPE_TREE(uid, h, tree)    whether a shape leaf is entered, and its
//                                   tree (the shape's resident tree in bvhBase)
//   TNW_SHAPE_ROOT(leaf)            the first node word in the shape's tree
//   TNW_TRANSMITS(h)                whether a hit on the shape is passed through
//   TNW_VTX_BASE(h)                 the pool the shape's positions lie in
//   TNW_LEAF_DATA(leaf)             the first word of a triangle leaf
//   TNW_CORNERS(vtx, leaf, v0, v1, v2)  the corner positions of a triangle leaf
//                                   (the leaf's three vertex records in vtx)
//   TNW_TRIANGLE(v0, v1, v2, from, to, bCrd)  the full-hit walk's triangle
//                                   test (CollideUtils_castRay_Plucker)
//   TNW_HIT_NORMAL                  whether the full-hit walk encodes the
//                                   geometric normal of a face hit (unset: 1)
//   TNW_ROTATE(v0, v1, v2)          the full-hit walk's corners of a quad's
//                                   second triangle: (v2, v0, v1) as v0, v1, v2
//   TNW_INV(from, to)               the reciprocal of the segment
//   TNW_INV_PER_NODE   the reciprocal computed at every box node, not once
//                      per frame
//   TNW_STEP, TNW_STACK_LIMIT       stack stride and end (interleaved stacks)
//   TNW_TEST_NODE                   the four-wide node test
//   TNW_VISIT(p, from, inv, maxt, top, sp)  instead of the node test and the
//                                   pushes: the visit of a four-wide box node,
//                                   which pushes the entered children but the
//                                   nearest (the same order, the same stack)
//                                   and returns it, or TN_INVALID_IDX
//   TNW_TOP_BASE                    where the top-level tree's records lie
//                                   (unset: at the root word's offset in bvhBase)
//   TNW_STOP_AT_FIRST               where true, the walk returns at the first
//                                   hit it records or face it passes through,
//                                   which it returns as its hit (unset: it goes
//                                   on to the nearest)
//   TNW_UNPLACED(h, leaf)           whether a shape's placement is the identity
//                                   bit for bit, so that its tree is walked with
//                                   the world segment and reciprocal as they
//                                   stand (unset: every shape is placed); leaf
//                                   is the shape's top-level leaf record
// and the hooks TNW_DECL, TNW_ON_FRAME (lfrom, lto and the reciprocal were
// set anew after the walk's start), TNW_PREFETCH(base, word), TNW_ON_HIT(h,
// face) (a face hit is recorded), TNW_NEAR_DECL,
// TNW_NEAR_PUSH(sp, near), TNW_STALE(node, sp, maxt) and the counters
// TNW_COUNT_BEGIN, TNW_COUNT_LOOP, TNW_COUNT_TRIAL(n), TNW_COUNT_BOX, TNW_COUNT_STACK(sp),
// empty unless set.
#if defined(TNW_BINARY)
#define TNW_ROOT TOP_FLAG
#define TNW_IS_LEAF(node, p) Bvh2_isLeaf(node, p)
#define TNW_ACCEPT(uid, h) ((uid) != shapeToIgnore && ((h)->m_flags & rayFlag) != 0u)
#define TNW_CAST_LIGHT(h) Bvh2_castLight(h, from, to, time)
#define TNW_TRANSMITS(h) (hasTransmission(h) && (rayFlag & XF_VISIBLE_APPROX_TRANSMISSION))
#define TNW_INV(a, b) Bvh2_invRay(a, b)
#endif
#ifndef TNW_ROOT
#define TNW_ROOT (TOP_FLAG | (rootWord & LEAF_FLAG))
#endif
#ifndef TNW_IS_LEAF
#define TNW_IS_LEAF(node, p) ((node)&LEAF_FLAG)
#endif
#ifndef TNW_ACCEPT
#define TNW_ACCEPT(uid, h) ((uid) != shapeToIgnore && !Bvh4_skipShape(h, rayFlag) && ((h)->m_flags & rayFlag) != 0u)
#endif
#ifndef TNW_CAST_LIGHT
#define TNW_CAST_LIGHT(h) Bvh4_castLight(h, from, to, time)
#endif
#ifndef TNW_SHAPE_ROOT
#define TNW_SHAPE_ROOT(leaf) 0
#endif
#ifndef TNW_TRANSMITS
#define TNW_TRANSMITS(h) Bvh4_transmits(h, rayFlag)
#endif
#ifndef TNW_INV
#define TNW_INV(a, b) Bvh4_invRay(a, b)
#endif
#ifndef TNW_TEST_NODE
#define TNW_TEST_NODE TN_BVH4_TEST_NODE
#endif
#ifndef TNW_SHAPE_TREE
#define TNW_SHAPE_TREE(uid, h, tree)                                                                           \
    ((h)->u.m_shapeData.m_bvhOffset != TN_INVALID_IDX &&                                                       \
     ((tree) = bvhBase + (size_t)(h)->u.m_shapeData.m_bvhOffset * CACHE_ALIGNMENT, 1))
#endif
#ifndef TNW_CORNERS
#define TNW_CORNERS(vtx, leaf, v0, v1, v2)                                                                     \
    do                                                                                                         \
    {                                                                                                          \
        v0 = Scene_loadPosition(vtx, (int)(leaf)->idx0);                                                       \
        v1 = Scene_loadPosition(vtx, (int)(leaf)->idx1);                                                       \
        v2 = Scene_loadPosition(vtx, (int)(leaf)->idx2);                                                       \
    } while (0)
#endif
#ifndef TNW_LEAF_DATA
#define TNW_LEAF_DATA(leaf) (leaf)->m_leafData
#endif
#ifndef TNW_HIT_NORMAL
#define TNW_HIT_NORMAL 1
#endif
#ifndef TNW_ROTATE
#define TNW_ROTATE(v0, v1, v2)                                                                                 \
    do                                                                                                         \
    {                                                                                                          \
        const float4 c = v2;                                                                                   \
        v2 = v1;                                                                                               \
        v1 = v0;                                                                                               \
        v0 = c;                                                                                                \
    } while (0)
#endif
#ifndef TNW_TRIANGLE
#define TNW_TRIANGLE(v0, v1, v2, from, to, bCrd) CollideUtils_castRay_Plucker(v0, v1, v2, from, to, bCrd)
#endif
#ifndef TNW_VTX_BASE
#define TNW_VTX_BASE(h) vtxBase
#endif
#ifndef TNW_STEP
#define TNW_STEP 1
#define TNW_STACK_LIMIT FAT_NODE_STACK_SIZE
#endif
#ifndef TNW_DECL
#define TNW_DECL
#endif
#ifndef TNW_TOP_BASE
#define TNW_TOP_BASE (bvhBase + (size_t)(rootWord & OFFSET_MASK) * CACHE_ALIGNMENT)
#endif
#ifndef TNW_ON_FRAME
#define TNW_ON_FRAME
#endif
#ifndef TNW_PREFETCH
#define TNW_PREFETCH(base, word)
#endif
#ifndef TNW_ON_HIT
#define TNW_ON_HIT(h, face)
#endif
#ifndef TNW_NEAR_DECL
#define TNW_NEAR_DECL
#endif
#ifndef TNW_NEAR_PUSH
#define TNW_NEAR_PUSH(sp, near)
#endif
#ifndef TNW_STALE
#define TNW_STALE(node, sp, maxt) false
#endif
#if defined(TNW_STOP_AT_FIRST)
#define TNW_STOP_IF_FIRST                                                                                      \
    if (TNW_STOP_AT_FIRST) return hit;
#else
#define TNW_STOP_IF_FIRST
#endif
#ifndef TNW_COUNT_BEGIN
#define TNW_COUNT_BEGIN
#endif
#ifndef TNW_COUNT_LOOP
#define TNW_COUNT_LOOP
#endif
#ifndef TNW_COUNT_TRIAL
#define TNW_COUNT_TRIAL(n)
#endif
#ifndef TNW_COUNT_BOX
#define TNW_COUNT_BOX
#endif
#ifndef TNW_COUNT_STACK
#define TNW_COUNT_STACK(sp)
#endif
#if defined(TNW_FULL_HIT) && !defined(TNW_HIT_GIVEN)
    (void)faceBase;
    Hit hit;
    HitClear(&hit);
    hit.m_bx = hit.m_by = hit.m_nx = hit.m_ny = 0.f;
    if (rootWord == TN_INVALID_IDX) return hit;
#elif !defined(TNW_FULL_HIT)
    (void)faceBase;
    HitMin hit;
    HitMinClear(&hit);
    if (rootWord == TN_INVALID_IDX) return hit;
    const float4 from = make_float4(rayRecord[0], rayRecord[1], rayRecord[2], 0.f);
    const float4 to = from + make_float4(rayRecord[4], rayRecord[5], rayRecord[6], 0.f) * rayRecord[7];
#endif
    TNW_COUNT_BEGIN
#if defined(TNW_INV_PER_NODE)
#define TNW_FRAME_INV
#else
#define TNW_FRAME_INV                                                                                          \
    invRay = TNW_INV(lfrom, lto);                                                                              \
    TNW_ON_FRAME
#endif
    const GLOBAL u8* topBase = TNW_TOP_BASE;
    const GLOBAL u8* base = topBase;
    int sp = 0;
    TNW_NEAR_DECL
    stack[sp] = TN_INVALID_IDX;
    sp += TNW_STEP;
    TNW_COUNT_STACK(sp);
    u32 node = TNW_ROOT;
    float4 lfrom = from, lto = to;
#if !defined(TNW_INV_PER_NODE)
    float4 invRay = TNW_INV(lfrom, lto);
#endif
    u32 shape = 0;
#if defined(TNW_UNPLACED)
    bool framed = false; // lfrom, lto and the reciprocal are a shape's, not the world's
#endif
    TNW_DECL
    while (node != TN_INVALID_IDX)
    {
        TNW_COUNT_LOOP;
        const u32 top = node & TOP_FLAG;
        const GLOBAL u8* p = base + (size_t)(node & OFFSET_MASK) * CACHE_ALIGNMENT;
        if (TNW_IS_LEAF(node, p))
        {
            const GLOBAL LeafNode* leaf = (const GLOBAL LeafNode*)p;
            if (top)
            {
                const u32 uid = leaf->m_leafData & ~LEAF_FLAG;
                const GLOBAL XformNodeHeader* h = headers + uid;
                const GLOBAL u8* tree = 0;
                if (TNW_ACCEPT(uid, h))
                {
                    if (h->m_type == NODE_LIGHT)
                    {
                        TNW_COUNT_TRIAL(1);
                        const float f = TNW_CAST_LIGHT(h);
                        if (f > 0.f && f < hit.m_fraction)
                        {
                            hit.m_fraction = f;
                            hit.m_idx = 0;
                            hit.m_shapeIdx = uid;
                            TNW_STOP_IF_FIRST
                        }
                    }
                    else if (TNW_SHAPE_TREE(uid, h, tree))
                    {
#if defined(TNW_UNPLACED)
                        // At a top-level leaf the segment is the world's.
                        if (!TNW_UNPLACED(h, leaf))
#endif
                        {
                            lfrom = from;
                            lto = to;
                            Scene_invTransform2T(h, &lfrom, &lto, time);
                            TNW_FRAME_INV
#if defined(TNW_UNPLACED)
                            framed = true;
#endif
                        }
                        shape = uid;
                        base = tree;
                        node = TNW_SHAPE_ROOT(leaf);
                        continue;
                    }
                }
            }
            else
            {
                u32 face = TNW_LEAF_DATA(leaf) & ~LEAF_FLAG;
                const u32 second = face & SECOND_TRI;
                face &= ~SECOND_TRI;
                const GLOBAL XformNodeHeader* h = headers + shape;
                const GLOBAL u8* vtx = TNW_VTX_BASE(h) + (size_t)h->u.m_shapeData.m_vtxOffsets[0] * CACHE_ALIGNMENT;
#if defined(TNW_FULL_HIT)
                float4 v0, v1, v2;
                TNW_CORNERS(vtx, leaf, v0, v1, v2);
                // The quad's triangle (c2, c3, c0) as corners 0, 2, 3.
                if (second) TNW_ROTATE(v0, v1, v2);
                TNW_COUNT_TRIAL(1);
                float4 bCrd = make_float4(0.f, 0.f, 0.f, 0.f);
                const float f = TNW_TRIANGLE(v0, v1, v2, lfrom, lto, &bCrd);
#else
                float4 v0, v1, v2;
                TNW_CORNERS(vtx, leaf, v0, v1, v2);
                TNW_COUNT_TRIAL(1);
                const float f = CollideUtils_castRay_Plucker1(v0, v1, v2, lfrom, lto);
#endif
                if (f > 0.f && f < hit.m_fraction)
                {
                    if (TNW_TRANSMITS(h))
                    {
                        *transmission = *transmission * getTransmission(h);
#if defined(TNW_STOP_AT_FIRST)
                        // The face passed through ends the walk as its hit.
                        if (TNW_STOP_AT_FIRST)
                        {
                            hit.m_fraction = f;
                            hit.m_idx = face;
                            hit.m_shapeIdx = shape;
                            return hit;
                        }
#endif
                    }
                    else
                    {
                        hit.m_fraction = f;
                        hit.m_idx = face;
                        hit.m_shapeIdx = shape;
                        TNW_ON_HIT(h, face);
#if defined(TNW_FULL_HIT)
                        hit.m_bx = bCrd.x;
                        hit.m_by = bCrd.y;
                        if (TNW_HIT_NORMAL)
                        {
                            const float2 n = encodeDir(cross3(v1 - v0, v2 - v0));
                            hit.m_nx = n.x;
                            hit.m_ny = n.y;
                        }
                        HitSetHitSecondTri(&hit, second);
#else
                        HitMinSetHitSecondTri(&hit, second);
#endif
                        TNW_STOP_IF_FIRST
                    }
                }
            }
        }
        else
        {
            TNW_COUNT_BOX;
#if defined(TNW_INV_PER_NODE)
            const float4 invRay = TNW_INV(lfrom, lto);
#endif
#if defined(TNW_BINARY)
            const u32 next = Bvh2_visit(p, lfrom, lto, invRay, hit.m_fraction, top, stack, &sp);
            TNW_COUNT_STACK(sp);
            if (next != TN_INVALID_IDX)
            {
                node = next;
                continue;
            }
#elif defined(TNW_VISIT)
            const u32 next = TNW_VISIT(p, lfrom, invRay, hit.m_fraction, top, &sp);
            if (next != TN_INVALID_IDX)
            {
                node = next;
                continue;
            }
#else
            u32 child[4];
            float entry[4];
            const int n = TNW_TEST_NODE(p, lfrom, lto, invRay, hit.m_fraction, child, entry);
            if (n > 0)
            {
                for (int k = n - 1; k >= 1; --k)
                {
                    TNW_PREFETCH(base, child[k]);
                    if (sp < TNW_STACK_LIMIT)
                    {
                        TNW_NEAR_PUSH(sp, entry[k]);
                        stack[sp] = child[k] | top;
                        sp += TNW_STEP;
                    }
                }
                node = child[0] | top;
                continue;
            }
#endif
        }
        do
        {
            sp -= TNW_STEP;
            node = stack[sp];
            if (!top && (node & TOP_FLAG))
            {
                shape = 0;
#if defined(TNW_UNPLACED)
                if (framed)
#endif
                {
                    lfrom = from;
                    lto = to;
                    TNW_FRAME_INV
                }
#if defined(TNW_UNPLACED)
                framed = false;
#endif
                base = topBase;
            }
        } while (TNW_STALE(node, sp, hit.m_fraction));
    }
#undef TNW_BINARY
#undef TNW_FULL_HIT
#undef TNW_HIT_GIVEN
#undef TNW_ROOT
#undef TNW_IS_LEAF
#undef TNW_ACCEPT
#undef TNW_CAST_LIGHT
#undef TNW_SHAPE_TREE
#undef TNW_SHAPE_ROOT
#undef TNW_TRANSMITS
#undef TNW_LEAF_DATA
#undef TNW_CORNERS
#undef TNW_VTX_BASE
#undef TNW_TRIANGLE
#undef TNW_HIT_NORMAL
#undef TNW_ROTATE
#undef TNW_INV
#undef TNW_INV_PER_NODE
#undef TNW_FRAME_INV
#undef TNW_STEP
#undef TNW_STACK_LIMIT
#undef TNW_TEST_NODE
#undef TNW_VISIT
#undef TNW_UNPLACED
#undef TNW_STOP_AT_FIRST
#undef TNW_STOP_IF_FIRST
#undef TNW_DECL
#undef TNW_TOP_BASE
#undef TNW_ON_FRAME
#undef TNW_PREFETCH
#undef TNW_ON_HIT
#undef TNW_NEAR_DECL
#undef TNW_NEAR_PUSH
#undef TNW_STALE
#undef TNW_COUNT_BEGIN
#undef TNW_COUNT_LOOP
#undef TNW_COUNT_TRIAL
#undef TNW_COUNT_BOX
#undef TNW_COUNT_STACK
