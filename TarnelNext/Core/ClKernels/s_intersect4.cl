#line 2 "s_intersect4.cl"
// Traversal of the two-level four-wide BVH: a top-level tree over the scene's
// nodes whose leaves enter each shape's own tree with the segment moved into
// the shape's frame. Children are visited near to far; one explicit stack of
// FAT_NODE_STACK_SIZE entries, TN_INVALID_IDX at its bottom. References in
// the top-level tree carry TOP_FLAG, so that popping one from a shape's tree
// brings the segment back to world space.
//
// intersect returns a full Hit (barycentrics, geometric normal) and uses a
// contiguous stack; intersect1 returns a HitMin, reads its ray from the
// eight-float ray record and uses the work-group's interleaved stack (entry
// k of a work item lies k * WG_SIZE words after its first entry).
#ifndef TNN_S_INTERSECT4_CL
#define TNN_S_INTERSECT4_CL

#define FAT_NODE_STACK_SIZE 24
#define WG_SIZE 64

#ifndef CPU_IMPLEMENTATION
// Four-wide box node (128 bytes) as FatBVH stores it: four child words, the
// box of each child (minimum x, y, z, maximum x, y, z), four zero words.
// Empty slots hold TN_INVALID_IDX. The two-level caster's device copy
// regroups the boxes plane by plane (Bvh4_slab4).
typedef struct BoxNodeF32
{
    u32 m_child0, m_child1, m_child2, m_child3;
    float m_box0_min_x, m_box0_min_y, m_box0_min_z, m_box0_max_x, m_box0_max_y, m_box0_max_z;
    float m_box1_min_x, m_box1_min_y, m_box1_min_z, m_box1_max_x, m_box1_max_y, m_box1_max_z;
    float m_box2_min_x, m_box2_min_y, m_box2_min_z, m_box2_max_x, m_box2_max_y, m_box2_max_z;
    float m_box3_min_x, m_box3_min_y, m_box3_min_z, m_box3_max_x, m_box3_max_y, m_box3_max_z;
    u32 padding0, padding1, padding2, padding3;
} BoxNodeF32;
#define TN_STACK4_PTR LOCAL u32*
#define TN_TRANSMISSION4_PTR GLOBAL float4*
#else
#define TN_STACK4_PTR u32*
#define TN_TRANSMISSION4_PTR float4*
#endif

#if defined(RENDER_MODE_FIRST_HIT_BVH_COUNT)
#define TN_BVH4_COUNTER_ARG , GLOBAL u16* counter
#else
#define TN_BVH4_COUNTER_ARG
#endif

// One compare-exchange of the child sort: b moves before a when b is entered
// and nearer, or when a is not entered.
TN_INLINE void Bvh4_sortPair(u32* child, float* entry, int* valid, int a, int b)
{
    if ((valid[b] && entry[b] < entry[a]) || !valid[a])
    {
        const u32 c = child[a];
        child[a] = child[b];
        child[b] = c;
        const float n = entry[a];
        entry[a] = entry[b];
        entry[b] = n;
        const int v = valid[a];
        valid[a] = valid[b];
        valid[b] = v;
    }
}

// The compare-exchange network over the four children: entered ones first,
// nearest first.
TN_INLINE void Bvh4_sortChildren(u32* child, float* entry, int* valid)
{
    Bvh4_sortPair(child, entry, valid, 0, 2);
    Bvh4_sortPair(child, entry, valid, 1, 3);
    Bvh4_sortPair(child, entry, valid, 0, 1);
    Bvh4_sortPair(child, entry, valid, 2, 3);
    Bvh4_sortPair(child, entry, valid, 1, 2);
}

// Tests the four boxes of a node against the segment up to maxt and sorts
// the children: entered ones first, nearest first, their entry fractions in
// entry[]. A child counts only when its box is entered and its word is not
// TN_INVALID_IDX (an empty slot's inverted box is entered by every segment).
// Returns the number entered.
TN_INLINE int Bvh4_testNodeNear(const GLOBAL u8* node, float4 from, float4 to, float4 invRay, float maxt, u32* child,
                                float* entry)
{
    const GLOBAL u32* words = (const GLOBAL u32*)node;
    const GLOBAL float* boxes = (const GLOBAL float*)node + 4;
    int valid[4];
    int count = 0;
    for (int k = 0; k < 4; ++k)
    {
        child[k] = words[k];
        Aabb box;
        box.m_min = make_float4(boxes[6 * k + 0], boxes[6 * k + 1], boxes[6 * k + 2], 0.f);
        box.m_max = make_float4(boxes[6 * k + 3], boxes[6 * k + 4], boxes[6 * k + 5], 0.f);
        const float2 r = AabbIntersect2(&box, &from, &to, &invRay, maxt);
        entry[k] = r.x;
        valid[k] = child[k] != TN_INVALID_IDX && r.x <= r.y;
        count += valid[k];
    }
    Bvh4_sortChildren(child, entry, valid);
    return count;
}

// The host build may test nodes with a vector form of Bvh4_testNodeNear
// that gives the same children in the same order. It may also start loading
// the entered children's records while the nearest one is visited, and keep
// the entry fraction of every stacked node (TN_BVH4_STACK_NEAR_*) so that a
// popped box node whose box begins beyond the nearest hit found since is
// dropped unvisited: the boxes it holds lie inside its own, so none of them
// would be entered. When a face hit is recorded it may start loading the
// face's records, which the caller reads for the hit found last
// (TN_BVH4_ON_HIT).
#if !defined(CPU_IMPLEMENTATION)
// On the device the boxes of a node lie plane by plane (the host's upload
// regroups them, BoxNodePlanes): after the four child words, one float4 per
// bound, child k in lane k: minimum x, y, z, maximum x, y, z; then a word
// that is 1 where some bound is a NaN.
#define TN_BVH4_NAN_WORD 28
// The slab distances of the four boxes of a node, one lane per child: to the
// maximum (f) and the minimum (n) plane of each axis.
typedef struct Bvh4Slab
{
    float4 fx, nx, fy, ny, fz, nz;
} Bvh4Slab;
TN_INLINE Bvh4Slab Bvh4_slab4(const GLOBAL u8* node, float4 from, float4 invRay)
{
    const GLOBAL float4* planes = (const GLOBAL float4*)node + 1;
    const float4 minX = planes[0], minY = planes[1], minZ = planes[2];
    const float4 maxX = planes[3], maxY = planes[4], maxZ = planes[5];
    Bvh4Slab d;
    d.fx = (maxX - from.x) * invRay.x, d.nx = (minX - from.x) * invRay.x;
    d.fy = (maxY - from.y) * invRay.y, d.ny = (minY - from.y) * invRay.y;
    d.fz = (maxZ - from.z) * invRay.z, d.nz = (minZ - from.z) * invRay.z;
    return d;
}
#endif
#if !defined(CPU_IMPLEMENTATION) && !defined(TN_BVH4_TEST_NODE)
// The device's vector form of Bvh4_testNodeNear: the four boxes in float4
// lanes (one lane per child), the same operations in the same order per
// lane, so the same children in the same order.
TN_INLINE int Bvh4_testNodeNear4(const GLOBAL u8* node, float4 from, float4 to, float4 invRay, float maxt, u32* child,
                                 float* entry)
{
    (void)to;
    const uint4 words = vload4(0, (const GLOBAL u32*)node);
    const Bvh4Slab d = Bvh4_slab4(node, from, invRay);
    const float4 farT = fmin((float4)(maxt), fmin(fmax(d.fx, d.nx), fmin(fmax(d.fy, d.ny), fmax(d.fz, d.nz))));
    const float4 nearT = fmax((float4)(0.f), fmax(fmin(d.fx, d.nx), fmax(fmin(d.fy, d.ny), fmin(d.fz, d.nz))));
    child[0] = words.x;
    child[1] = words.y;
    child[2] = words.z;
    child[3] = words.w;
    entry[0] = nearT.x;
    entry[1] = nearT.y;
    entry[2] = nearT.z;
    entry[3] = nearT.w;
    int valid[4];
    valid[0] = words.x != TN_INVALID_IDX && nearT.x <= farT.x;
    valid[1] = words.y != TN_INVALID_IDX && nearT.y <= farT.y;
    valid[2] = words.z != TN_INVALID_IDX && nearT.z <= farT.z;
    valid[3] = words.w != TN_INVALID_IDX && nearT.w <= farT.w;
    const int count = valid[0] + valid[1] + valid[2] + valid[3];
    Bvh4_sortChildren(child, entry, valid);
    return count;
}
#define TN_BVH4_TEST_NODE Bvh4_testNodeNear4
#endif
#if !defined(CPU_IMPLEMENTATION)
// The lowest set bit of a non-zero mask of four lanes.
TN_INLINE int Bvh4_lowestLane(int mask) { return 31 - (int)clz((u32)(mask & -mask)); }

// One stack entry of the device's nearest-first walk: the node word and its
// entry fraction, where the stack has room (interleaved stacks, WG_SIZE words
// between a work item's entries). The stack index is never negative, so its
// entry's slot is taken with an unsigned division, a shift.
TN_INLINE void Bvh4_push4(LOCAL u32* stack, float* nearStack, int* sp, u32 word, float near)
{
    if (*sp < FAT_NODE_STACK_SIZE * WG_SIZE)
    {
        nearStack[(u32)*sp / WG_SIZE] = near;
        stack[*sp] = word;
        *sp += WG_SIZE;
    }
}

// The reciprocal of a frame's segment for Bvh4_visitNear4: x, y and z, and in
// w 1 where the slab distances may be NaN whatever the boxes (some component
// of the reciprocal is zero, infinite or NaN), else 0. Where all three are
// finite and non-zero the segment's start is finite too (its difference
// with the end is), so a distance (bound - start) * reciprocal is NaN only
// where its bound is, which the node's NaN word tells. The flag rides in the
// reciprocal, which the walk keeps anyway, rather than in a value of its own.
TN_INLINE float4 Bvh4_frameInv(float4 from, float4 to)
{
    float4 inv = tnFastDiv44(make_float4(1.f, 1.f, 1.f, 1.f), to - from);
    const float4 a = fabs(inv);
    const bool finite = a.x > 0.f && a.x < INFINITY && a.y > 0.f && a.y < INFINITY && a.z > 0.f && a.z < INFINITY;
    inv.w = finite ? 0.f : 1.f;
    return inv;
}

// The device's visit of a four-wide box node: the boxes tested as
// Bvh4_testNodeNear4 tests them, the entered children taken in the order its
// sort gives, the farthest pushed first, the nearest returned (with top), or
// TN_INVALID_IDX where none is entered. Only the decisions (which boxes are
// entered, their order, the stack) reach the walk, and without a NaN among the
// slab distances the lanes' fmin and fmax are plain minima and maxima (which
// may differ only in the sign of a zero), so the cheaper form is taken then:
// everywhere but in a frame whose reciprocal (Bvh4_frameInv) has w set, or at
// a node with a NaN bound.
// One or two children entered, the common cases, need no sort: of two, lanes
// a < b, b goes first where it is entered nearer, or at the same fraction for
// lanes 1 and 2 alone, as the sort network orders them.
TN_INLINE u32 Bvh4_visitNear4(const GLOBAL u8* node, float4 from, float4 invRay, float maxt, u32 top, LOCAL u32* stack,
                              float* nearStack, int* sp)
{
    const GLOBAL u32* w = (const GLOBAL u32*)node;
    const uint4 words = vload4(0, w);
    const Bvh4Slab d = Bvh4_slab4(node, from, invRay);
    float4 farT, nearT;
    if (invRay.w != 0.f || w[TN_BVH4_NAN_WORD] != 0u)
    {
        farT = fmin((float4)(maxt), fmin(fmax(d.fx, d.nx), fmin(fmax(d.fy, d.ny), fmax(d.fz, d.nz))));
        nearT = fmax((float4)(0.f), fmax(fmin(d.fx, d.nx), fmax(fmin(d.fy, d.ny), fmin(d.fz, d.nz))));
    }
    else
    {
#define TN_BVH4_MIN(a, b) select(b, a, isless(a, b))
#define TN_BVH4_MAX(a, b) select(b, a, isgreater(a, b))
        farT = TN_BVH4_MIN((float4)(maxt), TN_BVH4_MIN(TN_BVH4_MAX(d.fx, d.nx),
                                                       TN_BVH4_MIN(TN_BVH4_MAX(d.fy, d.ny), TN_BVH4_MAX(d.fz, d.nz))));
        nearT = TN_BVH4_MAX((float4)(0.f), TN_BVH4_MAX(TN_BVH4_MIN(d.fx, d.nx),
                                                       TN_BVH4_MAX(TN_BVH4_MIN(d.fy, d.ny), TN_BVH4_MIN(d.fz, d.nz))));
#undef TN_BVH4_MIN
#undef TN_BVH4_MAX
    }
    const int4 in = islessequal(nearT, farT) & (words != (uint4)(TN_INVALID_IDX));
    const int mask = (in.x & 1) | (in.y & 2) | (in.z & 4) | (in.w & 8);
    if (mask == 0) return TN_INVALID_IDX;
    const int a = Bvh4_lowestLane(mask);
    const int rest = mask & (mask - 1);
    if (rest == 0) return w[a] | top;
    float near[4];
    vstore4(nearT, 0, near);
    if ((rest & (rest - 1)) == 0)
    {
        const int b = Bvh4_lowestLane(rest);
        const bool swap = near[b] < near[a] || (near[b] == near[a] && mask == 6);
        const int first = swap ? b : a, second = swap ? a : b;
        Bvh4_push4(stack, nearStack, sp, w[second] | top, near[second]);
        return w[first] | top;
    }
    u32 child[4];
    int valid[4];
    vstore4(words, 0, child);
    vstore4(in & 1, 0, valid);
    Bvh4_sortChildren(child, near, valid);
    if (mask == 15) Bvh4_push4(stack, nearStack, sp, child[3] | top, near[3]);
    Bvh4_push4(stack, nearStack, sp, child[2] | top, near[2]);
    Bvh4_push4(stack, nearStack, sp, child[1] | top, near[1]);
    return child[0] | top;
}
#endif
#ifndef TN_BVH4_TEST_NODE
#define TN_BVH4_TEST_NODE Bvh4_testNodeNear
#endif
#ifndef TN_BVH4_PREFETCH
#define TN_BVH4_PREFETCH(base, word)
#define TN_BVH4_STACK_NEAR_DECL
#define TN_BVH4_STACK_NEAR_PUSH(sp, near)
#define TN_BVH4_STALE(node, sp, maxt) false
#endif
#ifndef TN_BVH4_ON_HIT
#define TN_BVH4_ON_HIT(h, face, faceBase)
#endif
// The host build may also walk copies of the shapes' trees whose triangle
// leaves hold their corner positions: intersect then takes the copies'
// table and where to name the hit's leaf as last arguments
// (TN_BVH4_HOST_PARAM), finds each shape's tree with TN_BVH4_SHAPE_TREE, a
// leaf's first word with TN_BVH4_LEAF_DATA, its corners with TN_BVH4_CORNERS
// and tests box nodes with TN_BVH4_COPY_TEST_NODE, which may look at the
// walk's current word (node), and may test triangles with TN_BVH4_TRIANGLE
// (a form of CollideUtils_castRay_Plucker giving its results bit for bit).
// TN_BVH4_FRAME_DECL, after the walk's first segment and reciprocal are
// set, and TN_BVH4_ON_FRAME, each time they are set anew, let the node test
// keep its own form of them; TN_BVH4_TOP_BASE may name a copy of the
// top-level tree (the same records at the same offsets) to walk instead.
// Where TN_BVH4_HIT_NORMAL is false the hit's normal is left unset.
// TN_BVH4_UNPLACED(h) may name the shapes whose placement is the identity,
// walked with the world segment. TN_BVH4_ACCEPT(uid, h) may replace the
// test of which top-level leaves are looked at, and TN_BVH4_STOP_AT_FIRST,
// where true, ends the walk at the first hit recorded or face passed through
// (returned as the hit).
#ifndef TN_BVH4_HOST_PARAM
#define TN_BVH4_HOST_PARAM
#endif

#if !defined(CPU_IMPLEMENTATION)
// On the device a mesh's triangle leaf is 64 bytes (the host's CornerLeaf):
// the leaf record, then the positions of its three vertices, each a float4
// with w +0, as Scene_loadPosition would give them from the vertex pool.
#define TN_BVH4_DEVICE_CORNERS(vtx, leaf, v0, v1, v2)                                                         \
    do                                                                                                         \
    {                                                                                                          \
        (void)(vtx);                                                                                           \
        const GLOBAL float4* corners = (const GLOBAL float4*)(leaf) + 1;                                       \
        v0 = corners[0];                                                                                       \
        v1 = corners[1];                                                                                       \
        v2 = corners[2];                                                                                       \
    } while (0)
#endif

TN_INLINE float4 Bvh4_invRay(float4 from, float4 to)
{
    const float4 d = to - from;
    return make_float4(1.f / d.x, 1.f / d.y, 1.f / d.z, 0.f);
}

// Shadow rays that allow approximate transmission pass perfect transmitters
// without descending.
TN_INLINE bool Bvh4_skipShape(const GLOBAL XformNodeHeader* h, u32 rayFlag)
{
    return isPerfectTransmission(h) && (rayFlag & XF_VISIBLE_APPROX_TRANSMISSION) && (rayFlag & XF_VISIBLE_SHADOW);
}

// A light leaf: the fraction of a sphere or disk light, -1 for other lights.
TN_INLINE float Bvh4_castLight(const GLOBAL XformNodeHeader* h, float4 from, float4 to, float time)
{
    if (h->m_subtype == LIGHT_SPHERE)
        return castRaySphere(h->m_translation, h->u.m_lightData.m_radius * h->m_scale.x, from, to);
    if (h->m_subtype == LIGHT_DISK)
    {
        float4 lf = from, lt = to;
        Scene_invTransform2T(h, &lf, &lt, time);
        return castRayDisk(h->u.m_lightData.m_radius, lf, lt);
    }
    return -1.f;
}

// Whether a hit at f on a shape is passed through, its transmission
// multiplied in, instead of recorded.
TN_INLINE bool Bvh4_transmits(const GLOBAL XformNodeHeader* h, u32 rayFlag)
{
    if (!hasTransmission(h)) return false;
    const bool shadow = (rayFlag & XF_VISIBLE_SHADOW) != 0u;
    const bool allowApprox = shadow || (h->m_flags & XF_ALLOW_IMPLICIT_APPROX) != 0u;
    const bool approx = (rayFlag & XF_VISIBLE_APPROX_TRANSMISSION) != 0u && allowApprox;
    const bool exact = shadow && (h->m_flags & XF_HAS_EXACT_TRANSMISSION) != 0u;
    return approx || exact;
}

// How intersect takes the segment's ends (a host build may pass them by
// reference, which keeps each a whole vector in memory).
#ifndef TN_BVH4_RAY_POINT
#define TN_BVH4_RAY_POINT float4
#endif
TN_INLINE Hit intersect(u32* stack, u32 rootWord, TN_BVH4_RAY_POINT from, TN_BVH4_RAY_POINT to, float time, u32 rayFlag, u32 shapeToIgnore,
                        float4* transmission, const GLOBAL XformNodeHeader* headers, const GLOBAL u8* bvhBase,
                        const GLOBAL u8* faceBase, const GLOBAL u8* vtxBase TN_BVH4_HOST_PARAM)
{
#define TNW_FULL_HIT
#if !defined(CPU_IMPLEMENTATION)
#define TNW_CORNERS(vtx, leaf, v0, v1, v2) TN_BVH4_DEVICE_CORNERS(vtx, leaf, v0, v1, v2)
#endif
#if defined(TN_BVH4_SHAPE_TREE)
#define TNW_SHAPE_TREE(uid, h, tree) TN_BVH4_SHAPE_TREE(uid, h, tree)
#define TNW_CORNERS(vtx, leaf, v0, v1, v2) TN_BVH4_CORNERS(vtx, leaf, v0, v1, v2)
#define TNW_LEAF_DATA(leaf) TN_BVH4_LEAF_DATA(leaf)
#define TNW_TEST_NODE TN_BVH4_COPY_TEST_NODE
#if defined(TN_BVH4_TRIANGLE)
#define TNW_TRIANGLE(v0, v1, v2, from, to, bCrd) TN_BVH4_TRIANGLE(v0, v1, v2, from, to, bCrd)
#endif
#if defined(TN_BVH4_HIT_NORMAL)
#define TNW_HIT_NORMAL TN_BVH4_HIT_NORMAL
#endif
#if defined(TN_BVH4_ROTATE)
#define TNW_ROTATE(v0, v1, v2) TN_BVH4_ROTATE(v0, v1, v2)
#endif
#if defined(TN_BVH4_FRAME_DECL)
#define TNW_DECL TN_BVH4_FRAME_DECL
#define TNW_ON_FRAME TN_BVH4_ON_FRAME
#endif
#if defined(TN_BVH4_TOP_BASE)
#define TNW_TOP_BASE TN_BVH4_TOP_BASE
#endif
#endif
#if defined(TN_BVH4_UNPLACED)
#define TNW_UNPLACED(h, leaf) TN_BVH4_UNPLACED(h)
#endif
#if defined(TN_BVH4_ACCEPT)
#define TNW_ACCEPT(uid, h) TN_BVH4_ACCEPT(uid, h)
#endif
#if defined(TN_BVH4_STOP_AT_FIRST)
#define TNW_STOP_AT_FIRST TN_BVH4_STOP_AT_FIRST
#endif
#define TNW_PREFETCH(base, word) TN_BVH4_PREFETCH(base, word)
#define TNW_ON_HIT(h, face) TN_BVH4_ON_HIT(h, face, faceBase)
#define TNW_NEAR_DECL TN_BVH4_STACK_NEAR_DECL
#define TNW_NEAR_PUSH(sp, near) TN_BVH4_STACK_NEAR_PUSH(sp, near)
#define TNW_STALE(node, sp, maxt) TN_BVH4_STALE(node, sp, maxt)
#include "s_BvhWalk.cl"
    return hit;
}

TN_INLINE HitMin intersect1(TN_STACK4_PTR stack, u32 rootWord, const GLOBAL float* rayRecord, float time, u32 rayFlag,
                            u32 shapeToIgnore, TN_TRANSMISSION4_PTR transmission,
                            const GLOBAL XformNodeHeader* headers, const GLOBAL u8* bvhBase, const GLOBAL u8* faceBase,
                            const GLOBAL u8* vtxBase TN_BVH4_COUNTER_ARG)
{
#if defined(RENDER_MODE_FIRST_HIT_BVH_MAX_STACK_SIZE)
#define TNW_COUNT_BEGIN                                                                                        \
    if (*counter < 64) *counter = 64;
#endif
#define TNW_SHAPE_ROOT(leaf) (leaf)->idx0
#ifdef CPU_IMPLEMENTATION
#define TNW_INV(a, b) tnFastDiv44(make_float4(1.f, 1.f, 1.f, 1.f), (b) - (a))
#define TNW_INV_PER_NODE
#else
#define TNW_INV(a, b) Bvh4_frameInv(a, b)
    // On the device the reciprocal is taken once per frame (the same value
    // at every node), and every stacked node keeps its entry fraction so
    // that a popped box node beginning beyond the nearest hit found since is
    // dropped unvisited: its children's boxes lie inside its own, so the
    // node test would enter none of them.
#define TNW_NEAR_DECL float nearStack[FAT_NODE_STACK_SIZE];
#define TNW_VISIT(p, lfrom, invRay, maxt, top, sp) Bvh4_visitNear4(p, lfrom, invRay, maxt, top, stack, nearStack, sp)
#define TNW_CORNERS(vtx, leaf, v0, v1, v2) TN_BVH4_DEVICE_CORNERS(vtx, leaf, v0, v1, v2)
#define TNW_STALE(node, sp, maxt) (!((node)&LEAF_FLAG) && nearStack[(u32)(sp) / WG_SIZE] > (maxt))
    // A shape placed by the identity bit for bit is walked with the world's
    // segment and reciprocal, which its own frame would give again. The
    // upload tells which in the shape's top-level leaf (idx1 1, as
    // Scene_isUnplaced gives for its header then).
#define TNW_UNPLACED(h, leaf) ((leaf)->idx1 != 0u)
#endif
#define TNW_STEP WG_SIZE
#define TNW_STACK_LIMIT (FAT_NODE_STACK_SIZE * WG_SIZE)
#if defined(RENDER_MODE_FIRST_HIT_BVH_INTERSECTION_TRIAL_COUNT)
#define TNW_COUNT_TRIAL(n) *counter += (u16)(n)
#endif
#include "s_BvhWalk.cl"
    return hit;
}

#endif
