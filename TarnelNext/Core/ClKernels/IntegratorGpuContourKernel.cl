#line 2 "IntegratorGpuContourKernel.cl"
// IntegratorGpuContourKernel: Contour integrator kernels. The contour
// integrator traces paths only to find the surfaces its outlines come from:
// camera rays share one random sequence per sample index across pixels (so
// neighbouring pixels see the same lens and time), paths end at misses and
// beyond the first non-transparent surface, and nothing is accumulated.

#ifndef WG_SIZE
#define WG_SIZE 64
#endif

// Pixel of work item g: tile g / TILE_SIZE^2, row-major inside the tile.
TN_INLINE int2 getPixelIdx(int g, GLOBAL const int2* gTileOrigins, int tileSize)
{
    const int perTile = tileSize * tileSize;
    const int t = g % perTile;
    const int2 origin = gTileOrigins[g / perTile];
    return make_int2(origin.x + t % tileSize, origin.y + t / tileSize);
}

// Camera rays. With a negative cAntiAliasing every sample of pixel (i, j)
// lies at (i - 0.5, j - 0.5).
KERNEL_BEGIN void PrimaryRayGenKernel(GLOBAL const Camera* gCamera, GLOBAL const XformNodeHeader* gXformNodeHeaders,
                                      GLOBAL const int2* gTileOrigins, GLOBAL int* gSampleCounter,
                                      GLOBAL u32* gPathIdxOut, GLOBAL float4* gRaysOut, GLOBAL u32* gPathCount,
                                      GLOBAL PathData* gPathData, u32 cCameraUID, float cWorldExtent, int TILE_SIZE,
                                      int cNTiles, int2 cFbRes, float cTanFov2, float exposureScale, int N_SPLIT,
                                      float cAntiAliasing, int cBeautyMotionBlur)
{
    (void)cWorldExtent;
    const int g = (int)GET_GLOBAL_IDX;
    if (g == 0) gPathCount[0] = (u32)(TILE_SIZE * TILE_SIZE * cNTiles * N_SPLIT);
    if (g >= TILE_SIZE * TILE_SIZE * cNTiles) return;
    for (int s = 0; s < N_SPLIT; ++s)
        for (int k = 0; k < 3; ++k) gPathData[g * N_SPLIT + s].m_accumulation[k] = 0;
    const int2 p = getPixelIdx(g, gTileOrigins, TILE_SIZE);
    if (p.x < 0 || p.y < 0 || p.x >= cFbRes.x || p.y >= cFbRes.y)
    {
        for (int s = 0; s < N_SPLIT; ++s)
        {
            gPathIdxOut[g * N_SPLIT + s] = TN_INVALID_IDX;
            gPathData[g * N_SPLIT + s].m_pathState = PATH_DONE;
        }
        return;
    }
    GLOBAL const XformNodeHeader* camHeader = gXformNodeHeaders + cCameraUID;
    const float r01 = cAntiAliasing < 0.f ? 0.f : 1.f;
    const int pixel = p.y * cFbRes.x + p.x;
    for (int s = 0; s < N_SPLIT; ++s)
    {
        const u32 r = (u32)(g * N_SPLIT + s);
        GLOBAL PathData* path = gPathData + r;
        gPathIdxOut[r] = r;
        const u32 c = (u32)gSampleCounter[pixel];
        gSampleCounter[pixel] = (int)(c + 1u);

        // Shared by every pixel: the numbers depend on the sample only.
        RngState rng;
        rng.m_seed = make_uint2(0u, TEA(0u, 0u).y & 0xffffu);
        cmjJump(c, &rng);
        const float2 jitter = getRandom2(&rng) * r01;
        const float2 px = Camera_jitterPixel(make_float2((float)p.x, (float)p.y), jitter);
        const Quaternion q = camHeader->m_quaternion;
        float4 origin = Camera_getRayOrigin(camHeader);
        float4 dir = Camera_getRay(px, cFbRes, q, gCamera, &origin, cTanFov2);
        if (dir.x == 0.f && dir.y == 0.f && dir.z == 0.f)
        {
            gPathIdxOut[r] = TN_INVALID_IDX;
            path->m_pathState = PATH_DONE;
            continue;
        }
        float tMin = gCamera->m_near, tMax = gCamera->m_far;
        if (gCamera->m_type == CAM_PERSP)
            Camera_getClipMinMaxT_Persp(&tMin, &tMax, dir, Camera_axisV(q), gCamera->m_near, gCamera->m_far);
        origin = origin + dir * tMin;
        if (gCamera->m_type == CAM_PERSP && gCamera->m_lensr > 0.f && gCamera->m_fov != 360.f)
        {
            const float2 xy = getRandom2(&rng);
            const float xi = getRandom(&rng);
            Camera_jitterOnLens(&origin, &dir, camHeader->m_translation, tMin, tMax, gCamera, q, xy, xi);
        }
        origin.w = DRAW_BEAUTY_TIME(gCamera, getRandom(&rng), cBeautyMotionBlur);
        dir.w = tMax - tMin;
        gRaysOut[2 * r] = origin;
        gRaysOut[2 * r + 1] = dir;

        RngState seed;
        seed.m_seed = make_uint2(0u, TEA((u32)p.x, (u32)p.y).y & 0xffffu);
        cmjJump(c, &seed);
        path->m_throughput = make_float4(exposureScale, exposureScale, exposureScale, 0.f);
        path->m_rngSeed = seed.m_seed;
        path->m_prevBrdfType = 0u;
        path->m_rayDepth = RayDepthReset();
        path->m_brdfPdf = 1.f;
        path->m_shapeIdxToIgnore = TN_INVALID_IDX;
        path->m_isVolumeVtx = 0u;
        path->m_pathState = PATH_ACTIVE;
    }
}
KERNEL_END

// The listed path of work item gid, or TN_INVALID_IDX past the count and
// for holes.
TN_INLINE u32 Contour_path(GLOBAL const u32* gPathIdx, GLOBAL const u32* gPathCount)
{
    const u32 gid = (u32)GET_GLOBAL_IDX;
    return gid < gPathCount[0] ? gPathIdx[gid] : TN_INVALID_IDX;
}

KERNEL_BEGIN void PreRayCastKernel(GLOBAL const u32* gPathIdx, GLOBAL const u32* gPathCount,
                                   GLOBAL float4* gTransmissionOut)
{
    const u32 r = Contour_path(gPathIdx, gPathCount);
    if (r == TN_INVALID_IDX) return;
    gTransmissionOut[r] = make_float4(1.f, 1.f, 1.f, 1.f);
}
KERNEL_END

// After the path ray was cast; no fog.
KERNEL_BEGIN void ApplyTransmissionToPathKernel(GLOBAL const u32* gPathIdx, GLOBAL const u32* gPathCount,
                                                GLOBAL PathData* gPathData, GLOBAL float4* gTransmission,
                                                GLOBAL u32* gShadingData)
{
    (void)gShadingData;
    const u32 r = Contour_path(gPathIdx, gPathCount);
    if (r == TN_INVALID_IDX) return;
    GLOBAL PathData* path = gPathData + r;
    path->m_throughput = path->m_throughput * gTransmission[r];
    gTransmission[r] = make_float4(1.f, 1.f, 1.f, 1.f);
    path->m_lightNum[0] = 0;
    path->m_lightNum[1] = 0;
}
KERNEL_END

// A missed active path ends; nothing is gathered.
KERNEL_BEGIN void FillMissKernel(GLOBAL const u32* gPathIdx, GLOBAL const u32* gPathCount,
                                 GLOBAL PathData* gPathData, GLOBAL u32* gShadingData)
{
    const u32 r = Contour_path(gPathIdx, gPathCount);
    if (r == TN_INVALID_IDX) return;
    GLOBAL PathData* path = gPathData + r;
    if (path->m_pathState != PATH_ACTIVE) return;
    if (SHADINGDATA_HOT(gShadingData, r)->m_shapeIdx == TN_INVALID_IDX) path->m_pathState = PATH_DONE;
}
KERNEL_END

// Paths past their first non-transparent surface end.
KERNEL_BEGIN void TerminateNonTranspRayKernel(GLOBAL const u32* gPathIdx, GLOBAL const u32* gPathCount,
                                              GLOBAL PathData* gPathData)
{
    const u32 r = Contour_path(gPathIdx, gPathCount);
    if (r == TN_INVALID_IDX) return;
    GLOBAL PathData* path = gPathData + r;
    if (path->m_pathState != PATH_DONE && RayDepthGetNonTransparent(path->m_rayDepth) > 0u)
        path->m_pathState = PATH_DONE;
}
KERNEL_END

// Ray cones of the active paths (no ray-flag test).
KERNEL_BEGIN void CalcRayConeKernel(GLOBAL const u32* gPathIdx, GLOBAL const u32* gPathCount, GLOBAL u32* gShadingData,
                                    GLOBAL const PathData* gPathData, int cDepth, float cSpreadAngle,
                                    float cPixelSpreadAngle)
{
    const u32 r = Contour_path(gPathIdx, gPathCount);
    if (r == TN_INVALID_IDX) return;
    GLOBAL const PathData* path = gPathData + r;
    if (path->m_pathState == PATH_DONE) return;
    GLOBAL RayCone* cone = SHADINGDATA_RAYCONE(gShadingData, r);
    if (cDepth == 0)
    {
        cone->spreadAngle = cPixelSpreadAngle;
        cone->width = cone->spreadAngle * cone->m_t;
        return;
    }
    float delta = cSpreadAngle;
    if (RayDepthGetDepthReflectionDiffuse(path->m_rayDepth) != 0u) delta += 60.f / 180.f * PI;
    cone->spreadAngle += delta;
    cone->width += cone->spreadAngle * cone->m_t;
}
KERNEL_END

// Misses of camera rays (non-transparent depth 0) of active paths.
KERNEL_BEGIN void FillMissAovsKernel(GLOBAL u32* gInputs, GLOBAL const u32* gPathIdx, GLOBAL const u32* gPathCount,
                                     GLOBAL const PathData* gPathData, GLOBAL u32* gDst, float cFar, int cAovType,
                                     int N_SPLIT)
{
    const u32 r = Contour_path(gPathIdx, gPathCount);
    if (r == TN_INVALID_IDX) return;
    GLOBAL const PathData* path = gPathData + r;
    if (path->m_pathState == PATH_DONE) return;
    if (SHADINGDATA_HOT(gInputs, r)->m_shapeIdx != TN_INVALID_IDX) return;
    if (RayDepthGetNonTransparent(path->m_rayDepth) != 0u) return;
    const float4 v = cAovType == AOV_DEPTH ? make_float4(log2(cFar), 0.f, 0.f, 1.f) : make_float4(0.f, 0.f, 0.f, 1.f);
    accHalf4(gDst, r / (u32)N_SPLIT, v);
}
KERNEL_END

// Emission ends paths but adds nothing: paths of pass-through surfaces only,
// paths at an emitter whose closures allow it, and paths at the diffuse
// bounce limit end.
KERNEL_BEGIN void EvalEmissiveKernel(GLOBAL const XformNodeHeader* gXformNodeHeaders, GLOBAL const u32* gPathIdx,
                                     GLOBAL const u32* gPathCount, GLOBAL PathData* gPathData, GLOBAL u32* gInputs,
                                     GLOBAL const ClosureParams* gClosures,
                                     int options_m_maxrecursionReflectionDiffuse)
{
    const u32 r = Contour_path(gPathIdx, gPathCount);
    if (r == TN_INVALID_IDX) return;
    GLOBAL PathData* path = gPathData + r;
    if (path->m_pathState != PATH_ACTIVE) return;
    GLOBAL const ShaderInputsHot* hot = SHADINGDATA_HOT(gInputs, r);
    if (hot->m_shapeIdx == TN_INVALID_IDX) return;
    GLOBAL const ClosureParams* closures = gClosures + (size_t)r * MAX_CLOSURES;
    const int listed = min((int)closures[0].m_nClosures, MAX_CLOSURES);
    int n = 0;
    while (n < listed && closures[n].m_type != NODE_CLOSURE_END) ++n;
    u32 state = path->m_pathState;
    bool onlyPassthrough = n > 0;
    for (int i = 0; i < n; ++i) onlyPassthrough = onlyPassthrough && closures[i].m_type == NODE_CLOSURE_PASSTHROUGH;
    if (onlyPassthrough) state = PATH_DONE;
    GLOBAL const XformNodeHeader* h = gXformNodeHeaders + hot->m_shapeIdx;
    const bool emits = h->m_type == NODE_LIGHT ||
                       (h->m_lighttype == LIGHT_MESH && containClosure(closures, n, NODE_CLOSURE_EMISSIVE));
    if (emits && canEarlyTerminate(closures, n))
    {
        path->m_pathState = PATH_DONE;
        return;
    }
    if ((int)RayDepthGetDepthReflectionDiffuse(path->m_rayDepth) == options_m_maxrecursionReflectionDiffuse)
        state = PATH_DONE;
    path->m_pathState = state;
}
KERNEL_END

// The listed paths still running whose active flag is set, compacted to the
// positions of the caller's prefix sum over the flags.
KERNEL_BEGIN ATTR_REQ_WG_S(WG_SIZE) void RayCompaction(GLOBAL const u32* gPathIdx, GLOBAL const u32* gPathPrefixSum,
                                                       GLOBAL const u32* gActivePathData,
                                                       GLOBAL const PathData* gPathData, GLOBAL const u32* gPathCount,
                                                       GLOBAL u32* gPathIdxOut)
{
    const u32 r = Contour_path(gPathIdx, gPathCount);
    if (r == TN_INVALID_IDX) return;
    if (gPathData[r].m_pathState == PATH_DONE || gActivePathData[r] == 0u) return;
    gPathIdxOut[gPathPrefixSum[r]] = r;
}
KERNEL_END

// ---- Material sorting, as in the path tracer ----
#ifndef MAX_MAT_BIN_COUNT
#define MAX_MAT_BIN_COUNT 64
#endif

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
TN_INLINE int atomIncMatCount(int bin, LOCAL int* localCount, LOCAL int* groupBase, GLOBAL int* gMatCounter)
{
    const int lid = (int)get_local_id(0);
    for (int b = lid; b < MAX_MAT_BIN_COUNT; b += (int)get_local_size(0)) localCount[b] = 0;
    barrier(CLK_LOCAL_MEM_FENCE);
    int rank = 0;
    if (bin > 0) rank = atomic_inc(&localCount[bin]);
    barrier(CLK_LOCAL_MEM_FENCE);
    for (int b = lid; b < MAX_MAT_BIN_COUNT; b += (int)get_local_size(0))
        groupBase[b] = localCount[b] != 0 ? atomic_add(&gMatCounter[b], localCount[b]) : 0;
    barrier(CLK_LOCAL_MEM_FENCE);
    return bin > 0 ? rank + groupBase[bin] : 0;
}

KERNEL_BEGIN void FillMatIdxKernel(GLOBAL const u32* gPathIdx, GLOBAL const u32* gPathCount,
                                   GLOBAL const PathData* gPathData, GLOBAL u32* gInputs,
                                   GLOBAL const MaterialHeader* gMaterialHeaders, GLOBAL int* gMatIdxOut,
                                   GLOBAL int* gMatCounter, int cNMats)
{
    LOCAL int localCount[MAX_MAT_BIN_COUNT];
    LOCAL int groupBase[MAX_MAT_BIN_COUNT];
    const u32 r = Contour_path(gPathIdx, gPathCount);
    int bin = 0;
    if (r != TN_INVALID_IDX && gPathData[r].m_pathState != PATH_DONE)
    {
        const u32 m = SHADINGDATA_HOT(gInputs, r)->m_materialIdx;
        bin = matBinFold(m == TN_INVALID_IDX ? cNMats : (int)gMaterialHeaders[m].m_materialHashIndex);
        gMatIdxOut[GET_GLOBAL_IDX] = bin;
    }
    atomIncMatCount(bin, localCount, groupBase, gMatCounter);
}
KERNEL_END

// Exclusive prefix sums of the bin counters; entry 0 then holds the total.
KERNEL_BEGIN void SerialScanKernel(GLOBAL const int* gMatCounter, GLOBAL int* gMatScanOut, int cNMats)
{
    if (GET_GLOBAL_IDX != 0) return;
    // Every counter is scanned, not only the material count's: a bin above
    // the count (materials and count out of step) still gets its own range
    // and the total covers every counted path.
    (void)cNMats;
    int sum = 0;
    for (int b = 0; b < MAX_MAT_BIN_COUNT; ++b)
    {
        gMatScanOut[b] = sum;
        sum += gMatCounter[b];
    }
    gMatScanOut[0] = sum;
}
KERNEL_END

KERNEL_BEGIN void SortIdxKernel(GLOBAL const u32* gPathIdx, GLOBAL const u32* gPathCount, GLOBAL int* gMatCounter,
                                GLOBAL const int* gMatScan, GLOBAL const int* gMatIdx, GLOBAL u32* gActiveIdx,
                                GLOBAL const int* gNTotal)
{
    LOCAL int localCount[MAX_MAT_BIN_COUNT];
    LOCAL int groupBase[MAX_MAT_BIN_COUNT];
    const u32 g = (u32)GET_GLOBAL_IDX;
    const int bin = g < gPathCount[0] ? matBinFold(gMatIdx[g]) : 0;
    const int offset = atomIncMatCount(bin, localCount, groupBase, gMatCounter);
    if (bin == 0) return;
    const int at = gMatScan[bin] + offset;
    if (at >= 0 && at < gNTotal[0]) gActiveIdx[at] = gPathIdx[g];
}
KERNEL_END

// ---- BSDF sampling ----
// Without light-count scaling, roulette, light path expressions or
// roughness suppression. Shadow catchers and shapes outside the contours
// become one transparent closure; paths through shapes outside the contours
// carry XF_IGNORE_CONTOUR on.
KERNEL_BEGIN ATTR_REQ_WG_S(WG_SIZE) void BrdfSampleKernel(
    GLOBAL const XformNodeHeader* gXformNodeHeaders, GLOBAL const u32* gPathIdx, GLOBAL const u32* gPathCount,
    GLOBAL PathData* gPathData, GLOBAL u32* gShadingData, GLOBAL ClosureParams* gClosures,
    GLOBAL const MaterialHeader* gMaterialHeaders, GLOBAL float4* gRaysOut, GLOBAL u32* gRayFlags,
    GLOBAL u32* gPathIdxOut, GLOBAL u32* gRayCounter1, int options_m_maxrecursionTransmission, int cDepth,
    float cRayCastEpsilon, float cWorldExtent)
{
    (void)gRayCounter1;
    LOCAL float4 fcosAll[WG_SIZE * MAX_CLOSURES];
    LOCAL float4* fcos = fcosAll + get_local_id(0) * MAX_CLOSURES;
    const u32 r = Contour_path(gPathIdx, gPathCount);
    if (r == TN_INVALID_IDX) return;
    GLOBAL PathData* path = gPathData + r;
    if (path->m_pathState == PATH_DONE) return;
    RngState rng;
    rng.m_seed = path->m_rngSeed;
    cmjOffsetDimension(CMJ_OFFSET_PER_KERNEL, &rng);
    path->m_rngSeed = rng.m_seed;
    GLOBAL const ShaderInputsHot* hot = SHADINGDATA_HOT(gShadingData, r);
    if (hot->m_shapeIdx == TN_INVALID_IDX) return;
    GLOBAL const XformNodeHeader* shape = gXformNodeHeaders + hot->m_shapeIdx;
    GLOBAL ClosureParams* closures = gClosures + (size_t)r * MAX_CLOSURES;
    const u32 flags = gRayFlags[r];
    const u32 depth = path->m_rayDepth;
    const float4 ns = decodeDir(make_float2(hot->m_nsx, hot->m_nsy));
    const float4 ng = decodeDir(make_float2(hot->m_ngx, hot->m_ngy));
    const bool shadowCatcher = (shape->m_flags & XF_SHADOW_CATCHER) != 0u;
    const bool ignored = (shape->m_flags & XF_IGNORE_CONTOUR) != 0u;
    const bool reflectionCatcher = RayDepthGetNonTransparent(depth) == 0u && (shape->m_flags & XF_REFLECTION_CATCHER);
    if (shadowCatcher || ignored) makeSurfaceTransparent(closures, ns);
    const int n = min((int)closures[0].m_nClosures, MAX_CLOSURES);

    const float4 inVec = decodeDir(*SHADINGDATA_INVEC(gShadingData, r));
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
    float4 f = make_float4(0.f, 0.f, 0.f, 0.f);
    for (int i = 0; i < n; ++i) f += make_float4(fcos[i].x, fcos[i].y, fcos[i].z, 0.f);
    float4 tp = path->m_throughput;
    tp = make_float4(tp.x * f.x, tp.y * f.y, tp.z * f.z, 0.f);
    if (p != 1.f) tp = tp / p;
    if (isnan(tp.x) || isinf(tp.x))
    {
        path->m_pathState = PATH_DONE;
        return;
    }
    if (type != NODE_CLOSURE_TRANSPARENT) path->m_brdfPdf = p;
    const u32 matIdx = hot->m_materialIdx;
    const bool thin = matIdx != TN_INVALID_IDX && (gMaterialHeaders[matIdx].m_flags & MAT_FLAG_IS_THIN_SURFACE);
    const u32 newDepth = RayDepthIncrement(type, depth, thin);
    u32 newFlags = brdf_getRayFlag(type) | (flags & (XF_SHADOW_CATCHER_PASSED | XF_IGNORE_CONTOUR));
    if (shadowCatcher) newFlags |= XF_SHADOW_CATCHER_PASSED;
    if (reflectionCatcher) newFlags |= XF_REFLECTION_CATCHER;
    if (ignored) newFlags |= XF_IGNORE_CONTOUR;
    const bool transmits = type == NODE_CLOSURE_TRANSPARENT || type == NODE_CLOSURE_MICROFACET_REFRACTION ||
                           type == NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFRACTION;
    if (transmits && cDepth >= options_m_maxrecursionTransmission - 1) newFlags |= XF_VISIBLE_APPROX_TRANSMISSION;

    path->m_throughput = tp;
    path->m_prevBrdfType = type;
    path->m_rayDepth = newDepth;
    path->m_prevN = make_float2(hot->m_nsx, hot->m_nsy);
    gRayFlags[r] = newFlags;
    const float4 x = make_float4(hot->m_xx, hot->m_xy, hot->m_xz, 0.f);
    const float side = dot3F4(dir, ng) >= 0.f ? 1.f : -1.f;
    float4 o = x + ng * (side * cRayCastEpsilon);
    o.w = gRaysOut[2 * r].w;
    gRaysOut[2 * r] = o;
    gRaysOut[2 * r + 1] = make_float4(dir.x, dir.y, dir.z, cWorldExtent);
    gPathIdxOut[r] = 1u;
}
KERNEL_END

// ---- Output channels ----
TN_INLINE float Contour_depth(float4 x, float4 camPos, float4 viewVec) { return log2(dot3F4(x - camPos, viewVec)); }

// The channels of the first non-transparent hit (the picked closure being
// transparent defers to the surface behind); shadow catchers that do not
// catch reflections and shapes outside the contours add nothing.
KERNEL_BEGIN void FillAovKernel(GLOBAL u32* gInputs, GLOBAL const u32* gPathIdx, GLOBAL const u32* gPathCount,
                                GLOBAL const PathData* gPathData, GLOBAL const u32* gRayFlags,
                                GLOBAL const ClosureParams* gClosures, GLOBAL const XformNodeHeader* gXformNodeHeaders,
                                GLOBAL const MaterialHeader* gMaterialHeaders, GLOBAL u32* gDst, float4 cCamPos,
                                float4 cViewVec, float cFar, int cAovType, int N_SPLIT)
{
    (void)cFar;
    const u32 r = Contour_path(gPathIdx, gPathCount);
    if (r == TN_INVALID_IDX) return;
    GLOBAL const PathData* path = gPathData + r;
    if (path->m_pathState == PATH_DONE) return;
    GLOBAL const ShaderInputsHot* hot = SHADINGDATA_HOT(gInputs, r);
    if (hot->m_shapeIdx == TN_INVALID_IDX) return;
    GLOBAL const ClosureParams* closures = gClosures + (size_t)r * MAX_CLOSURES;
    const int n = min((int)closures[0].m_nClosures, MAX_CLOSURES);
    const u32 m = hot->m_materialIdx;
    const bool thin = m != TN_INVALID_IDX && (gMaterialHeaders[m].m_flags & MAT_FLAG_IS_THIN_SURFACE);
    if (n > 0 && !thin)
    {
        float xi = path->m_brdfSamplingXi;
        int pick = n - 1;
        for (int i = 0; i < n; ++i)
        {
            const float w = loadHalf(closures[i].m_pdf);
            if (xi <= w)
            {
                pick = i;
                break;
            }
            xi -= w;
        }
        if (closures[pick].m_type == NODE_CLOSURE_TRANSPARENT) return;
    }
    const u32 pixel = r / (u32)N_SPLIT;
    const bool depth0 = RayDepthGetNonTransparent(path->m_rayDepth) == 0u;
    if (cAovType == AOV_REFLECTION_CATCHER)
    {
        const float v = (gRayFlags[r] & XF_REFLECTION_CATCHER) ? 1.f : 0.f;
        accHalf4(gDst, pixel, make_float4(v, v, v, depth0 ? 1.f : 0.f));
        return;
    }
    if (!depth0) return;
    GLOBAL const XformNodeHeader* shape = gXformNodeHeaders + hot->m_shapeIdx;
    if ((shape->m_flags & XF_SHADOW_CATCHER) && !(shape->m_flags & XF_REFLECTION_CATCHER)) return;
    if (shape->m_flags & XF_IGNORE_CONTOUR) return;
    if (cAovType == AOV_OPACITY)
    {
        accHalf4(gDst, pixel, make_float4(1.f, 1.f, 1.f, 1.f));
        return;
    }
    const float4 x = make_float4(hot->m_xx, hot->m_xy, hot->m_xz, 0.f);
    float4 v;
    if (cAovType == AOV_DEPTH)
    {
        const float z = Contour_depth(x, cCamPos, cViewVec);
        v = make_float4(z, z, z, 1.f);
    }
    else if (cAovType == AOV_WORLD_COORD)
        v = make_float4(x.x, x.y, x.z, 1.f);
    else if (cAovType == AOV_UV)
    {
        GLOBAL const ShaderInputsCold* cold = SHADINGDATA_COLD(gInputs, r);
        const u16 uv[4] = {cold->m_uvx, cold->m_uvy, 0, 0};
        const float4 t = makeFloat4From4Halfs(uv);
        v = make_float4(t.x, t.y, 0.f, 0.f);
    }
    else if (cAovType == AOV_GEOM_NORMAL)
    {
        const float4 ng = decodeDir(make_float2(hot->m_ngx, hot->m_ngy));
        v = make_float4((ng.x + 1.f) * 0.5f, (ng.y + 1.f) * 0.5f, (ng.z + 1.f) * 0.5f, 1.f);
    }
    else if (cAovType == AOV_SHADING_NORMAL)
    {
        float4 sum = make_float4(0.f, 0.f, 0.f, 0.f);
        float weights = 0.f;
        for (int i = 0; i < n; ++i)
        {
            const float w = loadHalf(closures[i].m_pdf);
            sum += getNG(&closures[i]) * w;
            weights += w;
        }
        const float4 s = weights > 0.f ? sum / weights : sum;
        v = make_float4((s.x + 1.f) * 0.5f, (s.y + 1.f) * 0.5f, (s.z + 1.f) * 0.5f, 1.f);
    }
    else if (cAovType == AOV_DIFFUSE_ALBEDO)
    {
        v = make_float4(0.f, 0.f, 0.f, 1.f);
        for (int i = 0; i < n; ++i)
        {
            const u32 t = closures[i].m_type;
            if (t == NODE_CLOSURE_DIFFUSE || t == NODE_CLOSURE_DIFFUSE_OREN_NAYAR || t == NODE_CLOSURE_DIFFUSE_REFRACTION)
            {
                const float4 c = getCoeffG(&closures[i]);
                v += make_float4(c.x, c.y, c.z, 0.f);
            }
        }
    }
    else if (cAovType == AOV_SHADOW_CATCHER)
        v = make_float4(0.f, 0.f, 0.f, 1.f);
    else
        return;
    accHalf4(gDst, pixel, v);
}
KERNEL_END

// Material index or object id with the hit's depth, the nearest surface
// winning; shadow catchers and shapes outside the contours are skipped.
KERNEL_BEGIN void FillNonAlphaAovKernel(GLOBAL u32* gInputs, GLOBAL const u32* gPathIdx, GLOBAL const u32* gPathCount,
                                        GLOBAL const PathData* gPathData, GLOBAL const u32* gRayFlags,
                                        GLOBAL const XformNodeHeader* gXformNodeHeaders,
                                        GLOBAL const MaterialHeader* gMaterialHeaders, GLOBAL u32* gDst,
                                        float4 cCamPos, float4 cViewVec, int cAovType, int cDepth, int N_SPLIT)
{
    const u32 r = Contour_path(gPathIdx, gPathCount);
    if (r == TN_INVALID_IDX) return;
    GLOBAL const ShaderInputsHot* hot = SHADINGDATA_HOT(gInputs, r);
    if (hot->m_shapeIdx == TN_INVALID_IDX) return;
    GLOBAL const XformNodeHeader* shape = gXformNodeHeaders + hot->m_shapeIdx;
    if (shape->m_flags & (XF_SHADOW_CATCHER | XF_IGNORE_CONTOUR)) return;
    if (cDepth > 0 && !(RayDepthGetNonTransparent(gPathData[r].m_rayDepth) == 0u &&
                        (gRayFlags[r] & (XF_SHADOW_CATCHER_PASSED | XF_IGNORE_CONTOUR))))
        return;
    const float z = Contour_depth(make_float4(hot->m_xx, hot->m_xy, hot->m_xz, 0.f), cCamPos, cViewVec);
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
    atomMinYHalf2(gDst + 2u * (r / (u32)N_SPLIT), value, depth);
}
KERNEL_END

// The background behind every listed path: the background texture at the
// pixel centre, else the background-override environment light along the
// camera ray, else black; w = 1.
KERNEL_BEGIN void FillBackgroundAovKernel(GLOBAL const char* gAuxBuffer, GLOBAL const XformNodeHeader* gXformNodeHeaders,
                                          GLOBAL const TextureNodeHeader* gTextureNodeHeaders,
                                          GLOBAL const char* gTextureBuffer, GLOBAL const u32* gEnvLightUIDs,
                                          GLOBAL u32* gInputs, GLOBAL const u32* gPathIdx, GLOBAL const u32* gPathCount,
                                          GLOBAL const int2* gTileOrigins, GLOBAL u32* gDst, OOC_TEX_ARGS,
                                          int cNEnvLightUIDs, int2 cFbRes, int N_SPLIT, int TILE_SIZE,
                                          u32 cBgTextureUID)
{
    const u32 r = Contour_path(gPathIdx, gPathCount);
    if (r == TN_INVALID_IDX) return;
    const int gIdx = (int)GET_GLOBAL_IDX;
    const u32 pixel = r / (u32)N_SPLIT;
    float4 c = make_float4(0.f, 0.f, 0.f, 0.f);
    if (cBgTextureUID != TN_INVALID_IDX)
    {
        const int2 p = getPixelIdx((int)pixel, gTileOrigins, TILE_SIZE);
        float3 uv;
        uv.x = ((float)p.x + 0.5f) / (float)cFbRes.x;
        uv.y = ((float)p.y + 0.5f) / (float)cFbRes.y;
        uv.z = 0.f;
        c = texFetchLodOoc(gIdx, OOC_TEX_ARG_LIST, cBgTextureUID, uv, 0.f, make_uint4(WRAP_CLAMP, WRAP_CLAMP, 0u, 0u),
                           gTextureNodeHeaders, gTextureBuffer);
    }
    else if (cNEnvLightUIDs != 0 && EnvLight_hasOverride(gEnvLightUIDs, IBL_OVERRIDE_BACKGROUND))
    {
        const float4 dir = decodeDir(*SHADINGDATA_INVEC(gInputs, r));
        EnvLight_evaluate(gIdx, gEnvLightUIDs[IBL_OVERRIDE_BACKGROUND], gTextureNodeHeaders, gTextureBuffer, gAuxBuffer,
                          gXformNodeHeaders, gEnvLightUIDs, cNEnvLightUIDs, dir, &c, (float*)0, 0, OOC_TEX_ARG_LIST);
    }
    c.w = 1.f;
    accHalf4(gDst, pixel, c);
}
KERNEL_END
