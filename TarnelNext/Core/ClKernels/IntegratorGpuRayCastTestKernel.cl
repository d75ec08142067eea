#line 2 "IntegratorGpuRayCastTestKernel.cl"
// IntegratorGpuRayCastTestKernel: a one-bounce ambient-occlusion renderer
// that exercises the ray casts. The ray of tile pixel g lives in ray slot g
// (two float4: origin with the time in w, direction with the length in w)
// and in element g of the shading-data buffer. The caller clears gRayData
// and the output at the start of a pass and gCounter before
// SampleAoRayKernel; it follows the primary cast either with FillKernel, or
// with SampleAoRayKernel, a cast of the occlusion rays and FillAoKernel.

// Pixel of work item g: tile g / TILE_SIZE^2, row-major inside the tile.
TN_INLINE int2 RayCastTest_pixel(int g, GLOBAL const int2* gTileOrigins, int tileSize)
{
    const int perTile = tileSize * tileSize;
    const int t = g % perTile;
    const int2 origin = gTileOrigins[g / perTile];
    return make_int2(origin.x + t % tileSize, origin.y + t / tileSize);
}

TN_INLINE bool RayCastTest_inFrame(int2 p, int2 res) { return p.x >= 0 && p.y >= 0 && p.x < res.x && p.y < res.y; }

// The pixel's sample: pattern 0, initial pattern from TEA(i, j), then the
// sample counter c.
TN_INLINE RngState RayCastTest_rng(int2 p, u32 c)
{
    RngState s;
    s.m_seed = make_uint2(0u, TEA((u32)p.x, (u32)p.y).y & 0xffffu);
    cmjJump(c, &s);
    return s;
}

KERNEL_BEGIN void PrimaryRayGenKernel(GLOBAL const Camera* gCamera, GLOBAL const XformNodeHeader* gXformNodeHeaders,
                                      GLOBAL const int2* gTileOrigins, GLOBAL const int* gSampleCounter,
                                      GLOBAL u32* gRayIdxOut, GLOBAL float4* gRayOut, GLOBAL u32* gCounter,
                                      u32 cCameraUID, float cWorldExtent, int TILE_SIZE, int cNTiles, int2 cFbRes,
                                      int2 cRenderRes)
{
    (void)cRenderRes;
    const int g = (int)GET_GLOBAL_IDX;
    if (g == 0) gCounter[0] = (u32)(TILE_SIZE * TILE_SIZE * cNTiles);
    if (g >= TILE_SIZE * TILE_SIZE * cNTiles) return;
    const int2 p = RayCastTest_pixel(g, gTileOrigins, TILE_SIZE);
    if (!RayCastTest_inFrame(p, cFbRes)) return;
    gRayIdxOut[g] = (u32)g;
    const u32 c = (u32)gSampleCounter[p.y * cFbRes.x + p.x];
    RngState rng = RayCastTest_rng(p, c);
    const float2 xi = getRandom2(&rng);
    GLOBAL const XformNodeHeader* camHeader = gXformNodeHeaders + cCameraUID;
    const float4 dir = Camera_getRayDir(gCamera, camHeader, (float)p.x + xi.x - 0.5f, (float)p.y + xi.y - 0.5f,
                                        cFbRes);
    float4 origin = Camera_getRayOrigin(camHeader);
    origin.w = DRAW_BEAUTY_TIME(gCamera, getRandom(&rng), 1);
    float4 d = normalize3(dir);
    d.w = cWorldExtent;
    gRayOut[2 * g] = origin;
    gRayOut[2 * g + 1] = d;
}
KERNEL_END

// The shading normal of the primary hit, (0.1, 0.1, 0.1, 1) for a miss.
KERNEL_BEGIN void FillKernel(GLOBAL const int2* gTileOrigins, GLOBAL u32* gInputs, GLOBAL u16* gDst, int TILE_SIZE,
                             int cNTiles, int2 cFbRes, int2 cRenderRes)
{
    (void)cRenderRes;
    const int g = (int)GET_GLOBAL_IDX;
    if (g >= TILE_SIZE * TILE_SIZE * cNTiles) return;
    if (!RayCastTest_inFrame(RayCastTest_pixel(g, gTileOrigins, TILE_SIZE), cFbRes)) return;
    GLOBAL const ShaderInputsHot* hot = SHADINGDATA_HOT(gInputs, (u32)g);
    float4 c = make_float4(0.1f, 0.1f, 0.1f, 1.f);
    if (hot->m_primIdx != TN_INVALID_IDX)
    {
        const float4 n = decodeDir(make_float2(hot->m_nsx, hot->m_nsy));
        c = (make_float4(n.x, n.y, n.z, 0.f) + make_float4(1.f, 1.f, 1.f, 1.f)) * 0.5f;
    }
    writeHalf4(gDst, (u32)g, c);
}
KERNEL_END

// One cosine-weighted occlusion ray about the viewer-facing shading normal
// per hit pixel, appended to gRayIdxOut; a miss is marked in gRayData.
KERNEL_BEGIN void SampleAoRayKernel(GLOBAL const int2* gTileOrigins, GLOBAL const int* gSampleCounter,
                                    GLOBAL u32* gInputs, GLOBAL u32* gRayIdxOut, GLOBAL float4* gRayOut,
                                    GLOBAL u32* gCounter, GLOBAL float4* gRayData, int TILE_SIZE, int2 cFbRes,
                                    int2 cRenderRes, float cAoLength, float RC_EPS)
{
    (void)cRenderRes;
    const int g = (int)GET_GLOBAL_IDX;
    const int2 p = RayCastTest_pixel(g, gTileOrigins, TILE_SIZE);
    if (!RayCastTest_inFrame(p, cFbRes)) return;
    GLOBAL const ShaderInputsHot* hot = SHADINGDATA_HOT(gInputs, (u32)g);
    if (hot->m_primIdx == TN_INVALID_IDX)
    {
        gRayOut[2 * g] = make_float4(0.f, 0.f, 0.f, 0.f);
        gRayData[g].x = 1.f;
        return;
    }
    const u32 c = (u32)gSampleCounter[p.y * cFbRes.x + p.x];
    RngState rng = RayCastTest_rng(p, c);
    const float4 inVec = decodeDir(*SHADINGDATA_INVEC(gInputs, (u32)g));
    float4 ng = decodeDir(make_float2(hot->m_ngx, hot->m_ngy));
    float4 n = decodeDir(make_float2(hot->m_nsx, hot->m_nsy));
    if (!(dot3F4(ng, inVec) < 0.f)) ng = -ng;
    if (!(dot3F4(n, inVec) < 0.f)) n = -n;
    float4 origin = make_float4(hot->m_xx, hot->m_xy, hot->m_xz, 0.f) + ng * RC_EPS;
    origin.w = gRayOut[2 * g].w;
    const float2 xi = getRandom2(&rng);
    float4 t, b;
    getBasis(n, &t, &b);
    const float2 uv = getRandomUnitDiskImpl(xi.x, xi.y);
    const float w = sqrt(fabs(1.f - uv.x * uv.x - uv.y * uv.y));
    float4 d = normalize3(t * uv.x + b * uv.y + n * w);
    d.w = cAoLength;
    gRayOut[2 * g] = origin;
    gRayOut[2 * g + 1] = d;
    const u32 at = AtomInc(gCounter[0]);
    gRayIdxOut[at] = (u32)g;
}
KERNEL_END

// White where the occlusion ray escaped, black where it hit.
KERNEL_BEGIN void FillAoKernel(GLOBAL const int2* gTileOrigins, GLOBAL u32* gInputs, GLOBAL const u32* gRayIdx,
                               GLOBAL const float4* gRays, GLOBAL const float4* gRayData, GLOBAL u16* gDst,
                               int TILE_SIZE)
{
    (void)gTileOrigins;
    (void)gRays;
    (void)TILE_SIZE;
    const int g = (int)GET_GLOBAL_IDX;
    if (gRayData[g].x == 1.f || gRayIdx[g] == TN_INVALID_IDX) return;
    GLOBAL const ShaderInputsHot* hot = SHADINGDATA_HOT(gInputs, (u32)g);
    writeHalf4(gDst, (u32)g,
               hot->m_primIdx == TN_INVALID_IDX ? make_float4(1.f, 1.f, 1.f, 1.f) : make_float4(0.f, 0.f, 0.f, 1.f));
}
KERNEL_END
