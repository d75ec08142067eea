#ifndef TARNEL_CLKERNELS_HITATTRIBUTES_CL
#define TARNEL_CLKERNELS_HITATTRIBUTES_CL

// The attributes of a path ray's hit on a triangle or quad: geometric and
// shading normals in world space, both texture coordinate pairs, the quad
// half, the material and the per-vertex values. Shared by the two-level
// caster's fill kernel and the fat-node walk, which fills them as it
// stores its hit.

// v turned by angle about the axis of an angular motion (left as is for a
// zero axis or angle).
static inline float4 HitAttributes_turn(float4 axis, float angle, float4 v)
{
    const float len = sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    if (len <= 0.f || angle == 0.f) return v;
    const float k = sin(0.5f * angle) / len;
    return RayCast_rotate((float4)(axis.x * k, axis.y * k, axis.z * k, cos(0.5f * angle)), v);
}

// A shape-space normal in world space at time t: the inverse transpose of
// the placement (scale, orientation, scale growth, turn), normalised.
// unplaced: RayCast_isUnplaced(s, t), which the caller has worked out.
__attribute__((noinline)) static float4 HitAttributes_normalToWorld(__global const ShapeData* s, float4 n, float t,
                                                                   int unplaced)
{
    if (unplaced) return normalize((float4)(n.x, n.y, n.z, 0.f));
    n = (float4)(n.x / s->m_scale.x, n.y / s->m_scale.y, n.z / s->m_scale.z, 0.f);
    n = RayCast_rotate(s->m_quaternion, n);
    if (t != 0.f)
    {
        const float4 sm = s->m_scaleMotion;
        n = (float4)(n.x / (1.f + sm.x * t), n.y / (1.f + sm.y * t), n.z / (1.f + sm.z * t), 0.f);
        n = HitAttributes_turn(s->m_angularMotion, s->m_angularMotion.w * t, n);
    }
    return normalize(n);
}

// normalize((n.x, n.y, n.z, 0)). A vector whose squared length lies in the
// normal range is scaled by the reciprocal of the length's square root,
// which is what normalize does there, with the sum of squares added up as it
// adds them (separate products, pairs first); the builtin keeps the rest
// (zero, tiny, huge, infinite or NaN components), which it rescales first.
static inline float4 HitAttributes_normalize(float4 n)
{
    const float4 v = (float4)(n.x, n.y, n.z, 0.f);
    const float4 sq = v * v;
    const float d = (sq.x + sq.y) + (sq.z + sq.w);
    if (d >= FLT_MIN && d < INFINITY) return v * (1.f / sqrt(d));
    return normalize(v);
}

// HitAttributes_normalToWorld with the unplaced case (the common one) kept
// in line at the caller: the same normal.
__attribute__((always_inline)) static inline float4 HitAttributes_toWorld(__global const ShapeData* s, float4 n,
                                                                          float t, int unplaced)
{
    return unplaced ? HitAttributes_normalize(n) : HitAttributes_normalToWorld(s, n, t, 0);
}

// A texture coordinate pair interpolated over the corners k[0..2] of the
// face's index set idx, mapped from the stored fractions into the range.
static inline float4 HitAttributes_uv(__global const half* uvs, uint offset, const int* idx, float4 w, float4 lo,
                                      float4 hi)
{
    if (!uvs || idx[0] < 0 || idx[1] < 0 || idx[2] < 0) return (float4)(0.f);
    const float4 a = vload_half4(offset + (uint)idx[0], uvs);
    const float4 b = vload_half4(offset + (uint)idx[1], uvs);
    const float4 c = vload_half4(offset + (uint)idx[2], uvs);
    const float u = (w.x * a.x + w.y * b.x + w.z * c.x) * (hi.x - lo.x) + lo.x;
    const float v = (w.x * a.y + w.y * b.y + w.z * c.y) * (hi.y - lo.y) + lo.y;
    return (float4)(u, v, 0.f, 0.f);
}

// HitAttributes_fill for a caller that knows whether the hit shape is
// unplaced at the ray's time (RayCast_isUnplaced(shape, ray.m_to.w)), as a
// walk that entered the shape does. corners: the walk's leaf of the hit face
// (the face's corners in the shape's space, copies of the mesh's vertices,
// one float4 each in the face's order, and the face type in word w of the
// second), or 0 to read them through the face record.
static inline void HitAttributes_fillKnown(__global const float4* vertices, __global const char* normalStream,
                                           __global const char* uv0Stream, __global const char* uv1Stream,
                                           __global const Face* faces, __global const ShapeData* shapes, Ray ray,
                                           Hit hit, int unplaced, __global const float4* corners,
                                           __global HitNormal* out)
{
    if (ray.m_from.w == 0.f || hit.m_idx == -1 || hit.m_idx == -2 || hit.m_subShapeIdx < 0) return;
    __global const ShapeData* sd = shapes + hit.m_subShapeIdx;
    const uint face = (uint)hit.m_idx - sd->m_faceIndexShift;
    __global const Face* f = faces + sd->m_faceOffset + face;
    const float time = ray.m_to.w;

    // The hit point in the shape's space, and the triangle that holds it (a
    // shape placed where its mesh is has world space as its own).
    float4 from = ray.m_from, to = ray.m_to;
    if (!unplaced)
    {
        from = RayCast_pointToShape(sd, from, time);
        to = RayCast_pointToShape(sd, to, time);
    }
    const float4 p = from + (to - from) * hit.m_fraction;
    int quad;
    float4 c0, c1, c2, c3 = (float4)(0.f);
    if (corners)
    {
        // The leaf's copies of the corners and of the face type (word w of
        // its second float4): the face record is then not waited for here.
        c0 = corners[0], c1 = corners[1], c2 = corners[2];
        quad = as_uint(c1.w) == 2u;
        if (quad) c3 = corners[3];
    }
    else
    {
        __global const float4* v = vertices + sd->m_vOffset;
        quad = f->m_type == 2;
        c0 = v[f->m_v[0]], c1 = v[f->m_v[1]], c2 = v[f->m_v[2]];
        if (quad) c3 = v[f->m_v[3]];
    }
    int k[3] = {0, 1, 2};
    float4 w = Scene_barycentric(p, c0, c1, c2);
    uint flags = 0u;
    if (quad && (w.x < -1e-5f || w.y < -1e-5f || w.z < -1e-5f))
    {
        k[0] = 2, k[1] = 3, k[2] = 0;
        w = Scene_barycentric(p, c2, c3, c0);
        flags = 1u;
    }
    const float4 p0 = flags ? c2 : c0, p1 = flags ? c3 : c1, p2 = flags ? c0 : c2;

    const float4 ng = RayCast_cross3(RayCast_sub(p1, p0), RayCast_sub(p2, p0));
    const float4 ngWorld = HitAttributes_toWorld(sd, ng, time, unplaced);
    float4 nsWorld = ngWorld;
    const int ni[3] = {f->m_n[k[0]], f->m_n[k[1]], f->m_n[k[2]]};
    __global const half* normals = (__global const half*)normalStream;
    if (normals && ni[0] >= 0 && ni[1] >= 0 && ni[2] >= 0)
    {
        const float4 n = w.x * vload_half4(sd->m_nOffset + (uint)ni[0], normals) +
                         w.y * vload_half4(sd->m_nOffset + (uint)ni[1], normals) +
                         w.z * vload_half4(sd->m_nOffset + (uint)ni[2], normals);
        const float4 n3 = (float4)(n.x, n.y, n.z, 0.f);
        if (RayCast_dot3(n3, n3) > 0.f) nsWorld = HitAttributes_toWorld(sd, n3, time, unplaced);
    }
    const int ti[3] = {f->m_t[k[0]], f->m_t[k[1]], f->m_t[k[2]]};
    const int t1i[3] = {f->m_t1[k[0]], f->m_t1[k[1]], f->m_t1[k[2]]};
    const float4 uv = (sd->m_hasUv & 1u) ? HitAttributes_uv((__global const half*)uv0Stream, sd->m_t0Offset, ti, w,
                                                             sd->m_uvRangeMin, sd->m_uvRangeMax)
                                          : (float4)(0.f);
    const float4 uv1 = (sd->m_hasUv & 2u) ? HitAttributes_uv((__global const half*)uv1Stream, sd->m_t1Offset, t1i, w,
                                                              sd->m_uv1RangeMin, sd->m_uv1RangeMax)
                                           : (float4)(0.f);
    const uint material = sd->m_materialIdx != 0xFFFFFFFFu ? sd->m_materialIdx : (uint)f->m_m;
    // Field by field, with every read done: a record built in private memory
    // and copied whole is read back in wider pieces than it was written.
    out->m_ng = ngWorld;
    out->m_ns = nsWorld;
    out->m_uv = uv;
    out->m_uv1 = uv1;
    out->m_flags = flags;
    out->m_materialIdx = material;
    for (int s = 0; s < 4; ++s) out->m_vtxValues[s] = 0;
#ifdef OBR_1209_VERTEX_MAP
    // Per-vertex values: set s of vertex j at half (vOffset + nVtx) * 8 +
    // s * nVtx + j of the vertex buffer.
    __global const half* values = (__global const half*)vertices + (sd->m_vOffset + sd->m_nVtx) * 8u;
    const uint sets = min(sd->m_nVtxValueSets, 4u);
    for (uint s = 0; s < sets; ++s)
    {
        const uint base = s * sd->m_nVtx;
        const float value = w.x * vload_half(base + (uint)f->m_v[k[0]], values) +
                            w.y * vload_half(base + (uint)f->m_v[k[1]], values) +
                            w.z * vload_half(base + (uint)f->m_v[k[2]], values);
        vstore_half(value, s, (__global half*)out->m_vtxValues);
    }
#endif
}

// Writes the attributes of hit (found for ray) to *out; a dead ray, a miss,
// a curve hit or a hit without a shape leave *out as it is. The scene
// buffers: vertices (then the per-vertex value halves), normals, texture
// coordinates 0 and 1, faces and shape records.
static inline void HitAttributes_fill(__global const float4* vertices, __global const char* normalStream,
                                      __global const char* uv0Stream, __global const char* uv1Stream,
                                      __global const Face* faces, __global const ShapeData* shapes, Ray ray,
                                      Hit hit, __global HitNormal* out)
{
    if (ray.m_from.w == 0.f || hit.m_idx == -1 || hit.m_idx == -2 || hit.m_subShapeIdx < 0) return;
    const int unplaced = RayCast_isUnplaced(shapes + hit.m_subShapeIdx, ray.m_to.w);
    HitAttributes_fillKnown(vertices, normalStream, uv0Stream, uv1Stream, faces, shapes, ray, hit, unplaced, 0, out);
}

#endif
