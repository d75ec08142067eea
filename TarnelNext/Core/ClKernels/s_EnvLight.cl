#line 2 "s_EnvLight.cl"
// s_EnvLight: Environment lights.
// A latitude-longitude texture with y up: v = 1 is the zenith and u grows
// with the azimuth from +z towards +x. Sampled through the light's
// summed-area table (or uniformly over the sphere when
// TN_ENV_LIGHT_UNIFORM_SAMPLER is defined), evaluated with one base-level
// fetch, and chosen per closure through the five-slot override table.
// Every function returns the light's texture index; TN_INVALID_IDX means the
// environment is absent and nothing was written.
#ifndef TNN_S_ENV_LIGHT_CL
#define TNN_S_ENV_LIGHT_CL

// The texture arguments of an environment fetch: the out-of-core cache on
// the device, an opaque pointer on the host (which reads in core).
#ifdef CPU_IMPLEMENTATION
#define ENV_OOC_ARGS void* oocArgs
#define ENV_OOC_ARG_LIST oocArgs
#else
#define ENV_OOC_ARGS OOC_TEX_ARGS
#define ENV_OOC_ARG_LIST OOC_TEX_ARG_LIST
#endif

// (theta, phi) of texture coordinates.
TN_INLINE float2 EnvLight_crd2angle(float2 crd) { return make_float2((1.f - crd.y) * PI, crd.x * 2.f * PI); }

TN_INLINE float4 EnvLight_angle2Dir(float2 angle)
{
    const float st = tnSin(angle.x);
    return make_float4(st * tnSin(angle.y), tnCos(angle.x), st * tnCos(angle.y), 0.f);
}

TN_INLINE float2 EnvLight_dir2Angle(float4 d)
{
    return make_float2(tnAcos(clamp(d.y, -1.f, 1.f)), tnAtan2(d.x, d.z));
}

TN_INLINE float2 EnvLight_angle2Crd(float2 angle)
{
    float phi = angle.y;
    if (phi < 0.f) phi += 2.f * PI;
    return make_float2(clamp(phi / (2.f * PI), 0.f, 1.f), clamp(1.f - angle.x / PI, 0.f, 1.f));
}

TN_INLINE float4 EnvLight_toWorld(GLOBAL const XformNodeHeader* iblXform, float4 dir)
{
    return normalize3(Scene_rotate(0u, dir, iblXform, 0.f));
}

TN_INLINE float4 EnvLight_toLocal(GLOBAL const XformNodeHeader* iblXform, float4 dir)
{
    return normalize3(Scene_invRotate(0u, dir, iblXform));
}

// The light's texel at crd from the base level, clamped at the borders,
// times the x component of its intensity.
TN_INLINE float4 EnvLight_fetch(int gIdx, GLOBAL const XformNodeHeader* iblXform, u32 texIdx, float2 crd,
                                GLOBAL const TextureNodeHeader* gTextureNodeHeaders, GLOBAL const char* gTextureBuffer,
                                ENV_OOC_ARGS)
{
    float3 uv;
    uv.x = crd.x;
    uv.y = crd.y;
    uv.z = 0.f;
    const uint4 opts = make_uint4(WRAP_CLAMP, WRAP_CLAMP, 0u, 0u);
#ifdef CPU_IMPLEMENTATION
    (void)gIdx;
    (void)ENV_OOC_ARG_LIST;
    const float4 c = texFetchLod(texIdx, uv, 0.f, opts, gTextureNodeHeaders, gTextureBuffer);
#else
    const float4 c = texFetchLodOoc(gIdx, ENV_OOC_ARG_LIST, texIdx, uv, 0.f, opts, gTextureNodeHeaders, gTextureBuffer);
#endif
    const float k = iblXform->u.m_lightData.m_intensity.x;
    return make_float4(c.x * k, c.y * k, c.z * k, 0.f);
}

// The light in a slot of the uid table, or null when the slot is empty.
TN_INLINE GLOBAL const XformNodeHeader* EnvLight_get(GLOBAL const XformNodeHeader* gXformNodeHeaders,
                                                     GLOBAL const u32* gEnvLightUIDs, u32 slot)
{
    const u32 uid = gEnvLightUIDs[slot];
    return uid == TN_INVALID_IDX ? (GLOBAL const XformNodeHeader*)0 : gXformNodeHeaders + uid;
}

TN_INLINE u32 EnvLight_textureOf(GLOBAL const XformNodeHeader* iblXform)
{
    return iblXform ? iblXform->u.m_lightData.m_textureIdx : TN_INVALID_IDX;
}

// ---- Uniform over the sphere ----
TN_INLINE float4 EnvLight_sampleSphericalVectorUniform(float2 xi)
{
    return EnvLight_angle2Dir(make_float2(tnAcos(clamp(1.f - 2.f * xi.x, -1.f, 1.f)), 2.f * PI * xi.y));
}

TN_INLINE float EnvLight_getPdfUniform() { return 1.f / (4.f * PI); }

TN_INLINE u32 EnvLight_sampleUniform(int gIdx, GLOBAL const TextureNodeHeader* gTextureNodeHeaders,
                                     GLOBAL const char* gTextureBuffer, GLOBAL const XformNodeHeader* gXformNodeHeaders,
                                     GLOBAL const u32* gEnvLightUIDs, int nEnvLightUIDs, float2 xi, float4* vecOut,
                                     float4* ccOut, float* pdfOut, ENV_OOC_ARGS)
{
    (void)nEnvLightUIDs;
    GLOBAL const XformNodeHeader* ibl = EnvLight_get(gXformNodeHeaders, gEnvLightUIDs, IBL_ITSELF);
    const u32 tex = EnvLight_textureOf(ibl);
    if (tex == TN_INVALID_IDX) return tex;
    const float2 angle = make_float2(tnAcos(clamp(1.f - 2.f * xi.x, -1.f, 1.f)), 2.f * PI * xi.y);
    *vecOut = EnvLight_toWorld(ibl, EnvLight_angle2Dir(angle));
    *ccOut = EnvLight_fetch(gIdx, ibl, tex, EnvLight_angle2Crd(angle), gTextureNodeHeaders, gTextureBuffer,
                            ENV_OOC_ARG_LIST);
    *pdfOut = EnvLight_getPdfUniform();
    return tex;
}

// ---- Through the summed-area table ----
// dw = 2 pi^2 sin(theta) du dv.
TN_INLINE float EnvLight_jacobian(float sinTheta) { return 2.f * PI * PI * clamp(sinTheta, FLT_EPSILON, 1.f); }

TN_INLINE u32 EnvLight_sampleSAT(int gIdx, GLOBAL const TextureNodeHeader* gTextureNodeHeaders,
                                 GLOBAL const char* gTextureBuffer, GLOBAL const char* gAuxBuffer,
                                 GLOBAL const XformNodeHeader* gXformNodeHeaders, GLOBAL const u32* gEnvLightUIDs,
                                 int nEnvLightUIDs, float2 xi, float2 xi2, float4* vecOut, float4* ccOut,
                                 float* pdfOut, ENV_OOC_ARGS)
{
    (void)nEnvLightUIDs;
    GLOBAL const XformNodeHeader* ibl = EnvLight_get(gXformNodeHeaders, gEnvLightUIDs, IBL_ITSELF);
    const u32 tex = EnvLight_textureOf(ibl);
    if (tex == TN_INVALID_IDX) return tex;
    const int2 res = texGetRes(tex, gTextureNodeHeaders);
    GLOBAL const u32* sat = SAT_get(ibl, gAuxBuffer);
    int2 ij = make_int2(0, 0);
    float pUv = 0.f;
    SAT_sample(sat, res, xi, make_int2(0, 0), res, &ij, &pUv);
    const float2 crd = make_float2(((float)ij.x + xi2.x) / (float)res.x, ((float)ij.y + xi2.y) / (float)res.y);
    const float2 angle = EnvLight_crd2angle(crd);
    *vecOut = EnvLight_toWorld(ibl, EnvLight_angle2Dir(angle));
    *ccOut = EnvLight_fetch(gIdx, ibl, tex, crd, gTextureNodeHeaders, gTextureBuffer, ENV_OOC_ARG_LIST);
    *pdfOut = pUv / EnvLight_jacobian(tnSin(angle.x));
    return tex;
}

// The density of the texel holding crd. crd = 1 (the clamped seam or pole)
// belongs to the last texel.
TN_INLINE float EnvLight_getPdfSAT(GLOBAL const TextureNodeHeader* gTextureNodeHeaders, GLOBAL const char* gAuxBuffer,
                                   GLOBAL const XformNodeHeader* iblXform, float4 inVec, float2 crd)
{
    const int2 res = texGetRes(iblXform->u.m_lightData.m_textureIdx, gTextureNodeHeaders);
    const int2 texel = make_int2(min((int)(crd.x * (float)res.x), res.x - 1), min((int)(crd.y * (float)res.y), res.y - 1));
    const float pUv = SAT_getPdf(SAT_get(iblXform, gAuxBuffer), res, make_int2(0, 0), res, texel);
    const float4 d = EnvLight_toLocal(iblXform, inVec);
    return pUv / EnvLight_jacobian(sqrt(max(1.f - d.y * d.y, 0.f)));
}

// ---- Entry points ----
TN_INLINE u32 EnvLight_sample(int gIdx, GLOBAL const TextureNodeHeader* gTextureNodeHeaders,
                              GLOBAL const char* gTextureBuffer, GLOBAL const char* gAuxBuffer,
                              GLOBAL const XformNodeHeader* gXformNodeHeaders, GLOBAL const u32* gEnvLightUIDs,
                              int nEnvLightUIDs, float2 xi, float2 xi2, float4* vecOut, float4* ccOut, float* pdfOut,
                              ENV_OOC_ARGS)
{
#ifdef TN_ENV_LIGHT_UNIFORM_SAMPLER
    (void)gAuxBuffer;
    (void)xi2;
    return EnvLight_sampleUniform(gIdx, gTextureNodeHeaders, gTextureBuffer, gXformNodeHeaders, gEnvLightUIDs,
                                  nEnvLightUIDs, xi, vecOut, ccOut, pdfOut, ENV_OOC_ARG_LIST);
#else
    return EnvLight_sampleSAT(gIdx, gTextureNodeHeaders, gTextureBuffer, gAuxBuffer, gXformNodeHeaders, gEnvLightUIDs,
                              nEnvLightUIDs, xi, xi2, vecOut, ccOut, pdfOut, ENV_OOC_ARG_LIST);
#endif
}

TN_INLINE float EnvLight_getPdf(GLOBAL const TextureNodeHeader* gTextureNodeHeaders, GLOBAL const char* gAuxBuffer,
                                GLOBAL const XformNodeHeader* iblXform, float4 inVec, float2 crd)
{
#ifdef TN_ENV_LIGHT_UNIFORM_SAMPLER
    (void)gTextureNodeHeaders;
    (void)gAuxBuffer;
    (void)iblXform;
    (void)inVec;
    (void)crd;
    return EnvLight_getPdfUniform();
#else
    return EnvLight_getPdfSAT(gTextureNodeHeaders, gAuxBuffer, iblXform, inVec, crd);
#endif
}

// Radiance of light envLightIdx seen along the world direction inVec; its
// pdf only past the camera ray (pathDepth > 0), so that background lookups
// may pass a null pdfOut.
TN_INLINE u32 EnvLight_evaluate(int gIdx, u32 envLightIdx, GLOBAL const TextureNodeHeader* gTextureNodeHeaders,
                                GLOBAL const char* gTextureBuffer, GLOBAL const char* gAuxBuffer,
                                GLOBAL const XformNodeHeader* gXformNodeHeaders, GLOBAL const u32* gEnvLightUIDs,
                                int nEnvLightUIDs, float4 inVec, float4* ccOut, float* pdfOut, int pathDepth,
                                ENV_OOC_ARGS)
{
    (void)gEnvLightUIDs;
    (void)nEnvLightUIDs;
    if (envLightIdx == TN_INVALID_IDX) return TN_INVALID_IDX;
    GLOBAL const XformNodeHeader* ibl = gXformNodeHeaders + envLightIdx;
    const u32 tex = EnvLight_textureOf(ibl);
    if (tex == TN_INVALID_IDX) return tex;
    const float2 crd = EnvLight_angle2Crd(EnvLight_dir2Angle(EnvLight_toLocal(ibl, inVec)));
    *ccOut = EnvLight_fetch(gIdx, ibl, tex, crd, gTextureNodeHeaders, gTextureBuffer, ENV_OOC_ARG_LIST);
    if (pathDepth > 0 && pdfOut) *pdfOut = EnvLight_getPdf(gTextureNodeHeaders, gAuxBuffer, ibl, inVec, crd);
    return tex;
}

// ---- Overrides ----
TN_INLINE bool EnvLight_hasOverride(GLOBAL const u32* gEnvLightUIDs, int overrideType)
{
    return gEnvLightUIDs[overrideType] != gEnvLightUIDs[IBL_ITSELF];
}

// The first closure the override applies to: writes the override's light to
// iblUid and returns the closure's index, or -1 leaving iblUid untouched.
TN_INLINE int EnvLight_getUid(GLOBAL const u32* gEnvLightUIDs, u32* iblUid, GLOBAL const ClosureParams* closures,
                              int nClosures, int overrideType)
{
    u32 want;
    switch (overrideType)
    {
    case IBL_OVERRIDE_REFLECTION:
        want = NODE_CLOSURE_MICROFACET;
        break;
    case IBL_OVERRIDE_REFRACTION:
        want = NODE_CLOSURE_MICROFACET_REFRACTION;
        break;
    case IBL_OVERRIDE_TRANSPARENCY:
        want = NODE_CLOSURE_TRANSPARENT;
        break;
    default:
        return -1;
    }
    for (int i = 0; i < nClosures; ++i)
        if ((u32)closures[i].m_type == want)
        {
            *iblUid = gEnvLightUIDs[overrideType];
            return i;
        }
    return -1;
}

#undef ENV_OOC_ARGS
#undef ENV_OOC_ARG_LIST
#endif
