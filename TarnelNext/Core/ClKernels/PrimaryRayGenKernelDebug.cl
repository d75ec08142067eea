#line 2 "PrimaryRayGenKernelDebug.cl"
// PrimaryRayGenKernelDebug: the single-kernel path tracer of the debug and
// diffuse integrators. One work item per tile pixel traces a whole path with
// private state: camera ray, local casts that carry later rays through
// transparent surfaces, emission, light, environment and directional-light
// sampling with shadow casts, BSDF sampling and Russian roulette. The debug
// render modes (material index, first-hit normal and uv) end at the first
// hit. FillAovKernel writes the output channels of the stored first hits.
// TNN_EXECUTE_SHADER_EXEC may run the scene's material programs: the
// material execution data and the material header table are bound after the
// tile output (gMaterialBits, gMaterialHeaders).
#ifndef TN_CMJ
#error "the debug path tracer draws from the correlated multi-jittered sequences (TN_CMJ)"
#endif

#define ENABLE_RR 1
#define RC_EPS 0.00001f
#define WORLD_EXTENT 100.f
#define DEBUG_PIXEL false
#define DEBUG_GRID 8u
#define DEBUG_CAST_ATTEMPTS 9

TN_INLINE float4 Debug_ones(void) { return make_float4(1.f, 1.f, 1.f, 1.f); }

TN_INLINE int2 Debug_pixel(int g, GLOBAL const int2* gTileOrigins, int tileSize)
{
    const int perTile = tileSize * tileSize;
    const int t = g % perTile;
    const int2 origin = gTileOrigins[g / perTile];
    return make_int2(origin.x + t % tileSize, origin.y + t / tileSize);
}

// Shading inputs of a hit at fraction f of the segment a -> b.
TN_INLINE void Debug_shadingInputs(ShaderInputs* si, const Hit* hit, float4 a, float4 b, float time,
                                   GLOBAL const XformNodeHeader* headers, GLOBAL const u8* faces,
                                   GLOBAL const u8* vtx)
{
    {
        u32* words = (u32*)si;
        for (int k = 0; k < (int)(sizeof(ShaderInputs) / 4); ++k) words[k] = 0u;
    }
    const float4 x = a + (b - a) * hit->m_fraction;
    const u32 shape = HitGetShapeIdx(hit);
    GLOBAL const XformNodeHeader* h = headers + shape;
    si->m_p = x;
    si->m_inVec = normalize3(b - a);
    si->m_shapeIdx = shape;
    si->m_primIdx = hit->m_idx;
    if (h->m_type == NODE_LIGHT)
    {
        const float4 n = h->m_subtype == LIGHT_SPHERE ? normalize3(x - h->m_translation) : make_float4(1.f, 0.f, 0.f, 0.f);
        si->m_ns = si->m_ng = n;
        return;
    }
    const u32 face = hit->m_idx;
    const bool second = HitGetHitSecondTri(hit) != 0u;
    float4 v0, v1, v2, v3, n0, n1, n2, n3, t0, t1, t2, t3;
    v3 = n0 = n1 = n2 = n3 = t0 = t1 = t2 = t3 = make_float4(0.f, 0.f, 0.f, 0.f);
    Scene_getVtxWs(0, face, &v0, &v1, &v2, &v3, h, faces, vtx, time);
    Scene_getNormal(0, face, &n0, &n1, &n2, &n3, h, faces, vtx);
    Scene_getUV(0, face, &t0, &t1, &t2, &t3, h, faces, vtx);
    const float4 a1 = second ? v2 : v1, a2 = second ? v3 : v2;
    const float4 m1 = second ? n2 : n1, m2 = second ? n3 : n2;
    const float4 u1 = second ? t2 : t1, u2 = second ? t3 : t2;
    const float4 w = calcBaryCrd(x, v0, a1, a2);
    const float4 ng = normalize3(Scene_rotate(0, HitGetNormal(hit), h, time));
    float4 n = n0 * w.x + m1 * w.y + m2 * w.z;
    // Shapes without normals shade with the geometric one.
    n = isBadForShadingNormal(n) ? ng : normalize3(Scene_rotate(0, normalize3(n), h, time));
    float4 uv = t0 * w.x + u1 * w.y + u2 * w.z;
    const float4 d = calcDpdu(x, v0, a1, a2, t0, u1, u2, n);
    si->m_ns = n;
    si->m_ng = ng;
    si->m_dpdu = decodeDir(make_float2(d.x, d.y));
    si->m_dpdv = decodeDir(make_float2(d.z, d.w));
    store4HalfsFromFloat4(make_float4(uv.x, uv.y, 0.f, 0.f), si->m_uv);
}

// The closest hit from a to b; rays other than camera rays are carried
// through transparent surfaces (up to nine casts), multiplying *tOut by their
// colours. The fraction returned is relative to |b - a|.
TN_INLINE Hit Debug_cast(float4 a, float4 b, u32 flags, u32 depth, u32 shapeToFind, float time, float4* tOut,
                         u32 root, GLOBAL const XformNodeHeader* gXformNodeHeaders, GLOBAL const u8* gBvh,
                         GLOBAL const u8* gFaceBuffer, GLOBAL const u8* gVtxBuffer, GLOBAL const char* gAuxBuffer,
                         GLOBAL const TextureNodeHeader* gTextureNodeHeaders, GLOBAL const char* gTextureBuffer,
                         GLOBAL const u8* gMaterialBits, GLOBAL const MaterialHeader* gMaterialHeaders)
{
    (void)gTextureNodeHeaders;
    (void)gTextureBuffer;
    (void)gMaterialBits;
    (void)gMaterialHeaders;
    float4 t = Debug_ones();
    const float L0 = length3(b - a);
    float L = L0;
    const float4 dir = normalize3(b - a);
    float4 o = a;
    Hit hit;
    HitClear(&hit);
    for (int attempt = 0; attempt < DEBUG_CAST_ATTEMPTS; ++attempt)
    {
        u32 stack[FAT_NODE_STACK_SIZE];
        float4 tr = Debug_ones();
        hit = intersect(stack, root, o, o + dir * L, time, flags, TN_INVALID_IDX, &tr, gXformNodeHeaders, gBvh,
                        gFaceBuffer, gVtxBuffer);
        if (!HitHasHit(&hit)) break;
        const float scaled = L0 > 0.f ? hit.m_fraction * L / L0 : hit.m_fraction;
        const u32 shape = HitGetShapeIdx(&hit);
        GLOBAL const XformNodeHeader* h = gXformNodeHeaders + shape;
        if (shape == shapeToFind || h->m_type == NODE_LIGHT)
        {
            hit.m_fraction = scaled;
            break;
        }
        ShaderInputs inputs;
        Debug_shadingInputs(&inputs, &hit, o, o + dir * L, time, gXformNodeHeaders, gFaceBuffer, gVtxBuffer);
        const u32 materialIdx = Scene_getMaterialIdx(hit.m_idx, h, gFaceBuffer, (GLOBAL const u8*)gAuxBuffer);
        ClosureParams closuresOut[MAX_CLOSURES];
        int nClosuresOut = 0;
        TNN_EXECUTE_SHADER_EXEC;
        if (nClosuresOut > 0 && closuresOut[0].m_type == NODE_CLOSURE_EMISSIVE)
        {
            hit.m_fraction = scaled;
            break;
        }
        bool matched = false;
        for (int i = 0; i < nClosuresOut; ++i)
        {
            const u32 type = closuresOut[i].m_type;
            const float4 c = getCoeff(&closuresOut[i]);
            const float4 c3 = make_float4(c.x, c.y, c.z, 0.f);
            if (type == NODE_CLOSURE_TRANSPARENT ||
                (type == NODE_CLOSURE_MICROFACET_REFRACTION &&
                 loadHalf(closuresOut[i].m_params.m_microfacet.m_ior) == 1.f))
            {
                t = t * c3;
                matched = true;
            }
            if (RayDepthGetDepthReflection(depth) != 0u &&
                (type == NODE_CLOSURE_MICROFACET_REFRACTION || type == NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFRACTION))
            {
                t = t * c;
                matched = true;
            }
        }
        // Relative to the whole segment also after the last attempt, so that
        // the caller's hit point is the surface the cast stopped at.
        hit.m_fraction = scaled;
        if (!matched || (flags & XF_VISIBLE_PRIMARY)) break;
        flags = XF_VISIBLE_SPECULAR_TRANSMISSION;
        const float s = dot3F4(inputs.m_ng, dir) > 0.f ? 1.f : -1.f;
        o = inputs.m_p + inputs.m_ng * (RC_EPS * s);
        L = length3(b - o);
    }
    *tOut = t;
    return hit;
}

TN_INLINE float4 Debug_materialColour(u32 materialIdx)
{
    switch (materialIdx % 5u)
    {
    case 0: return make_float4(0.5f, 0.5f, 0.5f, 1.f);
    case 1: return make_float4(1.f, 0.f, 0.f, 0.f);
    case 2: return make_float4(0.f, 1.f, 0.f, 0.f);
    case 3: return make_float4(0.f, 0.f, 1.f, 0.f);
    default: return make_float4(0.f, 0.5f, 1.f, 0.f);
    }
}

TN_INLINE float4 Debug_envColour(GLOBAL const XformNodeHeader* env, float4 dirWorld,
                                 GLOBAL const TextureNodeHeader* gTextureNodeHeaders, GLOBAL const char* gTextureBuffer)
{
    const float4 dir = normalize3(Scene_invRotate(0, dirWorld, env));
    float2 tp = vecToAngle(dir);
    if (tp.y < 0.f) tp.y += 2.f * PI;
    float3 crd;
    crd.x = clamp(tp.y / (2.f * PI), 0.f, 1.f);
    crd.y = clamp(1.f - tp.x / PI, 0.f, 1.f);
    crd.z = 0.f;
    return texFetch(env->u.m_lightData.m_textureIdx, crd, gTextureNodeHeaders, gTextureBuffer) *
           env->u.m_lightData.m_intensity.x;
}

#define DEBUG_RND() getRandom(&rs, DEBUG_GRID)
#define DEBUG_RND2() getRandom2(&rs, DEBUG_GRID)
#define DEBUG_CAST(from, to, flags, shape, tOut)                                                                     \
    Debug_cast((from), (to), (flags), D, (shape), time, (tOut), cBvhRootIdx, gXformNodeHeaders, gBvh, gFaceBuffer,  \
               gVtxBuffer, gAuxBuffer, gTextureNodeHeaders, gTextureBuffer, gMaterialBits, gMaterialHeaders)

KERNEL_BEGIN void PrimaryRayGenKernel(
    GLOBAL const Camera* gCamera, GLOBAL const XformNodeHeader* gXformNodeHeaders,
    GLOBAL const TextureNodeHeader* gTextureNodeHeaders, GLOBAL const u8* gBvh, GLOBAL const u8* gFaceBuffer,
    GLOBAL const u8* gVtxBuffer, GLOBAL const char* gAuxBuffer, GLOBAL const char* gTextureBuffer,
    GLOBAL const int2* gTileOrigins, GLOBAL const u32* gShapeUIDs, GLOBAL const u32* gLightUIDs,
    GLOBAL const u32* gLightUIDsDir, GLOBAL const u32* gEnvLightUIDs, GLOBAL int* gSampleCounter,
    GLOBAL ShaderInputs* gShaderInputs, GLOBAL u16* gDst, GLOBAL const u8* gMaterialBits,
    GLOBAL const MaterialHeader* gMaterialHeaders, int cNShapeUIDs, int cNLightUIDs, int cNLightUIDsDir,
    int cNEnvLightUIDs, u32 cLightSamplerUID, u32 cBvhRootIdx, u32 cCameraUID, int TILE_SIZE, int2 cFbRes,
    int2 cRenderRes, int cRenderMode, int cMaxRayDepth)
{
    (void)gShapeUIDs;
    (void)gLightUIDs;
    (void)cNShapeUIDs;
    (void)gMaterialBits;
    (void)gMaterialHeaders;
    const int g = (int)GET_GLOBAL_IDX;
    const int2 px = Debug_pixel(g, gTileOrigins, TILE_SIZE);
    if (px.x < 0 || px.y < 0 || px.x >= cFbRes.x || px.y >= cFbRes.y) return;
    const int pixel = px.y * cFbRes.x + px.x;
    const u32 c = (u32)gSampleCounter[pixel];
    gSampleCounter[pixel] = (int)(c + 1u);

    RandStruct rs;
    rs.m_seed = make_uint2(0u, (TEA((u32)px.x, (u32)px.y).y & 0xffffu) << 16);
    cmjJump(c, &rs, DEBUG_GRID);
    const float time = DEBUG_RND();
    const float2 xi = DEBUG_RND2();
    GLOBAL const XformNodeHeader* camHeader = gXformNodeHeaders + cCameraUID;
    const float4 camDir = Camera_getRayDir(gCamera, camHeader, (float)px.x + xi.x - 0.5f, (float)px.y + xi.y - 0.5f,
                                           cRenderRes);
    float4 a = Camera_getRayOrigin(camHeader);
    float4 b = a + camDir * 100.f;

    u32 F = XF_VISIBLE_PRIMARY;
    u32 D = RayDepthReset();
    float q = 1.f;
    float4 T = Debug_ones();
    float4 R = make_float4(0.f, 0.f, 0.f, 1.f);
    GLOBAL const XformNodeHeader* sampler = gXformNodeHeaders + cLightSamplerUID;
    const float4 zero = make_float4(0.f, 0.f, 0.f, 0.f);

    for (int d = 0; d <= cMaxRayDepth; ++d)
    {
        const float4 inVec = normalize3(b - a);
        float4 t;
        const Hit hit = DEBUG_CAST(a, b, F, TN_INVALID_IDX, &t);
        T = T * t;
        if (!HitHasHit(&hit))
        {
            if (d == 0) gShaderInputs[g].m_shapeIdx = TN_INVALID_IDX;
            if (cNEnvLightUIDs != 0)
            {
                GLOBAL const XformNodeHeader* env = gXformNodeHeaders + gEnvLightUIDs[0];
                if (env->u.m_lightData.m_textureIdx != TN_INVALID_IDX)
                {
                    const float m = q == 1.f ? 1.f : balanceH(q, 1.f / (4.f * PI));
                    R += Debug_envColour(env, inVec, gTextureNodeHeaders, gTextureBuffer) * m * T;
                }
            }
            break;
        }
        const u32 shape = HitGetShapeIdx(&hit);
        GLOBAL const XformNodeHeader* h = gXformNodeHeaders + shape;
        const bool isLight = h->m_type == NODE_LIGHT;
        const u32 materialIdx =
            isLight ? TN_INVALID_IDX : Scene_getMaterialIdx(hit.m_idx, h, gFaceBuffer, (GLOBAL const u8*)gAuxBuffer);
        if (cRenderMode == R_MODE_MATERIAL_INDEX)
        {
            R += Debug_materialColour(materialIdx) * 0.5f;
            break;
        }
        ShaderInputs inputs;
        Debug_shadingInputs(&inputs, &hit, a, b, time, gXformNodeHeaders, gFaceBuffer, gVtxBuffer);
        if (d == 0) gShaderInputs[g] = inputs;
        if (isLight)
        {
            if (d == 0) R += T * h->u.m_lightData.m_intensity;
            break;
        }
        const float4 x = inputs.m_p;
        const float4 N = inputs.m_ns;
        const float4 ng = inputs.m_ng;

        ClosureParams closuresOut[MAX_CLOSURES];
        int nClosuresOut = 0;
        TNN_EXECUTE_SHADER_EXEC;
        if (nClosuresOut > 0 && closuresOut[0].m_type == NODE_CLOSURE_EMISSIVE)
        {
            float m = 1.f;
            if (q != 1.f && cNLightUIDs != 0)
            {
                const float lpdf = getPdf(a, zero, gAuxBuffer, sampler, shape, hit.m_idx) *
                                   MeshLight_getPdf(h, hit.m_idx, zero, a, x - a, 0.f, gFaceBuffer, gVtxBuffer);
                m = lpdf == 0.f ? 0.f : balanceH(q, lpdf);
            }
            const float4 e = getCoeff(&closuresOut[0]);
            R += T * make_float4(e.x, e.y, e.z, 0.f) * m;
            if (d == 0) break;
            ClosureParams* c0 = &closuresOut[0];
            c0->m_coeffxyz = encodeRgb(make_float4(1.f, 1.f, 1.f, 0.f));
            c0->m_n = encodeDir32(N);
            c0->m_type = NODE_CLOSURE_TRANSPARENT;
            c0->m_nClosures = 1;
            storeHalf(1.f, &c0->m_pdf);
            nClosuresOut = 1;
        }
        if (cRenderMode == R_MODE_FIRST_HIT_NORMAL)
        {
            R += (N + Debug_ones()) * 0.5f;
            break;
        }
        if (cRenderMode == R_MODE_FIRST_HIT_UV)
        {
            const float4 uv = makeFloat4From4Halfs(inputs.m_uv);
            R += make_float4(uv.x, uv.y, 0.f, 0.f);
            break;
        }
        if (d == cMaxRayDepth) break;

        if (cNLightUIDs != 0)
        {
            float pLs = 0.f;
            const uint2 pick = sampleLight(x, ng, &pLs, gAuxBuffer, sampler, DEBUG_RND());
            const float2 xa = DEBUG_RND2();
            const float2 xb = DEBUG_RND2();
            const float4 xi4 = make_float4(xa.x, xa.y, xb.x, xb.y);
            GLOBAL const XformNodeHeader* light = gXformNodeHeaders + pick.x;
            float4 v = zero;
            float p = 1.f;
            float4 le = make_float4(1.f, 0.f, 0.f, 0.f);
            if (light->m_lighttype == LIGHT_SPHERE)
                le = SphereLight_sample(light, N, x, xi4, &v, &p, -RC_EPS);
            else if (light->m_lighttype == LIGHT_DISK)
                le = DiskLight_sample(light, N, x, xi4, &v, &p, -RC_EPS, gTextureNodeHeaders, gTextureBuffer);
            else if (light->m_lighttype == LIGHT_MESH)
                le = MeshLight_sample1(light, gFaceBuffer, gVtxBuffer, N, x, pick.y, xi4, &v, &p, -RC_EPS, 0.f,
                                       gTextureNodeHeaders, gTextureBuffer, gAuxBuffer, gMaterialBits,
                                       gMaterialHeaders);
            // A light kind without a sampler leaves no direction to shade.
            if (p != 0.f && pLs != 0.f && length3(v) > 0.f)
            {
                const float s = dot3F4(N, v) > 0.f ? 1.f : -1.f;
                float4 ts;
                const Hit sh = DEBUG_CAST(x + N * (RC_EPS * s), x + v, XF_VISIBLE_SHADOW, pick.x, &ts);
                if (!HitHasHit(&sh) || HitGetShapeIdx(&sh) == pick.x)
                    R += T * le * brdfEvalAll(closuresOut, nClosuresOut, inVec, normalize3(v)) / p / pLs;
            }
        }
        if (cNEnvLightUIDs != 0)
        {
            GLOBAL const XformNodeHeader* env = gXformNodeHeaders + gEnvLightUIDs[0];
            if (env->u.m_lightData.m_textureIdx != TN_INVALID_IDX)
            {
                const float4 dir = getRandomSphericalVector(&rs, DEBUG_GRID);
                const float2 crd2 = iblDir2Crd(env, dir);
                float3 crd;
                crd.x = crd2.x;
                crd.y = crd2.y;
                crd.z = 0.f;
                const float4 colour = texFetch(env->u.m_lightData.m_textureIdx, crd, gTextureNodeHeaders, gTextureBuffer) *
                                      env->u.m_lightData.m_intensity.x;
                const float p = 1.f / (4.f * PI);
                float4 ts;
                const Hit sh = DEBUG_CAST(x + N * RC_EPS, x + dir * WORLD_EXTENT, XF_VISIBLE_SHADOW, TN_INVALID_IDX, &ts);
                if (!HitHasHit(&sh))
                {
                    float bp = 0.f;
                    brdfGetPdfAll(closuresOut, nClosuresOut, inVec, dir, &bp);
                    const float m = balanceH(p, bp);
                    R += T * ts * colour * brdfEvalAll(closuresOut, nClosuresOut, inVec, dir) * (m / p);
                }
            }
        }
        if (cNLightUIDsDir != 0)
        {
            const int n = cNLightUIDsDir;
            const int k = clamp((int)(DEBUG_RND() * (float)n), 0, n - 1);
            GLOBAL const XformNodeHeader* light = gXformNodeHeaders + gLightUIDsDir[k];
            const float pLs = 1.f / (float)n;
            float4 v;
            const float4 le = DirectionalLight_sample(light, x, x, DEBUG_RND2(), &v, WORLD_EXTENT);
            const float s = dot3F4(N, v) > 0.f ? 1.f : -1.f;
            float4 ts;
            const Hit sh = DEBUG_CAST(x + N * (RC_EPS * s), x + v, XF_VISIBLE_SHADOW, TN_INVALID_IDX, &ts);
            if (!HitHasHit(&sh)) R += T * le * brdfEvalAll(closuresOut, nClosuresOut, inVec, normalize3(v)) / pLs;
        }

        const float2 xs = DEBUG_RND2();
        brdfFlipNormalDebug(closuresOut, nClosuresOut, inVec);
        float p = 0.f;
        float4 f;
        u32 type = NODE_CLOSURE_END;
        const float4 dir =
            brdfSampleAll(closuresOut, nClosuresOut, inVec, xs.x, xs.y, DEBUG_RND(), &p, &f, &type, DEBUG_PIXEL);
        if (p == 0.f) break;
        T = p == 1.f ? T * f : T * f / p;
        q = p;
        if (type == NODE_CLOSURE_TRANSPARENT || type == NODE_CLOSURE_MICROFACET_REFRACTION ||
            type == NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFRACTION)
        {
            F = XF_VISIBLE_SPECULAR_TRANSMISSION;
            D = RayDepthIncrementTransmission(D);
        }
        else if (type == NODE_CLOSURE_MICROFACET || type == NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFLECTION)
        {
            F = XF_VISIBLE_SPECULAR_REFLECTION;
            D = RayDepthIncrementReflection(D);
        }
        else if (type == NODE_CLOSURE_DIFFUSE || type == NODE_CLOSURE_DIFFUSE_OREN_NAYAR)
        {
            F = XF_VISIBLE_DIFFUSE_REFLECTION;
            D = RayDepthIncrementReflection(D);
        }
        const float s = dot3F4(dir, ng) > 0.f ? 1.f : -1.f;
        a = x + ng * (s * RC_EPS);
        b = x + dir * 100.f;
#if ENABLE_RR
        if (d > 0)
        {
            const float m = clamp(max(T.x, max(T.y, T.z)), 0.2f, 1.f);
            if (DEBUG_RND() < m)
                T = T / m;
            else
                break;
        }
#endif
    }
    writeHalf4(gDst, (u32)g, R);
}
KERNEL_END

// Output channels of the stored first hits.
KERNEL_BEGIN void FillAovKernel(GLOBAL const int2* gTileOrigins, GLOBAL const ShaderInputs* gShaderInputs,
                                GLOBAL u16* gDst, int cAovType, int TILE_SIZE, int2 cFbRes)
{
    const int g = (int)GET_GLOBAL_IDX;
    const int2 px = Debug_pixel(g, gTileOrigins, TILE_SIZE);
    if (px.x < 0 || px.y < 0 || px.x >= cFbRes.x || px.y >= cFbRes.y) return;
    const ShaderInputs si = gShaderInputs[g];
    float4 c;
    if (si.m_shapeIdx == TN_INVALID_IDX)
        c = make_float4(0.f, 0.f, 0.f, 0.f);
    else if (cAovType == AOV_WORLD_COORD)
        c = si.m_p;
    else if (cAovType == AOV_UV)
        c = makeFloat4From4Halfs(si.m_uv);
    else if (cAovType == AOV_GEOM_NORMAL)
        c = (si.m_ng + Debug_ones()) * 0.5f;
    else if (cAovType == AOV_SHADING_NORMAL)
        c = (si.m_ns + Debug_ones()) * 0.5f;
    else
        c = make_float4((float)px.x / (float)cFbRes.x, (float)px.y / (float)cFbRes.y, 0.f, 0.f);
    // A hit is one sample of weight one: w is the weight the merge counts
    // (a weight of (n.w + 1) / 2 = 0.5 would count no sample at all).
    if (si.m_shapeIdx != TN_INVALID_IDX)
        c.w = 1.f;
    writeHalf4(gDst, (u32)g, c);
}
KERNEL_END
