// Ambient-occlusion node passes: before shader execution, each path ray whose
// material measures occlusion casts AO rays to each side of its surface, and
// the hits they find become the AO result the material reads (x outside, y
// inside). One pass is one side and one ray per path; the AO rays go into
// the next ray generation at the index of their path ray, and the indices of
// the rays cast are listed (with their count) for the indexed ray cast.

#ifndef TARNEL_CLKERNELS_AONODEKERNELS_CL
#define TARNEL_CLKERNELS_AONODEKERNELS_CL

#define AON_PI 3.14159265358979f

// A direction around n, cosine-weighted, from two numbers in [0, 1).
static inline float4 aonCosineDirection(float4 n, float u, float v)
{
    const float3 w = normalize(n.xyz);
    const float3 a = fabs(w.x) > 0.9f ? (float3)(0.0f, 1.0f, 0.0f) : (float3)(1.0f, 0.0f, 0.0f);
    const float3 t = normalize(cross(a, w));
    const float3 b = cross(w, t);
    const float r = sqrt(u);
    const float phi = 2.0f * AON_PI * v;
    const float3 d = t * (r * cos(phi)) + b * (r * sin(phi)) + w * sqrt(fmax(0.0f, 1.0f - u));
    return (float4)(d, 0.0f);
}

__kernel void AoNodeSamplingKernel(SCENE_ARGS, __global char* gRays, __global const Hit* gHits,
                                   __global char* gShadingData, __global const int* gRayCount,
                                   __global const HitNormal* gHitNormals, __global const uint2* gRandSeeds,
                                   __global char* gNextRays, __global int* gNextCount, __global int* gActiveIdx,
                                   uint4 cb_randParam, float cb_epsilon, int cb_side)
{
    const int i = get_global_id(0);
    if (i >= gRayCount[0]) return;
    const Ray ray = GpuData_loadRay(gRays, (uint)i);
    const Hit hit = gHits[i];
    if (!GpuData_isAlive(&ray) || !Scene_isSurfaceHit(&hit)) return;
    const HitNormal hn = gHitNormals[i];
    const int material = (int)hn.m_materialIdx;
    if (material < 0) return;
    const GraphMaterialDescCmp desc = Scene_getMaterialDesc((uint)material, SCENE_ARG_LIST);
    const float falloff = cb_side == 0 ? desc.m_aoFalloff : desc.m_aoFalloffInv;
    if (falloff == 0.0f) return;

    const float4 dir = (float4)(ray.m_to.xyz - ray.m_from.xyz, 0.0f);
    float4 n = (float4)(hn.m_ns.xyz, 0.0f);
    // Toward the side the ray came from, then to the other side for side 1.
    if (dot(n, dir) > 0.0f) n = -n;
    if (cb_side == 1) n = -n;
    float4 ng = (float4)(hn.m_ng.xyz, 0.0f);
    if (dot(ng, n) < 0.0f) ng = -ng;

    __global uint2* seed = GpuData_randomSeedPtr(gShadingData, (uint)i);
    RandomState r = randomOpen(*seed, gRandSeeds, cb_randParam);
    const float u = getRandom(&r);
    const float v = getRandom(&r);
    *seed = randomSeed(&r);

    const float4 p = (float4)(Scene_hitPoint(&ray, &hit).xyz, 0.0f) + ng * cb_epsilon;
    const float4 d = aonCosineDirection(n, u, v);
    Ray ao;
    ao.m_from = (float4)(p.xyz, 1.0f);
    ao.m_to = (float4)(p.xyz + d.xyz * falloff, ray.m_to.w);
    GpuData_storeRay(gNextRays, (uint)i, ao);
    gActiveIdx[atomic_inc(gNextCount)] = i;
}

__kernel void AoNodeResolveKernel(SCENE_ARGS, __global const char* gNextRays, __global const Hit* gNextHits,
                                  __global const int* gNextCount, __global const int* gActiveIdx,
                                  __global float2* gAoResult, int cb_side, int cb_pass, int cb_rayCount)
{
    const int g = get_global_id(0);
    if (g >= gNextCount[0]) return;
    const int i = gActiveIdx[g];
    gAoResult[i] = shrAoAccumulate(gAoResult[i], cb_side, gNextHits[i].m_idx != -1, cb_rayCount);
}

#endif
