#ifndef TARNEL_CLKERNELS_SCENE_H
#define TARNEL_CLKERNELS_SCENE_H

// Scene access of the path tracer's device programs, through the scene block
// (SCENE_ARGS of RayTraceWorldGpuKernels_Data.h): shape, face, vertex,
// normal and texture-coordinate reads, the compiled materials, the shape
// transforms, and the differential surface at a hit (world point, the
// shape's local point and origin, normals, uv, tangent frame and the
// texture-space footprint of the ray differentials).
//
// A shape record's transform takes a local point p to
// rotate(q, p * scale) + translation; motion over the shutter is applied by
// the ray casters only, so these functions use the shape at time 0 unless a
// time is passed.
#ifdef __OPENCL_VERSION__

#define SCENE_NO_SHAPE (-1)

// --- records ----------------------------------------------------------------------

static inline __global const ShapeData* Scene_getShape(uint shapeIdx, SCENE_ARGS)
{
    return gScene5 + shapeIdx;
}

// The face a hit names (hit.m_idx is the face index plus the shape's shift).
static inline __global const Face* Scene_getFace(const Hit* hit, SCENE_ARGS)
{
    __global const ShapeData* s = gScene5 + hit->m_subShapeIdx;
    return gScene4 + s->m_faceOffset + ((uint)hit->m_idx - s->m_faceIndexShift);
}

// A hit on a triangle or quad of a shape (not a miss, a curve or a
// terminated path).
static inline bool Scene_isSurfaceHit(const Hit* hit)
{
    return hit->m_idx >= 0 && hit->m_subShapeIdx >= 0 && hit->m_fraction < 1.f;
}

// Vertex v of a shape, in the shape's space.
static inline float4 Scene_getVertex(__global const ShapeData* s, int v, SCENE_ARGS)
{
    const float4 p = gScene0[s->m_vOffset + (uint)v];
    return (float4)(p.x, p.y, p.z, 1.f);
}

// Vertex normal n of a shape (shape space, not normalised); zero when the
// shape has no normals.
static inline float4 Scene_getNormal(__global const ShapeData* s, int n, SCENE_ARGS)
{
    if (!gScene1 || n < 0) return (float4)(0.f);
    const float4 v = vload_half4(s->m_nOffset + (uint)n, (__global const half*)gScene1);
    return (float4)(v.x, v.y, v.z, 0.f);
}

// Texture coordinate t of set 0 or 1 of a shape, mapped from the stored
// fractions into the shape's uv range; zero when the set is absent.
static inline float2 Scene_getUv(__global const ShapeData* s, int t, int set, SCENE_ARGS)
{
    const bool has = set == 0 ? (s->m_hasUv & 1u) != 0 : (s->m_hasUv & 2u) != 0;
    __global const char* buffer = set == 0 ? gScene2 : gScene3;
    if (!has || !buffer || t < 0) return (float2)(0.f, 0.f);
    const uint offset = set == 0 ? s->m_t0Offset : s->m_t1Offset;
    const float4 lo = set == 0 ? s->m_uvRangeMin : s->m_uv1RangeMin;
    const float4 hi = set == 0 ? s->m_uvRangeMax : s->m_uv1RangeMax;
    const float4 f = vload_half4(offset + (uint)t, (__global const half*)buffer);
    return (float2)(f.x * (hi.x - lo.x) + lo.x, f.y * (hi.y - lo.y) + lo.y);
}

// The closure program words of all materials (scene buffer 6) and the
// compiled record of one material (scene buffer 7).
static inline __global const uint4* Scene_getMaterialPtr(SCENE_ARGS)
{
    return (__global const uint4*)gScene6;
}
static inline GraphMaterialDescCmp Scene_getMaterialDesc(uint materialIdx, SCENE_ARGS)
{
    return ((__global const GraphMaterialDescCmp*)gScene7)[materialIdx];
}

// The shape's user index (its object id).
static inline uint Scene_getUserIdx(uint shapeIdx, SCENE_ARGS)
{
    return (uint)gScene5[shapeIdx].m_userIdx;
}

// --- transforms ---------------------------------------------------------------------

// A shape-space direction into world space: scale, then the orientation.
static inline float4 Scene_rotate(uint shapeIdx, float4 v, SCENE_ARGS)
{
    __global const ShapeData* s = gScene5 + shapeIdx;
    if (RayCast_isUnplaced(s, 0.f)) return v;
    const float4 sc = s->m_scale;
    return RayCast_rotate(s->m_quaternion, (float4)(v.x * sc.x, v.y * sc.y, v.z * sc.z, v.w));
}

// A shape-space point into world space.
static inline float4 Scene_transform(uint shapeIdx, float4 v, SCENE_ARGS)
{
    const float4 r = Scene_rotate(shapeIdx, v, SCENE_ARG_LIST);
    const float4 t = gScene5[shapeIdx].m_translation;
    return (float4)(r.x + t.x, r.y + t.y, r.z + t.z, v.w);
}

// A shape-space normal into world space (inverse transpose of the
// transform), normalised.
static inline float4 Scene_normalToWorld(uint shapeIdx, float4 n, SCENE_ARGS)
{
    __global const ShapeData* s = gScene5 + shapeIdx;
    const float4 sc = s->m_scale;
    const float4 r = RayCast_isUnplaced(s, 0.f)
                         ? (float4)(n.x, n.y, n.z, 0.f)
                         : RayCast_rotate(s->m_quaternion, (float4)(n.x / sc.x, n.y / sc.y, n.z / sc.z, 0.f));
    const float len = sqrt(RayCast_dot3(r, r));
    return len > 0.f ? r / len : (float4)(0.f);
}

// --- the surface at a hit ----------------------------------------------------------

// Everything the first-hit and shading stages derive from a hit.
typedef struct
{
    float4 m_p;      // world point; w = distance from the ray origin
    float4 m_pLocal; // the point in the shape's space (time 0)
    float4 m_origin; // the shape's origin (centre of its local box) in world space
    float4 m_ng;     // geometric normal, unit, world
    float4 m_ns;     // shading normal, unit, world
    float4 m_uv;     // set 0 (u, v, 0, 0)
    float4 m_uv1;    // set 1
    float4 m_dpdu;   // world tangent frame from the triangle's uv
    float4 m_dpdv;
    float4 m_dpdx;   // the footprint of the ray differentials on the hit plane
    float4 m_dpdy;
    float2 m_duvdx;  // texture-space differentials (set 0)
    float2 m_duvdy;
    float4 m_corner[3]; // world corners of the hit triangle
    uint m_shapeIdx;
    uint m_materialIdx;
} SceneSurface;

// The point a ray reached: from + fraction (to - from), w = distance.
static inline float4 Scene_hitPoint(const Ray* ray, const Hit* hit)
{
    const float4 d = RayCast_sub(ray->m_to, ray->m_from);
    const float4 p = ray->m_from + d * hit->m_fraction;
    return (float4)(p.x, p.y, p.z, hit->m_fraction * sqrt(RayCast_dot3(d, d)));
}

// Barycentric weights of p on the triangle p0 p1 p2 (w of the result 0).
static inline float4 Scene_barycentric(float4 p, float4 p0, float4 p1, float4 p2)
{
    const float4 e1 = RayCast_sub(p1, p0), e2 = RayCast_sub(p2, p0), r = RayCast_sub(p, p0);
    const float d11 = RayCast_dot3(e1, e1), d12 = RayCast_dot3(e1, e2), d22 = RayCast_dot3(e2, e2);
    const float dr1 = RayCast_dot3(r, e1), dr2 = RayCast_dot3(r, e2);
    const float den = d11 * d22 - d12 * d12;
    const float b = den != 0.f ? (d22 * dr1 - d12 * dr2) / den : 0.f;
    const float c = den != 0.f ? (d11 * dr2 - d12 * dr1) / den : 0.f;
    return (float4)(1.f - b - c, b, c, 0.f);
}

// The point where a ray from `origin` along `dir` meets the plane through p
// with normal n; p itself when the ray runs parallel to the plane.
static inline float4 Scene_onPlane(float4 origin, float4 dir, float4 p, float4 n)
{
    const float dn = RayCast_dot3(dir, n);
    if (dn == 0.f) return p;
    const float t = RayCast_dot3(RayCast_sub(p, origin), n) / dn;
    return (float4)(origin.x + dir.x * t, origin.y + dir.y * t, origin.z + dir.z * t, 0.f);
}

// Texture-space differentials (du, dv) of a world offset d on the tangent
// plane: the least-squares solution of d = du dpdu + dv dpdv.
static inline float2 Scene_uvOfOffset(float4 d, float4 dpdu, float4 dpdv)
{
    const float a = RayCast_dot3(dpdu, dpdu), b = RayCast_dot3(dpdu, dpdv), c = RayCast_dot3(dpdv, dpdv);
    const float det = a * c - b * b;
    if (det == 0.f) return (float2)(0.f, 0.f);
    const float du = RayCast_dot3(d, dpdu), dv = RayCast_dot3(d, dpdv);
    return (float2)((c * du - b * dv) / det, (a * dv - b * du) / det);
}

// The differential surface of a hit on a triangle or quad (the caller has
// checked Scene_isSurfaceHit). dirX / dirY are the ray-differential
// directions (the directions of the neighbouring pixels' rays from the same
// origin), zero when the ray has none.
static inline SceneSurface Scene_surface(const Ray* ray, const Hit* hit, float4 dirX, float4 dirY, SCENE_ARGS)
{
    SceneSurface s;
    const uint shapeIdx = (uint)hit->m_subShapeIdx;
    __global const ShapeData* sd = gScene5 + shapeIdx;
    __global const Face* f = Scene_getFace(hit, SCENE_ARG_LIST);
    s.m_shapeIdx = shapeIdx;
    s.m_materialIdx = sd->m_materialIdx != 0xFFFFFFFFu ? sd->m_materialIdx : (uint)f->m_m;
    s.m_p = Scene_hitPoint(ray, hit);

    // The hit in the shape's space selects the triangle of a quad.
    float4 from = ray->m_from, to = ray->m_to;
    RayCast_segmentToShape(sd, &from, &to);
    s.m_pLocal = from + (to - from) * hit->m_fraction;
    s.m_pLocal.w = 1.f;
    int k0 = 0, k1 = 1, k2 = 2;
    float4 p0 = Scene_getVertex(sd, f->m_v[0], SCENE_ARG_LIST);
    float4 p1 = Scene_getVertex(sd, f->m_v[1], SCENE_ARG_LIST);
    float4 p2 = Scene_getVertex(sd, f->m_v[2], SCENE_ARG_LIST);
    float4 w = Scene_barycentric(s.m_pLocal, p0, p1, p2);
    if (f->m_type == 2 && (w.x < -1e-5f || w.y < -1e-5f || w.z < -1e-5f))
    {
        k0 = 2, k1 = 3, k2 = 0;
        p0 = Scene_getVertex(sd, f->m_v[2], SCENE_ARG_LIST);
        p1 = Scene_getVertex(sd, f->m_v[3], SCENE_ARG_LIST);
        p2 = Scene_getVertex(sd, f->m_v[0], SCENE_ARG_LIST);
        w = Scene_barycentric(s.m_pLocal, p0, p1, p2);
    }
    s.m_origin = Scene_transform(shapeIdx, (float4)(sd->m_origin.x, sd->m_origin.y, sd->m_origin.z, 1.f),
                                 SCENE_ARG_LIST);
    s.m_corner[0] = Scene_transform(shapeIdx, p0, SCENE_ARG_LIST);
    s.m_corner[1] = Scene_transform(shapeIdx, p1, SCENE_ARG_LIST);
    s.m_corner[2] = Scene_transform(shapeIdx, p2, SCENE_ARG_LIST);

    // Normals: the geometric one from the corners, the shading one from the
    // vertex normals when the shape has them.
    const float4 ngLocal = RayCast_cross3(RayCast_sub(p1, p0), RayCast_sub(p2, p0));
    s.m_ng = Scene_normalToWorld(shapeIdx, ngLocal, SCENE_ARG_LIST);
    s.m_ns = s.m_ng;
    const int n0 = f->m_n[k0], n1 = f->m_n[k1], n2 = f->m_n[k2];
    if (gScene1 && n0 >= 0 && n1 >= 0 && n2 >= 0)
    {
        const float4 n = w.x * Scene_getNormal(sd, n0, SCENE_ARG_LIST) + w.y * Scene_getNormal(sd, n1, SCENE_ARG_LIST) +
                         w.z * Scene_getNormal(sd, n2, SCENE_ARG_LIST);
        if (RayCast_dot3(n, n) > 0.f) s.m_ns = Scene_normalToWorld(shapeIdx, n, SCENE_ARG_LIST);
    }

    // Texture coordinates and the tangent frame of set 0.
    const float2 t0 = Scene_getUv(sd, f->m_t[k0], 0, SCENE_ARG_LIST);
    const float2 t1 = Scene_getUv(sd, f->m_t[k1], 0, SCENE_ARG_LIST);
    const float2 t2 = Scene_getUv(sd, f->m_t[k2], 0, SCENE_ARG_LIST);
    const float2 uv = w.x * t0 + w.y * t1 + w.z * t2;
    s.m_uv = (float4)(uv.x, uv.y, 0.f, 0.f);
    const float2 u0 = Scene_getUv(sd, f->m_t1[k0], 1, SCENE_ARG_LIST);
    const float2 u1 = Scene_getUv(sd, f->m_t1[k1], 1, SCENE_ARG_LIST);
    const float2 u2 = Scene_getUv(sd, f->m_t1[k2], 1, SCENE_ARG_LIST);
    const float2 uv1 = w.x * u0 + w.y * u1 + w.z * u2;
    s.m_uv1 = (float4)(uv1.x, uv1.y, 0.f, 0.f);

    const float4 e1 = RayCast_sub(s.m_corner[1], s.m_corner[0]);
    const float4 e2 = RayCast_sub(s.m_corner[2], s.m_corner[0]);
    const float2 d1 = t1 - t0, d2 = t2 - t0;
    const float det = d1.x * d2.y - d1.y * d2.x;
    if (det != 0.f)
    {
        const float r = 1.f / det;
        s.m_dpdu = (e1 * d2.y - e2 * d1.y) * r;
        s.m_dpdv = (e2 * d1.x - e1 * d2.x) * r;
    }
    else
    {
        // No usable uv: any frame around the geometric normal.
        const float4 n = s.m_ng;
        const float4 a = fabs(n.x) > 0.9f ? (float4)(0.f, 1.f, 0.f, 0.f) : (float4)(1.f, 0.f, 0.f, 0.f);
        s.m_dpdu = normalize(RayCast_cross3(a, n));
        s.m_dpdv = RayCast_cross3(n, s.m_dpdu);
    }
    s.m_dpdu.w = 0.f;
    s.m_dpdv.w = 0.f;

    // Footprint of the neighbouring pixels' rays on the hit plane.
    s.m_dpdx = (float4)(0.f);
    s.m_dpdy = (float4)(0.f);
    if (RayCast_dot3(dirX, dirX) > 0.f)
        s.m_dpdx = RayCast_sub(Scene_onPlane(ray->m_from, dirX, s.m_p, s.m_ng), s.m_p);
    if (RayCast_dot3(dirY, dirY) > 0.f)
        s.m_dpdy = RayCast_sub(Scene_onPlane(ray->m_from, dirY, s.m_p, s.m_ng), s.m_p);
    s.m_duvdx = Scene_uvOfOffset(s.m_dpdx, s.m_dpdu, s.m_dpdv);
    s.m_duvdy = Scene_uvOfOffset(s.m_dpdy, s.m_dpdu, s.m_dpdv);
    return s;
}

#endif
#endif
