#line 2 "IntegratorGpuSimpleShaderKernel.cl"
// IntegratorGpuSimpleShaderKernel: Material execution, ray extension and light-vertex sampling kernels.

// The shading point of path r from the structure-of-arrays shading data.
TN_INLINE void shadingDataToInputs(__global u32* sd, int r, ShaderInputs* in)
{
    u32* words = (u32*)in;
    for (int k = 0; k < (int)(sizeof(ShaderInputs) / 4); ++k) words[k] = 0u;
    __global const ShaderInputsHot* hot = SHADINGDATA_HOT(sd, (u32)r);
    __global const ShaderInputsCold* cold = SHADINGDATA_COLD(sd, (u32)r);
    in->m_p = hitPosition(hot);
    in->m_ns = hitNs(hot);
    in->m_ng = hitNg(hot);
    in->m_inVec = hitInVec(sd, r);
    in->m_origin = (float4)(cold->m_ox, cold->m_oy, cold->m_oz, 0.f);
    in->m_uv[0] = cold->m_uvx;
    in->m_uv[1] = cold->m_uvy;
    in->m_uv[2] = cold->m_uvz;
    in->m_uv1[0] = cold->m_uv1x;
    in->m_uv1[1] = cold->m_uv1y;
    in->m_uv1[2] = cold->m_uv1z;
    const float4 t = *SHADINGDATA_DPDU(sd, (u32)r);
    in->m_dpdu = xyz0(t);
    in->m_dpdv = cross3(in->m_ns, in->m_dpdu);
    in->m_shapeIdx = hot->m_shapeIdx;
    in->m_primIdx = hot->m_primIdx;
    in->cone = *SHADINGDATA_RAYCONE(sd, (u32)r);
}

__kernel void ShaderExecKernel(__global const char* gAuxBuffer, __global const TextureNodeHeader* gTextureNodeHeaders,
                               __global const char* gTextureBuffer, __global const int* gPathIdx,
                               __global const int* gPathCount, __global const int* gSortedIdx,
                               __global const int* gSortedIdxCounter, __global PathData* gPathData,
                               __global u32* gInputs, __global const u8* gBits,
                               __global const MaterialHeader* gMaterialHeaders, __global ClosureParams* gClosuresOut,
                               OOC_TEX_ARGS, float cMipOffset)
{
    (void)gPathIdx;
    (void)gPathCount;
    const int g = get_global_id(0);
    if (g >= gSortedIdxCounter[0]) return;
    const int r = gSortedIdx[g];
    if (r == (int)TN_INVALID_IDX) return;
    __global ClosureParams* out = gClosuresOut + r * MAX_CLOSURES;
    out[0].m_nClosures = 0;
    __global const ShaderInputsHot* hot = SHADINGDATA_HOT(gInputs, (u32)r);
    const u32 materialIdx = hot->m_materialIdx;
    if (hot->m_shapeIdx == TN_INVALID_IDX || materialIdx == TN_INVALID_IDX) return;
    __global const MaterialBits* bits =
        (__global const MaterialBits*)(gBits + gMaterialHeaders[materialIdx].m_surface);
    if (seIsPlainDiffuse(bits))
    {
        // The closure the interpreter would leave for the program, from the
        // three fields of the hit it reads, turned to the arriving side as
        // brdfFlipNormal turns it (a diffuse lobe is never roughened) and
        // stored once. A list of one closure needs no selection draw: every
        // reader of m_brdfSamplingXi picks the first closure of such a list
        // whatever it holds, so the draw is neither taken nor stored.
        const u32 type = bits[1].m_type;
        ClosureParams c;
        seSetPlainDiffuse(&c, sePlainDiffuseCoeff(bits), hitNs(hot), type);
        if (!brdfKeepsNormal(type))
        {
            const float4 n = getN(&c);
            if (brdfFacesAway(n, hitInVec(gInputs, r), hitNg(hot))) setN(&c, -n);
        }
        c.m_nClosures = 1u;
        out[0] = c;
        return;
    }
    __global PathData* path = gPathData + r;
    RngState rng;
    rng.m_seed = path->m_rngSeed;
    ShaderInputs in;
    shadingDataToInputs(gInputs, r, &in);
    ClosureParams closures[MAX_CLOSURES];
    const int n = executeShader(r, gTextureNodeHeaders, gTextureBuffer, gAuxBuffer, gBits, gMaterialHeaders,
                                materialIdx, cMipOffset, getRandom(&rng), &in, closures, OOC_TEX_ARG_LIST);
    if (n <= 0) return;
    for (int i = 0; i < n; ++i) out[i] = closures[i];
    brdfFlipNormal(out, n, in.m_inVec, in.m_ng, path->m_rayDepth);
    out[0].m_nClosures = (u8)n;
    path->m_brdfSamplingXi = getRandom(&rng);
}

__kernel void RayExtensionKernel(__global const char* gAuxBuffer, __global const XformNodeHeader* gXformNodeHeaders,
                                 __global const TextureNodeHeader* gTextureNodeHeaders,
                                 __global const char* gTextureBuffer, __global const int* gPathIdx,
                                 __global float4* gRays, __global const int* gPathCount, __global PathData* gPathData,
                                 __global int* gActivePathCount, __global u32* gRayFlags, __global u32* gInputs,
                                 __global ShadowRayData* gShadowRayData, __global const u8* gBits,
                                 __global const MaterialHeader* gMaterialHeaders, __global float4* gTransmissionOut,
                                 OOC_TEX_ARGS, float cRayCastEpsilon, float cMipOffset, int cNextDepth, int cMaxDepth)
{
    const int r = pathOfItem(gPathIdx, gPathCount, get_global_id(0));
    if (r < 0 || (gRayFlags[r] & XF_TRAVERSAL_DONE)) return;
    __global const ShaderInputsHot* hot = SHADINGDATA_HOT(gInputs, (u32)r);
    const u32 hit = hot->m_shapeIdx;
    if (hit == TN_INVALID_IDX ||
        (gShadowRayData[r].m_shadowRayType == SHADOW_RAY_TYPE_OBJ && hit == gShadowRayData[r].m_lightIndex))
    {
        gRayFlags[r] |= XF_TRAVERSAL_DONE;
        return;
    }
    const u32 m = hot->m_materialIdx;
    if (m == TN_INVALID_IDX || !(gMaterialHeaders[m].m_flags & MAT_FLAG_NEED_RAY_EXTENSION))
    {
        gTransmissionOut[r] = (float4)(0.f);
        gRayFlags[r] |= XF_TRAVERSAL_DONE;
        return;
    }
    if (cMaxDepth <= cNextDepth) gShadowRayData[r].m_overMaxDepth = 1u;
    RngState rng = pathRandom(gPathData + r);
    float4 from = gRays[2 * r], dir = gRays[2 * r + 1];
    ShaderInputs in;
    shadingDataToInputs(gInputs, r, &in);
    const float4 t = extendRay(r, gAuxBuffer, gXformNodeHeaders, gTextureNodeHeaders, gTextureBuffer, gBits,
                               gMaterialHeaders, &in, m, OOC_TEX_ARG_LIST, &from, &dir, cRayCastEpsilon, cMipOffset,
                               getRandom(&rng));
    const float4 old = gTransmissionOut[r];
    gTransmissionOut[r] = (float4)(old.x * t.x, old.y * t.y, old.z * t.z, old.w * t.w);
    if (t.x > 0.f || t.y > 0.f || t.z > 0.f)
    {
        gRays[2 * r] = (float4)(from.x, from.y, from.z, gRays[2 * r].w);
        gRays[2 * r + 1].w = dir.w;
        atomic_inc(gActivePathCount);
        gRayFlags[r] |= XF_VISIBLE_SPECULAR_TRANSMISSION;
    }
    else
        gRayFlags[r] |= XF_TRAVERSAL_DONE;
}

__kernel void LightVtxSampleKernel(__global const char* gAuxBuffer, __global const XformNodeHeader* gXformNodeHeaders,
                                   __global const TextureNodeHeader* gTextureNodeHeaders,
                                   __global const char* gTextureBuffer, __global const u8* gFaceBuffer,
                                   __global const u8* gVtxBuffer, __global const int* gPathIdx,
                                   __global const int* gPathCount, __global PathData* gPathData,
                                   __global u32* gShadingData, __global const u8* gBits,
                                   __global const MaterialHeader* gMaterialHeaders,
                                   __global const float4* gMaterialEmissions, __global int* gNRaysOut,
                                   __global float4* gRaysOut, __global int* gPathIdxOut, __global u32* gRayFlagsOut,
                                   __global ShadowRayData* gShadowRayDataOut, __global float4* gTransmissionOut,
                                   __global u32* gShadingDataShadow,
                                   __global const MeshLightPoints* gMeshLightPoints,
                                   __global const int* gMeshLightFirst, OOC_TEX_ARGS, u32 cLightSamplerUID,
                                   float cRayCastEpsilon, float cMipOffset, int cNMeshLightHeaders)
{
    __local int group[2];
    const int r = pathOfItem(gPathIdx, gPathCount, get_global_id(0));
    bool queued = false;
    // One pass; a break leaves the path without a shadow ray.
    do
    {
        __global const ShaderInputsHot* hot = pathHit(r, gPathData, gShadingData);
        if (!hot) break;
        __global PathData* path = gPathData + r;
        // The path's draws, one pattern each: the light pick, the point on a
        // sphere or disk light, the point on a mesh light, the light's
        // material run. Each is drawn only where it is read, from its own
        // pattern, so the numbers are those of drawing them all in turn.
        const RngState first = pathRandom(path);
        const float4 x = hitPosition(hot), ns = hitNs(hot), ng = hitNg(hot);
        __global const XformNodeHeader* sampler = gXformNodeHeaders + cLightSamplerUID;
        float pLs = 0.f;
        RngState rng = first;
        const float xiPick = LightSampler_readsRandom(gAuxBuffer, sampler) ? getRandom(&rng) : 0.f;
        const uint2 pick = LightSampler_sample(x, ns, &pLs, gAuxBuffer, sampler, xiPick);
        const float time = gRaysOut[2 * r].w;
        float4 v = (float4)(0.f);
        float p = 0.f;
        float4 le = (float4)(0.f);
        ShadowRayData d;
        d.m_lightIndex = pick.x;
        d.m_xformFlags = 0u;
        if (pick.x != TN_INVALID_IDX)
        {
            __global const XformNodeHeader* light = gXformNodeHeaders + pick.x;
            RngState point = first;
            cmjOffsetDimension(1u, &point);
            float4 xi = (float4)(0.f);
            if (light->m_lighttype == LIGHT_MESH)
            {
                cmjAdvancePattern(&point);
                const float2 b = getRandom2(&point);
                xi.z = b.x;
                xi.w = b.y;
            }
            else
            {
                const float2 a = getRandom2(&point);
                xi.x = a.x;
                xi.y = a.y;
                cmjAdvancePattern(&point);
            }
            const float xi2 = Light_runsMaterial(light, pick.y, gFaceBuffer, gAuxBuffer, gMaterialEmissions)
                                  ? getRandom(&point)
                                  : 0.f;
            d.m_xformFlags = light->m_flags;
            const int kept = pick.x < (u32)cNMeshLightHeaders ? gMeshLightFirst[pick.x] : 0;
            le = Light_sample(r, light, gFaceBuffer, gVtxBuffer, ns, x, *SHADINGDATA_RAYCONE(gShadingData, (u32)r),
                              -cRayCastEpsilon, cMipOffset, time, pick.y, xi, xi2, &v, &p, gTextureNodeHeaders,
                              gTextureBuffer, gAuxBuffer, gBits, gMaterialHeaders, gMaterialEmissions,
                              kept > 0 ? gMeshLightPoints + (kept - 1) : 0, OOC_TEX_ARG_LIST);
            p *= pLs;
        }
        if (p != 0.f)
        {
            const float4 target = x + v;
            const float side = dot3F4(ng, v) >= 0.f ? 1.f : -1.f;
            const float4 origin = x + ng * (side * cRayCastEpsilon);
            const float4 seg = xyz0(target - origin);
            writeShadowRay(gRaysOut, r, x, ng, normalize3(seg), length3(seg), cRayCastEpsilon);
            // What PreShadowCastKernel sets for a listed shadow ray: its
            // transmission at one and the path's cone in the shadow rays'
            // shading data.
            gTransmissionOut[r] = (float4)(1.f, 1.f, 1.f, 1.f);
            __global const RayCone* cone = SHADINGDATA_RAYCONE(gShadingData, (u32)r);
            __global RayCone* shadowCone = SHADINGDATA_RAYCONE(gShadingDataShadow, (u32)r);
            shadowCone->spreadAngle = cone->spreadAngle;
            shadowCone->width = cone->width;
            queued = true;
        }
        d.m_le = (float4)(le.x, le.y, le.z, p);
        d.m_shadowRayType = SHADOW_RAY_TYPE_OBJ;
        d.m_overMaxDepth = 0u;
        gShadowRayDataOut[r] = d;
    } while (false);
    appendShadowRay(queued, r, gPathData, gNRaysOut, gPathIdxOut, gRayFlagsOut, group);
}

// ---- Mesh-light face points, kept for a pass ----
// The mesh lights of the light list whose faces are where they are at any
// time (no second transform), while their faces fit in cBudget: entry uid of
// gMeshLightFirst becomes 1 + the light's first record, every other entry 0;
// gJobs lists each kept light (its uid and first record) and gCounts holds
// the number of kept lights and of their faces. One group.
__kernel void MeshLightListKernel(__global const XformNodeHeader* gXformNodeHeaders, __global const int* gLightUIDs,
                                  __global int* gMeshLightFirst, __global uint2* gJobs, __global int* gCounts,
                                  int cNLights, int cNHeaders, int cBudget)
{
    for (int u = get_local_id(0); u < cNHeaders; u += get_local_size(0)) gMeshLightFirst[u] = 0;
    barrier(CLK_GLOBAL_MEM_FENCE);
    if (get_global_id(0) != 0) return;
    int jobs = 0, used = 0;
    for (int k = 0; k < cNLights; ++k)
    {
        const int uid = gLightUIDs[k];
        if (uid < 0 || uid >= cNHeaders || gMeshLightFirst[uid] != 0) continue;
        __global const XformNodeHeader* h = gXformNodeHeaders + uid;
        if (h->m_lighttype != LIGHT_MESH || isSecondTransformSet(h->m_translation1) ||
            isSecondTransformSet(h->m_quaternion1) || isSecondTransformSet(h->m_scale1))
            continue;
        const u32 n = h->m_nFaces;
        if (n == 0u || n > (u32)(cBudget - used)) continue;
        gMeshLightFirst[uid] = used + 1;
        gJobs[jobs++] = (uint2)((u32)uid, (u32)used);
        used += (int)n;
    }
    gCounts[0] = jobs;
    gCounts[1] = used;
}

// Record g of the kept points: face g - first of the last kept light whose
// first record is at most g (the lights are listed by first record).
__kernel void MeshLightPointsKernel(__global const XformNodeHeader* gXformNodeHeaders, __global const u8* gFaceBuffer,
                                    __global const u8* gVtxBuffer, __global const uint2* gJobs,
                                    __global const int* gCounts, __global MeshLightPoints* gMeshLightPoints)
{
    const int g = get_global_id(0);
    if (g >= gCounts[1]) return;
    int lo = 0, hi = gCounts[0] - 1;
    while (lo < hi)
    {
        const int mid = (lo + hi + 1) / 2;
        if ((int)gJobs[mid].y <= g)
            lo = mid;
        else
            hi = mid - 1;
    }
    const uint2 job = gJobs[lo];
    MeshLightFace face;
    MeshLight_loadFacePoints(gXformNodeHeaders + job.x, (u32)g - job.y, 0.f, gFaceBuffer, gVtxBuffer, &face);
    MeshLight_keepFacePoints(&face, gMeshLightPoints + g);
}
