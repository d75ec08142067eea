#ifndef TARNEL_CLKERNELS_SHADOWRAYAOSAMPLING_CL
#define TARNEL_CLKERNELS_SHADOWRAYAOSAMPLING_CL

// Occlusion rays of the ambient-occlusion stage: per path hit one
// cosine-weighted ray about the shading normal (turned toward the side the
// path came from), "aoraylength" long. Its throughput over its pdf is 1
// where the ray leaves the surface, so the accumulated image is the fraction
// of unoccluded rays.

__kernel void ShadowRayAoSamplingKernel(SCENE_ARGS, TEXTURE_ARGS, __global char* gRays, __global const Hit* gHits,
                                        __global char* gShadingData, __global const int* gRayCount,
                                        __global const HitNormal* gHitNormals, __global const uint2* gRandSeeds,
                                        __global char* gNextShadingData, __global char* gNextRays,
                                        __global int* gNextRayCount, uint4 cb_randParam, float cb_epsilon,
                                        int cb_repetition, float cb_aoRayLength, int2 cb_normalFlip)
{
    const uint i = get_global_id(0);
    const int count = gRayCount[0];
    if (i == 0) gNextRayCount[0] = count;
    if (i >= (uint)count) return;

    const uint2 seed = SOA_REF(uint2, gShadingData, SR_SD_SEED, i);
    SOA_REF(uint, gNextShadingData, SR_SD_TILE, i) = SOA_REF(uint, gShadingData, SR_SD_TILE, i);
    SOA_REF(uint, gNextShadingData, SR_SD_TARGET, i) = SOA_REF(uint, gShadingData, SR_SD_TARGET, i);
    SOA_REF(uint2, gNextShadingData, SR_SD_SEED, i) = seed;
    SOA_REF(float4, gNextShadingData, SR_SD_THROUGHPUT, i) = (float4)(0.f, 0.f, 0.f, 0.f);

    const Ray ray = srLoadRay(gRays, i);
    const Hit hit = gHits[i];
    if (!srAlive(ray) || srNoHit(hit))
    {
        srWriteDeadRay(gNextRays, i);
        return;
    }

    const HitNormal hn = gHitNormals[i];
    const float4 in = srNormalize3(ray.m_to - ray.m_from);
    float4 n = srNormalize3(hn.m_ns);
    if (dot(n.xyz, in.xyz) > 0.f) n = -n;

    RandomState rs = randomOpen(seed, gRandSeeds, cb_randParam);
    const float u0 = getRandom(&rs);
    const float u1 = getRandom(&rs);
    float4 dir = Funcs_sampleCosine(n, u0, u1);
    dir.w = 0.f;
    const uint2 drawn = randomSeed(&rs);
    SOA_REF(uint2, gNextShadingData, SR_SD_SEED, i) = drawn;
    SOA_REF(uint2, gShadingData, SR_SD_SEED, i) = drawn;

    const float cosine = dot(n.xyz, dir.xyz);
    const float pdf = fabs(cosine) * SR_INV_PI;
    if (pdf == 0.f || cosine == 0.f)
    {
        srWriteDeadRay(gNextRays, i);
        return;
    }
    const float f = fmax(0.f, cosine) * SR_INV_PI;
    SOA_REF(float4, gNextShadingData, SR_SD_THROUGHPUT, i) = (float4)(f, f, f, pdf);

    const float4 p = srHitPoint(ray, hit);
    float4 ng = srNormalize3(hn.m_ng);
    if (dot(ng.xyz, dir.xyz) < 0.f) ng = -ng;
    __global Ray* out = GpuData_rayPtr(gNextRays, i);
    float4 from = p + ng * cb_epsilon;
    float4 to = p + dir * (cb_aoRayLength * (1.f - cb_epsilon));
    from.w = 1.f;
    to.w = ray.m_to.w;
    out->m_from = from;
    out->m_to = to;
    srWriteDiffs(gNextRays, i, dir, 0.01f);
    (void)cb_repetition;
    (void)cb_normalFlip;
}

#endif
