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

// The arrays the kernel writes: for each, where element 0 lies and the
// element size, from the buffers' 32-byte headers (header bytes << 24 |
// capacity, then per array element size << 24 | prefix). One work-item of a
// work-group reads the headers for the whole group.
typedef struct
{
    __global char* m_base[12];
    uint m_size[12];
} RgLayout;
#define RG_L_RAY 0
#define RG_L_DIFFS 1
#define RG_L_THROUGHPUT 2
#define RG_L_SEED 3
#define RG_L_TILE_PIXEL 4
#define RG_L_IMAGE_PIXEL 5
#define RG_L_PATH 6

static inline void rgLayoutArray(RgLayout* l, int k, __global char* soa, uint a)
{
    __global const uint* h = (__global const uint*)soa;
    const uint n = h[0] & 0xFFFFFFu;
    const uint w = h[1 + a];
    l->m_base[k] = soa + (h[0] >> 24) + (ulong)(w & 0xFFFFFFu) * n;
    l->m_size[k] = w >> 24;
}

static inline RgLayout rgLayout(__global char* rays, __global char* shading, __global char* path)
{
    RgLayout l;
    rgLayoutArray(&l, RG_L_RAY, rays, RG_RAYS_RAY);
    rgLayoutArray(&l, RG_L_DIFFS, rays, RG_RAYS_DIFFS);
    rgLayoutArray(&l, RG_L_THROUGHPUT, shading, RG_SD_THROUGHPUT);
    rgLayoutArray(&l, RG_L_SEED, shading, RG_SD_SEED);
    rgLayoutArray(&l, RG_L_TILE_PIXEL, shading, RG_SD_TILE_PIXEL);
    rgLayoutArray(&l, RG_L_IMAGE_PIXEL, shading, RG_SD_IMAGE_PIXEL);
    for (uint a = 0; a < 6u; ++a) rgLayoutArray(&l, RG_L_PATH + (int)a, path, a);
    return l;
}

static inline __global char* rgAt(__local const RgLayout* l, int k, uint e)
{
    return l->m_base[k] + (ulong)l->m_size[k] * e;
}

// A path record as a new pass starts it, whether or not the pixel gets a
// ray: depth counters, path uv and the media stack zero, the previous normal
// (1, 0, 0, 1), and the sample location and flags given (zero for a pixel
// without a ray). Each field is stored once.
static inline void rgStartPath(__local const RgLayout* l, uint p, float2 location, uint4 flags)
{
    *(__global uint4*)rgAt(l, RG_L_PATH + RG_PATH_DEPTH, p) = (uint4)(0u);
    *(__global float2*)rgAt(l, RG_L_PATH + RG_PATH_SAMPLE_LOCATION, p) = location;
    *(__global uint2*)rgAt(l, RG_L_PATH + RG_PATH_UV, p) = (uint2)(0u);
    *(__global uint4*)rgAt(l, RG_L_PATH + RG_PATH_FLAGS, p) = flags;
    *(__global float4*)rgAt(l, RG_L_PATH + RG_PATH_PREV_NORMAL, p) = (float4)(1.f, 0.f, 0.f, 1.f);
    __global uint4* stack = (__global uint4*)rgAt(l, RG_L_PATH + RG_PATH_MATERIAL_STACK, p);
    for (int k = 0; k < 4; ++k) stack[k] = (uint4)(0u);
}

// The element of the seed grid that pixel (i, j) repeats: i mod the grid's
// width and j mod its height (no division for a pixel inside the grid).
static inline uint rgSeedIndex(int i, int j, int2 grid)
{
    const int x = i < grid.x ? i : i % grid.x;
    const int y = j < grid.y ? j : j % grid.y;
    return (uint)(x + y * grid.x);
}

// Every helper is inlined (flatten): a helper left as a call keeps the random
// state it is handed in memory, one copy per work-item.
__attribute__((flatten))
__kernel void RayGeneration3Kernel(__global char* gRays, __global const uint2* gRandSeeds, __global uint* gNRaysOut,
                                   __global char* gDataOut, __global char* gPathData, __global const Camera* gCamera,
                                   __global uint* gSampleCounter, __global const uint* gFlagBuffer,
                                   __global const float* gImageFilter, uint4 cb_randParam, int2 cb_iRange,
                                   int2 cb_jRange, int2 cRandSeedRes, int2 cFbRes, int2 cRtRes, int2 cRtOffsets,
                                   float cbTanFov, int cb_xFlip, int cb_yFlip, int cb_aaCellSize, int cbAa, int cCount)
{
    (void)cb_aaCellSize;
    const int kind = RG_CAMERA_KIND;
    // What is the same for every ray of the pass: the buffer layout, the
    // camera's frame when its shutter is closed (at time 0), and the filter
    // table's type; made once per work-group, before any work-item leaves.
    __local RgLayout sLayout;
    __local CameraFrame sFrame;
    __local int sFilterType;
    if (get_local_id(0) == 0 && get_local_id(1) == 0)
    {
        sLayout = rgLayout(gRays, gDataOut, gPathData);
        const Camera cam = *gCamera;
        const float ct = 0.f;
        sFrame = cameraFrameSet(&cam, ct, kind, cFbRes.x, cFbRes.y, cbTanFov);
        sFilterType = gImageFilter != 0 ? cameraFilterType((__global const int*)gImageFilter) : 0;
    }
    barrier(CLK_LOCAL_MEM_FENCE);

    const int gx = get_global_id(0);
    const int gy = get_global_id(1);
    const int nx = cb_iRange.y - cb_iRange.x;
    const int ny = cb_jRange.y - cb_jRange.x;
    if (gx >= nx || gy >= ny) return;
    if (gx == 0 && gy == 0) gNRaysOut[0] = (uint)(nx * ny);

    const uint slot = cameraSwizzleSlot(gx, gy, nx, ny);
    const uint tilePixel = (uint)(nx * gy + gx);
    __global float4* ray = (__global float4*)rgAt(&sLayout, RG_L_RAY, slot);
    __global uint* slotTilePixel = (__global uint*)rgAt(&sLayout, RG_L_TILE_PIXEL, slot);
    __global uint* slotImagePixel = (__global uint*)rgAt(&sLayout, RG_L_IMAGE_PIXEL, slot);

    const int i = cb_iRange.x + gx;
    const int j = cb_jRange.x + gy;
    if (i >= cFbRes.x || j >= cFbRes.y || !cameraProgressiveKeeps(i, j, cCount))
    {
        // No ray for this pixel in this pass: an empty slot.
        ray[0] = (float4)(0.f);
        ray[1] = (float4)(0.f);
        *slotTilePixel = RG_NO_PIXEL;
        *slotImagePixel = RG_NO_PIXEL;
        rgStartPath(&sLayout, tilePixel, (float2)(0.f), (uint4)(0u));
        return;
    }
    const bool inactive = (gFlagBuffer[gx + gy * nx] & FLAG_NO_RAY_GENERATION) != 0u;

    const uint2 seed = gRandSeeds[rgSeedIndex(i, j, cRandSeedRes)];
    RandomState rs = randomOpen(seed, gRandSeeds, cb_randParam);

    const Camera cam = *gCamera;
    const float ct = cam.m_shutterInterval == 0.f ? 0.f : getRandom(&rs) * cam.m_shutterInterval;

    // The sub-pixel offset draws what the CPU world's camera sample draws:
    // the anti-aliasing pair, then a pair of its own for the filter, which
    // replaces the offset.
    float2 offset = (float2)(0.f, 0.f);
    if (cbAa != 0) offset = getRandom2(&rs) - (float2)(0.5f, 0.5f);
    if (sFilterType != 0)
    {
        const float2 u = getRandom2(&rs);
        offset = cameraFilterSample(gImageFilter, u.x, u.y);
    }

    const float pi = cb_xFlip == 1 ? (float)cFbRes.x - 1.f - ((float)i + offset.x) : (float)i + offset.x;
    const float pj = cb_yFlip == 1 ? (float)cFbRes.y - 1.f - ((float)j + offset.y) : (float)j + offset.y;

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
        // The face width does not move with the camera.
        const int f = i / sFrame.resX;
        face = f % 6;
        const float li = (float)(i - f * sFrame.resX) + offset.x;
        column = cb_xFlip == 1 ? (float)sFrame.resX - 1.f - li : li;
    }
    // A camera that moves within an open shutter has a frame of its own per
    // ray, made from a copy of the record of its own: the still camera's
    // rays then read only the few fields of the record they use.
    CameraRay r;
    if (cam.m_shutterInterval == 0.f)
    {
        const CameraFrame frame = sFrame;
        r = cameraGenerateRay(&cam, &frame, kind, pi, pj, column, face, lens);
    }
    else
    {
        const Camera moving = *gCamera;
        const CameraFrame frame = cameraFrameSet(&moving, ct, kind, cFbRes.x, cFbRes.y, cbTanFov);
        r = cameraGenerateRay(&cam, &frame, kind, pi, pj, column, face, lens);
    }

    r.from.w = inactive ? 0.f : 1.f;
    // One number is skipped, with or without a shutter, as the CPU world
    // skips it: the first bounce then starts on the same dimension of the
    // sequence on both worlds.
    randomSkip(&rs);
    if (cam.m_shutterInterval > 0.f) r.to.w = ct;
    ray[0] = r.from;
    ray[1] = r.to;
    if (inactive)
    {
        *slotTilePixel = RG_NO_PIXEL;
        *slotImagePixel = RG_NO_PIXEL;
        rgStartPath(&sLayout, tilePixel, (float2)(0.f), (uint4)(0u));
        return;
    }

    __global half* diffs = (__global half*)rgAt(&sLayout, RG_L_DIFFS, slot);
    vstore_half4(r.dirX, 0, diffs);
    vstore_half4(r.dirY, 1, diffs);

    const uint imagePixel = (uint)(cRtOffsets.x + gx + (cRtOffsets.y + gy) * cRtRes.x);
    *(__global float4*)rgAt(&sLayout, RG_L_THROUGHPUT, slot) = (float4)(1.f);
    *(__global uint2*)rgAt(&sLayout, RG_L_SEED, slot) = randomSeed(&rs);
    *slotTilePixel = tilePixel;
    *slotImagePixel = imagePixel;

    // The path flags of a primary path: no flags but primary, depth 0, no
    // volume, previous pdf 1, arriving through a transparent event, the
    // other two closure bytes unset.
    const uint4 flags = (uint4)(RG_PATH_FLAG_PRIMARY, 0xFFFFFFFFu, as_uint(1.f), (uint)BRDF_TRANSPARENT | 0x00FFFF00u);
    rgStartPath(&sLayout, tilePixel, (float2)((float)i + offset.x, (float)j + offset.y), flags);

    gSampleCounter[i + j * cFbRes.x] += 1u;
}
