// Traversal kernels of the fat-node caster. The node buffer holds 64-byte
// nodes, four float4 each:
//   internal: (min0, child0) (max0, child1) (min1, -) (max1, isLeaf = 0)
//   leaf:     (v0, leafData) (v1, primType) (v2, -)  (v3, isLeaf = 1)
// Nodes below the root index R are the bottom trees of the meshes (child
// indices relative to the tree's first node, corners in the mesh's space);
// the top tree over the shapes starts at R (absolute child indices, leaf data
// = shape index).
//
// Each work-item keeps a stack of pending nodes: FN_LOCAL_STACK entries in
// local memory (work-groups of at most FN_GROUP items), then FN_SPILL_STACK
// entries in the work buffer at rayCount + FN_SPILL_STACK * ray. The host
// sizes FN_SPILL_STACK from the deepest walk its tree allows, so a push never
// finds the stack full; should it (or should the work buffer, whose length in
// words the kernels receive last, not reach a ray's spill area), the node is
// dropped rather than written out of bounds.

#define FN_GROUP 64
#define FN_LOCAL_STACK 16
#ifndef FN_SPILL_STACK
#define FN_SPILL_STACK 16
#endif
#define FN_STACK_CAPACITY (FN_LOCAL_STACK + FN_SPILL_STACK)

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
    __global uint* m_spill;    // this ray's FN_SPILL_STACK entries
    int m_size;
    int m_capacity;
} FnStack;

static inline void FnStack_push(FnStack* s, uint node)
{
    if (s->m_size < FN_LOCAL_STACK)
        s->m_local[s->m_size] = node;
    else if (s->m_size < s->m_capacity)
        s->m_spill[s->m_size - FN_LOCAL_STACK] = node;
    else
        return;
    s->m_size++;
}

static inline uint FnStack_pop(FnStack* s)
{
    if (s->m_size <= 0) return RC_NO_NODE;
    s->m_size--;
    return s->m_size < FN_LOCAL_STACK ? s->m_local[s->m_size] : s->m_spill[s->m_size - FN_LOCAL_STACK];
}

static inline Hit FnClearedHit()
{
    Hit h;
    h.m_fraction = 1.f;
    h.m_idx = -1;
    h.m_subShapeIdx = -1;
    return h;
}

// RayCast_slab of both children of an internal node at once (corners in
// n0..n3 as the node holds them), one child per half of an 8-wide vector:
// the same operations in the same order, so the same fractions.
static inline float2 FnSlab2(float4 n0, float4 n1, float4 n2, float4 n3, float8 from, float8 inv)
{
    const float8 a = ((float8)(n0, n2) - from) * inv;
    const float8 b = ((float8)(n1, n3) - from) * inv;
    const float8 lo = fmin(a, b), hi = fmax(a, b);
    const float2 entry = fmax(fmax(fmax(lo.s04, lo.s15), lo.s26), 0.f);
    const float2 exit = fmin(fmin(fmin(hi.s04, hi.s15), hi.s26), 1.f);
    return (float2)(exit.x >= entry.x ? entry.x : RC_FLT_MAX, exit.y >= entry.y ? entry.y : RC_FLT_MAX);
}

// The walk shared by both kernels. world: the ray as read from the buffer.
// flat: one shape's tree from node 0, segment already in its space, no top
// tree, no face index shift.
static inline Hit FnWalk(__global const float4* nodes, __global const ShapeData* shapes, Ray world, uint root,
                         uint rayMask, uint layerMask, float fMin, Hit hit, FnStack* stack, int flat)
{
    float4 from = world.m_from, to = world.m_to;
    float4 inv = RayCast_inverseDir(from, to);
    float8 from8 = (float8)(from, from), inv8 = (float8)(inv, inv);
    // The segment was moved into the shape's space on entering its tree.
    int moved = 0;
    const uint topStart = flat ? RC_NO_NODE : root;
    uint node = flat ? 0u : root;
    uint offset = 0u;
    int shape = 0;
    FnStack_push(stack, RC_NO_NODE);
    while (node != RC_NO_NODE)
    {
        __global const float4* n = nodes + 4 * (ulong)node;
        const float4 n0 = n[0], n1 = n[1], n2 = n[2], n3 = n[3];
        int descend = 0;
        if (as_uint(n3.w) != 0u)
        {
            if (node < topStart)
            {
                const float t =
                    RayCast_castLeafWithin(from, to, n0, n1, n2, n3, as_uint(n1.w), fMin, hit.m_fraction);
                if (t > fMin && t < hit.m_fraction)
                {
                    hit.m_fraction = t;
                    hit.m_idx = (int)as_uint(n0.w) + (flat ? 0 : (int)shapes[shape].m_faceIndexShift);
                    hit.m_subShapeIdx = shape;
                }
            }
            else
            {
                const int s = (int)as_uint(n0.w);
                __global const ShapeData* rec = shapes + s;
                if (rec->m_rootIdx != RC_NO_NODE &&
                    RayCast_isVisible(rec->m_flags, rayMask, rec->m_renderLayerMask, layerMask))
                {
                    shape = s;
                    moved = !RayCast_isUnplaced(rec, to.w);
                    if (moved)
                    {
                        RayCast_segmentToShape(rec, &from, &to);
                        inv = RayCast_inverseDir(from, to);
                        from8 = (float8)(from, from);
                        inv8 = (float8)(inv, inv);
                    }
                    node = offset = rec->m_rootIdx;
                    descend = 1;
                }
            }
        }
        else
        {
            const float2 t = FnSlab2(n0, n1, n2, n3, from8, inv8);
            const float t0 = t.x, t1 = t.y;
            const uint c0 = as_uint(n0.w) + offset, c1 = as_uint(n1.w) + offset;
            const int hit0 = t0 < hit.m_fraction, hit1 = t1 < hit.m_fraction;
            if (hit0 && hit1)
            {
                const int firstIs0 = t0 <= t1;
                node = firstIs0 ? c0 : c1;
                FnStack_push(stack, firstIs0 ? c1 : c0);
                descend = 1;
            }
            else if (hit0 || hit1)
            {
                node = hit0 ? c0 : c1;
                descend = 1;
            }
        }
        if (descend) continue;
        const uint p = node;
        node = FnStack_pop(stack);
        if (!flat && p < root && node > root)
        {
            // Back from a bottom tree into the top tree: the world segment.
            if (moved)
            {
                from = world.m_from;
                to = world.m_to;
                inv = RayCast_inverseDir(from, to);
                from8 = (float8)(from, from);
                inv8 = (float8)(inv, inv);
                moved = 0;
            }
            offset = 0u;
        }
    }
    return hit;
}

static inline FnStack FnMakeStack(__local uint* localStack, __global uint* gStack, uint stackWords, int rayCount,
                                  int ray)
{
    FnStack s;
    const ulong spill = (ulong)rayCount + (ulong)FN_SPILL_STACK * (ulong)ray;
    s.m_local = localStack + get_local_id(0) * FN_LOCAL_STACK;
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

__kernel void RayCastTwoLevelMultiHitKernel(__global const float4* gNodes, FN_SCENE_PARAMS,
                                            __global const Ray* gRays, __global Hit* gHits,
                                            __global const int* gNRays, __global const int* gRayFlags,
                                            __global uint* gStack FN_INDEX_PARAM, uint rootIdx, int rayDepth,
                                            float4 clipPlane, int maxHits, uint layerMask, uint stackWords)
{
    __local uint localStack[FN_GROUP * FN_LOCAL_STACK];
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
    FnStack stack = FnMakeStack(localStack, gStack, stackWords, gNRays[0], i);
    gHits[i] = FnWalk(gNodes, gScene5, ray, rootIdx, mask, layerMask, fMin, hit, &stack, 0);
}

__kernel void RayCastFlatKernel(__global const float4* gNodes, FN_SCENE_PARAMS, __global const Ray* gRays,
                                __global Hit* gHits, __global const int* gNRays,
                                __global uint* gStack FN_INDEX_PARAM, int shadow, int maxHits, uint stackWords)
{
    __local uint localStack[FN_GROUP * FN_LOCAL_STACK];
    const int i = FnRayIndex(gNRays FN_INDEX_ARG);
    if (i < 0) return;
    Hit hit = FnClearedHit();
    Ray ray = RayCast_loadRay(gRays, (uint)i);
    if (ray.m_from.w == 0.f)
    {
        gHits[i] = hit;
        return;
    }
    if ((gScene5[0].m_flags & 0xFFFFu) != 0u)
    {
        RayCast_segmentToShape(gScene5, &ray.m_from, &ray.m_to);
        FnStack stack = FnMakeStack(localStack, gStack, stackWords, gNRays[0], i);
        hit = FnWalk(gNodes, gScene5, ray, 0u, 0u, 0u, 0.f, hit, &stack, 1);
    }
    hit.m_subShapeIdx = 0;
    gHits[i] = hit;
}
