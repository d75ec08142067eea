// Kernels of the two-level ray caster. The structure is one array of 48-byte
// threaded nodes: the meshes' bottom trees in their own space, then the top
// tree over the shapes at the root index. A node's next index is the node
// after its subtree, so the walk needs no stack: descend to child 0 when the
// box is hit, else continue at next. Top-tree leaves name a shape; the walk
// moves the segment into that shape's space, walks its bottom tree, and comes
// back to the leaf's next with the segment in world space again.
//
// Scene buffers read here: gScene0 vertices (float4), gScene4 faces, gScene5
// shape records. Rays are array 0 of a structure-of-arrays buffer.

typedef struct
{
    float4 m_max;
    float4 m_min;
    uint m_next;   // 0xffffffff at the end of the tree
    uint m_child0; // 0 marks a leaf
    uint m_child1; // leaf: face in a bottom tree, shape in the top tree
    uint m_pad;
} TwoLevelNode;

#define TL_GROUP_WIDTH 64
// Nodes visited per pass before a remembered face is tested.
#define TL_NODES_PER_PASS 5

#define TL_SCENE_ARGS                                                                                      \
    __global const float4 *gScene0, __global const char *gScene1, __global const char *gScene2,          \
        __global const char *gScene3, __global const Face *gScene4, __global const ShapeData *gScene5,    \
        __global const char *gScene6, __global const char *gScene7, __global const char *gScene8

// Casts through an index map name each work-item's ray by the map.
#ifdef TN_INDEXED
#define TL_INDEX_ARG , __global const int *indexMap
#define TL_RAY_INDEX(g) indexMap[g]
#else
#define TL_INDEX_ARG
#define TL_RAY_INDEX(g) (g)
#endif

static inline Hit TwoLevel_clearedHit(void)
{
    Hit h;
    h.m_fraction = 1.f;
    h.m_idx = -1;
    h.m_subShapeIdx = -1;
    return h;
}

// Face test in the shape's space: the first triangle, then for a quad the
// second one whatever the first gave; a crossing within (fMin, closest)
// becomes the hit.
static inline void TwoLevel_testFace(__global const float4* vertices, __global const Face* faces,
                                     __global const ShapeData* shape, int shapeIdx, uint face, float4 from,
                                     float4 to, float fMin, Hit* hit)
{
    __global const Face* f = faces + shape->m_faceOffset + face;
    const int type = f->m_type;
    if (type != 0 && type != 2) return;
    __global const float4* v = vertices + shape->m_vOffset;
    const float4 p0 = v[f->m_v[0]], p1 = v[f->m_v[1]], p2 = v[f->m_v[2]];
    float t = RayCast_castTriangle(from, to, p0, p1, p2);
    if (t > fMin && t < hit->m_fraction)
    {
        hit->m_fraction = t;
        hit->m_idx = (int)(face + shape->m_faceIndexShift);
        hit->m_subShapeIdx = shapeIdx;
    }
    if (type != 2) return;
    const float4 p3 = v[f->m_v[3]];
    t = RayCast_castTriangle(from, to, p2, p3, p0);
    if (t > fMin && t < hit->m_fraction)
    {
        hit->m_fraction = t;
        hit->m_idx = (int)(face + shape->m_faceIndexShift);
        hit->m_subShapeIdx = shapeIdx;
    }
}

// Leaves a bottom tree: the segment in world space again (read anew from the
// ray buffer) and the walk on at the top-level leaf's next node.
static inline void TwoLevel_backToTop(__global const Ray* rays, int e, float4* from, float4* to,
                                      __local float4* inv, uint* node, uint* topReturn)
{
    const Ray ray = RayCast_loadRay(rays, (uint)e);
    *from = ray.m_from;
    *to = ray.m_to;
    *inv = RayCast_inverseDir(*from, *to);
    *node = *topReturn;
    *topReturn = 0u;
}

__kernel void ClearHitKernel(__global Hit* hits, __global const int* rayCount)
{
    const int i = get_global_id(0);
    if (i >= rayCount[0]) return;
    hits[i] = TwoLevel_clearedHit();
}

__kernel void RayCast2TwoLevelMultiHitKernel(__global const TwoLevelNode* nodes, TL_SCENE_ARGS,
                                             __global const Ray* rays, __global Hit* hits,
                                             __global const int* rayCount,
                                             __global const int* rayFlags TL_INDEX_ARG, int root, int rayDepth,
                                             float4 clipPlane, int maxHits, uint layerMask)
{
    __local float4 invDir[TL_GROUP_WIDTH];
    const int g = get_global_id(0);
    if (g >= rayCount[0]) return;
    const int e = TL_RAY_INDEX(g);
    const int lid = get_local_id(0) % TL_GROUP_WIDTH;
    const Ray ray = RayCast_loadRay(rays, (uint)e);
    Hit hit = TwoLevel_clearedHit();
    const float4 d = ray.m_to - ray.m_from;
    if (isnan(d.x * d.x + d.y * d.y + d.z * d.z) || ray.m_from.w == 0.f)
    {
        hits[e] = hit;
        return;
    }
#ifdef IS_SHADOW_RAY
    const uint mask = RC_SHADOW_RAY_MASK;
#else
    // A cast without per-ray masks sees every visibility bit.
    const uint mask = rayFlags ? (uint)rayFlags[e] : RC_DEFAULT_RAY_MASK;
#endif
    float fMin = 0.f;
#ifdef TN_CLIPPING_PLANE
    if (!RayCast_clip(clipPlane, ray.m_from, ray.m_to, &fMin, &hit.m_fraction))
    {
        hits[e] = hit;
        return;
    }
#endif
    float4 from = ray.m_from, to = ray.m_to;
    invDir[lid] = RayCast_inverseDir(from, to);
    uint node = (uint)root;
    uint topReturn = 0u; // 0: walking the top tree
    int shape = -1;
    while (node != RC_NO_NODE)
    {
        uint face = RC_NO_NODE;
        for (int k = 0; k < TL_NODES_PER_PASS && node != RC_NO_NODE; ++k)
        {
            __global const TwoLevelNode* n = nodes + node;
            node = n->m_next;
            const float f = RayCast_slab(n->m_min, n->m_max, from, invDir[lid]);
            if (f < hit.m_fraction)
            {
                if (n->m_child0 != 0u)
                    node = n->m_child0;
                else if (topReturn != 0u)
                {
                    face = n->m_child1;
                    break;
                }
                else
                {
                    const int s = (int)n->m_child1;
                    __global const ShapeData* sd = gScene5 + s;
                    if (sd->m_rootIdx != RC_NO_NODE &&
                        RayCast_isVisible(sd->m_flags, mask, sd->m_renderLayerMask, layerMask))
                    {
                        RayCast_segmentToShape(sd, &from, &to);
                        invDir[lid] = RayCast_inverseDir(from, to);
                        shape = s;
                        topReturn = node;
                        node = sd->m_rootIdx;
                    }
                }
            }
            if (topReturn != 0u && node == RC_NO_NODE)
                TwoLevel_backToTop(rays, e, &from, &to, invDir + lid, &node, &topReturn);
        }
        if (face != RC_NO_NODE)
        {
            TwoLevel_testFace(gScene0, gScene4, gScene5 + shape, shape, face, from, to, fMin, &hit);
            if (node == RC_NO_NODE) TwoLevel_backToTop(rays, e, &from, &to, invDir + lid, &node, &topReturn);
        }
    }
    hits[e] = hit;
}

__kernel void RayCast1FlatKernel(__global const TwoLevelNode* nodes, TL_SCENE_ARGS, __global const Ray* rays,
                                 __global Hit* hits, __global const int* rayCount TL_INDEX_ARG, int shadow,
                                 int maxHits)
{
    const int g = get_global_id(0);
    if (g >= rayCount[0]) return;
    const int e = TL_RAY_INDEX(g);
    const Ray ray = RayCast_loadRay(rays, (uint)e);
    Hit hit = TwoLevel_clearedHit();
    if (ray.m_from.w == 0.f)
    {
        hits[e] = hit;
        return;
    }
    __global const ShapeData* sd = gScene5;
    if ((sd->m_flags & RC_DEFAULT_RAY_MASK) != 0u)
    {
        float4 from = ray.m_from, to = ray.m_to;
        RayCast_segmentToShape(sd, &from, &to);
        const float4 inv = RayCast_inverseDir(from, to);
        uint node = 0u;
        while (node != RC_NO_NODE)
        {
            __global const TwoLevelNode* n = nodes + node;
            node = n->m_next;
            if (RayCast_slab(n->m_min, n->m_max, from, inv) >= hit.m_fraction) continue;
            if (n->m_child0 != 0u)
            {
                node = n->m_child0;
                continue;
            }
            TwoLevel_testFace(gScene0, gScene4, sd, 0, n->m_child1, from, to, 0.f, &hit);
            if (shadow == 1 && hit.m_idx != -1) break;
        }
    }
    hit.m_subShapeIdx = 0;
    hits[e] = hit;
}

__kernel void FillHitNormalKernel(TL_SCENE_ARGS, __global const Ray* rays, __global const Hit* hits,
                                  __global const int* rayCount, __global HitNormal* hitNormals)
{
    const int i = get_global_id(0);
    if (i >= rayCount[0]) return;
    HitAttributes_fill(gScene0, gScene1, gScene2, gScene3, gScene4, gScene5, RayCast_loadRay(rays, (uint)i), hits[i],
                       hitNormals + i);
}

// Per-ray visibility masks of a path-ray cast, into the first ray-count
// words of the work buffer: the shape visibility bit a ray must find to hit
// a shape (primary rays at path depth 0, later rays by the lobe of their
// last scattering). Dead rays get 0.
__kernel void SetRayCastFlagsKernel(__global char* gRays, __global char* gShadingData, __global char* gPathData,
                                    __global uint* gWorkBuffer, __global const int* gRayCount)
{
    const int i = get_global_id(0);
    if (i >= gRayCount[0]) return;
    if (!GpuData_isRayAlive(gRays, (uint)i))
    {
        gWorkBuffer[i] = 0u;
        return;
    }
    const uint tilePixel = GpuData_tilePixel(gShadingData, (uint)i);
    uint depth = 0u, rayType = GD_NO_BRDF;
    if (tilePixel != GD_NO_PIXEL)
    {
        __global const PathFlags* f = GpuData_pathFlagsPtr(gPathData, tilePixel);
        depth = f->m_depth;
        rayType = f->m_rayType;
    }
    gWorkBuffer[i] = brdfRayVisibilityMask(depth, rayType);
}
