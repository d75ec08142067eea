#line 2 "s_ShaderExec.cl"
// s_ShaderExec: Material shader interpreter.
#ifndef TNN_S_SHADER_EXEC_CL
#define TNN_S_SHADER_EXEC_CL

// ---------------------------------------------------------------------------
// Value-node functions: the arithmetic node, the Fresnel terms, normal and
// bump mapping, the checker and the roughness adjustment. On the host,
// execArithmetic and normalmapImpl are out of line.

#ifdef CPU_IMPLEMENTATION
#define SE_SQRT(x) sqrt(x)
#else
#define SE_SQRT(x) tnSqrt(x)
#endif

TN_FORCE_INLINE float4 splat4(float v) { return make_float4(v, v, v, v); }
TN_FORCE_INLINE float4 bool4(bool v) { return splat4(v ? 1.f : 0.f); }
TN_FORCE_INLINE float pow5(float x)
{
    const float x2 = x * x;
    return x2 * x2 * x;
}
// The sign bit of x (also for -0 and NaN).
TN_FORCE_INLINE bool signBit(float x) { return (as_uint(x) >> 31) != 0u; }

#ifdef CPU_IMPLEMENTATION
float4 execArithmetic(unsigned op, float4 a, float4 b, float4 c, float4 d);
float4 normalmapImpl(float4 texel, float bumpScale, float4 etc, const ShaderInputs* inputs);
#endif

#if TN_OUT_OF_LINE_BODIES
TN_OUT_OF_LINE float4 execArithmetic(u32 op, float4 a, float4 b, float4 c, float4 d)
{
    switch (op)
    {
    case OP_ADD: return a + b;
    case OP_SUB: return a - b;
    case OP_MUL: return a * b;
    case OP_DIV: return a / b;
    case OP_SIN: return make_float4(tnSin(a.x), tnSin(a.y), tnSin(a.z), tnSin(a.w));
    case OP_COS: return make_float4(tnCos(a.x), tnCos(a.y), tnCos(a.z), tnCos(a.w));
    case OP_TAN: return make_float4(tnTan(a.x), tnTan(a.y), tnTan(a.z), tnTan(a.w));
    case OP_BC_X: return splat4(a.x);
    case OP_BC_Y: return splat4(a.y);
    case OP_BC_Z: return splat4(a.z);
    case OP_BC_W: return splat4(a.w);
    case OP_COMBINE: return make_float4(a.x, b.x, a.y, b.y);
    case OP_DOT3: return splat4(dot3F4(a, b));
    case OP_DOT4: return splat4(dot4(a, b));
    case OP_CROSS3:
    {
        float4 r = cross3(a, b);
        r.w = 0.f;
        return r;
    }
    case OP_LENGTH3: return splat4(length3(a));
    case OP_NORMALIZE3: return normalize3(a);
    case OP_POW: return make_float4(pow(a.x, b.x), pow(a.y, b.y), pow(a.z, b.z), pow(a.w, b.w));
    case OP_ACOS: return make_float4(tnAcos(a.x), tnAcos(a.y), tnAcos(a.z), tnAcos(a.w));
    case OP_ASIN: return make_float4(asin(a.x), asin(a.y), asin(a.z), asin(a.w));
    case OP_ATAN: return make_float4(tnAtan2(a.x, b.x), tnAtan2(a.y, b.y), tnAtan2(a.z, b.z), tnAtan2(a.w, b.w));
    case OP_AVERAGE_XYZ: return splat4((a.x + a.y + a.z) / 3.f);
    case OP_AVERAGE: return (a + b) * 0.5f;
    case OP_MIN: return make_float4(fmin(a.x, b.x), fmin(a.y, b.y), fmin(a.z, b.z), 0.f);
    case OP_MAX: return make_float4(fmax(a.x, b.x), fmax(a.y, b.y), fmax(a.z, b.z), 0.f);
    case OP_FLOOR: return make_float4(floor(a.x), floor(a.y), floor(a.z), floor(a.w));
    case OP_MOD: return make_float4(fmod(a.x, b.x), fmod(a.y, b.y), fmod(a.z, b.z), fmod(a.w, b.w));
    case OP_ABS: return make_float4(fabs(a.x), fabs(a.y), fabs(a.z), fabs(a.w));
    case OP_SHUFFLE_YZWX: return make_float4(a.y, a.z, a.w, a.x);
    case OP_SHUFFLE_ZWXY: return make_float4(a.z, a.w, a.x, a.y);
    case OP_SHUFFLE_WXYZ: return make_float4(a.w, a.x, a.y, a.z);
    case OP_MAT_MUL: return make_float4(dot3F4(a, d), dot3F4(b, d), dot3F4(c, d), 0.f);
    case OP_LOG:
        return make_float4(log(fmax(FLT_EPSILON, a.x)), log(fmax(FLT_EPSILON, a.y)), log(fmax(FLT_EPSILON, a.z)),
                           log(fmax(FLT_EPSILON, a.w)));
    case LE_OP: return bool4(a.x <= b.x);
    case LT_OP: return bool4(a.x < b.x);
    case GE_OP: return bool4(a.x >= b.x);
    case GT_OP: return bool4(a.x > b.x);
    case EQ_OP: return bool4(a.x == b.x);
    case NE_OP: return bool4(a.x != b.x);
    case AND_OP: return bool4(a.x != 0.f && b.x != 0.f);
    case OR_OP: return bool4(a.x != 0.f || b.x != 0.f);
    case TERNARY_OP: return a.x != 0.f ? b : c;
    default:
#ifdef CPU_IMPLEMENTATION
        LogWriter::getInstance().printOnce((int32_t)0xbbbb0123u, LOG_DEBUG,
                                           "todo. implement me. op=%d (execArithmetic)\n", (int)op);
#endif
        return a;
    }
}
#endif

// Approximate dielectric Fresnel (Schlick's R0 form) with total internal
// reflection; (f, f, f, 0).
TN_INLINE float4 fresnelApproxImpl(const ShaderInputs* inputs, float4 inVec, float4 n, float4 ior)
{
    (void)inputs;
    float etaI = 1.f, etaT = ior.x;
    float c = dot3F4(n, -inVec);
    if (c <= 0.f)
    {
        const float e = etaI;
        etaI = etaT;
        etaT = e;
        c = -c;
    }
    const float ratio = etaI / etaT;
    float f;
    if (ratio * ratio * (1.f - c * c) > 1.f)
        f = 1.f;
    else
    {
        const float r = (etaI - etaT) / (etaI + etaT);
        const float r0 = r * r;
        f = r0 + (1.f - r0) * pow5(1.f - c);
    }
    return make_float4(f, f, f, 0.f);
}

// Exact unpolarised dielectric Fresnel; (f, f, f, 0).
TN_INLINE float4 fresnelImpl(const ShaderInputs* inputs, float4 inVec, float4 n, float4 ior)
{
    (void)inputs;
    float etaI = 1.f, etaT = ior.x;
    float c = dot3F4(n, -inVec);
    if (c <= 0.f)
    {
        const float e = etaI;
        etaI = etaT;
        etaT = e;
        c = -c;
    }
    if (etaT == 0.f) etaT = 1.f;
    const float sinT = etaI / etaT * SE_SQRT(fmax(0.f, 1.f - c * c));
    float f;
    if (sinT > 1.f)
        f = 1.f;
    else
    {
        const float cosT = SE_SQRT(fmax(0.f, 1.f - sinT * sinT));
        const float rPar = (etaT * c - etaI * cosT) / (etaT * c + etaI * cosT);
        const float rPerp = (etaI * c - etaT * cosT) / (etaI * c + etaT * cosT);
        f = (rPar * rPar + rPerp * rPerp) * 0.5f;
    }
    return make_float4(f, f, f, 0.f);
}

TN_INLINE float4 fresnelImpl1(const ShaderInputs* inputs, float4 inVec, float4 n, float4 ior, float4 approximation)
{
    return approximation.x != 0.f ? fresnelApproxImpl(inputs, inVec, n, ior) : fresnelImpl(inputs, inVec, n, ior);
}

TN_INLINE float fresnelReflectanceSchlick(float f, float cosi) { return f + (1.f - f) * pow5(1.f - fabs(cosi)); }

// Schlick reflectance per channel of refl; seen from behind the reflectance
// counts as 0. w is 1.
TN_INLINE float4 fresnelSchlickImpl(const ShaderInputs* inputs, float4 inVec, float4 n, float4 refl)
{
    (void)inputs;
    const float c = dot3F4(n, -inVec);
    if (c < 0.f) refl = make_float4(0.f, 0.f, 0.f, 0.f);
    return make_float4(fresnelReflectanceSchlick(refl.x, c), fresnelReflectanceSchlick(refl.y, c),
                       fresnelReflectanceSchlick(refl.z, c), 1.f);
}

#if TN_OUT_OF_LINE_BODIES
// The shading normal of a tangent-space normal-map texel, then adapted so
// that the mirror direction stays above the geometric surface.
TN_OUT_OF_LINE float4 normalmapImpl(float4 texel, float bumpScale, float4 etc, const ShaderInputs* inputs)
{
    (void)etc;
    const float4 n = inputs->m_ns;
    float4 N = n;
    if (bumpScale > FLT_EPSILON)
    {
        float4 l = texel - splat4(0.5f);
        l.z = l.z / bumpScale;
        const float4 t = normalize3(inputs->m_dpdu - n * dot3F4(n, inputs->m_dpdu));
        float4 b = inputs->m_dpdv - n * dot3F4(n, inputs->m_dpdv);
        b = normalize3(b - t * dot3F4(b, t));
        N = normalize3(t * l.x + b * l.y + n * l.z);
    }
    const float4 g = dot3F4(inputs->m_ng, inputs->m_inVec) > 0.f ? -inputs->m_ng : inputs->m_ng;
    const float4 i = normalize3(inputs->m_inVec);
    float4 r = normalize3(i - N * (2.f * dot3F4(N, i)));
    float beta = dot3F4(g, N);
    const float alpha = dot3F4(g, r);
    if (alpha < 0.f)
    {
        if (fabs(beta) < FLT_EPSILON) beta = signBit(beta) ? -FLT_EPSILON : FLT_EPSILON;
        r = r - N * (alpha / beta);
        N = normalize3(-i + normalize3(r));
    }
    return N;
}
#endif

// One pass of the bump node: stages 0 and 1 offset the uv by the footprint
// along u and v, stage 2 restores it and returns the bumped normal, on the
// side of m_ng that m_ns is on.
TN_INLINE float4 bumpmapImpl(int bumpStage, float bumpScale, float4 orgUv, float4 x00, float4 x10, float4 x01,
                             ShaderInputs* inputs)
{
    const float delta =
        fmax(SE_SQRT(inputs->cone.width * inputs->cone.width * inputs->cone.m_ta_pa), 0.001953125f);
    float4 uv = makeFloat4From4Halfs(inputs->m_uv);
    uv.x = bumpStage == 0 ? orgUv.x + delta : orgUv.x;
    uv.y = bumpStage == 1 ? orgUv.y + delta : orgUv.y;
    store4HalfsFromFloat4(uv, inputs->m_uv);
    if (bumpStage != 2) return inputs->m_ns;

    const float s = 0.02f * bumpScale / delta;
    const float4 dpdu = inputs->m_dpdu + inputs->m_ns * (s * (x10.x - x00.x));
    const float4 dpdv = inputs->m_dpdv + inputs->m_ns * (s * (x01.x - x00.x));
    const float4 N = normalize3(cross3(dpdu, dpdv));
    const float sigma = signBit(dot3F4(inputs->m_ng, inputs->m_ns)) ? -1.f : 1.f;
    return signBit(sigma * dot3F4(inputs->m_ng, N)) ? -N : N;
}

// 8 x 8 checks per uv unit: 1 where the floors sum to an even number.
TN_INLINE float4 checkerImpl(float4 uv)
{
    const int s = texFloorToInt(8.f * uv.x) + texFloorToInt(8.f * uv.y);
    return splat4(s % 2 == 0 ? 1.f : 0.f);
}

// A roughness from roughnessAnisotropy (z != 0) back to the isotropic
// roughness that was asked for.
TN_INLINE float4 mx_adjust_roughness(float4 roughness)
{
    if (roughness.z == 0.f) return roughness;
    const float r = SE_SQRT(roughness.z);
    return make_float4(r, r, 0.f, 0.f);
}

#endif
