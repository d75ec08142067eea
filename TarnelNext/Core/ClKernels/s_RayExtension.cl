#line 2 "s_RayExtension.cl"
// s_RayExtension: Extension of a ray through transmissive surfaces.
// A ray that reaches a surface whose material may let light through runs
// that material; the transparent and refractive closures give the
// transmission, and when it is not black the ray continues from just beyond
// the surface with its remaining length shortened.
#ifndef TNN_S_RAY_EXTENSION_CL
#define TNN_S_RAY_EXTENSION_CL

// Sum of the transmitting closures' colours; w counts the transparent ones
// (0: the transmission is only the refraction's approximation).
TN_INLINE float4 rayExtensionTransmission(const ClosureParams* closures, int n)
{
    float4 t = make_float4(0.f, 0.f, 0.f, 0.f);
    for (int i = 0; i < n; ++i)
    {
        const u32 type = closures[i].m_type;
        if (type == NODE_CLOSURE_TRANSPARENT || type == NODE_CLOSURE_MICROFACET_REFRACTION ||
            type == NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFRACTION)
        {
            float4 c = getCoeff(&closures[i]);
            c.w = type == NODE_CLOSURE_TRANSPARENT ? 1.f : 0.f;
            t += c;
        }
    }
    return t;
}

TN_INLINE void rayExtensionMove(const ShaderInputs* inputs, float4* rayFrom, float4* rayDir, float epsilon)
{
    const float4 p = inputs->m_p;
    const float4 ng = inputs->m_ng;
    rayDir->w -= length3(p - *rayFrom);
    const float side = dot3F4(ng, *rayDir) < 0.f ? 1.f : -1.f;
    const float time = rayFrom->w;
    *rayFrom = p - ng * (side * epsilon);
    rayFrom->w = time;
}

TN_INLINE bool rayExtensionApplies(GLOBAL const XformNodeHeader* headers, const ShaderInputs* inputs)
{
    if (inputs->m_shapeIdx == TN_INVALID_IDX)
        return false;
    GLOBAL const XformNodeHeader* h = &headers[inputs->m_shapeIdx & 0x7fffffffu];
    return (h->m_flags & XF_NEED_TRANSMISSION_EVAL) != 0u && h->m_type != NODE_LIGHT && h->m_lighttype != LIGHT_MESH;
}

#ifndef CPU_DISPLACEMENT_EVAL
#ifdef CPU_IMPLEMENTATION
// The host form adds the custom textures and a volume output, which a
// surface never changes.
TN_INLINE float4 extendRay(int index, const char* gAuxBuffer, const XformNodeHeader* gXformNodeHeaders,
                           const TextureNodeHeader* gTextureNodeHeaders, const char* gTextureBuffer,
                           const u8* gMaterialBits, const MaterialHeader* gMaterialHeaders, ShaderInputs* inputs,
                           u32 materialIdx, void* oocArgs, float4* rayFrom, float4* rayDir, float epsilon,
                           float mipOffset, float xi, const tnMap<u32, CustomTextureFunc>& customTextureFuncMap,
                           float4* volumeOut)
{
    (void)volumeOut;
    if (!rayExtensionApplies(gXformNodeHeaders, inputs))
        return make_float4(0.f, 0.f, 0.f, 0.f);
    ClosureParams closures[MAX_CLOSURES];
    const int n = executeShader(index, gTextureNodeHeaders, gTextureBuffer, gAuxBuffer, gMaterialBits,
                                gMaterialHeaders, materialIdx, mipOffset, xi, inputs, closures,
                                customTextureFuncMap, oocArgs);
#else
TN_INLINE float4 extendRay(int index, GLOBAL const char* gAuxBuffer, GLOBAL const XformNodeHeader* gXformNodeHeaders,
                           GLOBAL const TextureNodeHeader* gTextureNodeHeaders, GLOBAL const char* gTextureBuffer,
                           GLOBAL const u8* gMaterialBits, GLOBAL const MaterialHeader* gMaterialHeaders,
                           ShaderInputs* inputs, u32 materialIdx, OOC_TEX_ARGS, float4* rayFrom, float4* rayDir,
                           float epsilon, float mipOffset, float xi)
{
    if (!rayExtensionApplies(gXformNodeHeaders, inputs))
        return make_float4(0.f, 0.f, 0.f, 0.f);
    ClosureParams closures[MAX_CLOSURES];
    const int n = executeShader(index, gTextureNodeHeaders, gTextureBuffer, gAuxBuffer, gMaterialBits,
                                gMaterialHeaders, materialIdx, mipOffset, xi, inputs, closures, OOC_TEX_ARG_LIST);
#endif
    const float4 t = rayExtensionTransmission(closures, n);
    if (t.x > 0.f || t.y > 0.f || t.z > 0.f)
        rayExtensionMove(inputs, rayFrom, rayDir, epsilon);
    return t;
}
#endif

#endif
