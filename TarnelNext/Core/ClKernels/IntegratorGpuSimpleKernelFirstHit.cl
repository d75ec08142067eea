#line 2 "IntegratorGpuSimpleKernel.cl"
// IntegratorGpuSimpleKernelFirstHit: First-hit render-mode kernel. The
// program is built with exactly one RENDER_MODE_* definition; each listed
// path adds its mode's colour, with w = 1, to its accumulation. The four
// helpers below are the main text's, which this program does not hold.

// Pixel of work item g: tile g / TILE_SIZE^2, row-major inside the tile.
TN_INLINE int2 getPixelIdx(int g, GLOBAL const int2* gTileOrigins, int tileSize)
{
    const int perTile = tileSize * tileSize;
    const int t = g % perTile;
    const int2 origin = gTileOrigins[g / perTile];
    return make_int2(origin.x + t % tileSize, origin.y + t / tileSize);
}

TN_INLINE int transformIdx(int idx, int tileSize)
{
    (void)tileSize;
    return idx;
}

// The path's four accumulation halves (the fourth overlays m_lightNum). A
// path's accumulation belongs to the work item processing it: no atomics.
TN_INLINE float4 getAccumulation(GLOBAL const PathData* paths, u32 r)
{
    return makeFloat4From4HalfsG((GLOBAL const u16*)&paths[r].m_accumulation[0]);
}

TN_INLINE void accumulate(GLOBAL PathData* paths, u32 r, float4 f)
{
    store4HalfsFromFloat4G(getAccumulation(paths, r) + f, (GLOBAL u16*)&paths[r].m_accumulation[0]);
}

KERNEL_BEGIN void ProcessRenderModeFirstHitKernel(GLOBAL const XformNodeHeader* gXformNodeHeaders,
                                                  GLOBAL const u8* gFaceBuffer, GLOBAL const u8* gVtxBuffer,
                                                  GLOBAL const u32* gPathIdx, GLOBAL const u32* gPathCount,
                                                  GLOBAL u32* gShadingData, GLOBAL PathData* gPathData,
                                                  u32 bvhMaxCount)
{
    const u32 gid = (u32)GET_GLOBAL_IDX;
    if (gid >= gPathCount[0]) return;
    const u32 r = gPathIdx[gid];
    if (r == TN_INVALID_IDX) return;
    GLOBAL const ShaderInputsHot* hot = SHADINGDATA_HOT(gShadingData, r);
    float4 c = make_float4(0.f, 0.f, 0.f, 0.f);
    if (hot->m_shapeIdx != TN_INVALID_IDX)
    {
#if defined(RENDER_MODE_FIRST_HIT)
        c = RMode_firstHit(make_float4(hot->m_xx, hot->m_xy, hot->m_xz, 0.f));
#elif defined(RENDER_MODE_FIRST_HIT_NORMAL)
        c = RMode_firstHitNormal(decodeDir(make_float2(hot->m_nsx, hot->m_nsy)));
#elif defined(RENDER_MODE_FIRST_HIT_UV)
        GLOBAL const ShaderInputsCold* cold = SHADINGDATA_COLD(gShadingData, r);
        const u16 uv[4] = {cold->m_uvx, cold->m_uvy, cold->m_uvz, 0};
        c = RMode_firstHitUv(makeFloat4From4Halfs(uv));
#elif defined(RENDER_MODE_FIRST_HIT_WIREFRAME)
        const float4 p = make_float4(hot->m_xx, hot->m_xy, hot->m_xz, 0.f);
        const float4 ng = decodeDir(make_float2(hot->m_ngx, hot->m_ngy));
        const float4 inVec = decodeDir(*SHADINGDATA_INVEC(gShadingData, r));
        c = RMode_firstHitWireframe(p, ng, inVec, hot->m_shapeIdx, hot->m_primIdx, *SHADINGDATA_RAYCONE(gShadingData, r),
                                    gXformNodeHeaders, gFaceBuffer, gVtxBuffer);
#elif defined(RENDER_MODE_FIRST_HIT_TANGENT)
        const float4 d = *SHADINGDATA_DPDU(gShadingData, r);
        c = RMode_firstHitTangent(decodeDir(make_float2(d.x, d.y)));
#elif defined(RENDER_MODE_FIRST_HIT_BITANGENT)
        const float4 d = *SHADINGDATA_DPDU(gShadingData, r);
        c = RMode_firstHitBitangent(decodeDir(make_float2(d.z, d.w)));
#endif
    }
#if defined(RENDER_MODE_FIRST_HIT_BVH_TRAVERSE_LOOP_COUNT) || defined(RENDER_MODE_FIRST_HIT_BVH_MAX_STACK_SIZE) || \
    defined(RENDER_MODE_FIRST_HIT_BVH_INTERSECTION_TRIAL_COUNT)
    const float count = (float)*SHADINGDATA_BVHCOUNT(gShadingData, r);
#if defined(RENDER_MODE_FIRST_HIT_BVH_TRAVERSE_LOOP_COUNT)
    c = RMode_firstHitBvhTraverseLoopCount(count, (float)bvhMaxCount);
#elif defined(RENDER_MODE_FIRST_HIT_BVH_MAX_STACK_SIZE)
    c = RMode_firstHitBvhMaxStackSize(count, (float)bvhMaxCount);
#else
    c = RMode_firstHitBvhIntersecTrialCount(count, (float)bvhMaxCount);
#endif
#else
    (void)bvhMaxCount;
#endif
#if !defined(RENDER_MODE_FIRST_HIT_WIREFRAME)
    (void)gXformNodeHeaders;
    (void)gFaceBuffer;
    (void)gVtxBuffer;
#endif
    c.w = 1.f;
    accumulate(gPathData, r, c);
}
KERNEL_END
