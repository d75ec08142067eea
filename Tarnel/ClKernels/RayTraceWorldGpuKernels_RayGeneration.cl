// Primary rays: one camera ray per tile pixel, written in 8 x 8 blocks into
// the structure-of-arrays ray and shading-data buffers, with every tile
// pixel's path record started afresh (the path tracer clears none before). Built after ClCompat.h, Random.h,
// MaterialTypes.h and Camera.h; the camera kind is chosen at compile time by
// one of the TN_CAM_* defines (perspective without one).

#if defined(TN_CAM_O)
#define RG_CAMERA_KIND CAM_KIND_ORTHOGRAPHIC
#elif defined(TN_CAM_L)
#define RG_CAMERA_KIND CAM_KIND_LATLONG
#elif defined(TN_CAM_LS)
#define RG_CAMERA_KIND CAM_KIND_LATLONG_STEREO
#elif defined(TN_CAM_CB)
#define RG_CAMERA_KIND CAM_KIND_CUBEMAP
#elif defined(TN_CAM_CBS)
#define RG_CAMERA_KIND CAM_KIND_CUBEMAP_STEREO
#elif defined(TN_CAM_FISHEYE)
#define RG_CAMERA_KIND CAM_KIND_FISHEYE
#else
#define RG_CAMERA_KIND CAM_KIND_PERSPECTIVE
#endif

// Path flag of a primary path, and the arrays of the buffers written here.
#define RG_PATH_FLAG_PRIMARY (1u << 4)
#define RG_RAYS_RAY 0u
#define RG_RAYS_DIFFS 1u
#define RG_SD_THROUGHPUT 0u
#define RG_SD_SEED 1u
#define RG_SD_TILE_PIXEL 2u
#define RG_SD_IMAGE_PIXEL 3u
#define RG_PATH_DEPTH 0u
#define RG_PATH_SAMPLE_LOCATION 1u
#define RG_PATH_UV 2u
#define RG_PATH_FLAGS 3u
#define RG_PATH_PREV_NORMAL 4u
#define RG_PATH_MATERIAL_STACK 5u
#define RG_NO_PIXEL 0xFFFFFFFFu

// Element e of array a of a structure-of-arrays buffer: 32-byte header of
// (header bytes << 24 | capacity) and per array (element size << 24 | prefix).
static inline __global char* rgSoaElement(__global char* soa, uint a, uint e)
{
    __global const uint* h = (__global const uint*)soa;
    uint n = h[0] & 0xFFFFFFu;
    uint w = h[1 + a];
    return soa + (h[0] >> 24) + (ulong)(w & 0xFFFFFFu) * n + (ulong)(w >> 24) * e;
}

// A path record as a new pass starts it, whether or not the pixel gets a
// ray: every field zero but the previous normal, which starts at (1, 0, 0, 1).
static inline void rgStartPath(__global char* gPathData, uint p)
{
    *(__global uint4*)rgSoaElement(gPathData, RG_PATH_DEPTH, p) = (uint4)(0u);
    *(__global uint2*)rgSoaElement(gPathData, RG_PATH_SAMPLE_LOCATION, p) = (uint2)(0u);
    *(__global uint2*)rgSoaElement(gPathData, RG_PATH_UV, p) = (uint2)(0u);
    *(__global uint4*)rgSoaElement(gPathData, RG_PATH_FLAGS, p) = (uint4)(0u);
    *(__global float4*)rgSoaElement(gPathData, RG_PATH_PREV_NORMAL, p) = (float4)(1.f, 0.f, 0.f, 1.f);
    __global uint4* stack = (__global uint4*)rgSoaElement(gPathData, RG_PATH_MATERIAL_STACK, p);
    for (int k = 0; k < 4; ++k) stack[k] = (uint4)(0u);
}

__kernel void RayGeneration3Kernel(__global char* gRays, __global const uint2* gRandSeeds, __global uint* gNRaysOut,
                                   __global char* gDataOut, __global char* gPathData, __global const Camera* gCamera,
                                   __global uint* gSampleCounter, __global const uint* gFlagBuffer,
                                   __global const float* gImageFilter, uint4 cb_randParam, int2 cb_iRange,
                                   int2 cb_jRange, int2 cRandSeedRes, int2 cFbRes, int2 cRtRes, int2 cRtOffsets,
                                   float cbTanFov, int cb_xFlip, int cb_yFlip, int cb_aaCellSize, int cbAa, int cCount)
{
    (void)cb_aaCellSize;
    const int gx = get_global_id(0);
    const int gy = get_global_id(1);
    const int nx = cb_iRange.y - cb_iRange.x;
    const int ny = cb_jRange.y - cb_jRange.x;
    if (gx >= nx || gy >= ny) return;

    const uint slot = cameraSwizzleSlot(gx, gy, nx, ny);
    __global float4* ray = (__global float4*)rgSoaElement(gRays, RG_RAYS_RAY, slot);
    ray[0] = (float4)(0.f);
    ray[1] = (float4)(0.f);
    *(__global uint*)rgSoaElement(gDataOut, RG_SD_TILE_PIXEL, slot) = RG_NO_PIXEL;
    *(__global uint*)rgSoaElement(gDataOut, RG_SD_IMAGE_PIXEL, slot) = RG_NO_PIXEL;
    if (gx == 0 && gy == 0) gNRaysOut[0] = (uint)(nx * ny);
    const uint tilePixel = (uint)(nx * gy + gx);
    rgStartPath(gPathData, tilePixel);

    const int i = cb_iRange.x + gx;
    const int j = cb_jRange.x + gy;
    if (i >= cFbRes.x || j >= cFbRes.y) return;
    if (!cameraProgressiveKeeps(i, j, cCount)) return;
    const bool inactive = (gFlagBuffer[gx + gy * nx] & FLAG_NO_RAY_GENERATION) != 0u;

    const uint2 seed = gRandSeeds[(i % cRandSeedRes.x) + (j % cRandSeedRes.y) * cRandSeedRes.x];
    RandomState rs = randomOpen(seed, gRandSeeds, cb_randParam);

    const Camera cam = *gCamera;
    const int kind = RG_CAMERA_KIND;
    const float ct = cam.m_shutterInterval == 0.f ? 0.f : getRandom(&rs) * cam.m_shutterInterval;

    // The sub-pixel offset draws what the CPU world's camera sample draws:
    // the anti-aliasing pair, then a pair of its own for the filter, which
    // replaces the offset.
    float2 offset = (float2)(0.f, 0.f);
    if (cbAa != 0) offset = getRandom2(&rs) - (float2)(0.5f, 0.5f);
    if (gImageFilter != 0 && cameraFilterType((__global const int*)gImageFilter) != 0)
    {
        const float2 u = getRandom2(&rs);
        offset = cameraFilterSample(gImageFilter, u.x, u.y);
    }

    const float pi = cb_xFlip == 1 ? (float)cFbRes.x - 1.f - ((float)i + offset.x) : (float)i + offset.x;
    const float pj = cb_yFlip == 1 ? (float)cFbRes.y - 1.f - ((float)j + offset.y) : (float)j + offset.y;
    const CameraFrame frame = cameraFrameSet(&cam, ct, kind, cFbRes.x, cFbRes.y, cbTanFov);

    float4 lens = (float4)(0.f);
    if (kind == CAM_KIND_PERSPECTIVE && cam.m_lensr > 0.f && cam.m_fov != 360.f)
    {
        const float2 u = getRandom2(&rs);
        lens.x = u.x;
        lens.y = u.y;
        if (cam.m_nBlades >= 3) lens.z = getRandom(&rs);
    }
    int face = 0;
    float column = 0.f;
    if (kind == CAM_KIND_CUBEMAP || kind == CAM_KIND_CUBEMAP_STEREO)
    {
        const int f = i / frame.resX;
        face = f % 6;
        const float li = (float)(i - f * frame.resX) + offset.x;
        column = cb_xFlip == 1 ? (float)frame.resX - 1.f - li : li;
    }
    CameraRay r = cameraGenerateRay(&cam, &frame, kind, pi, pj, column, face, lens);

    r.from.w = inactive ? 0.f : 1.f;
    // One number is skipped, with or without a shutter, as the CPU world
    // skips it: the first bounce then starts on the same dimension of the
    // sequence on both worlds.
    (void)getRandom(&rs);
    if (cam.m_shutterInterval > 0.f) r.to.w = ct;
    ray[0] = r.from;
    ray[1] = r.to;
    if (inactive) return;

    __global half* diffs = (__global half*)rgSoaElement(gRays, RG_RAYS_DIFFS, slot);
    vstore_half4(r.dirX, 0, diffs);
    vstore_half4(r.dirY, 1, diffs);

    const uint imagePixel = (uint)(cRtOffsets.x + gx + (cRtOffsets.y + gy) * cRtRes.x);
    *(__global float4*)rgSoaElement(gDataOut, RG_SD_THROUGHPUT, slot) = (float4)(1.f);
    *(__global uint2*)rgSoaElement(gDataOut, RG_SD_SEED, slot) = randomSeed(&rs);
    *(__global uint*)rgSoaElement(gDataOut, RG_SD_TILE_PIXEL, slot) = tilePixel;
    *(__global uint*)rgSoaElement(gDataOut, RG_SD_IMAGE_PIXEL, slot) = imagePixel;

    *(__global float2*)rgSoaElement(gPathData, RG_PATH_SAMPLE_LOCATION, tilePixel) =
        (float2)((float)i + offset.x, (float)j + offset.y);
    // Cleared path flags: no flags, depth 0, no volume, previous pdf 1, the
    // three closure bytes unset; then primary, arriving through a
    // transparent event.
    __global uint* flags = (__global uint*)rgSoaElement(gPathData, RG_PATH_FLAGS, tilePixel);
    flags[0] = RG_PATH_FLAG_PRIMARY;
    flags[1] = 0xFFFFFFFFu;
    ((__global float*)flags)[2] = 1.f;
    flags[3] = (uint)BRDF_TRANSPARENT | 0x00FFFF00u;

    gSampleCounter[i + j * cFbRes.x] += 1u;
}
