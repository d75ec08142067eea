// Geometric outputs of the path tracer (AOVs 0 to 14): each live ray adds
// its value to the AOV pixel of its render-target pixel, four halves with
// the sample weight in w. Opacity and the reflection catcher are written at
// every bounce, the others by primary rays only. An AOV takes part (and has
// its buffer argument) when the option text defines its name.

// The 80-byte constant block of FillAOVF4Kernel.
typedef struct
{
    float4 m_eyeVec; // unit viewing axis, zero when the camera has none
    float4 m_eyePos;
    int2 m_resolution;
    int m_colorCount;
    int m_backgroundLight;
    int m_backgroundTexture;
    float m_far;
    int m_xFlip; // the flips of the camera sample's position
    int m_yFlip;
    uint4 m_randParam;
} FillAovF4KernelArgs;

inline void gbufAdd(__global half* aov, uint pixel, float4 c) { Pixel_addHalf4(aov, pixel, c); }

// The colour-table entry of an index (0 without a table).
inline float4 gbufColor(__global const half* table, int count, uint index)
{
    return count > 0 ? vload_half4(index % (uint)count, table) : (float4)(0.f);
}

inline float4 gbufQtMul(float4 a, float4 b)
{
    return (float4)(cross(a.xyz, b.xyz) + a.w * b.xyz + b.w * a.xyz, a.w * b.w - dot(a.xyz, b.xyz));
}

inline float4 gbufRotate(float4 q, float4 v)
{
    const float4 r = gbufQtMul(gbufQtMul(q, (float4)(v.xyz, 0.f)), (float4)(-q.xyz, q.w));
    return (float4)(r.xyz, 0.f);
}

// How far the hit point moves under the shape's motion: the point taken back
// through the motion and the inverse placement, compared with itself.
inline float4 gbufVelocity(__global const ShapeData* shape, float4 p)
{
    const float4 lm = shape->m_linearMotion, am = shape->m_angularMotion, sm = shape->m_scaleMotion;
    if (all(lm == (float4)(0.f)) && am.w == 0.f && sm.x == 0.f && sm.y == 0.f && sm.z == 0.f)
        return (float4)(0.f, 0.f, 0.f, 1.f);
    float4 p1 = (float4)(p.xyz - (shape->m_translation.xyz + lm.xyz), 0.f);
    const float axisLength = length(am.xyz);
    if (axisLength > 0.f)
    {
        const float h = -0.5f * am.w;
        p1 = gbufRotate((float4)(am.xyz / axisLength * sin(h), cos(h)), p1);
    }
    const float4 q = shape->m_quaternion;
    p1 = gbufRotate((float4)(-q.xyz, q.w), p1);
    p1.xyz /= shape->m_scale.xyz;
    return (float4)(fabs(p1.xyz - p.xyz), 1.f);
}

#if defined(GRAPH_MAT)
// The emission of an image light's shader where direction d meets the image
// (the shader's colour, which the light's own radiance leaves out); white
// for a light without a shader, 0 when the shader yields no emission. The
// ray's random state is read, not advanced.
inline float4 gbufIblShaderEmission(__global const char* ibl, float4 d, uint i, __global char* shadingData,
                                    __global const uint2* seeds, uint4 randParam, SCENE_ARGS, TEXTURE_ARGS)
{
    if (!Ibl_hasShader(ibl)) return (float4)(1.f);
    const GraphMaterialDescCmp desc = Scene_getMaterialDesc(Ibl_getShaderIdx(ibl), SCENE_ARG_LIST);
    const int root = (int)desc.m_surface;
    if (root < 0) return (float4)(0.f);
    ShaderInputs in;
    initShaderInputs(&in);
    const float2 uv = Ibl_getUV(ibl, d);
    in.m_inVec = d;
    in.m_outVec = in.m_dpdu = in.m_dpdv = in.m_origin = in.m_pLocal = in.m_p = (float4)(0.f);
    in.m_n = (float4)(-d.x, -d.y, -d.z, 1.f);
    in.m_ng = (float4)(-d.x, -d.y, -d.z, 0.f);
    in.m_uv.x = uv.x, in.m_uv.y = uv.y, in.m_uv.z = 0.f;
    in.m_uv1 = in.m_uv;
    in.m_aoDist = in.m_aoInvDist = 1.f;
    for (int k = 0; k < 2; ++k) in.m_rayDiffX[k] = in.m_rayDiffY[k] = 0;
    in.m_envLookup = 1;
    RandomState rng = Funcs_openRandom(shadingData, i, seeds, randParam);
    float4 multiplier;
    const ClosureParams closure = ClosureEval(i, root, Scene_getMaterialPtr(SCENE_ARG_LIST), 0xFFFFFFFFu, &in,
                                              SCENE_ARG_LIST, TEXTURE_ARG_LIST, &rng, 0.f, false, &multiplier, false,
                                              0, 0);
    if (!brdfIsEmissive((uint)closure.m_type)) return (float4)(0.f);
    return (float4)(fmax(closure.m_coeffx, 0.f), fmax(closure.m_coeffy, 0.f), fmax(closure.m_coeffz, 0.f), 0.f);
}

#define GBUF_BRDF_ARG , __global const ClosureParams* gBrdfData
#else
#define GBUF_BRDF_ARG
#endif
#define GBUF_AOV_ARG(name) , __global half* g##name

__kernel void FillAOVF4Kernel(SCENE_ARGS, TEXTURE_ARGS, LIGHT_ARGS, __global char* gRays, __global const Hit* gHits,
                              __global const HitNormal* gHitNormals, __global const int* gRayCount,
                              __global char* gShadingData, __global char* gPathData,
                              __global const half* gColorTable, __global const uint2* gRandSeeds GBUF_BRDF_ARG
#if defined(AOV_OPACITY)
                              GBUF_AOV_ARG(Opacity)
#endif
#if defined(AOV_WORLD_COORD)
                              GBUF_AOV_ARG(WorldCoord)
#endif
#if defined(AOV_UV)
                              GBUF_AOV_ARG(Uv)
#endif
#if defined(AOV_MATERIAL_IDX)
                              GBUF_AOV_ARG(MaterialIdx)
#endif
#if defined(AOV_DIFFUSE_ALBEDO)
                              GBUF_AOV_ARG(DiffuseAlbedo)
#endif
#if defined(AOV_GEOM_NORMAL)
                              GBUF_AOV_ARG(GeomNormal)
#endif
#if defined(AOV_SHADING_NORMAL)
                              GBUF_AOV_ARG(ShadingNormal)
#endif
#if defined(AOV_DEPTH)
                              GBUF_AOV_ARG(Depth)
#endif
#if defined(AOV_OBJECT_ID)
                              GBUF_AOV_ARG(ObjectId)
#endif
#if defined(AOV_OBJECT_GROUP_ID)
                              GBUF_AOV_ARG(ObjectGroupId)
#endif
#if defined(AOV_AO)
                              GBUF_AOV_ARG(Ao)
#endif
#if defined(AOV_SHADOW_CATCHER)
                              GBUF_AOV_ARG(ShadowCatcher)
#endif
#if defined(AOV_REFLECTION_CATCHER)
                              GBUF_AOV_ARG(ReflectionCatcher)
#endif
#if defined(AOV_BACKGROUND)
                              GBUF_AOV_ARG(Background)
#endif
#if defined(AOV_VELOCITY)
                              GBUF_AOV_ARG(Velocity)
#endif
                              ,
                              FillAovF4KernelArgs cb)
{
    const uint i = get_global_id(0);
    if ((int)i >= gRayCount[0]) return;
    const Ray ray = GpuData_loadRay(gRays, i);
    if (!GpuData_isAlive(&ray)) return;
    const uint pixel = GpuData_imagePixel(gShadingData, i);
    const uint tilePixel = GpuData_tilePixel(gShadingData, i);
    const PathFlags flags = *GpuData_pathFlagsPtr(gPathData, tilePixel);
    const PathDepth pathDepth = *GpuData_pathDepthPtr(gPathData, tilePixel);
    const Hit hit = gHits[i];
    const int hasHit = hit.m_idx != -1 && hit.m_subShapeIdx >= 0;
    const int depth0 = flags.m_depth == 0;
    const float4 p = (float4)(ray.m_from.xyz + (ray.m_to.xyz - ray.m_from.xyz) * hit.m_fraction, 1.f);
    __global const ShapeData* shape = hasHit ? Scene_getShape((uint)hit.m_subShapeIdx, SCENE_ARG_LIST) : 0;
    const uint shapeFlags = hasHit ? shape->m_flags : 0u;
    const int scatters = (flags.m_flags & SDFLAGS_SCATTER_EVENT) != 0;

#if defined(AOV_OPACITY)
    {
        int transparent = 0;
#if defined(GRAPH_MAT)
        transparent = gBrdfData[i].m_type == BRDF_TRANSPARENT;
#endif
        const int primary = (flags.m_flags & SDFLAGS_PRIMARY) != 0;
        const int opaqueHit = primary && hasHit && !scatters &&
                              (shapeFlags & (SHAPEDATA_FLAG_SHADOW_CATCHER | SHAPEDATA_FLAG_REFLECTION_CATCHER)) == 0 &&
                              !transparent && pathDepth.m_refraction == 0;
        const float c = opaqueHit || scatters ? 1.f : 0.f;
        gbufAdd(gOpacity, pixel, (float4)(c, c, c, depth0 ? 1.f : 0.f));
    }
#endif
#if defined(AOV_REFLECTION_CATCHER)
    {
        const float c = hasHit && (flags.m_flags & SDFLAGS_REFLECTION_CATCHER) != 0 ? 1.f : 0.f;
        gbufAdd(gReflectionCatcher, pixel, (float4)(c, c, c, depth0 ? 1.f : 0.f));
    }
#endif
    if (!depth0) return;

    const HitNormal hn = gHitNormals[i];
#if defined(AOV_WORLD_COORD)
    gbufAdd(gWorldCoord, pixel, hasHit ? (float4)(p.xyz, 1.f) : (float4)(0.f, 0.f, 0.f, 1.f));
#endif
#if defined(AOV_UV)
    gbufAdd(gUv, pixel, hasHit ? (float4)(hn.m_uv.xy, 0.f, 1.f) : (float4)(0.f, 0.f, 0.f, 1.f));
#endif
#if defined(AOV_MATERIAL_IDX)
    gbufAdd(gMaterialIdx, pixel,
            hasHit ? (float4)(gbufColor(gColorTable, cb.m_colorCount, hn.m_materialIdx).xyz, 1.f)
                   : (float4)(0.f, 0.f, 0.f, 1.f));
#endif
#if defined(AOV_GEOM_NORMAL)
    gbufAdd(gGeomNormal, pixel,
            hasHit ? (float4)(0.5f * hn.m_ng.xyz + 0.5f, 1.f) : (float4)(0.f, 0.f, 0.f, 1.f));
#endif
#if defined(AOV_SHADING_NORMAL)
    gbufAdd(gShadingNormal, pixel,
            hasHit ? (float4)(0.5f * normalize(hn.m_ns.xyz) + 0.5f, 1.f) : (float4)(0.f, 0.f, 0.f, 1.f));
#endif
#if defined(AOV_DEPTH)
    {
        const float d = hasHit ? log2(dot(p.xyz - cb.m_eyePos.xyz, cb.m_eyeVec.xyz)) : log2(cb.m_far);
        gbufAdd(gDepth, pixel, (float4)(d, d, d, 1.f));
    }
#endif
#if defined(AOV_OBJECT_ID)
    {
        float4 c = (float4)(0.f, 0.f, 0.f, 1.f);
        if (hasHit)
        {
            const uint id = shape->m_userIdx == 0xffffu ? (uint)hit.m_subShapeIdx : (uint)shape->m_userIdx;
            c = (float4)(gbufColor(gColorTable, cb.m_colorCount, id).xyz, 1.f);
        }
        gbufAdd(gObjectId, pixel, c);
    }
#endif
#if defined(AOV_OBJECT_GROUP_ID)
    gbufAdd(gObjectGroupId, pixel,
            hasHit ? (float4)(gbufColor(gColorTable, cb.m_colorCount, shape->m_objectGroupId).xyz, 1.f)
                   : (float4)(0.f, 0.f, 0.f, 1.f));
#endif
#if defined(AOV_SHADOW_CATCHER)
    gbufAdd(gShadowCatcher, pixel, (float4)(0.f, 0.f, 0.f, 1.f));
#endif
#if defined(AOV_BACKGROUND)
    {
        // The background texture (as stored, without its gamma) where the
        // camera sample lies in the picture, else the background
        // environment light along the ray.
        float4 c;
        if (cb.m_backgroundTexture >= 0)
        {
            const float2 uv = GpuData_backgroundUv(*GpuData_sampleLocationPtr(gPathData, tilePixel), cb.m_resolution,
                                              cb.m_xFlip != 0, cb.m_yFlip != 0);
            c = Texture_fetchLevel(cb.m_backgroundTexture, uv.x, uv.y, 0, TEXTURE_ARG_LIST);
        }
        else
        {
            const float4 d = (float4)(normalize(ray.m_to.xyz - ray.m_from.xyz), 0.f);
            float pdf = 0.f;
            c = uber_env_light_getRadiance(cb.m_backgroundLight, d, d, &pdf, LIGHT_ARG_LIST, TEXTURE_ARG_LIST);
#if defined(GRAPH_MAT)
            if (Light_getType(cb.m_backgroundLight, LIGHT_ARG_LIST) == LIGHT_IBL)
                c *= gbufIblShaderEmission(Light_getRecord(cb.m_backgroundLight, LIGHT_ARG_LIST), d, i, gShadingData,
                                           gRandSeeds, cb.m_randParam, SCENE_ARG_LIST, TEXTURE_ARG_LIST);
#endif
        }
        gbufAdd(gBackground, pixel, (float4)(c.xyz, 1.f));
    }
#endif
#if defined(AOV_VELOCITY)
    gbufAdd(gVelocity, pixel, hasHit ? gbufVelocity(shape, p) : (float4)(0.f, 0.f, 0.f, 1.f));
#endif
}
