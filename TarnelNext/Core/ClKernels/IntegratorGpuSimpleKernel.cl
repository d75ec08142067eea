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
                                  __global PathData* gPathData, __global float4* gTransmissionOut, u32 cCameraUID,
                                  float cWorldExtent, int TILE_SIZE,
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
        // The listed ray's transmission starts at one for its cast.
        gTransmissionOut[r] = (float4)(1.f, 1.f, 1.f, 1.f);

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
// The cone of path r's ray at its hit: the pixel's spread for camera rays,
// widened at each bounce (more after a diffuse one).
TN_INLINE void calcRayCone(int r, __global u32* gShadingData, __global const PathData* gPathData,
                           __global const u32* gRayFlags, int cDepth, float cSpreadAngle, float cPixelSpreadAngle)
{
    if (gRayFlags[r] & XF_TRAVERSAL_DONE) return;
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

__kernel void CalcRayConeKernel(__global const int* gPathIdx, __global const int* gPathCount,
                                __global u32* gShadingData, __global const PathData* gPathData,
                                __global const u32* gRayFlags, int cDepth, float cSpreadAngle,
                                float cPixelSpreadAngle)
{
    const int r = pathOfItem(gPathIdx, gPathCount, get_global_id(0));
    if (r < 0) return;
    calcRayCone(r, gShadingData, gPathData, gRayFlags, cDepth, cSpreadAngle, cPixelSpreadAngle);
}

// Before a shadow-ray cast: the transmission of each listed ray set to one
// (as PreRayCastKernel sets it) and its cone copied from the path's shading
// data into the shadow rays'.
__kernel void PreShadowCastKernel(__global const int* gPathIdx, __global const int* gPathCount,
                                  __global float4* gTransmissionOut, __global u32* gShadingData,
                                  __global u32* gShadingDataShadow)
{
    const int r = pathOfItem(gPathIdx, gPathCount, get_global_id(0));
    if (r < 0) return;
    gTransmissionOut[r] = (float4)(1.f, 1.f, 1.f, 1.f);
    __global const RayCone* src = SHADINGDATA_RAYCONE(gShadingData, (u32)r);
    __global RayCone* dst = SHADINGDATA_RAYCONE(gShadingDataShadow, (u32)r);
    dst->spreadAngle = src->spreadAngle;
    dst->width = src->width;
}

// The transmission path r's last cast found, taken into its throughput and
// set back to one; camera rays also pass the fog.
TN_INLINE void applyTransmissionToPath(int r, __global PathData* gPathData, __global float4* gTransmission,
                                       __global u32* gShadingData, __global const float4* gRays, float4 cFogColor,
                                       float4 cFogParams, int cDepth)
{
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

__kernel void ApplyTransmissionToPathKernel(__global const int* gPathIdx, __global const int* gPathCount,
                                            __global PathData* gPathData, __global float4* gTransmission,
                                            __global u32* gShadingData, __global const float4* gRays,
                                            float4 cFogColor, float4 cFogParams, int cDepth)
{
    const int r = pathOfItem(gPathIdx, gPathCount, get_global_id(0));
    if (r < 0) return;
    applyTransmissionToPath(r, gPathData, gTransmission, gShadingData, gRays, cFogColor, cFogParams, cDepth);
}

// ---- Compaction ----
// The paths that go on, listed in path order; the transmission of each
// starts at one for the cast of its next ray (as PreRayCastKernel sets it).
__kernel __attribute__((reqd_work_group_size(WG_SIZE, 1, 1))) void RayCompaction(
    __global const int* gPathIdx, __global const int* gPathPrefixSum, __global const int* gActivePathData,
    __global const PathData* gPathData, __global const int* gPathCount, __global int* gPathIdxOut,
    __global float4* gTransmissionOut)
{
    const int r = pathOfItem(gPathIdx, gPathCount, get_global_id(0));
    if (r < 0 || gPathData[r].m_pathState == PATH_DONE || gActivePathData[r] == 0) return;
    gPathIdxOut[gPathPrefixSum[r]] = r;
    gTransmissionOut[r] = (float4)(1.f, 1.f, 1.f, 1.f);
}

// ---- Material sorting ----
// Bins outside 0 .. MAX_MAT_BIN_COUNT - 1 (a hash index beyond the bin
// counters, or one that reads as negative) fold onto 1 .. MAX_MAT_BIN_COUNT
// - 1, so every bin names a counter and a scan entry; bin 0 is never
// counted.
TN_INLINE int matBinFold(int bin)
{
    const u32 b = (u32)bin;
    return b >= (u32)MAX_MAT_BIN_COUNT ? (int)(b % (u32)(MAX_MAT_BIN_COUNT - 1)) + 1 : bin;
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
    }
    // Every item of the list gets its bin (0: a hole or a finished path),
    // the range SortIdxKernel reads.
    if (g < gPathCount[0]) gMatIdxOut[g] = bin;
    atomIncMatCount(bin, localCount, groupBase, gMatCounter);
}

// Exclusive prefix sums of the bin counters; entry 0 then holds the total.
// The first work-group scans (any group size): work-item l sums its run of
// consecutive bins, adds the runs before its own from local memory and
// writes its run's sums; integer sums, so the same values as one pass
// over the bins. Every counter is scanned, not only the material count's:
// a bin above the count (materials and count out of step) still gets its
// own range and the total covers every counted path. Each run's counters
// are left at zero, as SortIdxKernel counts its ranks in them again.
__kernel void SerialScanKernel(__global int* gMatCounter, __global int* gMatScanOut, int cNMats)
{
    __local int runs[MAX_MAT_BIN_COUNT];
    (void)cNMats;
    if (get_group_id(0) != 0) return;
    const int l = get_local_id(0);
    const int n = min((int)get_local_size(0), MAX_MAT_BIN_COUNT);
    const int per = (MAX_MAT_BIN_COUNT + n - 1) / n;
    const int first = min(l * per, MAX_MAT_BIN_COUNT);
    const int last = min(first + per, MAX_MAT_BIN_COUNT);
    int run = 0;
    for (int b = first; b < last; ++b) run += gMatCounter[b];
    if (l < n) runs[l] = run;
    barrier(CLK_LOCAL_MEM_FENCE);
    int sum = 0;
    for (int k = 0; k < l && k < n; ++k) sum += runs[k];
    for (int b = first; b < last; ++b)
    {
        const int c = gMatCounter[b];
        gMatScanOut[b] = sum;
        gMatCounter[b] = 0;
        sum += c;
    }
    if (l == 0)
    {
        int total = 0;
        for (int k = 0; k < n; ++k) total += runs[k];
        gMatScanOut[0] = total;
    }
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
    if (at >= 0 && at < gNTotal[0]) gActiveIdx[at] = gPathIdx[g];
}

// ---- Buffer fills ----
// Words 0 .. cN - 1 set to cValue: the part of a per-path buffer that a sweep
// reads, where a fill of the whole buffer would cover the largest sweep's.
__kernel void FillWordsKernel(__global u32* gDst, u32 cValue, int cN)
{
    const int g = get_global_id(0);
    if (g < cN) gDst[g] = cValue;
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
    // The path's flag for the compaction: 1 below once it goes on.
    gPathIdxOut[r] = 0;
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
    const float4 ng = decodeDir((float2)(hot->m_ngx, hot->m_ngy));
    if (shadowCatcher && !reflectionCatcher) makeSurfaceTransparent(closures, decodeDir((float2)(hot->m_nsx, hot->m_nsy)));

    const float2 inXy = *SHADINGDATA_INVEC(gShadingData, (u32)r);
    const float4 inVec = decodeDir(inXy);
    const float2 xi = getRandom2(&rng);
    float p = 0.f;
    u32 type = 0u, index = 0u;
    float4 dir;
    if (n == 1 && closures[0].m_type == NODE_CLOSURE_DIFFUSE)
    {
        // One Lambert lobe, which reads neither the geometric normal nor the
        // selection draw.
        type = NODE_CLOSURE_DIFFUSE;
        dir = brdfSampleLambertOnly(closures, inVec, xi.x, xi.y, &p, fcos);
    }
    else
        dir = brdfSampleEach(closures, n, inVec, ng, xi.x, xi.y, path->m_brdfSamplingXi, &p, fcos, &type, &index,
                             false);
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

// The path's LPE set at this depth.
#define LPE_SET(r, depth) (gPathDataLpe + 2 * (r) + ((depth) & 1))

// ---- Environment on misses ----
__kernel void FillMissKernel(__global const char* gAuxBuffer, __global const XformNodeHeader* gXformNodeHeaders,
                             __global const TextureNodeHeader* gTextureNodeHeaders, __global const char* gTextureBuffer,
                             __global const u32* gEnvLightUIDs, __global const int* gPathIdx,
                             __global const int* gPathCount, __global PathData* gPathData, __global const u32* gRayFlags,
                             __global u32* gShadingData, __global u32* gVisibilityShadingData,
                             __global float4* gTransmission, __global const int2* gTileOrigins,
                             __global const float4* gRays,
#ifdef TNN_ENABLE_LPE
                             __global LpePathSet* gPathDataLpe, __global LpePathData* gLpePathDatas,
                             __global int* gNLpePathDatas,
#endif
                             OOC_TEX_ARGS, u32 cLightSamplerUID, int cNEnvLightUIDs, int cDepth, float cRadianceMax,
                             int2 cFbRes, int N_SPLIT, int TILE_SIZE, u32 cBgTextureUID, float4 cFogColor,
                             float4 cFogParams, float cPixelSpreadAngle, int cStartsBounce
#ifdef TNN_ENABLE_LPE
                             ,
                             int lpeCap
#endif
)
{
    (void)cLightSamplerUID;
    const int r = pathOfItem(gPathIdx, gPathCount, get_global_id(0));
    if (r < 0) return;
    // Where no other stage runs between them, the bounce's first two stages
    // (CalcRayConeKernel, ApplyTransmissionToPathKernel) run here, path by
    // path in the same order.
    if (cStartsBounce)
    {
        calcRayCone(r, gShadingData, gPathData, gRayFlags, cDepth, 0.f, cPixelSpreadAngle);
        applyTransmissionToPath(r, gPathData, gTransmission, gShadingData, gRays, cFogColor, cFogParams, cDepth);
    }
    __global PathData* path = gPathData + r;
    if (path->m_pathState == PATH_DONE) return;
    __global const ShaderInputsHot* own = SHADINGDATA_HOT(gShadingData, (u32)r);
    const bool ownMiss = own->m_shapeIdx == TN_INVALID_IDX;
    __global u32* sd = gShadingData;
    float w = 1.f;
    if (cDepth > 0 && PathData_hasFakeTransmissionWeight(path) && !ownMiss &&
        hasTransmission(gXformNodeHeaders + own->m_shapeIdx))
    {
        sd = gVisibilityShadingData;
        w = PathData_getFakeTransmissionWeight(path);
    }
    if (SHADINGDATA_HOT(sd, (u32)r)->m_shapeIdx == TN_INVALID_IDX)
    {
        const u32 prevType = path->m_prevBrdfType;
        u32 id = gEnvLightUIDs[IBL_OVERRIDE_BACKGROUND];
        bool transparencyOverride = false;
        if (prevType == NODE_CLOSURE_MICROFACET && EnvLight_hasOverride(gEnvLightUIDs, IBL_OVERRIDE_REFLECTION))
            id = gEnvLightUIDs[IBL_OVERRIDE_REFLECTION];
        else if (prevType == NODE_CLOSURE_MICROFACET_REFRACTION && EnvLight_hasOverride(gEnvLightUIDs, IBL_OVERRIDE_REFRACTION))
            id = gEnvLightUIDs[IBL_OVERRIDE_REFRACTION];
        else if (prevType == NODE_CLOSURE_TRANSPARENT && EnvLight_hasOverride(gEnvLightUIDs, IBL_OVERRIDE_TRANSPARENCY))
        {
            id = gEnvLightUIDs[IBL_OVERRIDE_TRANSPARENCY];
            transparencyOverride = true;
        }
        else if (nonTransparentDepth(path) != 0)
            id = gEnvLightUIDs[IBL_ITSELF];
        if (nonTransparentDepth(path) == 0 && cBgTextureUID != TN_INVALID_IDX && !transparencyOverride)
        {
            const int2 ij = getPixelIdx(r / N_SPLIT, gTileOrigins, TILE_SIZE);
            float3 uv;
            uv.x = ((float)ij.x + 0.5f) / (float)cFbRes.x;
            uv.y = ((float)ij.y + 0.5f) / (float)cFbRes.y;
            uv.z = 0.f;
            accumulate(gPathData, r, xyz0(texFetchLod(cBgTextureUID, uv, 0.f, (uint4)(0u), gTextureNodeHeaders,
                                                     gTextureBuffer)));
            path->m_pathState = PATH_DONE;
            return;
        }
        if (id != TN_INVALID_IDX)
        {
            float4 le = (float4)(0.f);
            float pdf = 0.f;
            const float4 dir = hitInVec(sd, r);
            if (EnvLight_evaluate(r, id, gTextureNodeHeaders, gTextureBuffer, gAuxBuffer, gXformNodeHeaders,
                                  gEnvLightUIDs, cNEnvLightUIDs, dir, &le, &pdf, cDepth, OOC_TEX_ARG_LIST) !=
                TN_INVALID_IDX)
            {
                const float m = path->m_brdfPdf != 1.f ? balanceH(path->m_brdfPdf, pdf) : 1.f;
                const float4 t = gTransmission[r];
                const float4 v = mulXyz(t, le) * (m * w);
                accumulate(gPathData, r,
                           xyz0(radianceClampImplicit(mulXyz(path->m_throughput, v), nonTransparentDepth(path), cRadianceMax)));
#ifdef TNN_ENABLE_LPE
                __global LpePathSet* set = LPE_SET(r, cDepth);
                lpePath_accumulate1(set->m_lpePath, set->m_n, v, (u32)(r / N_SPLIT), gLpePathDatas, gNLpePathDatas,
                                    lpeCap);
#endif
            }
        }
    }
    if (ownMiss) path->m_pathState = PATH_DONE;
}

// ---- Emission and pass-through ----
__kernel void EvalEmissiveKernel(__global const char* gAuxBuffer, __global const XformNodeHeader* gXformNodeHeaders,
                                 __global const MaterialHeader* gMaterialHeaders, __global const u8* gFaceBuffer,
                                 __global const u8* gVtxBuffer, __global const TextureNodeHeader* gTextureNodeHeaders,
                                 __global const char* gTextureBuffer, __global const float4* gRays,
                                 __global const int* gPathIdx, __global const int* gPathCount,
                                 __global PathData* gPathData, __global u32* gInputs,
                                 __global const ClosureParams* gClosures, __global const float4* gTransmission,
                                 __global const float* gVisibilityRayOffset,
#ifdef TNN_ENABLE_LPE
                                 __global LpePathSet* gPathDataLpe, __global LpePathData* gLpePathDatas,
                                 __global int* gNLpePathDatas,
#endif
                                 u32 cLightSamplerUID, int options_m_maxrecursionReflectionDiffuse, float cRadianceMax,
                                 int cDepth, int cVisibilityRayFlag, int cThisIsVisibilityContribution, int N_SPLIT
#ifdef TNN_ENABLE_LPE
                                 ,
                                 int lpeCap
#endif
)
{
    const int r = pathOfItem(gPathIdx, gPathCount, get_global_id(0));
    if (r < 0) return;
    __global PathData* path = gPathData + r;
    if (path->m_pathState == PATH_DONE) return;
    const bool visibility = cThisIsVisibilityContribution != 0;
    float w = 1.f;
    float4 tp = path->m_throughput;
    if (visibility)
    {
        if (gVisibilityRayOffset[r] == 0.f) return;
        w = PathData_getFakeTransmissionWeight(path);
        tp = mulXyz(tp, gTransmission[r]);
    }
    __global const ShaderInputsHot* hot = SHADINGDATA_HOT(gInputs, (u32)r);
    if (hot->m_shapeIdx == TN_INVALID_IDX) return;
    __global const ClosureParams* gc = gClosures + r * MAX_CLOSURES;
    int n = 0;
    const int declared = min((int)gc[0].m_nClosures, MAX_CLOSURES);
    while (n < declared && gc[n].m_type != NODE_CLOSURE_END) ++n;
    float nextFake = PathData_getFakeTransmissionWeight(path);
    if (!visibility)
    {
        const float a = brdfGetAvgRoughness(gc, n);
        nextFake = a * a;
    }
    const int ntd = nonTransparentDepth(path);
    bool hasOther = false;
    float4 pass = (float4)(0.f);
    passthroughContribution(tp * w, gc, n, &hasOther, &pass);
    if (pass.x + pass.y + pass.z > 0.f)
    {
        accumulate(gPathData, r, xyz0(radianceClampImplicit(pass, ntd, cRadianceMax)));
#ifdef TNN_ENABLE_LPE
        __global LpePathSet* set = LPE_SET(r, cDepth);
        lpePath_accumulate1(set->m_lpePath, set->m_n, xyz0(pass), (u32)(r / N_SPLIT), gLpePathDatas, gNLpePathDatas,
                            lpeCap);
#endif
    }
    if (!hasOther) path->m_pathState = PATH_DONE;

    __global const XformNodeHeader* shape = gXformNodeHeaders + hot->m_shapeIdx;
    const bool meshLight = shape->m_lighttype == LIGHT_MESH;
    if (shape->m_type == NODE_LIGHT || (meshLight && containClosure(gc, n, NODE_CLOSURE_EMISSIVE)))
    {
        float4 origin = gRays[2 * r];
        const float time = origin.w;
        origin.w = 0.f;
        const float4 dir = xyz0(gRays[2 * r + 1]);
        if (cVisibilityRayFlag) origin = origin - dir * gVisibilityRayOffset[r];
        const float4 x = hitPosition(hot);
        const float4 prevN = decodeDir(path->m_prevN);
        // Only an emitter's evaluation reads the closures as private copies.
        ClosureParams closures[MAX_CLOSURES];
        for (int i = 0; i < n; ++i) closures[i] = gc[i];
        float4 toLight;
        float pdf = 0.f;
        const float4 le = Light_evaluate(gTextureNodeHeaders, gTextureBuffer, shape, prevN, origin, x, time,
                                         hot->m_primIdx, &toLight, &pdf, gFaceBuffer, gVtxBuffer, closures, n);
        if (le.x + le.y + le.z > 0.f)
        {
            float m = 1.f;
            if (cDepth > 0 && path->m_brdfPdf != 1.f)
            {
                const bool back = meshLight && dot3F4(hitNg(hot), hitInVec(gInputs, r)) > 0.f;
                const float sel = LightSampler_getPdf(origin, prevN, gAuxBuffer, gXformNodeHeaders + cLightSamplerUID,
                                                      hot->m_shapeIdx, hot->m_primIdx, shape->m_nFaces, back);
                m = balanceH(path->m_brdfPdf, pdf * sel);
            }
            const float4 v = xyz0(le) * (m * w);
            accumulate(gPathData, r,
                       xyz0(radianceClampImplicit(mulXyz(mulXyz(tp, gTransmission[r]), v), ntd, cRadianceMax)));
#ifdef TNN_ENABLE_LPE
            __global LpePathSet* set = LPE_SET(r, cDepth);
            lpePath_accumulate1(set->m_lpePath, set->m_n, v, (u32)(r / N_SPLIT), gLpePathDatas, gNLpePathDatas,
                                lpeCap);
#endif
        }
        if (canEarlyTerminate(gc, n))
        {
            path->m_pathState = PATH_DONE;
            return;
        }
    }
    if ((int)RayDepthGetDepthReflectionDiffuse(path->m_rayDepth) == options_m_maxrecursionReflectionDiffuse)
        path->m_pathState = PATH_DONE;
    if (!visibility)
    {
        const u32 m = hot->m_materialIdx;
        if (m != TN_INVALID_IDX && (gMaterialHeaders[m].m_flags & MAT_FLAG_HAS_IOR_REFRACTION)) nextFake = 0.f;
        PathData_setFakeTransmissionWeight(path, nextFake);
        if (shape->m_flags & XF_ALLOW_CAUSTICS) PathData_setPrevRoughness(path, 0.f);
    }
}

// ---- Light sampling ----
__kernel void DirectionalLightSampleKernel(__global const XformNodeHeader* gXformNodeHeaders,
                                           __global const int* gLightUIDsDir, __global const int* gPathIdx,
                                           __global const int* gPathCount, __global PathData* gPathData,
                                           __global u32* gShadingData, __global int* gNRaysOut, __global float4* gRaysOut,
                                           __global int* gPathIdxOut, __global u32* gRayFlagsOut,
                                           __global ShadowRayData* gShadowRayDataOut, int cNLightUIDsDir,
                                           float cRayCastEpsilon, float cWorldExtent)
{
    __local int group[2];
    const int r = pathOfItem(gPathIdx, gPathCount, get_global_id(0));
    bool queued = false;
    // One pass; a break leaves the path off the list.
    do
    {
        if (cNLightUIDsDir <= 0) break;
        __global const ShaderInputsHot* hot = pathHit(r, gPathData, gShadingData);
        if (!hot) break;
        __global PathData* path = gPathData + r;
        RngState rng = pathRandom(path);
        const int i = clamp((int)(getRandom(&rng) * (float)cNLightUIDsDir), 0, cNLightUIDsDir - 1);
        const int uid = gLightUIDsDir[i];
        __global const XformNodeHeader* light = gXformNodeHeaders + uid;
        const float4 x = hitPosition(hot);
        float4 toLight;
        const float4 le = DirectionalLight_sample(light, hitNs(hot), x, getRandom2(&rng), &toLight, cWorldExtent);
        writeShadowRay(gRaysOut, r, x, hitNg(hot), normalize3(toLight), cWorldExtent, cRayCastEpsilon);
        ShadowRayData d;
        d.m_le = (float4)(le.x, le.y, le.z, 1.f / (float)cNLightUIDsDir);
        d.m_lightIndex = (u32)uid;
        d.m_xformFlags = light->m_flags;
        d.m_shadowRayType = SHADOW_RAY_TYPE_DIR;
        d.m_overMaxDepth = 0u;
        gShadowRayDataOut[r] = d;
        queued = true;
    } while (false);
    appendShadowRay(queued, r, gPathData, gNRaysOut, gPathIdxOut, gRayFlagsOut, group);
}

__kernel void EnvLightSampleKernel(__global const char* gAuxBuffer, __global const XformNodeHeader* gXformNodeHeaders,
                                   __global const TextureNodeHeader* gTextureNodeHeaders,
                                   __global const char* gTextureBuffer, __global const u32* gEnvLightUIDs,
                                   __global const int* gPathIdx, __global const int* gPathCount,
                                   __global PathData* gPathData, __global u32* gShadingData, __global int* gNRaysOut,
                                   __global float4* gRaysOut, __global int* gPathIdxOut, __global u32* gRayFlagsOut,
                                   __global ShadowRayData* gShadowRayDataOut, OOC_TEX_ARGS, int cNEnvLightUIDs,
                                   float cRayCastEpsilon, float cWorldExtent)
{
    __local int group[2];
    const int r = pathOfItem(gPathIdx, gPathCount, get_global_id(0));
    bool queued = false;
    // One pass; a break leaves the path off the list.
    do
    {
        __global const ShaderInputsHot* hot = pathHit(r, gPathData, gShadingData);
        if (!hot) break;
        __global PathData* path = gPathData + r;
        RngState rng = pathRandom(path);
        const float2 xi = getRandom2(&rng);
        const float2 xi2 = getRandom2(&rng);
        float4 dir, le;
        float pdf = 0.f;
        if (EnvLight_sample(r, gTextureNodeHeaders, gTextureBuffer, gAuxBuffer, gXformNodeHeaders, gEnvLightUIDs,
                            cNEnvLightUIDs, xi, xi2, &dir, &le, &pdf, OOC_TEX_ARG_LIST) == TN_INVALID_IDX ||
            !(pdf > 0.f))
            break;
        writeShadowRay(gRaysOut, r, hitPosition(hot), hitNg(hot), dir, cWorldExtent, cRayCastEpsilon);
        ShadowRayData d;
        d.m_le = (float4)(le.x, le.y, le.z, pdf);
        d.m_lightIndex = TN_INVALID_IDX;
        d.m_xformFlags = gXformNodeHeaders[gEnvLightUIDs[0]].m_flags;
        d.m_shadowRayType = SHADOW_RAY_TYPE_ENV;
        d.m_overMaxDepth = 0u;
        gShadowRayDataOut[r] = d;
        queued = true;
    } while (false);
    appendShadowRay(queued, r, gPathData, gNRaysOut, gPathIdxOut, gRayFlagsOut, group);
}

// ---- Explicit connections ----
// A shadow-catcher vertex counts the light: shadowed when anything took
// light away on the way, else unshadowed.
TN_INLINE void countCatcherLight(__global PathData* path, float4* t)
{
    if (t->x != 1.f || t->y != 1.f || t->z != 1.f)
    {
        *t = (float4)(0.f);
        path->m_lightNum[0] = (u8)min((int)path->m_lightNum[0] + 1, 255);
    }
    else
        path->m_lightNum[1] = (u8)min((int)path->m_lightNum[1] + 1, 255);
}

__kernel __attribute__((reqd_work_group_size(WG_SIZE, 1, 1))) void AccumulateExplicitConnectionKernel(
    __global const char* gAuxBuffer, __global const XformNodeHeader* gXformNodeHeaders,
    __global const TextureNodeHeader* gTextureNodeHeaders, __global const char* gTextureBuffer,
    __global const u32* gEnvLightUIDs, __global const float4* gRays, __global const int* gPathIdx,
    __global const int* gPathCount, __global PathData* gPathData, __global u32* gShadingData,
    __global u32* gShadingDataShadow, __global const ClosureParams* gClosures,
    __global const ShadowRayData* gShadowRayData, __global float4* gTransmission,
#ifdef TNN_ENABLE_LPE
    __global LpePathSet* gPathDataLpe, __global LpePathData* gLpePathDatas, __global int* gNLpePathDatas,
#endif
    OOC_TEX_ARGS, int cNEnvLightUIDs, float cRadianceMax, float options_m_causticsReduction, int cDepth, int N_SPLIT
#ifdef TNN_ENABLE_LPE
    ,
    int lpeCap
#endif
)
{
    __local float4 fcosAll[WG_SIZE * MAX_CLOSURES];
    __local float4 fcosOutAll[WG_SIZE * MAX_CLOSURES];
    __local float4* fcos = fcosAll + get_local_id(0) * MAX_CLOSURES;
    __local float4* fcosOut = fcosOutAll + get_local_id(0) * MAX_CLOSURES;
    const int r = pathOfItem(gPathIdx, gPathCount, get_global_id(0));
    if (r < 0) return;
    __global PathData* path = gPathData + r;
    __global const ShaderInputsHot* hot = SHADINGDATA_HOT(gShadingData, (u32)r);
    if (hot->m_shapeIdx == TN_INVALID_IDX) return;
    const ShadowRayData sr = gShadowRayData[r];
    float4 t = gTransmission[r];
    if (t.w == 0.f) t = t * PathData_getFakeTransmissionWeight(path);
    const u32 shadowHit = SHADINGDATA_HOT(gShadingDataShadow, (u32)r)->m_shapeIdx;
    const bool unoccluded =
        shadowHit == TN_INVALID_IDX || (sr.m_shadowRayType == SHADOW_RAY_TYPE_OBJ && shadowHit == sr.m_lightIndex);
    if (!unoccluded && sr.m_overMaxDepth == 0u) t = (float4)(0.f);
    t.w = 0.f;
    const float p = sr.m_le.w;
    if (p == 0.f) return;
    __global const ClosureParams* closures = gClosures + r * MAX_CLOSURES;
    const int n = closures[0].m_nClosures;
    const float4 inVec = hitInVec(gShadingData, r);
    const float4 outVec = xyz0(gRays[2 * r + 1]);
    const float4 ng = hitNg(hot);
    float mixture = 0.f;
    // Every closure's value and the mixture density in one pass, each
    // closure's normal decoded once; one Lambert lobe, the list of most hits,
    // in its own code.
    if (n == 1 && closures[0].m_type == NODE_CLOSURE_DIFFUSE)
        brdfEvalPdfLambertOnly(closures, getNG(closures), inVec, outVec, fcos, &mixture);
    else
        brdfEvalEachPdfAll(closures, n, inVec, outVec, fcos, &mixture);
    const float m = sr.m_shadowRayType == SHADOW_RAY_TYPE_DIR ? 1.f : balanceH(p, mixture);
    const float4 le = xyz0(sr.m_le);
    const float4 T = mulXyz(path->m_throughput, t);
    float4 M = mulXyz(T, le) * (m / p);
    brdf_clampFcos(n, inVec, outVec, ng, fcos);
    blockLightContribution(fcos, n, sr.m_xformFlags);
    brdfSuppression(fcos, closures, n, PathData_getPrevRoughness(path), options_m_causticsReduction);
    if (sr.m_shadowRayType == SHADOW_RAY_TYPE_DIR) suppressSpikyFCos(fcos, closures, n);
    const bool catcher = (gXformNodeHeaders[hot->m_shapeIdx].m_flags & XF_SHADOW_CATCHER) != 0u;
    float4 sum = (float4)(0.f);
    if (sr.m_shadowRayType == SHADOW_RAY_TYPE_ENV)
    {
        for (int type = 1; type <= 4; ++type)
        {
            if (catcher)
            {
                countCatcherLight(path, &t);
                break;
            }
            float4 Mo = M;
            if (type > 1)
            {
                u32 uid = TN_INVALID_IDX;
                if (!EnvLight_hasOverride(gEnvLightUIDs, type) ||
                    EnvLight_getUid(gEnvLightUIDs, &uid, closures, n, type) < 0)
                    continue;
                float4 leo = (float4)(0.f);
                EnvLight_evaluate(r, uid, gTextureNodeHeaders, gTextureBuffer, gAuxBuffer, gXformNodeHeaders,
                                  gEnvLightUIDs, cNEnvLightUIDs, outVec, &leo, 0, 0, OOC_TEX_ARG_LIST);
                Mo = mulXyz(T, xyz0(leo)) * (m / p);
            }
            lpeSumAndAdd_overrideIBL(gEnvLightUIDs, type, &sum, fcos, n, Mo, fcosOut);
        }
    }
    else if (catcher)
        countCatcherLight(path, &t);
    else
        for (int i = 0; i < n; ++i)
            if (fcos[i].w != 0.f) sum += mulXyz(M, fcos[i]);
#ifdef TNN_ENABLE_LPE
    if (t.x + t.y + t.z > FLT_EPSILON && !catcher)
    {
        __global LpePathSet* set = LPE_SET(r, cDepth);
        lpePath_accumulate(set->m_lpePath, set->m_n, mulXyz(t, le) * (m / p), fcos, n, (u32)(r / N_SPLIT),
                           gLpePathDatas, gNLpePathDatas, lpeCap);
    }
#endif
    accumulate(gPathData, r, xyz0(radianceClampExplicit(sum, nonTransparentDepth(path), cRadianceMax)));
}

// ---- Visibility rays ----
__kernel void VisibilityRayGenKernel(__global const XformNodeHeader* gXformNodeHeaders, __global const int* gPathIdx,
                                     __global const int* gPathCount, __global PathData* gPathData,
                                     __global u32* gShadingData, __global int* gPathIdxOut, __global u32* gRayFlagsOut,
                                     __global int* gPathCountOut, __global float4* gRays,
                                     __global float* gVisibilityRayOffset)
{
    __local int group[2];
    const int r = pathOfItem(gPathIdx, gPathCount, get_global_id(0));
    bool queued = false;
    // One pass; a break leaves the path off the list.
    do
    {
        if (r < 0) break;
        __global PathData* path = gPathData + r;
        if (path->m_pathState == PATH_DONE) break;
        __global const ShaderInputsHot* hot = SHADINGDATA_HOT(gShadingData, (u32)r);
        if (!PathData_hasFakeTransmissionWeight(path) || hot->m_shapeIdx == TN_INVALID_IDX ||
            !hasTransmission(gXformNodeHeaders + hot->m_shapeIdx))
        {
            gVisibilityRayOffset[r] = 0.f;
            break;
        }
        float4 o = gRays[2 * r];
        const float time = o.w;
        const float4 x = hitPosition(hot);
        const float advance = length3(x - (float4)(o.x, o.y, o.z, 0.f));
        o = x;
        o.w = time;
        gRays[2 * r] = o;
        gRays[2 * r + 1].w -= advance;
        gRayFlagsOut[r] = XF_VISIBLE_SHADOW | XF_VISIBLE_APPROX_TRANSMISSION | (gRayFlagsOut[r] & XF_SHADOW_CATCHER_PASSED);
        queued = true;
        gVisibilityRayOffset[r] = advance;
    } while (false);
    appendToRayList(queued, r, gPathCountOut, gPathIdxOut, group);
}

// ---- Output channels ----
// Four halves per tile pixel; path r belongs to pixel r / N_SPLIT.
#define AOV_PIXEL(buffer) ((volatile __global u32*)(buffer))

TN_INLINE bool isReflectionCatcher(__global const XformNodeHeader* shape, __global const PathData* path)
{
    return nonTransparentDepth(path) == 0 && (shape->m_flags & XF_REFLECTION_CATCHER) != 0u;
}

TN_INLINE float aovDepth(float4 x, float4 camPos, float4 viewVec) { return log2(dot3F4(x - camPos, viewVec)); }

// The closure m_brdfSamplingXi picks: subtract selection probabilities
// until xi fits, else the last.
TN_INLINE int aovPickedClosure(__global const ClosureParams* closures, int n, float xi)
{
    for (int i = 0; i < n; ++i)
    {
        const float w = loadHalf(closures[i].m_pdf);
        if (xi <= w || i == n - 1) return i;
        xi -= w;
    }
    return n - 1;
}

__kernel void FillAovKernel(__global u32* gInputs, __global const int* gPathIdx, __global const int* gPathCount,
                            __global const PathData* gPathData, __global const u32* gRayFlags,
                            __global const ClosureParams* gClosures, __global const XformNodeHeader* gXformNodeHeaders,
                            __global const Camera* gCamera, __global const MaterialHeader* gMaterialHeaders,
                            __global u32* gDst, float4 cCamPos, float4 cViewVec, float cFar, int cAovType, int N_SPLIT,
                            int2 fbRes)
{
    (void)cFar;
    const int r = pathOfItem(gPathIdx, gPathCount, get_global_id(0));
    if (r < 0) return;
    __global const PathData* path = gPathData + r;
    __global const ShaderInputsHot* hot = SHADINGDATA_HOT(gInputs, (u32)r);
    if (hot->m_shapeIdx == TN_INVALID_IDX) return;
    const u32 px = (u32)(r / N_SPLIT);
    __global const ClosureParams* closures = gClosures + r * MAX_CLOSURES;
    const int n = closures[0].m_nClosures;
    const u32 m = hot->m_materialIdx;
    const bool thin = m != TN_INVALID_IDX && (gMaterialHeaders[m].m_flags & MAT_FLAG_IS_THIN_SURFACE);
    if (!thin && n > 0 && closures[aovPickedClosure(closures, n, path->m_brdfSamplingXi)].m_type == NODE_CLOSURE_TRANSPARENT)
        return;
    const bool depth0 = nonTransparentDepth(path) == 0;
    if (cAovType == AOV_REFLECTION_CATCHER)
    {
        const float v = (gRayFlags[r] & XF_REFLECTION_CATCHER) ? 1.f : 0.f;
        accHalf4(AOV_PIXEL(gDst), px, (float4)(v, v, v, depth0 ? 1.f : 0.f));
        return;
    }
    if (!depth0) return;
    __global const XformNodeHeader* shape = gXformNodeHeaders + hot->m_shapeIdx;
    if ((shape->m_flags & XF_SHADOW_CATCHER) && !isReflectionCatcher(shape, path)) return;
    const float4 x = hitPosition(hot);
    float4 v;
    switch (cAovType)
    {
    case AOV_OPACITY:
        v = (float4)(1.f);
        break;
    case AOV_DEPTH:
    {
        const float z = aovDepth(x, cCamPos, cViewVec);
        v = (float4)(z, z, z, 1.f);
        break;
    }
    case AOV_WORLD_COORD:
        v = (float4)(x.x, x.y, x.z, 1.f);
        break;
    case AOV_UV:
    {
        __global const ShaderInputsCold* cold = SHADINGDATA_COLD(gInputs, (u32)r);
        v = (float4)(vload_half(0, (__global const half*)&cold->m_uvx), vload_half(0, (__global const half*)&cold->m_uvy),
                     vload_half(0, (__global const half*)&cold->m_uvz), 1.f);
        break;
    }
    case AOV_GEOM_NORMAL:
    {
        const float4 ng = hitNg(hot);
        v = (float4)((ng.x + 1.f) * 0.5f, (ng.y + 1.f) * 0.5f, (ng.z + 1.f) * 0.5f, 1.f);
        break;
    }
    case AOV_SHADING_NORMAL:
    {
        float4 sum = (float4)(0.f);
        float wSum = 0.f;
        for (int i = 0; i < n; ++i)
        {
            const float w = loadHalf(closures[i].m_pdf);
            sum += getNG(&closures[i]) * w;
            wSum += w;
        }
        // Selection probabilities summing to 0 give no normal: 0, not NaN.
        if (wSum > 0.f)
        {
            const float4 nn = sum / wSum;
            v = (float4)((nn.x + 1.f) * 0.5f, (nn.y + 1.f) * 0.5f, (nn.z + 1.f) * 0.5f, 1.f);
        }
        else
            v = (float4)(0.f, 0.f, 0.f, 1.f);
        break;
    }
    case AOV_DIFFUSE_ALBEDO:
    {
        v = (float4)(0.f, 0.f, 0.f, 1.f);
        for (int i = 0; i < n; ++i)
        {
            const u32 t = closures[i].m_type;
            if (t == NODE_CLOSURE_DIFFUSE || t == NODE_CLOSURE_DIFFUSE_OREN_NAYAR || t == NODE_CLOSURE_DIFFUSE_REFRACTION)
                v += xyz0(getCoeffG(&closures[i]));
        }
        break;
    }
    case AOV_SHADOW_CATCHER:
        v = (float4)(0.f, 0.f, 0.f, 1.f);
        break;
    case AOV_VELOCITY:
        v = AOV_ScreenSpaceVelocity(gCamera, shape, x, fbRes);
        v.w = 1.f;
        break;
    default:
        return;
    }
    accHalf4(AOV_PIXEL(gDst), px, v);
}

__kernel void FillNonAlphaAovKernel(__global u32* gInputs, __global const int* gPathIdx, __global const int* gPathCount,
                                    __global const PathData* gPathData, __global const u32* gRayFlags,
                                    __global const XformNodeHeader* gXformNodeHeaders,
                                    __global const MaterialHeader* gMaterialHeaders, __global u32* gDst,
                                    float4 cCamPos, float4 cViewVec, int cAovType, int cDepth, int N_SPLIT)
{
    const int r = pathOfItem(gPathIdx, gPathCount, get_global_id(0));
    if (r < 0) return;
    __global const PathData* path = gPathData + r;
    __global const ShaderInputsHot* hot = SHADINGDATA_HOT(gInputs, (u32)r);
    if (hot->m_shapeIdx == TN_INVALID_IDX) return;
    __global const XformNodeHeader* shape = gXformNodeHeaders + hot->m_shapeIdx;
    if ((shape->m_flags & XF_SHADOW_CATCHER) && !isReflectionCatcher(shape, path)) return;
    if (cDepth > 0 && !((gRayFlags[r] & XF_SHADOW_CATCHER_PASSED) && nonTransparentDepth(path) <= 1)) return;
    const float z = aovDepth(hitPosition(hot), cCamPos, cViewVec);
    float value;
    float depth = z;
    if (cAovType == AOV_MATERIAL_IDX)
    {
        const u32 m = hot->m_materialIdx;
        value = m == TN_INVALID_IDX ? 0.f : (float)gMaterialHeaders[m].m_userId;
        if (m == TN_INVALID_IDX) depth = 0.f;
    }
    else if (cAovType == AOV_OBJECT_ID)
        value = (float)shape->m_uid;
    else
        return;
    atomMinYHalf2(AOV_PIXEL(gDst) + 2u * (u32)(r / N_SPLIT), value, depth);
}

__kernel void FillBackgroundAovKernel(__global const char* gAuxBuffer, __global const XformNodeHeader* gXformNodeHeaders,
                                      __global const TextureNodeHeader* gTextureNodeHeaders,
                                      __global const char* gTextureBuffer, __global const u32* gEnvLightUIDs,
                                      __global u32* gInputs, __global const int* gPathIdx, __global const int* gPathCount,
                                      __global const int2* gTileOrigins, __global u32* gDst, OOC_TEX_ARGS,
                                      int cNEnvLightUIDs, int2 cFbRes, int N_SPLIT, int TILE_SIZE, u32 cBgTextureUID)
{
    const int r = pathOfItem(gPathIdx, gPathCount, get_global_id(0));
    if (r < 0) return;
    float4 v = (float4)(0.f);
    if (cBgTextureUID != TN_INVALID_IDX)
    {
        const int2 ij = getPixelIdx(r / N_SPLIT, gTileOrigins, TILE_SIZE);
        float3 uv;
        uv.x = ((float)ij.x + 0.5f) / (float)cFbRes.x;
        uv.y = ((float)ij.y + 0.5f) / (float)cFbRes.y;
        uv.z = 0.f;
        v = xyz0(texFetchLod(cBgTextureUID, uv, 0.f, (uint4)(0u), gTextureNodeHeaders, gTextureBuffer));
    }
    else
    {
        const u32 id = gEnvLightUIDs[IBL_OVERRIDE_BACKGROUND];
        float4 le = (float4)(0.f);
        if (id != TN_INVALID_IDX &&
            EnvLight_evaluate(r, id, gTextureNodeHeaders, gTextureBuffer, gAuxBuffer, gXformNodeHeaders, gEnvLightUIDs,
                              cNEnvLightUIDs, hitInVec(gInputs, r), &le, 0, 0, OOC_TEX_ARG_LIST) != TN_INVALID_IDX)
            v = xyz0(le);
    }
    v.w = 1.f;
    accHalf4(AOV_PIXEL(gDst), (u32)(r / N_SPLIT), v);
}

__kernel void FillMissAovsKernel(__global u32* gInputs, __global const int* gPathIdx, __global const int* gPathCount,
                                 __global const PathData* gPathData, __global u32* gDst, float cFar, int cAovType,
                                 int N_SPLIT)
{
    const int r = pathOfItem(gPathIdx, gPathCount, get_global_id(0));
    if (r < 0) return;
    if (SHADINGDATA_HOT(gInputs, (u32)r)->m_shapeIdx != TN_INVALID_IDX || nonTransparentDepth(gPathData + r) != 0)
        return;
    const float4 v = cAovType == AOV_DEPTH ? (float4)(log2(cFar), 0.f, 0.f, 1.f) : (float4)(0.f, 0.f, 0.f, 1.f);
    accHalf4(AOV_PIXEL(gDst), (u32)(r / N_SPLIT), v);
}

__kernel void FillShadowCatcherAovKernel(__global u32* gInputs, __global u32* gInputsShadow, __global const int* gPathIdx,
                                         __global const int* gPathCount, __global const PathData* gPathData,
                                         __global const u32* gRayFlags, __global const ShadowRayData* gShadowRayData,
                                         __global const float4* gTransmission,
                                         __global const XformNodeHeader* gXformNodeHeaders, __global u32* gDst,
                                         int N_SPLIT)
{
    const int r = pathOfItem(gPathIdx, gPathCount, get_global_id(0));
    if (r < 0) return;
    if ((gRayFlags[r] & XF_SHADOW_CATCHER_PASSED) || nonTransparentDepth(gPathData + r) > 0) return;
    __global const ShaderInputsHot* hot = SHADINGDATA_HOT(gInputs, (u32)r);
    if (hot->m_shapeIdx == TN_INVALID_IDX) return;
    float4 v = (float4)(0.f);
    if (gXformNodeHeaders[hot->m_shapeIdx].m_flags & XF_SHADOW_CATCHER)
    {
        v.z = 1.f;
        const ShadowRayData sr = gShadowRayData[r];
        const float p = sr.m_le.w;
        if (p != 0.f)
        {
            float4 n = hitNs(hot);
            const float4 inVec = hitInVec(gInputs, r);
            if (-dot3F4(inVec, n) < 0.f) n = -n;
            const float4 l = hitInVec(gInputsShadow, r);
            const float c = fmax(0.f, dot3F4(n, l)) / p;
            const float4 le = xyz0(sr.m_le);
            const float4 t = mulXyz(gTransmission[r], le);
            v.x = (t.x + t.y + t.z) / 3.f * c;
            v.y = (le.x + le.y + le.z) / 3.f * c;
        }
    }
    accHalf4(AOV_PIXEL(gDst), (u32)(r / N_SPLIT), v);
}

// ---- Path duplication ----
// Pixel item g's path is copied to paths g + s * EXEC_SIZE (s = 1 ..
// N_SPLIT - 1) with everything it carries; each copy starts a fresh sample
// of the pixel.
TN_INLINE void soaCopyElement(__global u32* sd, u32 a, u32 from, u32 to)
{
    __global const u8* src = soaGetPtr(sd, a, from);
    __global u8* dst = soaGetPtr(sd, a, to);
    const u32 size = sd[1 + a] >> 24;
    for (u32 k = 0; k < size; ++k) dst[k] = src[k];
}

__kernel void DuplicateRaysKernel(__global const int2* gTileOrigins, __global int* gSampleCounter,
                                  __global PathData* gPathData, __global int* gPathIdxOut, __global float4* gRaysOut,
                                  __global float4* gTransmission, __global u32* gInputs, int TILE_SIZE, int2 cFbRes,
                                  int EXEC_SIZE, int N_SPLIT)
{
    const int g = get_global_id(0);
    if (g >= EXEC_SIZE) return;
    const int2 ij = getPixelIdx(g, gTileOrigins, TILE_SIZE);
    const bool inFrame = ij.x >= 0 && ij.y >= 0 && ij.x < cFbRes.x && ij.y < cFbRes.y;
    for (int s = 1; s < N_SPLIT; ++s)
    {
        const int d = g + s * EXEC_SIZE;
        if (!inFrame)
        {
            gPathIdxOut[d] = (int)TN_INVALID_IDX;
            gPathData[d].m_pathState = PATH_DONE;
            continue;
        }
        gRaysOut[2 * d] = gRaysOut[2 * g];
        gRaysOut[2 * d + 1] = gRaysOut[2 * g + 1];
        gPathData[d] = gPathData[g];
        gTransmission[d] = gTransmission[g];
        for (u32 a = 0; a < 5u; ++a) soaCopyElement(gInputs, a, (u32)g, (u32)d);
        const int pixel = ij.y * cFbRes.x + ij.x;
        const int c = gSampleCounter[pixel];
        gSampleCounter[pixel] = c + 1;
        RngState rng;
        rng.m_seed = TEA((u32)ij.x, (u32)ij.y);
        cmjJump((u32)c, &rng);
        gPathData[d].m_rngSeed = rng.m_seed;
        gPathIdxOut[d] = d;
    }
}

// ---- Final store ----
// Each pixel's sum over its paths, added to what the output holds, or (cAdd
// 0, the batch's first sweep) in place of it: the same values as an add to
// a cleared output, as the sum starts at +0 and so is never -0.
__kernel void StoreToStorageKernel(__global const PathData* gPathData, __global u16* gDst, int cNPixels, int cNSplit,
                                   int cAdd)
{
    const int g = get_global_id(0);
    if (g >= cNPixels) return;
    float4 sum = (float4)(0.f);
    for (int i = 0; i < cNSplit; ++i) sum += getAccumulation(gPathData, g * cNSplit + i);
    sum.w = 0.f; // the fourth half holds the light counters, not radiance
    if (cAdd) sum += vload_half4(0, (__global const half*)(gDst + 4 * g));
    vstore_half4_rte(sum, 0, (__global half*)(gDst + 4 * g));
}
