#line 2 "s_DebugAdapter.cl"
// The operations the single-kernel debug path tracer relies on, over the
// closure, light and light-sampler texts: closure sampling over a hit's
// private closure list, the light pick and its density, and light-point
// sampling returning radiance with a solid-angle density (0: no sample).
// The program keeps closures in private memory (TN_PRIVATE_CLOSURES) and
// defines TNN_EXECUTE_SHADER_EXEC, which runs shading on `inputs` for
// `materialIdx` into `closuresOut` and `nClosuresOut`.
#ifndef TNN_S_DEBUG_ADAPTER_CL
#define TNN_S_DEBUG_ADAPTER_CL

#ifndef TNN_EXECUTE_SHADER_EXEC
#error "the debug path tracer needs TNN_EXECUTE_SHADER_EXEC"
#endif

// One closure chosen by xi2 against the selection probabilities and sampled;
// the value and density are those of the whole list, or the chosen colour
// with density exactly 1 for a perfectly specular choice. Density 0: no
// sample.
TN_INLINE float4 brdfSampleAll(const ClosureParams* closures, int nClosures, float4 inVec, float xi0, float xi1,
                               float xi2, float* pdfOut, float4* fOut, u32* typeOut, bool debug)
{
    (void)debug;
    *pdfOut = 0.f;
    *fOut = make_float4(0.f, 0.f, 0.f, 0.f);
    *typeOut = NODE_CLOSURE_END;
    if (nClosures <= 0) return make_float4(0.f, 1.f, 0.f, 0.f);
    int chosen = nClosures - 1;
    for (int i = 0; i < nClosures; ++i)
    {
        const float w = loadHalf(closures[i].m_pdf);
        if (xi2 <= w || i == nClosures - 1)
        {
            chosen = i;
            break;
        }
        xi2 -= w;
    }
    const ClosureParams* c = &closures[chosen];
    *typeOut = c->m_type;
    float ipdf = 0.f;
    // A draw moved back across the geometric surface ends the path, as in
    // the wavefront sampler.
    bool pushed = false;
    float4 outVec = brdfSampleDraw(c, inVec, getNG(c), xi0, xi1, &ipdf, &pushed);
    if (pushed || ipdf == 0.f) return outVec;
    outVec = normalize3(outVec);
    if (ipdf == 1.f)
    {
        *pdfOut = 1.f;
        *fOut = getCoeffG(c);
        return outVec;
    }
    *fOut = brdfEvalAll(closures, nClosures, inVec, outVec);
    brdfGetPdfAll(closures, nClosures, inVec, outVec, pdfOut);
    return outVec;
}

// Turns every closure normal towards the side inVec arrives from.
TN_INLINE void brdfFlipNormalDebug(ClosureParams* closures, int nClosures, float4 inVec)
{
    brdfFlipNormal(closures, nClosures, inVec, -inVec, 0u);
}

// A light and face at x with its selection density.
TN_INLINE uint2 sampleLight(float4 x, float4 ng, float* pdfOut, GLOBAL const char* gAuxBuffer,
                            GLOBAL const XformNodeHeader* samplerHeader, float xi)
{
    return LightSampler_sample(x, ng, pdfOut, gAuxBuffer, samplerHeader, xi);
}

// Selection density of a shape's face seen from origin.
TN_INLINE float getPdf(float4 origin, float4 n, GLOBAL const char* gAuxBuffer,
                       GLOBAL const XformNodeHeader* samplerHeader, u32 shape, u32 face)
{
    return LightSampler_getPdf(origin, n, gAuxBuffer, samplerHeader, shape, face, 0u, false);
}

TN_INLINE float4 SphereLight_sample(GLOBAL const XformNodeHeader* light, float4 n, float4 x, float4 xi,
                                    float4* vecToLight, float* pdf, float offsetEps)
{
    float4 lx;
    SphereLight_sampleVtx1(light, make_float2(xi.x, xi.y), x, &lx, offsetEps);
    return SphereLight_evaluate1(light, n, x, lx, vecToLight, pdf);
}

TN_INLINE float4 DiskLight_sample(GLOBAL const XformNodeHeader* light, float4 n, float4 x, float4 xi,
                                  float4* vecToLight, float* pdf, float offsetEps,
                                  GLOBAL const TextureNodeHeader* gTextureNodeHeaders,
                                  GLOBAL const char* gTextureBuffer)
{
    float4 lx;
    DiskLight_sampleVtx(light, make_float2(xi.x, xi.y), &lx, offsetEps);
    return DiskLight_evaluate(gTextureNodeHeaders, gTextureBuffer, light, n, x, lx, vecToLight, pdf);
}

// A point on a mesh-light face, its material run there for the emission.
TN_INLINE float4 MeshLight_sample1(GLOBAL const XformNodeHeader* light, GLOBAL const u8* gFaceBuffer,
                                   GLOBAL const u8* gVtxBuffer, float4 n, float4 x, u32 face, float4 xi,
                                   float4* vecToLight, float* pdf, float offsetEps, float time,
                                   GLOBAL const TextureNodeHeader* gTextureNodeHeaders,
                                   GLOBAL const char* gTextureBuffer, GLOBAL const char* gAuxBuffer,
                                   GLOBAL const u8* gMaterialBits, GLOBAL const MaterialHeader* gMaterialHeaders)
{
    (void)gMaterialBits;
    (void)gMaterialHeaders;
    float4 lx, lng, ln, uv;
    float ltaPa = 1.f;
    MeshLight_sampleVtx1(light, face, xi, &lx, &lng, &ln, &uv, &ltaPa, offsetEps, time, gFaceBuffer, gVtxBuffer,
                         gTextureNodeHeaders, gTextureBuffer);
    ShaderInputs inputs;
    {
        u32* words = (u32*)&inputs;
        for (int k = 0; k < (int)(sizeof(ShaderInputs) / 4); ++k) words[k] = 0u;
    }
    inputs.m_p = lx;
    inputs.m_ns = ln;
    inputs.m_ng = lng;
    inputs.m_inVec = normalize3(lx - x);
    store4HalfsFromFloat4(uv, inputs.m_uv);
    const u32 materialIdx = Scene_getMaterialIdx(face, light, gFaceBuffer, (GLOBAL const u8*)gAuxBuffer);
    ClosureParams closuresOut[MAX_CLOSURES];
    int nClosuresOut = 0;
    TNN_EXECUTE_SHADER_EXEC;
    (void)materialIdx;
    return MeshLight_evaluate1(light, n, x, lx, time, face, vecToLight, pdf, gFaceBuffer, gVtxBuffer, closuresOut,
                               nClosuresOut);
}

#endif
