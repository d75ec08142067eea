#pragma once
#line 2 "s_ClosureParams.cl"
// The closure record: one lobe of a surface's scattering at a hit, packed
// into 24 bytes (colour and normal as 32-bit codes, scalars as halves), and
// the setters shader execution writes closures with.
#ifndef TNN_S_CLOSURE_PARAMS_CL
#define TNN_S_CLOSURE_PARAMS_CL

// The functions the host calls by address are kept out of line there.
#ifdef CPU_IMPLEMENTATION
#define TN_HOST_OUTLINE __attribute__((noinline)) inline
#else
#define TN_HOST_OUTLINE TN_INLINE
#endif
// A vector argument of such a function: by value the host passes it in two
// halves that the callee joins through memory, so there it goes by const
// reference. The function must not write it.
#ifdef CPU_IMPLEMENTATION
#define TN_VEC_IN const float4&
#else
#define TN_VEC_IN float4
#endif

typedef struct ClosureDiffuseParams
{
    u16 m_roughness; // Oren-Nayar sigma
} ClosureDiffuseParams;

typedef struct ClosureMicrofacetParams
{
    u16 m_ior;
    u16 m_roughness;
    u16 m_rotation; // turns, in [0, 1)
    u16 m_anisotropic; // in [-1, 1]
    u32 m_tangents; // encodeDir32
} ClosureMicrofacetParams;

typedef struct ClosureRefractionParams
{
    u16 m_ior;
    u16 m_caustics;
} ClosureRefractionParams;

typedef struct ClosureWardParams
{
    u32 m_tangents;
    u16 m_roughnessX;
    u16 m_roughnessY;
    u16 m_rotation;
} ClosureWardParams;

typedef struct ClosureVolumeParams
{
    u32 m_ss; // scattering colour, shared exponent
    u32 m_sa; // absorption colour, shared exponent
    u16 m_e;
    u16 m_g;
} ClosureVolumeParams;

typedef struct ClosureParams
{
    u32 m_coeffxyz;  // weight x albedo, shared exponent
    u32 m_n;         // shading normal, encodeDir32
    u8 m_type;       // ShaderNodeType of the lobe
    u8 m_nClosures;  // closures of the hit (first record of a list)
    u16 m_pdf;       // half: probability of choosing this closure
    union
    {
        ClosureDiffuseParams m_diffuse;
        ClosureMicrofacetParams m_microfacet;
        ClosureRefractionParams m_refraction;
        ClosureWardParams m_ward;
        ClosureVolumeParams m_volume;
    } m_params;
} ClosureParams;

// ---------------------------------------------------------------------------
// Halves (IEEE binary16, round to nearest even).

#ifdef CPU_IMPLEMENTATION
TN_INLINE void storeHalf(float f, u16* dst) { *dst = floatToHalfBits(f); }
TN_INLINE void storeHalfG(float f, u16* dst) { *dst = floatToHalfBits(f); }
TN_INLINE float loadHalf(u16 h) { return halfBitsToFloat(h); }
#else
TN_INLINE void storeHalf(float f, u16* dst) { vstore_half_rte(f, 0, (half*)dst); }
TN_INLINE void storeHalfG(float f, GLOBAL u16* dst) { vstore_half_rte(f, 0, (GLOBAL half*)dst); }
TN_INLINE float loadHalf(u16 h)
{
    u16 v = h;
    return vload_half(0, (const half*)&v);
}
#endif

// Address space of the closure lists the BSDF functions take: device memory,
// or private memory in the single-kernel debug path tracer, which keeps a
// hit's closures in registers (its programs define TNN_EXECUTE_SHADER_EXEC,
// or TN_PRIVATE_CLOSURES).
#if (defined(TN_PRIVATE_CLOSURES) || defined(TNN_EXECUTE_SHADER_EXEC)) && !defined(CPU_IMPLEMENTATION)
#define TN_CLOSURES
#define TN_CLOSURE_STORE_HALF storeHalf
#else
#define TN_CLOSURES GLOBAL
#define TN_CLOSURE_STORE_HALF storeHalfG
#endif

TN_INLINE float fraction(float x) { return x - floor(x); }

// ---------------------------------------------------------------------------
// Field access.

TN_INLINE void setPdf(ClosureParams* dst, float pdf) { storeHalf(pdf, &dst->m_pdf); }
TN_INLINE void setCoeff(ClosureParams* dst, float4 rgb) { dst->m_coeffxyz = encodeRgb(rgb); }
TN_INLINE float4 getCoeff(const ClosureParams* src) { return decodeRgb(src->m_coeffxyz); }
TN_INLINE float4 getCoeffG(TN_CLOSURES const ClosureParams* src) { return decodeRgb(src->m_coeffxyz); }
TN_INLINE void setN(ClosureParams* dst, float4 n) { dst->m_n = encodeDir32(n); }
TN_INLINE void setNG(TN_CLOSURES ClosureParams* dst, float4 n) { dst->m_n = encodeDir32(n); }
TN_INLINE float4 getN(const ClosureParams* src) { return decodeDir32(src->m_n); }
TN_INLINE float4 getNG(TN_CLOSURES const ClosureParams* src) { return decodeDir32(src->m_n); }

TN_INLINE void setVolumeSs(ClosureParams* dst, float4 c) { dst->m_params.m_volume.m_ss = encodeRgb(c); }
TN_INLINE void setVolumeSa(ClosureParams* dst, float4 c) { dst->m_params.m_volume.m_sa = encodeRgb(c); }
TN_INLINE float4 getVolumeSs(const ClosureParams* src) { return decodeRgb(src->m_params.m_volume.m_ss); }
TN_INLINE float4 getVolumeSa(const ClosureParams* src) { return decodeRgb(src->m_params.m_volume.m_sa); }
// The emission and phase fields hold 16 bits each: the mean of the colour's
// three channels as a half, read back as a grey colour.
TN_INLINE void setVolumeE(ClosureParams* dst, float4 c) { storeHalf((c.x + c.y + c.z) / 3.f, &dst->m_params.m_volume.m_e); }
TN_INLINE void setVolumeG(ClosureParams* dst, float4 c) { storeHalf((c.x + c.y + c.z) / 3.f, &dst->m_params.m_volume.m_g); }
TN_INLINE float4 getVolumeE(const ClosureParams* src)
{
    const float v = loadHalf(src->m_params.m_volume.m_e);
    return make_float4(v, v, v, 0.f);
}
TN_INLINE float4 getVolumeG(const ClosureParams* src)
{
    const float v = loadHalf(src->m_params.m_volume.m_g);
    return make_float4(v, v, v, 0.f);
}

// ---------------------------------------------------------------------------
// Setters. Every one stores the type, the first component of the weight as
// the initial pdf, weight x colour and the normal; none writes m_nClosures.

TN_FORCE_INLINE void setClosureCommon(ClosureParams* dst, u32 type, float4 w, float4 albedo, float4 n)
{
    dst->m_type = (u8)type;
    setPdf(dst, w.x);
    setCoeff(dst, w * albedo);
    setN(dst, n);
}

// setClosureDiffuse's body, for the callers that run it in their own code.
TN_FORCE_INLINE void setClosureDiffuseInline(ClosureParams* dst, float4 w, float4 albedo, float4 n, unsigned type,
                                             float roughness)
{
    setClosureCommon(dst, type, w, albedo, n);
    storeHalf(max(roughness, 0.f), &dst->m_params.m_diffuse.m_roughness);
}

TN_HOST_OUTLINE void setClosureDiffuse(ClosureParams* dst, TN_VEC_IN w, TN_VEC_IN albedo, TN_VEC_IN n, unsigned type,
                                       float roughness)
{
    setClosureDiffuseInline(dst, w, albedo, n, type, roughness);
}

TN_INLINE void setClosureEmissive(ClosureParams* dst, float4 w, float4 albedo, float4 n)
{
    setClosureCommon(dst, NODE_CLOSURE_EMISSIVE, w, albedo, n);
}

TN_INLINE void setClosureTransparent(ClosureParams* dst, float4 w, float4 albedo, float4 n)
{
    setClosureCommon(dst, NODE_CLOSURE_TRANSPARENT, w, albedo, n);
}

TN_INLINE void setClosurePassThrough(ClosureParams* dst, float4 w, float4 color, float4 n)
{
    setClosureCommon(dst, NODE_CLOSURE_PASSTHROUGH, w, color, n);
}

TN_INLINE void setClosureMfType(ClosureParams* dst, u32 type, float4 w, float4 albedo, float4 n, float ior,
                                float roughness, float aniso, float rotation, float4 tangent)
{
    setClosureCommon(dst, type, w, albedo, n);
    storeHalf(max(ior, 0.f), &dst->m_params.m_microfacet.m_ior);
    storeHalf(max(roughness, 0.f), &dst->m_params.m_microfacet.m_roughness);
    storeHalf(clamp(aniso, -1.f, 1.f), &dst->m_params.m_microfacet.m_anisotropic);
    storeHalf(fraction(rotation), &dst->m_params.m_microfacet.m_rotation);
    dst->m_params.m_microfacet.m_tangents = encodeDir32(tangent);
}

TN_HOST_OUTLINE void setClosureMf(ClosureParams* dst, TN_VEC_IN w, TN_VEC_IN albedo, TN_VEC_IN n, float ior,
                                  float roughness, float aniso, float rotation, TN_VEC_IN tangent)
{
    setClosureMfType(dst, NODE_CLOSURE_MICROFACET, w, albedo, n, ior, roughness, aniso, rotation, tangent);
}

// A smooth refraction without bending is a straight pass-through.
TN_HOST_OUTLINE void setClosureMft(ClosureParams* dst, TN_VEC_IN w, TN_VEC_IN albedo, TN_VEC_IN n, float ior,
                                   float roughness, float aniso, float rotation, TN_VEC_IN tangent)
{
    if (ior == 1.f && roughness == 0.f)
        setClosureTransparent(dst, w, albedo, n);
    else
        setClosureMfType(dst, NODE_CLOSURE_MICROFACET_REFRACTION, w, albedo, n, ior, roughness, aniso, rotation,
                         tangent);
}

#endif
