#ifndef TARNEL_CLKERNELS_SHADOWRAYEXTEND_CL
#define TARNEL_CLKERNELS_SHADOWRAYEXTEND_CL

// One segment of a shadow ray's way to its light: the shadow ray was cast
// to its first hit; a surface that lets light through (a transparent
// closure, or a refraction closure without caustics) attenuates it and moves
// its origin past the hit for the next segment, anything else blocks it;
// media between the hits attenuate it by their transmittance. Shared by the
// in-core and the out-of-core extension programs (after the closure
// interpreter and ShadowRayCommon.cl).

// Past a surface the next segment starts this far beyond it.
#define SRE_PASS_OFFSET 0.0001f
#define SRE_NONE 0xFFFFFFFFu

// The surface at a triangle hit, as the closure interpreter reads it:
// point, geometric and interpolated normals, texture coordinates, the point
// in the shape's space and the shape.
static inline void sreSurface(Ray r, Hit h, __global const float4* gVertices, __global const char* gNormals,
                              __global const char* gUv, __global const char* gUv1, __global const Face* gFaces,
                              __global const ShapeData* gShapes, ShaderInputs* in)
{
    initShaderInputs(in);
    __global const ShapeData* sd = gShapes + h.m_subShapeIdx;
    __global const Face* f = gFaces + sd->m_faceOffset + ((uint)h.m_idx - sd->m_faceIndexShift);
    const float time = r.m_to.w;
    float4 from = r.m_from, to = r.m_to;
    RayCast_segmentToShape(sd, &from, &to);
    const float4 pShape = from + (to - from) * h.m_fraction;
    __global const float4* v = gVertices + sd->m_vOffset;
    int k0 = 0, k1 = 1, k2 = 2;
    float4 e1 = RayCast_sub(v[f->m_v[1]], v[f->m_v[0]]), e2 = RayCast_sub(v[f->m_v[2]], v[f->m_v[0]]);
    float4 rel = RayCast_sub(pShape, v[f->m_v[0]]);
    if (f->m_type == 2)
    {
        // A quad: the second triangle (2, 3, 0) where the first one's
        // weights go negative.
        const float d11 = dot(e1.xyz, e1.xyz), d12 = dot(e1.xyz, e2.xyz), d22 = dot(e2.xyz, e2.xyz);
        const float den = d11 * d22 - d12 * d12;
        const float b = den != 0.f ? (d22 * dot(rel.xyz, e1.xyz) - d12 * dot(rel.xyz, e2.xyz)) / den : 0.f;
        const float c = den != 0.f ? (d11 * dot(rel.xyz, e2.xyz) - d12 * dot(rel.xyz, e1.xyz)) / den : 0.f;
        if (b < -1e-5f || c < -1e-5f || 1.f - b - c < -1e-5f)
        {
            k0 = 2, k1 = 3, k2 = 0;
            e1 = RayCast_sub(v[f->m_v[3]], v[f->m_v[2]]);
            e2 = RayCast_sub(v[f->m_v[0]], v[f->m_v[2]]);
            rel = RayCast_sub(pShape, v[f->m_v[2]]);
        }
    }
    const float d11 = dot(e1.xyz, e1.xyz), d12 = dot(e1.xyz, e2.xyz), d22 = dot(e2.xyz, e2.xyz);
    const float den = d11 * d22 - d12 * d12;
    const float b = den != 0.f ? (d22 * dot(rel.xyz, e1.xyz) - d12 * dot(rel.xyz, e2.xyz)) / den : 0.f;
    const float c = den != 0.f ? (d11 * dot(rel.xyz, e2.xyz) - d12 * dot(rel.xyz, e1.xyz)) / den : 0.f;
    const float4 w = (float4)(1.f - b - c, b, c, 0.f);

    // Normals to world space: inverse scale, then the orientation.
    const float4 sc = sd->m_scale;
    float4 ng = RayCast_cross3(e1, e2);
    ng = srNormalize3(RayCast_rotate(sd->m_quaternion, (float4)(ng.x / sc.x, ng.y / sc.y, ng.z / sc.z, 0.f)));
    float4 ns = ng;
    const int n0 = f->m_n[k0], n1 = f->m_n[k1], n2 = f->m_n[k2];
    if (gNormals && n0 >= 0 && n1 >= 0 && n2 >= 0)
    {
        __global const half* normals = (__global const half*)gNormals;
        const float4 n = w.x * vload_half4(sd->m_nOffset + (uint)n0, normals) +
                         w.y * vload_half4(sd->m_nOffset + (uint)n1, normals) +
                         w.z * vload_half4(sd->m_nOffset + (uint)n2, normals);
        if (dot(n.xyz, n.xyz) > 0.f)
            ns = srNormalize3(RayCast_rotate(sd->m_quaternion, (float4)(n.x / sc.x, n.y / sc.y, n.z / sc.z, 0.f)));
    }
    float4 uv = (float4)(0.f, 0.f, 0.f, 0.f), uv1 = uv;
    const int t0 = f->m_t[k0], t1 = f->m_t[k1], t2 = f->m_t[k2];
    if ((sd->m_hasUv & 1u) && gUv && t0 >= 0 && t1 >= 0 && t2 >= 0)
    {
        __global const half* uvs = (__global const half*)gUv;
        const float4 a = w.x * vload_half4(sd->m_t0Offset + (uint)t0, uvs) +
                         w.y * vload_half4(sd->m_t0Offset + (uint)t1, uvs) +
                         w.z * vload_half4(sd->m_t0Offset + (uint)t2, uvs);
        uv = (float4)(a.x * (sd->m_uvRangeMax.x - sd->m_uvRangeMin.x) + sd->m_uvRangeMin.x,
                      a.y * (sd->m_uvRangeMax.y - sd->m_uvRangeMin.y) + sd->m_uvRangeMin.y, 0.f, 0.f);
    }
    const int u0 = f->m_t1[k0], u1 = f->m_t1[k1], u2 = f->m_t1[k2];
    if ((sd->m_hasUv & 2u) && gUv1 && u0 >= 0 && u1 >= 0 && u2 >= 0)
    {
        __global const half* uvs = (__global const half*)gUv1;
        const float4 a = w.x * vload_half4(sd->m_t1Offset + (uint)u0, uvs) +
                         w.y * vload_half4(sd->m_t1Offset + (uint)u1, uvs) +
                         w.z * vload_half4(sd->m_t1Offset + (uint)u2, uvs);
        uv1 = (float4)(a.x * (sd->m_uv1RangeMax.x - sd->m_uv1RangeMin.x) + sd->m_uv1RangeMin.x,
                       a.y * (sd->m_uv1RangeMax.y - sd->m_uv1RangeMin.y) + sd->m_uv1RangeMin.y, 0.f, 0.f);
    }
    (void)time;

    const float4 dir = srNormalize3(r.m_to - r.m_from);
    in->m_p = srHitPoint(r, h);
    in->m_ng = ng;
    in->m_n = ns;
    in->m_inVec = dir;
    in->m_outVec = -dir;
    in->m_origin = sd->m_translation;
    in->m_pLocal = pShape;
    in->m_uv = uv.xyz;
    in->m_uv1 = uv1.xyz;
    in->m_shapeIdx = (uint)h.m_subShapeIdx;
    in->m_isEntering = dot(ng.xyz, dir.xyz) < 0.f ? 1 : 0;
}

// Light that passes a closure: coefficient over pdf for a transparent
// closure or a refraction closure without caustics; 0 (blocked) otherwise.
static inline float4 srePassThrough(const ClosureParams* c)
{
    bool passes = brdfIsTransparent((uint)c->m_type);
    if (c->m_type == BRDF_REFRACT) passes = c->m_params.m_refraction.m_caustics == 0.f;
    if (brdfIsGlossyRefraction((uint)c->m_type)) passes = c->m_params.m_microfacet.m_caustics == 0.f;
    if (!passes || !(c->m_pdf > 0.f)) return (float4)(0.f, 0.f, 0.f, 0.f);
    return getCoeff(c) / c->m_pdf;
}

// Transmittance of a homogeneous medium over a distance.
static inline float4 sreTransmittance(const ClosureParams* c, float distance)
{
    float4 sS, sA, e, g;
    getVolumeProps(c, &sS, &sA, &e, &g);
    const float4 t = sS + sA;
    return (float4)(exp(-t.x * distance), exp(-t.y * distance), exp(-t.z * distance), 1.f);
}

// Runs the closure tree at root over the program (0 without one).
static inline ClosureParams sreEvaluate(uint root, size_t item, ShaderInputs* in, __global const uint4* program,
                                        uint programWords, SCENE_ARGS, TEXTURE_ARGS, RandomState* rs,
                                        bool* evaluated)
{
    float4 mul;
    *evaluated = root != SRE_NONE && program != 0;
    ClosureParams c;
    c.m_type = BRDF_DEFAULT;
    c.m_pdf = 0.f;
    if (*evaluated)
        c = ClosureEval(item, (int)root, program, programWords, in, SCENE_ARG_LIST, TEXTURE_ARG_LIST, rs, 0.f, false,
                        &mul, false, 0, 0);
    return c;
}

// One segment for shadow ray i. Returns false when it must be repeated
// (OOC_PAGE_FAULT(item): a texture line was missing; nothing is written).
static inline bool sreExtend(uint item, uint i, uint programWords, uint4 randParam, __global const uint2* gRandSeeds,
                             __global char* gShadowRays, __global const Hit* gShadowHits,
                             __global char* gShadowShadingData, __global int* gAliveCount, SCENE_ARGS,
                             TEXTURE_ARGS)
{
    __global Ray* ray = (__global Ray*)soaElement(gShadowRays, SR_RAYS_RAY, i);
    const Ray r = *ray;
    if (!srAlive(r)) return true;
    const Hit h = gShadowHits[i];
    __global float4* throughput = &SOA_REF(float4, gShadowShadingData, SR_SD_THROUGHPUT, i);
    __global int* volumeSlot = &SOA_REF(int, gShadowShadingData, SR_SD_TILE, i);
    int volume = *volumeSlot;
    const bool noHit = srNoHit(h);
    if (noHit && volume == -1)
    {
        // The light is reached.
        ray->m_from.w = 0.f;
        return true;
    }
    const int material = noHit ? -1 : srHitMaterial(h, (__global const Face*)gScene4, (__global const ShapeData*)gScene5);
    __global const GraphMaterialDescCmp* desc = srMaterial(gScene7, material);
    if (!noHit && (!desc || desc->m_hasTransmission == 0u))
    {
        float4 t = *throughput;
        *throughput = (float4)(0.f, 0.f, 0.f, t.w);
        ray->m_from.w = 0.f;
        return true;
    }

    RandomState rs = randomOpen(SOA_REF(uint2, gShadowShadingData, SR_SD_SEED, i), gRandSeeds, randParam);
    __global const uint4* program = (__global const uint4*)gScene6;
    const float4 dir = srNormalize3(r.m_to - r.m_from);
    const float segment = length((r.m_to - r.m_from).xyz) * (noHit ? 1.f : h.m_fraction);
    ShaderInputs in;
    initShaderInputs(&in);
    if (!noHit && h.m_idx >= 0)
        sreSurface(r, h, gScene0, gScene1, gScene2, gScene3, (__global const Face*)gScene4,
                   (__global const ShapeData*)gScene5, &in);
    else
    {
        in.m_p = noHit ? r.m_to : srHitPoint(r, h);
        in.m_n = in.m_ng = -dir;
        in.m_inVec = dir;
        in.m_outVec = -dir;
    }
    float4 c = (float4)(1.f, 1.f, 1.f, 1.f);
    bool evaluated = false;

#ifdef HAS_VOLUME
    {
        // The medium the segment ran through: the one the ray was in, or
        // the hit material's when the ray leaves it here.
        const bool leaving = noHit || h.m_idx == -2 || dot(in.m_ng.xyz, dir.xyz) > 0.f;
        const int medium = noHit ? volume : material;
        __global const GraphMaterialDescCmp* md = srMaterial(gScene7, medium);
        if (md && md->m_volumeNode != SRE_NONE)
        {
            if (leaving)
            {
                ClosureParams vc = sreEvaluate(md->m_volumeNode, item, &in, program, programWords, SCENE_ARG_LIST,
                                               TEXTURE_ARG_LIST, &rs, &evaluated);
#ifdef OOC_PAGE_FAULT
                if (OOC_PAGE_FAULT(item)) return false;
#endif
                if (evaluated && vc.m_type == BRDF_VOLUME) c *= sreTransmittance(&vc, segment);
                volume = -1;
            }
            else
                volume = medium;
        }
    }
#endif
    if (noHit)
    {
        // Out of the medium and on to the light.
        float4 t = *throughput;
        *throughput = (float4)(t.x * c.x, t.y * c.y, t.z * c.z, t.w);
        *volumeSlot = -1;
        ray->m_from.w = 0.f;
        return true;
    }

    if (desc->m_surface != SRE_NONE)
    {
        ClosureParams sc = sreEvaluate(desc->m_surface, item, &in, program, programWords, SCENE_ARG_LIST,
                                       TEXTURE_ARG_LIST, &rs, &evaluated);
#ifdef OOC_PAGE_FAULT
        if (OOC_PAGE_FAULT(item)) return false;
#endif
        c *= srePassThrough(&sc);
        c.w = 1.f;
    }
    bool alive = c.x + c.y + c.z != 0.f;
    float4 t = *throughput;
    *throughput = alive ? (float4)(t.x * c.x, t.y * c.y, t.z * c.z, t.w) : (float4)(0.f, 0.f, 0.f, t.w);
    *volumeSlot = volume;
    SOA_REF(uint2, gShadowShadingData, SR_SD_SEED, i) = randomSeed(&rs);
    if (!alive)
    {
        ray->m_from.w = 0.f;
        return true;
    }
    // On past the surface, on its far side.
    const float4 ng = in.m_ng;
    const float side = dot(ng.xyz, dir.xyz) > 0.f ? 1.f : -1.f;
    float4 from = in.m_p + ng * (side * SRE_PASS_OFFSET);
    from.w = 1.f;
    ray->m_from = from;
    atomic_inc(gAliveCount);
    return true;
}

#endif
