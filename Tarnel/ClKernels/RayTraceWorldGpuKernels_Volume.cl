// Media along path rays: after a ray cast, every live path ray inside a
// medium (its closure record holds the medium's volume closure, written by
// the volume variant of the shader execution) either scatters before the
// surface it hit, which turns the hit into a scattering point, or passes;
// the path throughput takes the segment's weight and the medium's emission
// goes into the pixel.

// The grid index of a volume closure, stored as a float: -1 for none, and so
// is an absent index written as an unsigned all-ones value (2^32).
inline int volkGridIdx(const ClosureParams* c)
{
    return c->m_coeffy >= 0.f && c->m_coeffy < 16777216.f ? (int)c->m_coeffy : -1;
}

#if defined(AOVDBG_TYPE0)
#define VOLK_DEBUG_ARG , __global half* gDebugAov0
inline void volkDebug(__global half* aov, uint pixel, float4 c) { Pixel_addHalf4(aov, pixel, c); }
#else
#define VOLK_DEBUG_ARG
#endif

__kernel void ApplyVolumeToPathRayKernel(SCENE_ARGS, __global const uint2* gRandSeeds, __global char* gRays,
                                         __global Hit* gHits, __global char* gShadingData, __global char* gPathData,
                                         __global const int* gRayCount, __global float4* gFrameBuffer,
                                         __global const ClosureParams* gBrdfData VOLK_DEBUG_ARG, uint4 cb_randParam,
                                         int2 xRange, int2 yRange)
{
    const uint i = get_global_id(0);
    if ((int)i >= gRayCount[0]) return;
    const Ray ray = GpuData_loadRay(gRays, i);
    if (!GpuData_isAlive(&ray)) return;
    const uint tilePixel = GpuData_tilePixel(gShadingData, i);
    const int tilePixels = max(xRange.y - xRange.x, 0) * max(yRange.y - yRange.x, 0);
    if ((int)tilePixel >= tilePixels) return;
    const ClosureParams closure = gBrdfData[i];
    if (closure.m_type != BRDF_VOLUME) return;

    __global PathFlags* flags = GpuData_pathFlagsPtr(gPathData, tilePixel);
    Hit hit = gHits[i];
    const float4 d = (float4)(ray.m_to.xyz - ray.m_from.xyz, 0.f);
    const float rayLength = length(d.xyz);
    if (!(rayLength > 0.f)) return;
    const float4 direction = d / rayLength;
    // The segment ends where the ray leaves the volume shape (the ray's end
    // without a hit).
    const float segment = rayLength * clamp(hit.m_fraction, 0.f, 1.f);
    float4 sigmaS, sigmaA, emission, g;
    getVolumeProps(&closure, &sigmaS, &sigmaA, &emission, &g);
    const int gridIdx = volkGridIdx(&closure);

    __global uint2* seed = GpuData_randomSeedPtr(gShadingData, i);
    RandomState rng = randomOpen(*seed, gRandSeeds, cb_randParam);
    VolumeScatterResult r;
    if (gridIdx < 0)
    {
        const int scatteredBefore = (flags->m_flags & SDFLAGS_SCATTERED_SEGMENT) != 0;
        r = Volume_Scatter(sigmaS, sigmaA, emission, segment, scatteredBefore,
                           getVolumeFlags(&closure) == VFLAGS_SINGLE_SCATTER, &rng);
        // Only the homogeneous case advances the state: grid media leave it,
        // so that all pixels keep drawing aligned numbers.
        *seed = randomSeed(&rng);
    }
    else
    {
        __global const SparseGridVolume* records = (__global const SparseGridVolume*)gScene8;
        const SparseGridVolume volume = records[gridIdx];
        float4 weight, gridEmission;
        float t = sparseGridScatter((__global const uchar*)gGrid, &volume, ray.m_from, direction, segment, &rng, &weight, &gridEmission);
        if (t >= segment) t = -1.f;
        r.m_distance = t;
        r.m_transmittance = weight;
        r.m_emission = gridEmission;
    }

    const int scatters = r.m_distance > 0.f;
    if (scatters)
    {
        hit.m_fraction = r.m_distance / rayLength;
        hit.m_idx = 0;
        gHits[i] = hit;
        flags->m_flags |= (ushort)(SDFLAGS_SCATTER_EVENT | SDFLAGS_SCATTERED_SEGMENT);
        r.m_transmittance.w = 1.f;
    }
    else
        flags->m_flags &= (ushort)~SDFLAGS_SCATTER_EVENT;

    __global float4* throughput = GpuData_throughputPtr(gShadingData, i);
    const float4 before = *throughput;
    const uint pixel = GpuData_imagePixel(gShadingData, i);
    if (r.m_emission.x != 0.f || r.m_emission.y != 0.f || r.m_emission.z != 0.f)
        Pixel_addRgb(gFrameBuffer, pixel, before * r.m_emission);
    *throughput = (float4)(before.xyz * r.m_transmittance.xyz, before.w);

#if defined(AOVDBG_TYPE0)
    const float4 p = ray.m_from + direction * (scatters ? r.m_distance : segment);
#if AOVDBG_TYPE0 == 104
    if (flags->m_depth == 1 && p.z < -0.8f) volkDebug(gDebugAov0, pixel, (float4)(1.f, 0.f, 0.f, 1.f));
#elif AOVDBG_TYPE0 == 105
    if (flags->m_depth == 1 && !scatters) volkDebug(gDebugAov0, pixel, (float4)(0.f, 1.f, 0.f, 1.f));
#elif AOVDBG_TYPE0 == 106
    if (scatters && p.z < -1.f) volkDebug(gDebugAov0, pixel, (float4)(0.f, 0.f, 1.f, 1.f));
#endif
#endif
}
