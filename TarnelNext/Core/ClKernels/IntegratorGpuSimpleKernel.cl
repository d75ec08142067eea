#line 2 "IntegratorGpuSimpleKernel.cl"
// IntegratorGpuSimpleKernel: Wavefront path-tracer kernels.
// Each kernel runs one stage for every path of a list: a path list is an int
// array of path indices (TN_INVALID_IDX a hole) whose length is element 0 of
// a separate counter buffer. Items at or beyond the count and holes return
// at once. Pixel work item g belongs to tile g / TILE_SIZE^2 and carries
// N_SPLIT paths g * N_SPLIT + s.

#define WG_SIZE 64
#ifndef MAX_MAT_BIN_COUNT
#define MAX_MAT_BIN_COUNT 64
#endif
// Expressions the LPE strings are pruned against (set by the host with LPE).
#ifndef AOV_BUFFER_SIZE
#define AOV_BUFFER_SIZE 1
#endif

// ---- Indexing and per-path helpers ----
TN_INLINE int2 getPixelIdx(int g, __global const int2* origins, int tileSize)
{
    const int t2 = tileSize * tileSize;
    const int t = g % t2;
    const int2 o = origins[g / t2];
    return (int2)(o.x + t % tileSize, o.y + t / tileSize);
}

TN_INLINE int transformIdx(int idx, int tileSize)
{
    (void)tileSize;
    return idx;
}

// The listed path of work item g, or -1.
TN_INLINE int pathOfItem(__global const int* gPathIdx, __global const int* gPathCount, int g)
{
    if (g >= gPathCount[0]) return -1;
    const int r = gPathIdx[g];
    return r == (int)TN_INVALID_IDX ? -1 : r;
}

TN_INLINE float4 getAccumulation(__global const PathData* paths, int r)
{
    return vload_half4(0, (__global const half*)paths[r].m_accumulation);
}

TN_INLINE void accumulate(__global PathData* paths, int r, float4 f)
{
    const float4 a = getAccumulation(paths, r) + f;
    vstore_half4_rte(a, 0, (__global half*)paths[r].m_accumulation);
}

TN_INLINE void accumulationClear(__global PathData* paths, int r)
{
    paths[r].m_accumulation[0] = paths[r].m_accumulation[1] = paths[r].m_accumulation[2] = 0;
}

// The path's random state moved on by one kernel's dimensions and saved.
TN_INLINE RngState pathRandom(__global PathData* path)
{
    RngState s;
    s.m_seed = path->m_rngSeed;
    cmjOffsetDimension(CMJ_OFFSET_PER_KERNEL, &s);
    path->m_rngSeed = s.m_seed;
    return s;
}

// Russian roulette: survives with probability q = min(1, max throughput)
// and is then divided by q, so the estimate keeps its mean.
TN_INLINE bool russianRoulette(float4* throughput, float xi)
{
    const float q = fmin(1.f, fmax(throughput->x, fmax(throughput->y, throughput->z)));
    if (!(xi < q)) return false;
    *throughput = *throughput / q;
    return true;
}

// ---- Ray generation ----
__kernel void PrimaryRayGenKernel(__global const Camera* gCamera, __global const XformNodeHeader* gXformNodeHeaders,
                                  __global const int2* gTileOrigins, __global int* gSampleCounter,
                                  __global int* gPathIdxOut, __global float4* gRaysOut, __global int* gPathCount,
                                  __global PathData* gPathData, u32 cCameraUID, float cWorldExtent, int TILE_SIZE,
                                  int cNTiles, int2 cFbRes, float cTanFov2, float exposureScale, int N_SPLIT,
                                  int cBeautyMotionBlur)
{
    (void)gXformNodeHeaders;
    (void)cCameraUID;
    (void)cWorldExtent;
    const int g = get_global_id(0);
    const int nItems = TILE_SIZE * TILE_SIZE * cNTiles;
    if (g == 0) gPathCount[0] = nItems * N_SPLIT;
    if (g >= nItems) return;
    for (int s = 0; s < N_SPLIT; ++s) accumulationClear(gPathData, g * N_SPLIT + s);
    const int2 ij = getPixelIdx(g, gTileOrigins, TILE_SIZE);
    if (ij.x < 0 || ij.y < 0 || ij.x >= cFbRes.x || ij.y >= cFbRes.y)
    {
        for (int s = 0; s < N_SPLIT; ++s)
        {
            gPathIdxOut[g * N_SPLIT + s] = (int)TN_INVALID_IDX;
            gPathData[g * N_SPLIT + s].m_pathState = PATH_DONE;
        }
        return;
    }
    __global const Camera* camera = gCamera;
    const int pixel = ij.y * cFbRes.x + ij.x;
    for (int s = 0; s < N_SPLIT; ++s)
    {
        const int r = g * N_SPLIT + s;
        __global PathData* path = gPathData + r;
        gPathIdxOut[r] = r;
        const int c = gSampleCounter[pixel];
        gSampleCounter[pixel] = c + 1;
        RngState rng;
        rng.m_seed = TEA((u32)ij.x, (u32)ij.y);
        cmjJump((u32)c, &rng);
        const RngState start = rng;

        const float time = DRAW_BEAUTY_TIME(camera, getRandom(&rng), cBeautyMotionBlur);
        const float2 px = Camera_jitterPixel((float2)((float)ij.x, (float)ij.y), getRandom2(&rng));
        const Quaternion q = Camera_getQuaternion(camera, time);
        const float4 camPos = Camera_getTranslation(camera, time);
        float4 origin = camPos;
        float4 dir = Camera_getRay(px, cFbRes, q, camera, &origin, cTanFov2);
        if (dir.x == 0.f && dir.y == 0.f && dir.z == 0.f)
        {
            gPathIdxOut[r] = (int)TN_INVALID_IDX;
            path->m_pathState = PATH_DONE;
            continue;
        }
        float tMin = camera->m_near, tMax = camera->m_far;
        if (camera->m_type == CAM_PERSP)
            Camera_getClipMinMaxT_Persp(&tMin, &tMax, dir, Camera_axisV(q), camera->m_near, camera->m_far);
        if (camera->m_type == CAM_PERSP && camera->m_lensr > 0.f && camera->m_fov != 360.f)
        {
            const float2 xy = getRandom2(&rng);
            const float xi = getRandom(&rng);
            Camera_jitterOnLens(&origin, &dir, camPos, tMin, tMax, camera, q, xy, xi);
        }
        else
            origin = origin + dir * tMin;
        origin.w = time;
        dir.w = tMax - tMin;
        gRaysOut[2 * r] = origin;
        gRaysOut[2 * r + 1] = dir;

        path->m_throughput = (float4)(exposureScale, exposureScale, exposureScale, 0.f);
        path->m_prevRoughness = 0;
        path->m_fakeTransmissionWeight = 0;
        path->m_prevBrdfType = 0u;
        path->m_rayDepth = RayDepthReset();
        path->m_brdfPdf = 1.f;
        path->m_prevN = (float2)(0.f, 0.f);
        path->m_shapeIdxToIgnore = TN_INVALID_IDX;
        path->m_isVolumeVtx = 0u;
        path->m_pathState = PATH_ACTIVE;
        path->m_brdfSamplingXi = 0.f;
        path->m_lightNum[0] = path->m_lightNum[1] = 0;
        path->m_rngSeed = start.m_seed;
    }
}

__kernel void PreRayCastKernel(__global const int* gPathIdx, __global const int* gPathCount,
                               __global float4* gTransmissionOut)
{
    const int r = pathOfItem(gPathIdx, gPathCount, get_global_id(0));
    if (r < 0) return;
    gTransmissionOut[r] = (float4)(1.f, 1.f, 1.f, 1.f);
}

__kernel void PathDataLpeInitKernel(__global LpePathSet* gPathDataLpe, int cN)
{
    const int g = get_global_id(0);
    if (g >= cN) return;
    LpePath p;
    lpePath_clear(&p);
    gPathDataLpe[g].m_n = 1;
    gPathDataLpe[g].m_lpePath[0] = p;
}

// ---- Ray cones ----
__kernel void CalcRayConeKernel(__global const int* gPathIdx, __global const int* gPathCount,
                                __global u32* gShadingData, __global const PathData* gPathData,
                                __global const u32* gRayFlags, int cDepth, float cSpreadAngle,
                                float cPixelSpreadAngle)
{
    const int r = pathOfItem(gPathIdx, gPathCount, get_global_id(0));
    if (r < 0 || (gRayFlags[r] & XF_TRAVERSAL_DONE)) return;
    __global RayCone* cone = SHADINGDATA_RAYCONE(gShadingData, (u32)r);
    if (cDepth == 0)
    {
        cone->spreadAngle = cPixelSpreadAngle;
        cone->width = cone->spreadAngle * cone->m_t;
        return;
    }
    float d = cSpreadAngle;
    if (RayDepthGetDepthReflectionDiffuse(gPathData[r].m_rayDepth) != 0u) d += 60.f / 180.f * PI;
    cone->spreadAngle += d;
    cone->width += cone->spreadAngle * cone->m_t;
}

__kernel void InitRayConeShadowKernel(__global const int* gPathIdx, __global const int* gPathCount,
                                      __global u32* gShadingData, __global u32* gShadingDataShadow)
{
    const int r = pathOfItem(gPathIdx, gPathCount, get_global_id(0));
    if (r < 0) return;
    __global const RayCone* src = SHADINGDATA_RAYCONE(gShadingData, (u32)r);
    __global RayCone* dst = SHADINGDATA_RAYCONE(gShadingDataShadow, (u32)r);
    dst->spreadAngle = src->spreadAngle;
    dst->width = src->width;
}

__kernel void ApplyTransmissionToPathKernel(__global const int* gPathIdx, __global const int* gPathCount,
                                            __global PathData* gPathData, __global float4* gTransmission,
                                            __global u32* gShadingData, __global const float4* gRays,
                                            float4 cFogColor, float4 cFogParams, int cDepth)
{
    const int r = pathOfItem(gPathIdx, gPathCount, get_global_id(0));
    if (r < 0) return;
    __global PathData* path = gPathData + r;
    const float4 t = gTransmission[r];
    float4 tp = path->m_throughput;
    tp = (float4)(tp.x * t.x, tp.y * t.y, tp.z * t.z, tp.w);
    gTransmission[r] = (float4)(1.f, 1.f, 1.f, 1.f);
    path->m_lightNum[0] = path->m_lightNum[1] = 0;
    if (cDepth == 0)
    {
        __global const ShaderInputsHot* hot = SHADINGDATA_HOT(gShadingData, (u32)r);
        const bool miss = hot->m_shapeIdx == TN_INVALID_IDX;
        const float4 o = gRays[2 * r], d = gRays[2 * r + 1];
        const float hitDistance = miss ? FLT_MAX : SHADINGDATA_RAYCONE(gShadingData, (u32)r)->m_t;
        const float f = computeFog(o, (float4)(d.x, d.y, d.z, 0.f), hitDistance, cFogParams.x, cFogParams.y);
        tp = tp * f;
        accumulate(gPathData, r, cFogColor * (1.f - f));
    }
    path->m_throughput = tp;
}

// ---- Compaction ----
__kernel __attribute__((reqd_work_group_size(WG_SIZE, 1, 1))) void RayCompaction(
    __global const int* gPathIdx, __global const int* gPathPrefixSum, __global const int* gActivePathData,
    __global const PathData* gPathData, __global const int* gPathCount, __global int* gPathIdxOut)
{
    const int r = pathOfItem(gPathIdx, gPathCount, get_global_id(0));
    if (r < 0 || gPathData[r].m_pathState == PATH_DONE || gActivePathData[r] == 0) return;
    gPathIdxOut[gPathPrefixSum[r]] = r;
}

// ---- Material sorting ----
// Bins at or above MAX_MAT_BIN_COUNT fold onto 1 .. MAX_MAT_BIN_COUNT - 1 in
// counting, scan and placement alike; bin 0 is never counted.
TN_INLINE int matBinFold(int bin)
{
    return bin >= MAX_MAT_BIN_COUNT ? (bin % (MAX_MAT_BIN_COUNT - 1)) + 1 : bin;
}

// The item's offset within its bin: a local rank plus the group's share of
// the global counter. Every item of the group calls it (barriers).
TN_INLINE int atomIncMatCount(int bin, __local int* localCount, __local int* groupBase, __global int* gMatCounter)
{
    const int lid = get_local_id(0);
    for (int b = lid; b < MAX_MAT_BIN_COUNT; b += get_local_size(0)) localCount[b] = 0;
    barrier(CLK_LOCAL_MEM_FENCE);
    int rank = 0;
    if (bin > 0) rank = atomic_inc(&localCount[bin]);
    barrier(CLK_LOCAL_MEM_FENCE);
    for (int b = lid; b < MAX_MAT_BIN_COUNT; b += get_local_size(0))
        groupBase[b] = localCount[b] != 0 ? atomic_add(&gMatCounter[b], localCount[b]) : 0;
    barrier(CLK_LOCAL_MEM_FENCE);
    return bin > 0 ? rank + groupBase[bin] : 0;
}

__kernel void FillMatIdxKernel(__global const int* gPathIdx, __global const int* gPathCount,
                               __global const PathData* gPathData, __global u32* gInputs,
                               __global const MaterialHeader* gMaterialHeaders, __global int* gMatIdxOut,
                               __global int* gMatCounter, int cNMats)
{
    __local int localCount[MAX_MAT_BIN_COUNT];
    __local int groupBase[MAX_MAT_BIN_COUNT];
    const int g = get_global_id(0);
    const int r = pathOfItem(gPathIdx, gPathCount, g);
    int bin = 0;
    if (r >= 0 && gPathData[r].m_pathState != PATH_DONE)
    {
        const u32 m = SHADINGDATA_HOT(gInputs, (u32)r)->m_materialIdx;
        bin = matBinFold(m == TN_INVALID_IDX ? cNMats : (int)gMaterialHeaders[m].m_materialHashIndex);
        gMatIdxOut[g] = bin;
    }
    atomIncMatCount(bin, localCount, groupBase, gMatCounter);
}

// Exclusive prefix sums of the bin counters; entry 0 then holds the total.
__kernel void SerialScanKernel(__global const int* gMatCounter, __global int* gMatScanOut, int cNMats)
{
    if (get_global_id(0) != 0) return;
    const int n = min(cNMats, MAX_MAT_BIN_COUNT - 1);
    int sum = 0;
    for (int b = 0; b <= n; ++b)
    {
        gMatScanOut[b] = sum;
        sum += gMatCounter[b];
    }
    gMatScanOut[0] = sum;
}

__kernel void SortIdxKernel(__global const int* gPathIdx, __global const int* gPathCount, __global int* gMatCounter,
                            __global const int* gMatScan, __global const int* gMatIdx, __global int* gActiveIdx,
                            __global const int* gNTotal)
{
    __local int localCount[MAX_MAT_BIN_COUNT];
    __local int groupBase[MAX_MAT_BIN_COUNT];
    const int g = get_global_id(0);
    const int bin = g < gPathCount[0] ? matBinFold(gMatIdx[g]) : 0;
    const int offset = atomIncMatCount(bin, localCount, groupBase, gMatCounter);
    if (bin == 0) return;
    const int at = gMatScan[bin] + offset;
    if (at < gNTotal[0]) gActiveIdx[at] = gPathIdx[g];
}

// ---- BSDF sampling ----
__kernel __attribute__((reqd_work_group_size(WG_SIZE, 1, 1))) void BrdfSampleKernel(
    __global const XformNodeHeader* gXformNodeHeaders, __global const int* gPathIdx, __global const int* gPathCount,
    __global PathData* gPathData, __global u32* gShadingData, __global ClosureParams* gClosures,
    __global const MaterialHeader* gMaterialHeaders, __global float4* gRaysOut, __global u32* gRayFlags,
    __global int* gPathIdxOut, __global int* gRayCounter1,
#ifdef TNN_ENABLE_LPE
    __global LpePathSet* gPathDataLpe, __global const FiltersAovs* gFilterAovs,
#endif
    int options_m_maxrecursionTransmission, float options_m_causticsReduction, int cDepth, int cRrDepth,
    float cRayCastEpsilon, float cWorldExtent, int cBakeShadow
#ifdef TNN_ENABLE_LPE
    ,
    int lpeCap
#endif
)
{
    (void)gRayCounter1;
    __local float4 fcosAll[WG_SIZE * MAX_CLOSURES];
    __local float4* fcos = fcosAll + get_local_id(0) * MAX_CLOSURES;
    const int r = pathOfItem(gPathIdx, gPathCount, get_global_id(0));
    if (r < 0) return;
    __global PathData* path = gPathData + r;
    if (path->m_pathState == PATH_DONE) return;
    RngState rng = pathRandom(path);
    __global const ShaderInputsHot* hot = SHADINGDATA_HOT(gShadingData, (u32)r);
    if (hot->m_shapeIdx == TN_INVALID_IDX) return;
    __global const XformNodeHeader* shape = gXformNodeHeaders + hot->m_shapeIdx;
    __global ClosureParams* closures = gClosures + r * MAX_CLOSURES;
    const int n = closures[0].m_nClosures;
    float4 tp = path->m_throughput;
    u32 flags = gRayFlags[r];
    const u32 depth = path->m_rayDepth;

    const bool shadowCatcher = (shape->m_flags & XF_SHADOW_CATCHER) != 0u;
    if (!(flags & XF_SHADOW_CATCHER_PASSED))
    {
        const int shadowed = path->m_lightNum[0], unshadowed = path->m_lightNum[1];
        if ((shadowed != 0 || unshadowed != 0) && cBakeShadow)
            tp = tp * pow((float)unshadowed / (float)(shadowed + unshadowed), 2.2f);
    }
    if (cDepth >= cRrDepth && !russianRoulette(&tp, getRandom(&rng))) return;

    const bool reflectionCatcher = RayDepthGetNonTransparent(depth) == 0u && (shape->m_flags & XF_REFLECTION_CATCHER);
    const float4 ns = decodeDir((float2)(hot->m_nsx, hot->m_nsy));
    const float4 ng = decodeDir((float2)(hot->m_ngx, hot->m_ngy));
    if (shadowCatcher && !reflectionCatcher) makeSurfaceTransparent(closures, ns);

    const float2 inXy = *SHADINGDATA_INVEC(gShadingData, (u32)r);
    const float4 inVec = decodeDir(inXy);
    const float2 xi = getRandom2(&rng);
    float p = 0.f;
    u32 type = 0u, index = 0u;
    const float4 dir = brdfSampleEach(closures, n, inVec, ng, xi.x, xi.y, path->m_brdfSamplingXi, &p, fcos, &type,
                                      &index, false);
    brdf_clampFcos(n, inVec, dir, ng, fcos);
    if (p == 0.f)
    {
        path->m_pathState = PATH_DONE;
        return;
    }
    float4 f = (float4)(0.f);
    for (int i = 0; i < n; ++i) f += (float4)(fcos[i].x, fcos[i].y, fcos[i].z, 0.f);
    tp = (float4)(tp.x * f.x, tp.y * f.y, tp.z * f.z, 0.f);
    if (p != 1.f) tp = tp / p;
    if (isnan(tp.x) || isinf(tp.x))
    {
        path->m_pathState = PATH_DONE;
        return;
    }
#ifdef TNN_ENABLE_LPE
    {
        __global LpePathSet* cur = gPathDataLpe + 2 * r + (cDepth & 1);
        __global LpePathSet* next = gPathDataLpe + 2 * r + ((cDepth + 1) & 1);
        const int kept = lpePath_update(cur->m_lpePath, next->m_lpePath, cur->m_n, 1.f / p, fcos, n, lpeCap,
                                        gFilterAovs, AOV_BUFFER_SIZE);
        next->m_n = min(kept, MAX_LPE_PER_SAMPLE - 1);
    }
#endif
    if (type != NODE_CLOSURE_TRANSPARENT)
    {
        path->m_brdfPdf = p;
        const float rough = brdfGetRoughness(&closures[index]);
        tp = tp * brdfSuppressionWeight(PathData_getPrevRoughness(path), rough, options_m_causticsReduction);
        PathData_setPrevRoughness(path, rough);
    }
    const u32 matIdx = hot->m_materialIdx;
    const bool thin = matIdx != TN_INVALID_IDX && (gMaterialHeaders[matIdx].m_flags & MAT_FLAG_IS_THIN_SURFACE);
    const u32 newDepth = RayDepthIncrement(type, depth, thin);
    u32 newFlags = brdf_getRayFlag(type) | (flags & XF_SHADOW_CATCHER_PASSED);
    if (shadowCatcher) newFlags |= XF_SHADOW_CATCHER_PASSED;
    if (reflectionCatcher) newFlags |= XF_REFLECTION_CATCHER;
    if ((int)RayDepthGetDepthTransmission(newDepth) >= options_m_maxrecursionTransmission)
        newFlags |= XF_VISIBLE_APPROX_TRANSMISSION;

    path->m_throughput = tp;
    path->m_prevBrdfType = type;
    path->m_rayDepth = newDepth;
    path->m_prevN = (float2)(hot->m_nsx, hot->m_nsy);
    gRayFlags[r] = newFlags;
    const float4 x = (float4)(hot->m_xx, hot->m_xy, hot->m_xz, 0.f);
    const float side = dot3F4(dir, ng) >= 0.f ? 1.f : -1.f;
    float4 o = x + ng * (side * cRayCastEpsilon);
    o.w = gRaysOut[2 * r].w;
    gRaysOut[2 * r] = o;
    gRaysOut[2 * r + 1] = (float4)(dir.x, dir.y, dir.z, cWorldExtent);
    gPathIdxOut[r] = 1;
}

// ---- Final store ----
__kernel void StoreToStorageKernel(__global const PathData* gPathData, __global u16* gDst, int cNPixels, int cNSplit)
{
    const int g = get_global_id(0);
    if (g >= cNPixels) return;
    float4 sum = (float4)(0.f);
    for (int i = 0; i < cNSplit; ++i) sum += getAccumulation(gPathData, g * cNSplit + i);
    sum.w = 0.f; // the fourth half holds the light counters, not radiance
    const float4 old = vload_half4(0, (__global const half*)(gDst + 4 * g));
    vstore_half4_rte(old + sum, 0, (__global half*)(gDst + 4 * g));
}
