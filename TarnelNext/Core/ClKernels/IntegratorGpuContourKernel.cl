#line 2 "IntegratorGpuContourKernel.cl"
// IntegratorGpuContourKernel: Contour integrator kernels. The contour
// integrator traces paths only to find the surfaces its outlines come from:
// camera rays share one random sequence per sample index across pixels (so
// neighbouring pixels see the same lens and time), paths end at misses and
// beyond the first non-transparent surface, and nothing is accumulated.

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
