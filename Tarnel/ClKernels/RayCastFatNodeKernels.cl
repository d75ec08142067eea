// Traversal kernels of the fat-node caster. The node buffer holds 64-byte
// slots of four float4 each, and trees of four children a node. A reference
// with FN_LEAF_BIT names a leaf slot; one without names an internal node of
// two slots, the children's boxes plane by plane, then their references
// (RC_NO_NODE: none):
//   (min x) (max x) (min y) (max y) (min z) (max z) (child 0..3) (-)
// Slots below the root index R hold the meshes' bottom trees (references
// relative to the tree's first slot, leaves (v0, face) (v1, primType) (v2, -)
// (v3, 1) with corners in the mesh's space); the top tree over the shapes
// starts at R (absolute references, leaves (-, shape) (-, lone) ...: lone is
// 0, or the reference of the leaf a shape's tree holds alone under its root
// when the top tree gives the shape that root's one box).
//
// Each work-item keeps a stack of pending nodes: FN_LOCAL_STACK entries in
// local memory (work-groups of at most FN_GROUP items) with the entry
// fraction of each, then FN_SPILL_STACK entries in the work buffer at
// rayCount + FN_SPILL_STACK * ray. A node popped behind the closest hit so
// far is dropped unvisited. The host sizes FN_SPILL_STACK from the deepest
// walk its tree allows, so a push never finds the stack full; should it (or
// should the work buffer, whose length in words the kernels receive last,
// not reach a ray's spill area), the node is dropped rather than written out
// of bounds.
//
// FN_ANY_HIT (shadow casts of a scene whose surfaces all block light): the
// walk ends at the first hit it finds, which need not be the closest, and a
// node's children are ordered only as far as finding the nearest one.
//
// FN_UNPLACED (a world whose shapes all lie where their meshes are, whatever
// the ray's time): a walk enters a shape's tree with the world segment as it
// is, without testing the shape's placement.
//
// FN_HIT_ATTRIBUTES (path-ray casts): the kernel also writes the attributes
// of each surface hit (normals, texture coordinates, material) into the
// hit-normal buffer, its last buffer argument, as the two-level program's
// FillHitNormalKernel would after the cast.

#define FN_GROUP 64
#define FN_LOCAL_STACK 16
#ifndef FN_SPILL_STACK
#define FN_SPILL_STACK 16
#endif
#define FN_STACK_CAPACITY (FN_LOCAL_STACK + FN_SPILL_STACK)
#define FN_LEAF_BIT 0x80000000u

#define FN_SCENE_PARAMS                                                                                               \
    __global const char *gScene0, __global const char *gScene1, __global const char *gScene2,                        \
        __global const char *gScene3, __global const char *gScene4, __global const ShapeData *gScene5,               \
        __global const char *gScene6, __global const char *gScene7, __global const char *gScene8

// The index map of an indexed cast (TN_INDEXED), and the ray index work-item
// g handles: g, or entry g of the map; -1 for none.
#ifdef TN_INDEXED
#define FN_INDEX_PARAM , __global const int *gIdxMap
#define FN_INDEX_ARG , gIdxMap
#else
#define FN_INDEX_PARAM
#define FN_INDEX_ARG
#endif

#ifdef FN_HIT_ATTRIBUTES
#define FN_ATTRIBUTE_PARAM , __global HitNormal* gHitNormals
#define FN_STORE_ATTRIBUTES(ray, hit, i)                                                                              \
    HitAttributes_fill((__global const float4*)gScene0, gScene1, gScene2, gScene3, (__global const Face*)gScene4,      \
                       gScene5, ray, hit, gHitNormals + (i))
// The same for a walk that knows whether the hit shape is unplaced and the
// leaf of the hit face (its slot in the node array).
#define FN_STORE_ATTRIBUTES_KNOWN(ray, hit, unplaced, leaf, i)                                                        \
    HitAttributes_fillKnown((__global const float4*)gScene0, gScene1, gScene2, gScene3,                               \
                            (__global const Face*)gScene4, gScene5, ray, hit, unplaced, gNodes + 4 * (ulong)(leaf),    \
                            gHitNormals + (i))
#else
#define FN_ATTRIBUTE_PARAM
#define FN_STORE_ATTRIBUTES(ray, hit, i)
#define FN_STORE_ATTRIBUTES_KNOWN(ray, hit, unplaced, leaf, i)
#endif

static inline int FnRayIndex(__global const int* gNRays FN_INDEX_PARAM)
{
    const int g = get_global_id(0);
    if (g >= gNRays[0]) return -1;
#ifdef TN_INDEXED
    return gIdxMap[g];
#else
    return g;
#endif
}

typedef struct
{
    __local uint* m_local;     // this item's FN_LOCAL_STACK entries
    __local float* m_entry;    // their entry fractions
    __global uint* m_spill;    // this ray's FN_SPILL_STACK entries
    int m_size;
    int m_capacity;
} FnStack;

static inline void FnStack_push(FnStack* s, uint node, float entry)
{
    if (s->m_size < FN_LOCAL_STACK)
    {
        s->m_local[s->m_size] = node;
        s->m_entry[s->m_size] = entry;
    }
    else if (s->m_size < s->m_capacity)
        s->m_spill[s->m_size - FN_LOCAL_STACK] = node;
    else
        return;
    s->m_size++;
}

// The next pending node that may still hold a hit before closest (a spilled
// entry, whose fraction is not kept, always may); RC_NO_NODE when none is
// left.
static inline uint FnStack_pop(FnStack* s, float closest)
{
    while (s->m_size > 0)
    {
        s->m_size--;
        if (s->m_size >= FN_LOCAL_STACK) return s->m_spill[s->m_size - FN_LOCAL_STACK];
        if (s->m_entry[s->m_size] < closest) return s->m_local[s->m_size];
    }
    return RC_NO_NODE;
}

static inline Hit FnClearedHit()
{
    Hit h;
    h.m_fraction = 1.f;
    h.m_idx = -1;
    h.m_subShapeIdx = -1;
    return h;
}

// RayCast_slab of the four children of a wide node (n: its eight float4), one
// child per lane, with MIN and MAX for fmin and fmax, given the negated
// inverse direction ninv = -1 / (to - from): (from - n) * ninv is exactly
// (n - from) * inv, but for the sign of a zero (which no comparison tells
// apart), and takes each node word straight into the subtraction. The same
// operations in the same order otherwise, so the same fractions. Returns the
// lanes whose box the segment meets (RayCast_slab's exit >= entry), *entry
// their entry fractions.
#define FN_SLAB4(MIN, MAX)                                                                                            \
    const float4 ax = (from.x - n[0]) * ninv.x, bx = (from.x - n[1]) * ninv.x;                                        \
    const float4 ay = (from.y - n[2]) * ninv.y, by = (from.y - n[3]) * ninv.y;                                        \
    const float4 az = (from.z - n[4]) * ninv.z, bz = (from.z - n[5]) * ninv.z;                                        \
    *entry = MAX(MAX(MAX(MIN(ax, bx), MIN(ay, by)), MIN(az, bz)), (float4)(0.f));                                     \
    const float4 exit = MIN(MIN(MIN(MAX(ax, bx), MAX(ay, by)), MAX(az, bz)), (float4)(1.f));                          \
    return exit >= *entry

static inline int4 FnSlab4(__global const float4* n, float4 from, float4 ninv, float4* entry)
{
    FN_SLAB4(fmin, fmax);
}

// FnSlab4 for a segment whose inverse direction is finite: no product can
// then be NaN (box bounds are finite), so plain comparisons give what the
// NaN-dropping fmin and fmax give, at a third of their cost.
static inline float4 FnMin4(float4 a, float4 b) { return select(a, b, b < a); }
static inline float4 FnMax4(float4 a, float4 b) { return select(a, b, b > a); }
static inline int4 FnSlab4Finite(__global const float4* n, float4 from, float4 ninv, float4* entry)
{
    FN_SLAB4(FnMin4, FnMax4);
}

// Whether a box test with this (negated) inverse direction needs the
// NaN-dropping form: a segment that does not move along some axis (or an
// endless one, whose zero factor meets an overflowed difference).
static inline int FnNeedsNanSafeSlab(float4 ninv)
{
    const float4 a = fabs(ninv);
    const int4 finite = (a > (float4)(0.f)) & (a < (float4)(INFINITY));
    return !(finite.x & finite.y & finite.z);
}

// Orders two (fraction, reference) pairs nearest first, without a branch
// (which of two boxes is nearer is a coin toss to the branch predictor).
#define FN_ORDER(ta, ca, tb, cb)                                                                                      \
    {                                                                                                                 \
        const int fnSwap = tb < ta;                                                                                   \
        const float fnLo = fnSwap ? tb : ta, fnHi = fnSwap ? ta : tb;                                                 \
        const uint fnNear = fnSwap ? cb : ca, fnFar = fnSwap ? ca : cb;                                               \
        ta = fnLo, tb = fnHi, ca = fnNear, cb = fnFar;                                                                \
    }

// Pushes the pending children of a node, farthest first (t: RC_FLT_MAX for
// none); where the local stack has room for all three, without a branch.
static inline void FnStack_pushChildren(FnStack* s, uint cb, float tb, uint cc, float tc, uint cd, float td)
{
    if (s->m_size + 3 <= FN_LOCAL_STACK)
    {
        int k = s->m_size;
        s->m_local[k] = cd, s->m_entry[k] = td;
        k += td != RC_FLT_MAX;
        s->m_local[k] = cc, s->m_entry[k] = tc;
        k += tc != RC_FLT_MAX;
        s->m_local[k] = cb, s->m_entry[k] = tb;
        k += tb != RC_FLT_MAX;
        s->m_size = k;
        return;
    }
    if (td != RC_FLT_MAX) FnStack_push(s, cd, td);
    if (tc != RC_FLT_MAX) FnStack_push(s, cc, tc);
    if (tb != RC_FLT_MAX) FnStack_push(s, cb, tb);
}

// The walk shared by the kernels. world: the ray as read from the buffer.
// flat: one shape's tree from node 0, segment already in its space, no top
// tree, no face index shift. *unplacedAtHit: whether the shape of the
// returned hit was entered unplaced (RayCast_isUnplaced at the ray's time),
// and *leafAtHit the slot of the leaf that gave it; both left as they are by
// a flat walk or one that hits nothing.
static inline Hit FnWalk(__global const float4* nodes, __global const ShapeData* shapes, Ray world, uint root,
                         uint rayMask, uint layerMask, float fMin, Hit hit, FnStack* stack, int flat,
                         int* unplacedAtHit, uint* leafAtHit)
{
    float4 from = world.m_from, to = world.m_to;
    float4 ninv = -RayCast_inverseDir(from, to);
    int nanSafe = FnNeedsNanSafeSlab(ninv);
    // The segment was moved into the shape's space on entering its tree.
    int moved = 0;
    // Slots below topStart belong to the bottom trees.
    const uint topStart = flat ? RC_NO_NODE : root;
    uint node = flat ? 0u : root;
    uint offset = 0u;
    int shape = 0;
    FnStack_push(stack, RC_NO_NODE, -1.f);
    for (;;)
    {
        // An internal node's reference is its slot; the end marker has the
        // leaf bit, so only a leaf reference needs the test for it.
        uint slot = node;
        __global const float4* n;
        if (!(node & FN_LEAF_BIT))
        {
            n = nodes + 4 * (ulong)slot;
            const uint4 c = as_uint4(n[6]);
            float4 t;
            const int4 meets = nanSafe ? FnSlab4(n, from, ninv, &t) : FnSlab4Finite(n, from, ninv, &t);
            // The children to visit: a box met before the closest hit so far
            // (its entry fraction in tf, RC_FLT_MAX for the others).
            const int4 met = meets & (t < (float4)(hit.m_fraction)) & (c != (uint4)(RC_NO_NODE));
            const float4 tf = select((float4)(RC_FLT_MAX), t, met);
            // One child met (the common case deep in a tree): on to it, with
            // nothing to order or push.
            if (met.x + met.y + met.z + met.w == -1)
            {
                const uint4 only = c & as_uint4(met);
                node = (only.x | only.y | only.z | only.w) + offset;
                continue;
            }
#ifdef FN_ANY_HIT
            // None met (common for a shadow ray, which passes the boxes of
            // the surfaces around it): nothing to order.
            if ((met.x | met.y | met.z | met.w) != 0)
#endif
            {
                float ta = tf.x, tb = tf.y, tc = tf.z, td = tf.w;
                uint ca = c.x + offset, cb = c.y + offset, cc = c.z + offset, cd = c.w + offset;
                // The first three exchanges bring the nearest child to the
                // front; the last two order the others, which a walk that
                // ends at any hit does without.
                FN_ORDER(ta, ca, tb, cb);
                FN_ORDER(tc, cc, td, cd);
                FN_ORDER(ta, ca, tc, cc);
#ifndef FN_ANY_HIT
                FN_ORDER(tb, cb, td, cd);
                FN_ORDER(tb, cb, tc, cc);
#endif
                if (ta != RC_FLT_MAX)
                {
                    // Farthest first, so the nearest pending child comes off
                    // next.
                    FnStack_pushChildren(stack, cb, tb, cc, tc, cd, td);
                    node = ca;
                    continue;
                }
            }
        }
        else if (node == RC_NO_NODE)
            break;
        else if ((slot = node & ~FN_LEAF_BIT) < topStart)
        {
            n = nodes + 4 * (ulong)slot;
            const float4 n0 = n[0], n1 = n[1], n2 = n[2], n3 = n[3];
            const float t = RayCast_castLeafWithin(from, to, n0, n1, n2, n3, as_uint(n1.w), fMin, hit.m_fraction);
            if (t > fMin && t < hit.m_fraction)
            {
                hit.m_fraction = t;
                hit.m_idx = (int)as_uint(n0.w) + (flat ? 0 : (int)shapes[shape].m_faceIndexShift);
                hit.m_subShapeIdx = shape;
                *unplacedAtHit = !moved;
                *leafAtHit = slot;
#ifdef FN_ANY_HIT
                return hit;
#endif
            }
        }
        else
        {
            n = nodes + 4 * (ulong)slot;
            const int s = (int)as_uint(n[0].w);
            __global const ShapeData* rec = shapes + s;
            if (rec->m_rootIdx != RC_NO_NODE &&
                RayCast_isVisible(rec->m_flags, rayMask, rec->m_renderLayerMask, layerMask))
            {
                shape = s;
#ifndef FN_UNPLACED
                moved = !RayCast_isUnplaced(rec, to.w);
                if (moved)
                {
                    RayCast_segmentToShape(rec, &from, &to);
                    ninv = -RayCast_inverseDir(from, to);
                    nanSafe = FnNeedsNanSafeSlab(ninv);
                }
#endif
                node = offset = rec->m_rootIdx;
                // A tree of one leaf under a root whose box was just met: on
                // to the leaf, as the root's test would lead, unless the
                // segment moved (the root's test is in the shape's space) or
                // this entry came off the spill area, where no entry
                // fraction is kept to have been tested.
                const uint lone = as_uint(n[1].w);
                if (lone != 0u && !moved && stack->m_size < FN_LOCAL_STACK) node = lone;
                continue;
            }
        }
        node = FnStack_pop(stack, hit.m_fraction);
        if (!flat && slot < root && (node & ~FN_LEAF_BIT) >= root)
        {
            // Back from a bottom tree into the top tree: the world segment.
#ifndef FN_UNPLACED
            if (moved)
            {
                from = world.m_from;
                to = world.m_to;
                ninv = -RayCast_inverseDir(from, to);
                nanSafe = FnNeedsNanSafeSlab(ninv);
                moved = 0;
            }
#endif
            offset = 0u;
        }
    }
    return hit;
}

static inline FnStack FnMakeStack(__local uint* localStack, __local float* localEntry, __global uint* gStack,
                                  uint stackWords, int rayCount, int ray)
{
    FnStack s;
    const ulong spill = (ulong)rayCount + (ulong)FN_SPILL_STACK * (ulong)ray;
    s.m_local = localStack + get_local_id(0) * FN_LOCAL_STACK;
    s.m_entry = localEntry + get_local_id(0) * FN_LOCAL_STACK;
    s.m_spill = gStack + spill;
    s.m_size = 0;
    s.m_capacity = spill + FN_SPILL_STACK <= (ulong)stackWords ? FN_STACK_CAPACITY : FN_LOCAL_STACK;
    return s;
}

static inline int FnRayIsValid(Ray r)
{
    const float4 d = RayCast_sub(r.m_to, r.m_from);
    const float l = RayCast_dot3(d, d);
    return l == l && r.m_from.w != 0.f;
}

__kernel void RayCastTwoLevelMultiHitKernel(__global const float4* restrict gNodes, FN_SCENE_PARAMS,
                                            __global const Ray* restrict gRays, __global Hit* gHits,
                                            __global const int* restrict gNRays, __global const int* gRayFlags,
                                            __global uint* gStack FN_INDEX_PARAM FN_ATTRIBUTE_PARAM, uint rootIdx,
                                            int rayDepth, float4 clipPlane, int maxHits, uint layerMask,
                                            uint stackWords)
{
    __local uint localStack[FN_GROUP * FN_LOCAL_STACK];
    __local float localEntry[FN_GROUP * FN_LOCAL_STACK];
    const int i = FnRayIndex(gNRays FN_INDEX_ARG);
    if (i < 0) return;
    Hit hit = FnClearedHit();
    const Ray ray = RayCast_loadRay(gRays, (uint)i);
    if (!FnRayIsValid(ray))
    {
        gHits[i] = hit;
        return;
    }
#ifdef IS_SHADOW_RAY
    const uint mask = RC_SHADOW_RAY_MASK;
#else
    // A cast given no per-ray masks treats every ray as visible to all kinds.
    const uint mask = gRayFlags ? (uint)gRayFlags[i] : RC_DEFAULT_RAY_MASK;
#endif
    float fMin = 0.f;
#ifdef TN_CLIPPING_PLANE
    if (!RayCast_clip(clipPlane, ray.m_from, ray.m_to, &fMin, &hit.m_fraction))
    {
        gHits[i] = hit;
        return;
    }
#endif
    FnStack stack = FnMakeStack(localStack, localEntry, gStack, stackWords, gNRays[0], i);
    int unplaced = 1;
    uint leaf = 0u;
    hit = FnWalk(gNodes, gScene5, ray, rootIdx, mask, layerMask, fMin, hit, &stack, 0, &unplaced, &leaf);
    gHits[i] = hit;
    FN_STORE_ATTRIBUTES_KNOWN(ray, hit, unplaced, leaf, i);
    (void)unplaced, (void)leaf;
}

__kernel void RayCastFlatKernel(__global const float4* gNodes, FN_SCENE_PARAMS, __global const Ray* gRays,
                                __global Hit* gHits, __global const int* gNRays,
                                __global uint* gStack FN_INDEX_PARAM FN_ATTRIBUTE_PARAM, int shadow, int maxHits,
                                uint stackWords)
{
    __local uint localStack[FN_GROUP * FN_LOCAL_STACK];
    __local float localEntry[FN_GROUP * FN_LOCAL_STACK];
    const int i = FnRayIndex(gNRays FN_INDEX_ARG);
    if (i < 0) return;
    Hit hit = FnClearedHit();
    Ray ray = RayCast_loadRay(gRays, (uint)i);
    if (ray.m_from.w == 0.f)
    {
        gHits[i] = hit;
        return;
    }
    const Ray world = ray;
    if ((gScene5[0].m_flags & 0xFFFFu) != 0u)
    {
        RayCast_segmentToShape(gScene5, &ray.m_from, &ray.m_to);
        FnStack stack = FnMakeStack(localStack, localEntry, gStack, stackWords, gNRays[0], i);
        int unplaced = 0;
        uint leaf = 0u;
        hit = FnWalk(gNodes, gScene5, ray, 0u, 0u, 0u, 0.f, hit, &stack, 1, &unplaced, &leaf);
    }
    hit.m_subShapeIdx = 0;
    gHits[i] = hit;
    FN_STORE_ATTRIBUTES(world, hit, i);
    (void)world;
}

#ifdef FN_OPAQUE_SHADOW
// The light connection's shadow rays in a world whose surfaces all block
// light and that holds no medium (built with IS_SHADOW_RAY and FN_ANY_HIT):
// one work-item takes shadow ray i (below the path rays' count) through the
// steps the active list, the cast and the segment step would take it,
// without the list or the hits between them. Its path ray found nothing:
// the shadow ray dies. A dead shadow ray loses its throughput. A live one
// keeps the mean of its throughput in its image-pixel slot (the shadow
// catcher reads it), starts in no medium (tile-pixel slot -1), and is cast:
// any hit blocks its light (throughput rgb 0, pdf kept), so one that carries
// no light (rgb +0) needs no cast; hit or not, the ray then ends, as no
// surface lets it through. The two buffers' headers come by value: the
// records need no read of a header.
__kernel void ShadowCastOpaqueKernel(__global const float4* gNodes, FN_SCENE_PARAMS, __global char* gShadowRays,
                                     __global const Hit* gPathHits, __global char* gShadowShadingData,
                                     __global const int* gNRays, __global uint* gStack, uint rootIdx,
                                     uint layerMask, uint stackWords, SoaHeader hShadowRays,
                                     SoaHeader hShadowShading)
{
    __local uint localStack[FN_GROUP * FN_LOCAL_STACK];
    __local float localEntry[FN_GROUP * FN_LOCAL_STACK];
    const int i = get_global_id(0);
    const int count = gNRays[0];
    if (i >= count) return;
    (void)gScene0, (void)gScene1, (void)gScene2, (void)gScene3, (void)gScene4, (void)gScene6, (void)gScene7,
        (void)gScene8;
    __global Ray* slot = (__global Ray*)soaElementAt(gShadowRays, &hShadowRays, GD_RAYS_RAY, (uint)i);
    __global float4* throughput =
        (__global float4*)soaElementAt(gShadowShadingData, &hShadowShading, GD_SD_THROUGHPUT, (uint)i);
    if (gPathHits[i].m_idx == -1) slot->m_from.w = 0.f;
    const Ray ray = *slot;
    if (ray.m_from.w == 0.f)
    {
        *throughput = (float4)(0.f, 0.f, 0.f, 0.f);
        return;
    }
    const float4 t = *throughput;
    *(__global float*)soaElementAt(gShadowShadingData, &hShadowShading, GD_SD_IMAGE_PIXEL, (uint)i) =
        (t.x + t.y + t.z) * (1.f / 3.f);
    *(__global int*)soaElementAt(gShadowShadingData, &hShadowShading, GD_SD_TILE_PIXEL, (uint)i) = -1;
    Hit hit = FnClearedHit();
    // Black already: a hit would leave it as it is.
    if (FnRayIsValid(ray) && (as_uint(t.x) | as_uint(t.y) | as_uint(t.z)) != 0u)
    {
        FnStack stack = FnMakeStack(localStack, localEntry, gStack, stackWords, count, i);
        int unplaced = 0;
        uint leaf = 0u;
        hit = FnWalk(gNodes, gScene5, ray, rootIdx, RC_SHADOW_RAY_MASK, layerMask, 0.f, hit, &stack, 0, &unplaced,
                     &leaf);
    }
    if (hit.m_idx != -1) *throughput = (float4)(0.f, 0.f, 0.f, t.w);
    slot->m_from.w = 0.f;
}
#endif
