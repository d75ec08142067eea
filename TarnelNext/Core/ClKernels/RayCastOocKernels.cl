#line 2 "RayCastOocKernels.cl"
// RayCastOocKernels: the fill pass of the out-of-core geometry cast. Each
// launch slot turns its hit (left in gHits by the traversal passes) into the
// ray's shading inputs. Geometry comes from the face and vertex pools for a
// mesh light and from the geometry cache for every other mesh; a slot whose
// mesh geometry is not resident flags it in gRequests and stays incomplete
// until a later pass. Completed slots (gCompleted) are skipped.

KERNEL_BEGIN void ClearHitsKernel(GLOBAL Hit* gHits, const int cN)
{
    const int i = (int)GET_GLOBAL_IDX;
    if (i >= cN) return;
    gHits[i].m_fraction = 1.f;
    gHits[i].m_idx = TN_INVALID_IDX;
}
KERNEL_END

KERNEL_BEGIN void FillShadingInputsOocKernel(const GLOBAL int* gRayIdx, const GLOBAL float* gRays,
                                             const GLOBAL Hit* gHits, const GLOBAL u32* gRayCount,
                                             const GLOBAL u32* gRayFlags, const GLOBAL char* gFaceBuffer,
                                             const GLOBAL char* gVtxBuffer, const GLOBAL char* gAuxBuffer,
                                             const GLOBAL char* gOocCacheBuffer,
                                             GLOBAL XformNodeHeader* gXformNodeHeaders, GLOBAL char* gInputs,
                                             GLOBAL u8* gRequests, GLOBAL u8* gCompleted)
{
    const u32 slot = (u32)GET_GLOBAL_IDX;
    if (slot >= gRayCount[0]) return;
    const u32 idx = (u32)gRayIdx[slot];
    if (idx == TN_INVALID_IDX) return;
    if ((gRayFlags[idx] & XF_TRAVERSAL_DONE) || gCompleted[slot]) return;
    GLOBAL u32* inputs = (GLOBAL u32*)gInputs;
    const GLOBAL float* ray = gRays + 8 * (size_t)idx;
    const float time = ray[3];
    const float4 from = make_float4(ray[0], ray[1], ray[2], 0.f);
    const float4 to = from + make_float4(ray[4], ray[5], ray[6], 0.f) * ray[7];
    const Hit hit = gHits[slot];

    GLOBAL RayCone* cone = SHADINGDATA_RAYCONE(inputs, idx);
    cone->m_t = ray[7];
    *SHADINGDATA_INVEC(inputs, idx) = encodeDir(to - from);
    GLOBAL ShaderInputsHot* hot = SHADINGDATA_HOT(inputs, idx);
    GLOBAL ShaderInputsCold* cold = SHADINGDATA_COLD(inputs, idx);
    if (hit.m_idx == TN_INVALID_IDX)
    {
        hot->m_shapeIdx = TN_INVALID_IDX;
        hot->m_primIdx = TN_INVALID_IDX;
        hot->m_materialIdx = TN_INVALID_IDX;
        gCompleted[slot] = 1;
        return;
    }
    const float4 x = from + (to - from) * hit.m_fraction;
    cone->m_t *= hit.m_fraction;
    const u32 shape = hit.m_shapeIdx & 0x7fffffffu;
    const bool second = (hit.m_shapeIdx & 0x80000000u) != 0u;
    GLOBAL XformNodeHeader* h = gXformNodeHeaders + shape;
    if (h->m_type == NODE_LIGHT)
    {
        const float4 n = h->m_subtype == LIGHT_SPHERE ? normalize3(x - h->m_translation) : make_float4(1.f, 0.f, 0.f, 0.f);
        const float2 e = encodeDir(n);
        hot->m_shapeIdx = shape;
        hot->m_primIdx = hit.m_idx;
        hot->m_materialIdx = TN_INVALID_IDX;
        hot->m_xx = x.x;
        hot->m_xy = x.y;
        hot->m_xz = x.z;
        hot->m_nsx = hot->m_ngx = e.x;
        hot->m_nsy = hot->m_ngy = e.y;
        ShaderInputsColdSetUv(cold, make_float4(0.f, 0.f, 0.f, 0.f), make_float4(0.f, 0.f, 0.f, 0.f));
        gCompleted[slot] = 1;
        return;
    }

    const u32 parent = h->u.m_shapeData.m_parent != TN_INVALID_IDX ? h->u.m_shapeData.m_parent : shape;
    const GLOBAL XformNodeHeader* ph = gXformNodeHeaders + parent;
    if (ph->u.m_shapeData.m_faceOffset == TN_INVALID_IDX)
    {
        gRequests[parent] = 1;
        return;
    }
    if (parent != shape)
    {
        // Every work item copies the same values.
        h->u.m_shapeData.m_faceOffset = ph->u.m_shapeData.m_faceOffset;
        h->u.m_shapeData.m_vtxOffsets[0] = ph->u.m_shapeData.m_vtxOffsets[0];
        h->u.m_shapeData.m_vtxOffsets[1] = ph->u.m_shapeData.m_vtxOffsets[1];
        h->u.m_shapeData.m_vtxOffsets[2] = ph->u.m_shapeData.m_vtxOffsets[2];
    }
    const bool resident = h->m_lighttype == LIGHT_MESH;
    const GLOBAL u8* faces = (const GLOBAL u8*)(resident ? gFaceBuffer : gOocCacheBuffer);
    const GLOBAL u8* vtx = (const GLOBAL u8*)(resident ? gVtxBuffer : gOocCacheBuffer);
    const GLOBAL XformNodeHeader* hc = h;

    const u32 face = hit.m_idx;
    float4 v0, v1, v2, v3, n0, n1, n2, n3;
    v3 = n0 = n1 = n2 = n3 = make_float4(0.f, 0.f, 0.f, 0.f);
    Scene_getVtxWs(0, face, &v0, &v1, &v2, &v3, hc, faces, vtx, time);
    Scene_getNormal(0, face, &n0, &n1, &n2, &n3, hc, faces, vtx);
    // Weights of corners 0, 1, 2, or of 0, 2, 3 for a quad's second triangle.
    const float4 b = make_float4(hit.m_bx, hit.m_by, 1.f - hit.m_bx - hit.m_by, 0.f);
    const float4 a1 = second ? v2 : v1, a2 = second ? v3 : v2;
    const float4 m1 = second ? n2 : n1, m2 = second ? n3 : n2;
    float4 n = n0 * b.x + m1 * b.y + m2 * b.z;
    // The geometric normal from the world-space corners: exact under
    // non-uniform scale, where rotating the hit's own normal is not.
    const float4 ng = normalize3(cross3(a1 - v0, a2 - v0));

    float4 uvs[2];
    uvs[0] = uvs[1] = make_float4(0.f, 0.f, 0.f, 0.f);
    float4 t0, t1, t2, t3;
    t0 = t1 = t2 = t3 = make_float4(0.f, 0.f, 0.f, 0.f);
    const u32 nSets = Scene_getNUVset(0, hc) < 2u ? Scene_getNUVset(0, hc) : 2u;
    for (int s = (int)nSets - 1; s >= 0; --s)
    {
        t0 = t1 = t2 = t3 = make_float4(0.f, 0.f, 0.f, 0.f);
        Scene_getUVset(0, face, &t0, &t1, &t2, &t3, hc, faces, vtx, (u32)s);
        const float4 u1 = second ? t2 : t1, u2 = second ? t3 : t2;
        uvs[s] = t0 * b.x + u1 * b.y + u2 * b.z;
    }
    const float4 u1 = second ? t2 : t1, u2 = second ? t3 : t2;

    if (isBadForShadingNormal(n))
        n = ng;
    else
        n = normalize3(Scene_rotate(0, n, hc, time));

    // Texture-to-world area ratio of the ray cone, guarded for degenerate
    // faces and faces without texture coordinates.
    float tArea = fabs(cross2(t1 - t0, t2 - t0)) * 0.5f;
    float pArea = length3(cross3(v1 - v0, v2 - v0)) * 0.5f;
    if (second)
    {
        tArea += fabs(cross2(t2 - t0, t3 - t0)) * 0.5f;
        pArea += length3(cross3(v2 - v0, v3 - v0)) * 0.5f;
    }
    if (pArea < FLT_EPSILON) pArea = tArea;
    cone->m_ta_pa = tArea < FLT_EPSILON ? 1.f : tArea / pArea;
    *SHADINGDATA_DPDU(inputs, idx) = calcDpdu(make_float4(0.f, 0.f, 0.f, 0.f), v0, a1, a2, t0, u1, u2, n);

    hot->m_shapeIdx = shape;
    hot->m_primIdx = hit.m_idx;
    hot->m_materialIdx = Scene_getMaterialIdx(face, hc, faces, (const GLOBAL u8*)gAuxBuffer);
    hot->m_xx = x.x;
    hot->m_xy = x.y;
    hot->m_xz = x.z;
    const float2 en = encodeDir(n), eg = encodeDir(ng);
    hot->m_nsx = en.x;
    hot->m_nsy = en.y;
    hot->m_ngx = eg.x;
    hot->m_ngy = eg.y;
    cold->m_ox = h->m_translation.x;
    cold->m_oy = h->m_translation.y;
    cold->m_oz = h->m_translation.z;
    ShaderInputsColdSetUv(cold, uvs[0], uvs[1]);
    gCompleted[slot] = 1;
}
KERNEL_END
