
#line 2 "RayCastSimpleKernels.cl"
// The kernels of the two-level ray cast. RayCastKernel finds the nearest
// hit of each listed ray (12 bytes per ray); FillHitsKernel turns each hit
// into the ray's shading inputs. RayCastFillHitsKernel does both in one
// work item, the fill reading the hit from registers instead of the hit
// buffer, where the cast and the fill are compiled with the same options.
// One work item per launch slot; slots past the ray count, holes
// (TN_INVALID_IDX) and rays marked XF_TRAVERSAL_DONE are left untouched, as
// are ray indices beyond the hit buffer's capacity. A ray record is eight
// floats: origin, time, direction, length.
//
// The kernels that fill take, after the buffers, the table of the materials
// whose hits may be filled with the lighting fields alone (gLightingOnly, one
// byte per material, cLightingOnlyCount of them, as the host's HitFill): the
// point, both normals, the direction, the distance and the shape, face and
// material indices, as a whole fill gives them; the object origin, the
// texture coordinates and the tangents are then zero and the texture to
// surface area ratio 1. With a count of 0 (the table may then be null) every
// hit is filled whole. The occlusion fills take the table and ignore it.

TN_INLINE bool RayCast_skip(int gIdx, int maxRays, const GLOBAL u32* gRayIndices, const GLOBAL u32* gRayCount,
                            const GLOBAL u32* gRayFlags, int capacity, u32* rayIdx)
{
    if (gIdx >= maxRays || (u32)gIdx >= gRayCount[0]) return true;
    const u32 i = gRayIndices[gIdx];
    if (i == TN_INVALID_IDX || i >= (u32)capacity) return true;
    if (gRayFlags[i] & XF_TRAVERSAL_DONE) return true;
    *rayIdx = i;
    return false;
}

// The nearest hit of ray i (its traversal statistics counted in the render
// modes that ask for them).
TN_INLINE HitMin RayCast_nearest(LOCAL u32* stack, u32 i, const GLOBAL u8* gBvh, const GLOBAL u8* gFaces,
                                 const GLOBAL u8* gVtx, const GLOBAL XformNodeHeader* gHeaders,
                                 const GLOBAL float* gRays, const GLOBAL u32* gRayFlags, GLOBAL u32* gShadingData,
                                 GLOBAL float4* gTransmission, u32 cRoot)
{
    const GLOBAL float* ray = gRays + 8 * (size_t)i;
#if defined(RENDER_MODE_FIRST_HIT_BVH_COUNT)
    GLOBAL u16* counter = SHADINGDATA_BVHCOUNT(gShadingData, i);
    *counter = 0;
    return intersect1(stack, cRoot, ray, ray[3], gRayFlags[i], TN_INVALID_IDX, gTransmission + i, gHeaders, gBvh,
                      gFaces, gVtx, counter);
#else
    (void)gShadingData;
    return intersect1(stack, cRoot, ray, ray[3], gRayFlags[i], TN_INVALID_IDX, gTransmission + i, gHeaders, gBvh,
                      gFaces, gVtx);
#endif
}

KERNEL_BEGIN ATTR_REQ_WG_S(WG_SIZE) void RayCastKernel(const GLOBAL u8* gBvh, const GLOBAL u8* gFaces,
                                                       const GLOBAL u8* gVtx, const GLOBAL u8* gAux,
                                                       const GLOBAL XformNodeHeader* gHeaders,
                                                       const GLOBAL u32* gRayIndices, const GLOBAL float* gRays,
                                                       const GLOBAL u32* gRayCount, const GLOBAL u32* gRayFlags,
                                                       GLOBAL u32* gShadingData, GLOBAL HitMin* gHits,
                                                       GLOBAL float4* gTransmission, u32 cRoot, int cMaxRays,
                                                       int cCapacity)
{
    LOCAL u32 stacks[FAT_NODE_STACK_SIZE * WG_SIZE];
    (void)gAux;
    u32 i = 0;
    if (RayCast_skip((int)GET_GLOBAL_IDX, cMaxRays, gRayIndices, gRayCount, gRayFlags, cCapacity, &i)) return;
    gHits[i] = RayCast_nearest(stacks + GET_LOCAL_IDX, i, gBvh, gFaces, gVtx, gHeaders, gRays, gRayFlags, gShadingData,
                               gTransmission, cRoot);
}
KERNEL_END

// The halves of the UV sets the shape has; +0 (the half 0x0000) for the
// others, stored as it is instead of converted.
TN_INLINE void FillHits_setUv(GLOBAL ShaderInputsCold* cold, u32 sets, float4 uv, float4 uv1)
{
    if (sets > 0u)
    {
        vstore_half(uv.x, 0, (GLOBAL half*)&cold->m_uvx);
        vstore_half(uv.y, 0, (GLOBAL half*)&cold->m_uvy);
        vstore_half(uv.z, 0, (GLOBAL half*)&cold->m_uvz);
    }
    else
        cold->m_uvx = cold->m_uvy = cold->m_uvz = (u16)0;
    if (sets > 1u)
    {
        vstore_half(uv1.x, 0, (GLOBAL half*)&cold->m_uv1x);
        vstore_half(uv1.y, 0, (GLOBAL half*)&cold->m_uv1y);
        vstore_half(uv1.z, 0, (GLOBAL half*)&cold->m_uv1z);
    }
    else
        cold->m_uv1x = cold->m_uv1y = cold->m_uv1z = (u16)0;
}

// The corners of UV set 0 of the face (zero where the shape has no UV data;
// a corner whose index is -1 stays zero), the value of set 0 at the
// barycentric coordinates b, and with two sets that of set 1.
TN_INLINE void FillHits_uvSets(u32 face, bool second, float4 b, const GLOBAL XformNodeHeader* h, const GLOBAL u8* gFaces,
                               const GLOBAL u8* gVtx, u32 nSets, float4* t0, float4* t1, float4* t2, float4* t3,
                               float4* uv0, float4* uv1)
{
    const GLOBAL u8* faceBase = Scene_getFaceBlock(h, gFaces);
    const u32 uvOffset = Scene_loadU32(faceBase + 12);
    const u32 dataOffset = h->u.m_shapeData.m_vtxOffsets[2];
    const float4 z = make_float4(0.f, 0.f, 0.f, 0.f);
    if (uvOffset == TN_INVALID_IDX || dataOffset == TN_INVALID_IDX)
    {
        // Zero corners, interpolated all the same: a negative weight gives
        // a -0, which the record keeps.
        if (nSets > 1u) *uv1 = z * b.x + z * b.y + z * b.z;
        *uv0 = z * b.x + z * b.y + z * b.z;
        return;
    }
    const bool quad = Scene_getFaceType(face, faceBase) == FACE_QUAD;
    const int4 idx = Scene_decompressIdx(face, uvOffset, faceBase);
    const GLOBAL u8* data = gVtx + (size_t)dataOffset * CACHE_ALIGNMENT;
    if (nSets > 1u)
    {
        const GLOBAL u8* d1 = data + (size_t)h->u.m_shapeData.m_uvBufferStride;
        const float4 s0 = idx.x != -1 ? Scene_loadHalf3(d1, idx.x) : z;
        const float4 s1 = idx.y != -1 ? Scene_loadHalf3(d1, idx.y) : z;
        const float4 s2 = idx.z != -1 ? Scene_loadHalf3(d1, idx.z) : z;
        const float4 s3 = quad && idx.w != -1 ? Scene_loadHalf3(d1, idx.w) : z;
        *uv1 = s0 * b.x + (second ? s2 : s1) * b.y + (second ? s3 : s2) * b.z;
    }
    if (idx.x != -1) *t0 = Scene_loadHalf3(data, idx.x);
    if (idx.y != -1) *t1 = Scene_loadHalf3(data, idx.y);
    if (idx.z != -1) *t2 = Scene_loadHalf3(data, idx.z);
    if (quad && idx.w != -1) *t3 = Scene_loadHalf3(data, idx.w);
    *uv0 = *t0 * b.x + (second ? *t2 : *t1) * b.y + (second ? *t3 : *t2) * b.z;
}

// The corner normals of the hit triangle (corners 0, 1 and 2 of the face,
// or 0, 2 and 3 for the second triangle of a quad) as Scene_getNormal gives
// them: left as they are where the face block has no normal indices, zero
// where the shape has no normal data; the fourth corner of a face that is no
// quad is zero.
TN_INLINE void FillHits_normals(u32 face, bool second, const GLOBAL XformNodeHeader* h, const GLOBAL u8* gFaces,
                                const GLOBAL u8* gVtx, float4* n0, float4* m1, float4* m2)
{
    const GLOBAL u8* faceBase = Scene_getFaceBlock(h, gFaces);
    const u32 nOffset = Scene_loadU32(faceBase + 8);
    if (nOffset == TN_INVALID_IDX) return;
    const float4 z = make_float4(0.f, 0.f, 0.f, 0.f);
    const u32 dataOffset = h->u.m_shapeData.m_vtxOffsets[1];
    if (dataOffset == TN_INVALID_IDX)
    {
        *n0 = *m1 = *m2 = z;
        return;
    }
    const bool quad = Scene_getFaceType(face, faceBase) == FACE_QUAD;
    const int4 idx = Scene_decompressIdx(face, nOffset, faceBase);
    const GLOBAL u8* data = gVtx + (size_t)dataOffset * CACHE_ALIGNMENT;
    *n0 = Scene_loadHalf3(data, idx.x);
    *m1 = Scene_loadHalf3(data, second ? idx.z : idx.y);
    *m2 = !second ? Scene_loadHalf3(data, idx.z) : quad ? Scene_loadHalf3(data, idx.w) : z;
}

// The texture frame of a hit on a triangle of the face with corners v0..v3
// (the second triangle of a quad where second) at barycentric coordinates b
// and unit shading normal n: the texture to surface area ratio, the tangents
// along u and v as two octahedral pairs, and the interpolated UV sets (nSets
// of them, at most 2).
TN_INLINE void FillHits_textureFrame(u32 face, bool second, float4 b, float4 n, float4 v0, float4 v1, float4 v2,
                                     float4 v3, const GLOBAL XformNodeHeader* h, const GLOBAL u8* gFaces,
                                     const GLOBAL u8* gVtx, u32 nSets, float* taPaOut, float4* tangents,
                                     float4* uv0, float4* uv1)
{
    // The first UV set's corners (which the tangents below read) and the
    // second set's interpolated value, as Scene_getUVset gives them: the
    // sets share the face's UV indices, decompressed once. Named values
    // instead of a private array, which the device compiler would keep in
    // memory.
    float4 t0, t1, t2, t3;
    t0 = t1 = t2 = t3 = make_float4(0.f, 0.f, 0.f, 0.f);
    if (nSets > 0u) FillHits_uvSets(face, second, b, h, gFaces, gVtx, nSets, &t0, &t1, &t2, &t3, uv0, uv1);
    const float4 u1 = second ? t2 : t1, u2 = second ? t3 : t2;
    const float4 a1 = second ? v2 : v1, a2 = second ? v3 : v2;

    // The texture to surface area ratio is 1 wherever the texture area is
    // below epsilon, whatever the surface area: the latter only otherwise.
    float tArea = fabs(cross2(t1 - t0, t2 - t0)) * 0.5f;
    if (second) tArea += fabs(cross2(t2 - t0, t3 - t0)) * 0.5f;
    float taPa = 1.f;
    if (!(tArea < FLT_EPSILON))
    {
        float pArea = length3(cross3(v1 - v0, v2 - v0)) * 0.5f;
        if (second) pArea += length3(cross3(v2 - v0, v3 - v0)) * 0.5f;
        if (pArea < FLT_EPSILON) pArea = tArea;
        taPa = tArea / pArea;
    }
    *taPaOut = taPa;
    float4 dpdu, dpdv;
    calcDpduTangents(v0, a1, a2, t0, u1, u2, n, &dpdu, &dpdv);
    const float2 eu = encodeDir(dpdu), ev = encodeDir(dpdv);
    *tangents = make_float4(eu.x, eu.y, ev.x, ev.y);
}

// The shading inputs of ray i from its hit. Everything a hit needs is read
// and computed before the first store to the shading record: the record's
// stores cannot then make the compiler read the shape header, the face block
// or the ray again.
TN_INLINE void FillHits_store(u32 i, HitMin hm, const GLOBAL u8* gFaces, const GLOBAL u8* gVtx, const GLOBAL u8* gAux,
                              const GLOBAL XformNodeHeader* gHeaders, const GLOBAL float* gRays,
                              GLOBAL u32* gShadingData, const GLOBAL u8* gLightingOnly, u32 cLightingOnlyCount)
{
    // The ray record as two vector loads: (origin, time), (direction, length).
    const GLOBAL float4* ray = (const GLOBAL float4*)(gRays + 8 * (size_t)i);
    const float4 r0 = ray[0], r1 = ray[1];
    const float time = r0.w;
    const float4 from = make_float4(r0.x, r0.y, r0.z, 0.f);
    const float4 to = from + make_float4(r1.x, r1.y, r1.z, 0.f) * r1.w;

    GLOBAL RayCone* cone = SHADINGDATA_RAYCONE(gShadingData, i);
    GLOBAL float2* inVec = SHADINGDATA_INVEC(gShadingData, i);
    GLOBAL ShaderInputsHot* hot = SHADINGDATA_HOT(gShadingData, i);
    GLOBAL ShaderInputsCold* cold = SHADINGDATA_COLD(gShadingData, i);
    GLOBAL float4* dpduOut = SHADINGDATA_DPDU(gShadingData, i);
    const float2 eIn = encodeDir(to - from);
    if (hm.m_idx == TN_INVALID_IDX)
    {
        cone->m_t = r1.w;
        *inVec = eIn;
        hot->m_shapeIdx = TN_INVALID_IDX;
        hot->m_primIdx = TN_INVALID_IDX;
        hot->m_materialIdx = TN_INVALID_IDX;
        return;
    }
    const float4 x = from + (to - from) * hm.m_fraction;
    const float coneT = r1.w * hm.m_fraction;
    const u32 shape = hm.m_shapeIdx & 0x7fffffffu;
    const bool second = (hm.m_shapeIdx & 0x80000000u) != 0u;
    const GLOBAL XformNodeHeader* h = gHeaders + shape;
    if (h->m_type == NODE_LIGHT)
    {
        const float4 n = h->m_subtype == LIGHT_SPHERE ? normalize3(x - h->m_translation) : make_float4(1.f, 0.f, 0.f, 0.f);
        const float2 e = encodeDir(n);
        cone->m_t = coneT;
        *inVec = eIn;
        hot->m_xx = x.x;
        hot->m_xy = x.y;
        hot->m_xz = x.z;
        hot->m_shapeIdx = shape;
        hot->m_primIdx = hm.m_idx;
        hot->m_materialIdx = TN_INVALID_IDX;
        hot->m_nsx = hot->m_ngx = e.x;
        hot->m_nsy = hot->m_ngy = e.y;
        FillHits_setUv(cold, 0u, make_float4(0.f, 0.f, 0.f, 0.f), make_float4(0.f, 0.f, 0.f, 0.f));
        return;
    }

    const u32 face = hm.m_idx;
    float4 v0, v1, v2, v3, n0, m1, m2;
    v3 = n0 = m1 = m2 = make_float4(0.f, 0.f, 0.f, 0.f);
    Scene_getVtxWs(0, face, &v0, &v1, &v2, &v3, h, gFaces, gVtx, time);
    FillHits_normals(face, second, h, gFaces, gVtx, &n0, &m1, &m2);
    // Corners of the hit triangle: (0, 1, 2), or (0, 2, 3) for the second
    // triangle of a quad.
    const float4 a1 = second ? v2 : v1, a2 = second ? v3 : v2;
    const float4 b = calcBaryCrd(x, v0, a1, a2);
    float4 n = n0 * b.x + m1 * b.y + m2 * b.z;
    const float4 ng = normalize3(cross3(a1 - v0, a2 - v0));
    const u32 material = Scene_getMaterialIdx(face, h, gFaces, gAux);
    if (isBadForShadingNormal(n))
        n = ng;
    else
        n = normalize3(Scene_rotate(0, n, h, time));
    const float2 en = encodeDir(n), eg = encodeDir(ng);
    // The texture frame: the ratio, the tangents (two octahedral pairs), the
    // object origin and the UV sets, as the lighting fill leaves them unless
    // the material may read them.
    float taPa = 1.f;
    float4 tangents = make_float4(0.f, 0.f, 0.f, 0.f), origin = tangents, uv0 = tangents, uv1 = tangents;
    u32 nSets = 0u;
    if (!(material < cLightingOnlyCount && gLightingOnly[material] != 0u))
    {
        nSets = Scene_getNUVset(0, h) < 2u ? Scene_getNUVset(0, h) : 2u;
        FillHits_textureFrame(face, second, b, n, v0, v1, v2, v3, h, gFaces, gVtx, nSets, &taPa, &tangents, &uv0,
                              &uv1);
        origin = h->m_translation;
    }

    cone->m_t = coneT;
    cone->m_ta_pa = taPa;
    *inVec = eIn;
    *dpduOut = tangents;
    hot->m_xx = x.x;
    hot->m_xy = x.y;
    hot->m_xz = x.z;
    hot->m_nsx = en.x;
    hot->m_nsy = en.y;
    hot->m_ngx = eg.x;
    hot->m_ngy = eg.y;
    hot->m_shapeIdx = shape;
    hot->m_primIdx = hm.m_idx;
    hot->m_materialIdx = material;
    cold->m_ox = origin.x;
    cold->m_oy = origin.y;
    cold->m_oz = origin.z;
    FillHits_setUv(cold, nSets, uv0, uv1);
}

KERNEL_BEGIN ATTR_REQ_WG_S(WG_SIZE) void FillHitsKernel(const GLOBAL u8* gFaces, const GLOBAL u8* gVtx,
                                                        const GLOBAL u8* gAux, const GLOBAL XformNodeHeader* gHeaders,
                                                        const GLOBAL u32* gRayIndices, const GLOBAL float* gRays,
                                                        const GLOBAL u32* gRayCount, const GLOBAL u32* gRayFlags,
                                                        GLOBAL u32* gShadingData, const GLOBAL HitMin* gHits,
                                                        const GLOBAL u8* gLightingOnly, int cMaxRays, int cCapacity,
                                                        u32 cLightingOnlyCount)
{
    u32 i = 0;
    if (RayCast_skip((int)GET_GLOBAL_IDX, cMaxRays, gRayIndices, gRayCount, gRayFlags, cCapacity, &i)) return;
    FillHits_store(i, gHits[i], gFaces, gVtx, gAux, gHeaders, gRays, gShadingData, gLightingOnly, cLightingOnlyCount);
}
KERNEL_END

// RayCastKernel and FillHitsKernel in one work item; RayCastKernel's
// arguments. The hit is stored as RayCastKernel stores it.
KERNEL_BEGIN ATTR_REQ_WG_S(WG_SIZE) void RayCastFillHitsKernel(const GLOBAL u8* gBvh, const GLOBAL u8* gFaces,
                                                               const GLOBAL u8* gVtx, const GLOBAL u8* gAux,
                                                               const GLOBAL XformNodeHeader* gHeaders,
                                                               const GLOBAL u32* gRayIndices, const GLOBAL float* gRays,
                                                               const GLOBAL u32* gRayCount, const GLOBAL u32* gRayFlags,
                                                               GLOBAL u32* gShadingData, GLOBAL HitMin* gHits,
                                                               GLOBAL float4* gTransmission,
                                                               const GLOBAL u8* gLightingOnly, u32 cRoot, int cMaxRays,
                                                               int cCapacity, u32 cLightingOnlyCount)
{
    LOCAL u32 stacks[FAT_NODE_STACK_SIZE * WG_SIZE];
    u32 i = 0;
    if (RayCast_skip((int)GET_GLOBAL_IDX, cMaxRays, gRayIndices, gRayCount, gRayFlags, cCapacity, &i)) return;
    const HitMin hm = RayCast_nearest(stacks + GET_LOCAL_IDX, i, gBvh, gFaces, gVtx, gHeaders, gRays, gRayFlags,
                                      gShadingData, gTransmission, cRoot);
    gHits[i] = hm;
    FillHits_store(i, hm, gFaces, gVtx, gAux, gHeaders, gRays, gShadingData, gLightingOnly, cLightingOnlyCount);
}
KERNEL_END

// The part of FillHitsKernel's record that a shadow ray is read for when
// nothing transmits: the shape hit (TN_INVALID_IDX for a miss) and the ray's
// direction, computed as FillHitsKernel computes them. The rest of the record
// is left as it was.
TN_INLINE void FillOcclusionHits_store(u32 i, HitMin hm, const GLOBAL float* gRays, GLOBAL u32* gShadingData)
{
    const GLOBAL float4* ray = (const GLOBAL float4*)(gRays + 8 * (size_t)i);
    const float4 r0 = ray[0], r1 = ray[1];
    const float4 from = make_float4(r0.x, r0.y, r0.z, 0.f);
    const float4 to = from + make_float4(r1.x, r1.y, r1.z, 0.f) * r1.w;
    *SHADINGDATA_INVEC(gShadingData, i) = encodeDir(to - from);
    SHADINGDATA_HOT(gShadingData, i)->m_shapeIdx = hm.m_idx == TN_INVALID_IDX ? TN_INVALID_IDX : hm.m_shapeIdx & 0x7fffffffu;
}

// Same arguments as FillHitsKernel.
KERNEL_BEGIN ATTR_REQ_WG_S(WG_SIZE) void FillOcclusionHitsKernel(const GLOBAL u8* gFaces, const GLOBAL u8* gVtx,
                                                                 const GLOBAL u8* gAux,
                                                                 const GLOBAL XformNodeHeader* gHeaders,
                                                                 const GLOBAL u32* gRayIndices, const GLOBAL float* gRays,
                                                                 const GLOBAL u32* gRayCount, const GLOBAL u32* gRayFlags,
                                                                 GLOBAL u32* gShadingData, const GLOBAL HitMin* gHits,
                                                                 const GLOBAL u8* gLightingOnly, int cMaxRays,
                                                                 int cCapacity, u32 cLightingOnlyCount)
{
    (void)gFaces;
    (void)gVtx;
    (void)gAux;
    (void)gHeaders;
    (void)gLightingOnly;
    (void)cLightingOnlyCount;
    u32 i = 0;
    if (RayCast_skip((int)GET_GLOBAL_IDX, cMaxRays, gRayIndices, gRayCount, gRayFlags, cCapacity, &i)) return;
    FillOcclusionHits_store(i, gHits[i], gRays, gShadingData);
}
KERNEL_END

// RayCastKernel and FillOcclusionHitsKernel in one work item; RayCastKernel's
// arguments. The hit goes from registers to the fill alone: nothing reads an
// occlusion cast's hit record, so gHits is left as it was.
KERNEL_BEGIN ATTR_REQ_WG_S(WG_SIZE) void RayCastFillOcclusionHitsKernel(
    const GLOBAL u8* gBvh, const GLOBAL u8* gFaces, const GLOBAL u8* gVtx, const GLOBAL u8* gAux,
    const GLOBAL XformNodeHeader* gHeaders, const GLOBAL u32* gRayIndices, const GLOBAL float* gRays,
    const GLOBAL u32* gRayCount, const GLOBAL u32* gRayFlags, GLOBAL u32* gShadingData, GLOBAL HitMin* gHits,
    GLOBAL float4* gTransmission, const GLOBAL u8* gLightingOnly, u32 cRoot, int cMaxRays, int cCapacity,
    u32 cLightingOnlyCount)
{
    LOCAL u32 stacks[FAT_NODE_STACK_SIZE * WG_SIZE];
    (void)gAux;
    (void)gLightingOnly;
    (void)cLightingOnlyCount;
    u32 i = 0;
    if (RayCast_skip((int)GET_GLOBAL_IDX, cMaxRays, gRayIndices, gRayCount, gRayFlags, cCapacity, &i)) return;
    (void)gHits;
    const HitMin hm = RayCast_nearest(stacks + GET_LOCAL_IDX, i, gBvh, gFaces, gVtx, gHeaders, gRays, gRayFlags,
                                      gShadingData, gTransmission, cRoot);
    FillOcclusionHits_store(i, hm, gRays, gShadingData);
}
KERNEL_END
