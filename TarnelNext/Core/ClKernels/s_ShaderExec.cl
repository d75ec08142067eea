#line 2 "s_ShaderExec.cl"
// The material interpreter: a stack machine that runs a compiled material
// program (MaterialBits records, post-order) at a shading point and emits
// its closures. One text, three builds: the device build, the host build
// (CPU_IMPLEMENTATION: custom textures through a map of host functions,
// messages for unsupported nodes) and the displacement build
// (CPU_DISPLACEMENT_EVAL: textures from a map of texture objects, the value
// the program leaves returned through an out-parameter).
//
// Every array access is guarded: pushes beyond the value stack and closures
// beyond MAX_CLOSURES are dropped, pops of an empty stack read zero, second
// stack slots outside 0..3 are ignored.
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

// ---------------------------------------------------------------------------
// The interpreter.

#ifndef MAX_CLOSURES
#define MAX_CLOSURES 6
#endif

#ifdef CPU_IMPLEMENTATION
// Host function behind a custom texture: inputs a to f, then the result
// (four floats each; the result is zero on entry).
typedef void (*CustomTextureFunc)(float*, float*, float*, float*, float*, float*, float*);
#ifndef TNN_TN_MAP_DEFINED
#define TNN_TN_MAP_DEFINED
template <class K, class V>
using tnMap = std::unordered_map<K, V>;
#endif
#ifndef TNN_LOG_ONCE
#define TNN_LOG_ONCE(key, ...) LogWriter::getInstance().printOnce((int32_t)(u32)(key), 4u, __VA_ARGS__)
#endif
#define SE_FLOAT3(x, y, z) Tarnel::make_float3((x), (y), (z))
#else
#define TNN_LOG_ONCE(key, ...)
#define SE_FLOAT3(x, y, z) ((float3)((x), (y), (z)))
#endif

// Keys of the once-per-process messages.
#define SE_KEY_ARITHMETIC 0xbbbb0123u
#define SE_KEY_INPUT_LOOKUP 0xbbbb0124u
#define SE_KEY_UNHANDLED 0xbbbb0125u
#define SE_KEY_TEXTURE_MISSING 0xbbbb0126u

// ---------------------------------------------------------------------------
// Stacks.

typedef struct ShaderStack
{
    float4 m_v[MAX_STACK_SIZE];
    int m_depth;
    int m_high; // highest depth reached, for the displacement output
} ShaderStack;

TN_FORCE_INLINE void sePush(ShaderStack* s, float4 v)
{
    if (s->m_depth < MAX_STACK_SIZE)
    {
        s->m_v[s->m_depth] = v;
        s->m_depth++;
        s->m_high = max(s->m_high, s->m_depth);
    }
}

TN_FORCE_INLINE float4 sePop(ShaderStack* s)
{
    if (s->m_depth <= 0) return make_float4(0.f, 0.f, 0.f, 0.f);
    s->m_depth--;
    return s->m_v[s->m_depth];
}

// Entry k below the top (0: the top), zero when absent.
TN_FORCE_INLINE float4 sePeek(const ShaderStack* s, int k)
{
    const int i = s->m_depth - 1 - k;
    return i >= 0 && i < MAX_STACK_SIZE ? s->m_v[i] : make_float4(0.f, 0.f, 0.f, 0.f);
}

// Input `bit` from the stack when connected, else its default.
TN_FORCE_INLINE float4 sePopIn(ShaderStack* s, u32 mask, int bit, float4 def)
{
    return ((mask >> bit) & 1u) ? sePop(s) : def;
}

TN_FORCE_INLINE void seStoreShared(float4* second, u32 idx, float4 v)
{
    if (idx < (u32)MAX_SECOND_STACK_SIZE) second[idx] = v;
}

// One closure more, or nothing when the list is full.
TN_FORCE_INLINE ClosureParams* seNextClosure(ClosureParams* closuresOut, int* nClosures)
{
    if (*nClosures >= MAX_CLOSURES) return NULL;
    ClosureParams* c = &closuresOut[*nClosures];
    (*nClosures)++;
    return c;
}

// The normal of a Fresnel node: turned against the incoming direction unless
// the material refracts with an ior.
TN_FORCE_INLINE float4 seFresnelNormal(float4 n, float4 incoming, u32 materialFlag)
{
    return (!(materialFlag & MAT_FLAG_HAS_IOR_REFRACTION) && dot3F4(n, incoming) > 0.f) ? -n : n;
}

TN_FORCE_INLINE float seFinite(float x) { return isfinite(x) ? x : 0.5f; }

// ---------------------------------------------------------------------------
// Value nodes without texture access.

TN_INLINE float4 seInputLookup(u32 kind, const ShaderInputs* inputs)
{
    switch (kind)
    {
    case INPUT_UV:
        return makeFloat4From4Halfs(inputs->m_uv);
    case INPUT_N:
        return inputs->m_ns;
    case INPUT_P:
        return inputs->m_p;
    case INPUT_IN:
        return inputs->m_inVec;
    case INPUT_UV1:
        return makeFloat4From4Halfs(inputs->m_uv1);
    case INPUT_SHAPE_RANDOM:
    {
        uint2 s = make_uint2(inputs->m_shapeIdx, 0x123456u);
        return drawTEA_float4(&s);
    }
    case INPUT_PRIMITIVE_RANDOM:
    {
        uint2 s = make_uint2(inputs->m_primIdx, 0x789ABCu);
        return drawTEA_float4(&s);
    }
    case INPUT_MATX_TAN:
        return inputs->m_dpdu;
    case INPUT_MATX_BITAN:
        return inputs->m_dpdv;
    default:
        TNN_LOG_ONCE(SE_KEY_INPUT_LOOKUP, "todo. implement me. matID=%u, type=%d (shaderExec::NODE_INPUT_LOOKUP)\n",
                     inputs->m_materialIdx, (int)NODE_INPUT_LOOKUP);
        return make_float4(0.f, 0.f, 0.f, 0.f);
    }
}

TN_INLINE float4 seUvProcedural(u32 kind, float4 o, float4 z, float4 x, float4 scale, float threshold,
                                const ShaderInputs* inputs)
{
    const float4 y = normalize3(cross3(z, x));
    const float4 r = inputs->m_p - o;
    const float4 v = normalize3(transformToLocal(r, x, y, z));
    const float2 tp = SphericalCrdUtils_vecToAngle(v);
    const float rx = dot3F4(r, x), ry = dot3F4(r, y), rz = dot3F4(r, z);
    switch (kind)
    {
    case UV_SPHERICAL:
        return make_float4((tp.y + PI) / (2.f * PI), 1.f - tp.x / PI, 0.f, 0.f);
    case UV_PLANAR:
        return make_float4(rx * scale.x + 0.5f, ry * scale.y + 0.5f, 0.f, 0.f);
    case UV_CYLINDICAL:
        return make_float4((tp.y + PI) / (2.f * PI), (clamp(ry * scale.x, -1.f, 1.f) + 1.f) * 0.5f, 0.f, 0.f);
    case UV_PROJECT:
        return fabs(rz) < threshold ? make_float4(rx * scale.x + 0.5f, ry * scale.y + 0.5f, 0.f, 0.f)
                                    : make_float4(-1.f, -1.f, -1.f, -1.f);
    default:
        return make_float4(0.f, 0.f, 0.f, 0.f);
    }
}

TN_INLINE float seFrac(float x)
{
    float ip;
    return modf(x, &ip);
}

TN_INLINE float4 seUvTriplanar(float4 offset, float4 z, float4 x, float4 scale, float beta, float xi,
                               const ShaderInputs* inputs)
{
    const float4 y = normalize3(cross3(z, x));
    const float4 p = inputs->m_p - (inputs->m_origin + offset);
    float s[3];
    s[0] = dot3F4(p, x);
    s[1] = dot3F4(p, y);
    s[2] = dot3F4(p, z);
    float d[3];
    d[0] = fabs(s[0]);
    d[1] = fabs(s[1]);
    d[2] = fabs(s[2]);
    const int P = (d[0] < d[1]) ? ((d[1] < d[2]) ? 2 : 1) : ((d[0] < d[2]) ? 2 : 0);
    int U = (P + 1) % 3;
    int V = (U + 1) % 3;
    const int Q = (d[V] < d[U]) ? U : V;
    const float delta = d[P] - d[Q];
    const float omega = delta < beta ? 0.5f * (1.f - delta / beta) : 0.f;
    if (omega != 0.f && xi < omega)
    {
        U = (Q + 1) % 3;
        V = (U + 1) % 3;
    }
    return make_float4(seFrac((s[U] - 0.5f) * scale.x), seFrac((s[V] - 0.5f) * scale.y), 0.f, 0.f);
}

// ---------------------------------------------------------------------------
// Closure probabilities: the mean colour of each closure over the sum, for
// closures whose weight gave them a non-zero pdf.

TN_INLINE void adjustClosurePdfs(int nClosures, ClosureParams* closuresOut)
{
    if (nClosures <= 1) return;
    nClosures = min(nClosures, (int)MAX_CLOSURES);
    float sum = 0.f;
    for (int i = 0; i < nClosures; i++)
    {
        if (loadHalf(closuresOut[i].m_pdf) > 0.f)
        {
            const float4 c = getCoeff(&closuresOut[i]);
            sum += (c.x + c.y + c.z) / 3.f;
        }
    }
    if (!(sum > 0.f)) return;
    for (int i = 0; i < nClosures; i++)
    {
        if (loadHalf(closuresOut[i].m_pdf) != 0.f)
        {
            const float4 c = getCoeff(&closuresOut[i]);
            setPdf(&closuresOut[i], (c.x + c.y + c.z) / 3.f / sum);
        }
    }
}

// ---------------------------------------------------------------------------
// The run.

#ifdef CUSTOM_TEXTURE_DECLARATION
CUSTOM_TEXTURE_DECLARATION
#endif

#if defined(CPU_DISPLACEMENT_EVAL)
int shaderExec(int gIdx, const tnMap<u32, TextureBase*>& UID2Texture, float4* displacementOut,
               const MaterialBits* gBits, u32 materialFlag, ShaderInputs* inputs, ClosureParams* closuresOut,
               float cMipOffset, float xi, const tnMap<u32, CustomTextureFunc>& customTextureFuncMap, void* oocArgs)
#elif defined(CPU_IMPLEMENTATION)
// The interpreter proper; shaderExec below runs it for every program but the
// plain constant-colour diffuse one.
TN_HOST_OUTLINE int shaderExecProgram(int gIdx, const TextureNodeHeader* gTextureNodeHeaders,
                                      const char* gTextureBuffer, const char* gAuxBuffer, const MaterialBits* gBits,
                                      u32 materialFlag, ShaderInputs* inputs, ClosureParams* closuresOut,
                                      float cMipOffset, float xi,
                                      const tnMap<u32, CustomTextureFunc>& customTextureFuncMap, void* oocArgs)
#else
TN_INLINE int shaderExec(int gIdx, GLOBAL const TextureNodeHeader* gTextureNodeHeaders,
                         GLOBAL const char* gTextureBuffer, GLOBAL const char* gAuxBuffer,
                         GLOBAL const MaterialBits* gBits, u32 materialFlag, ShaderInputs* inputs,
                         ClosureParams* closuresOut, float cMipOffset, float xi, OOC_TEX_ARGS)
#endif
{
#ifdef CPU_IMPLEMENTATION
    (void)oocArgs;
#endif
#ifdef CPU_DISPLACEMENT_EVAL
    *displacementOut = make_float4(0.f, 0.f, 0.f, 0.f);
#endif
    (void)gIdx;
    (void)cMipOffset;
    const float4 zero = make_float4(0.f, 0.f, 0.f, 0.f);
    const float4 one = make_float4(1.f, 1.f, 1.f, 1.f);
    ShaderStack st;
    st.m_depth = 0;
    st.m_high = 0;
    float4 second[MAX_SECOND_STACK_SIZE];
    for (int i = 0; i < MAX_SECOND_STACK_SIZE; i++) second[i] = zero;
    int nClosures = 0;
    int bumpStage = 0;
    sePush(&st, one);

    GLOBAL const MaterialBits* pc = gBits;
    for (;;)
    {
        const MaterialBits node = *pc;
        if (node.m_type == NODE_NULL) break;
        pc++;
        const u32 mask = node.u.m_childMask;
        const u32 uid = node.u.m_uidData.m_uid;
        switch (node.m_type)
        {
        // Combinators.
        case NODE_ADD_CLOSURE:
        {
            const float4 w = sePop(&st);
            sePush(&st, w);
            sePush(&st, w);
            break;
        }
        case NODE_BLEND_CLOSURE:
        {
            const float t = sePopIn(&st, mask, 4, zero).x;
            const float4 c = sePopIn(&st, mask, 3, one);
            const float b = sePopIn(&st, mask, 0, one).x;
            const float4 w0 = sePop(&st);
            float4 A = one;
            if (t > 0.f)
            {
                const float cosT = dot3F4(inputs->m_ns, -inputs->m_inVec);
                const float d = cosT > 0.f ? t / cosT : t;
                A = make_float4(exp(-c.x * d), exp(-c.y * d), exp(-c.z * d), 1.f);
            }
            const float s = w0.x * (1.f - b);
            sePush(&st, splat4(w0.x * b));
            sePush(&st, make_float4(s * A.x, s * A.y, s * A.z, s));
            break;
        }
        case NODE_SELECT_SIDE_CLOSURE:
        {
            const float4 w = sePop(&st);
            if (!(dot3F4(inputs->m_ng, inputs->m_inVec) < 0.f)) pc += uid;
            sePush(&st, splat4(w.x));
            break;
        }
        case NODE_OP_MOVE:
            pc += uid;
            break;

        // Closures.
        case NODE_CLOSURE_DIFFUSE:
        case NODE_CLOSURE_DIFFUSE_REFRACTION:
        case NODE_CLOSURE_DIFFUSE_OREN_NAYAR:
        {
            const float4 rough = sePopIn(&st, mask, 2, zero);
            const float4 n = sePopIn(&st, mask, 1, inputs->m_ns);
            float4 albedo = sePopIn(&st, mask, 0, one);
            const float4 w0 = sePop(&st);
#ifdef TNN_DEBUG_UV
            albedo = checkerImpl(makeFloat4From4Halfs(inputs->m_uv));
#endif
            ClosureParams* c = seNextClosure(closuresOut, &nClosures);
            if (c) setClosureDiffuseInline(c, w0, albedo, n, node.m_type, rough.x);
            break;
        }
        case NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFLECTION:
        case NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFRACTION:
        {
            const float rot = sePopIn(&st, mask, 5, zero).x;
            const float aniso = sePopIn(&st, mask, 4, zero).x;
            const float rough = sePopIn(&st, mask, 3, zero).x;
            const float ior = sePopIn(&st, mask, 2, one).x;
            const float4 n = sePopIn(&st, mask, 1, inputs->m_ns);
            const float4 albedo = sePopIn(&st, mask, 0, one);
            const float4 w0 = sePop(&st);
            ClosureParams* c = seNextClosure(closuresOut, &nClosures);
            if (c && node.m_type == NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFLECTION)
                setClosureMf(c, w0, albedo, n, ior, rough, aniso, rot, inputs->m_dpdu);
            else if (c)
                setClosureMft(c, w0, albedo, n, ior, rough, aniso, rot, inputs->m_dpdu);
            break;
        }
        case NODE_CLOSURE_TRANSPARENT:
        case NODE_CLOSURE_PASSTHROUGH:
        case NODE_CLOSURE_EMISSIVE:
        {
            const float4 colour = sePopIn(&st, mask, 0, one);
            float4 w0 = sePop(&st);
            ClosureParams* c = seNextClosure(closuresOut, &nClosures);
            if (!c) break;
            if (node.m_type == NODE_CLOSURE_TRANSPARENT)
                setClosureTransparent(c, w0, colour, inputs->m_ns);
            else if (node.m_type == NODE_CLOSURE_PASSTHROUGH)
                setClosurePassThrough(c, w0, colour, inputs->m_ns);
            else
            {
                // Without a select-side node above, the back side emits nothing.
                if (uid == 0u && dot3F4(inputs->m_ng, inputs->m_inVec) > 0.f) w0 = zero;
                setClosureEmissive(c, w0, colour, inputs->m_ns);
            }
            break;
        }
#if defined(CPU_IMPLEMENTATION) || defined(ENABLE_MATX)
        case MATX_CLOSURE_DIFFUSE:
        {
            const float4 n = sePopIn(&st, mask, 3, inputs->m_ns);
            const float rough = sePopIn(&st, mask, 2, zero).x;
            const float4 colour = sePopIn(&st, mask, 1, splat4(0.18f));
            const float weight = sePopIn(&st, mask, 0, one).x;
            const float4 w0 = sePop(&st);
            ClosureParams* c = seNextClosure(closuresOut, &nClosures);
            if (c) setClosureDiffuse(c, w0 * weight, colour, n, NODE_CLOSURE_DIFFUSE_OREN_NAYAR, rough);
            break;
        }
        case MATX_CLOSURE_DIFFUSE_BTDF:
        {
            const float4 n = sePopIn(&st, mask, 2, inputs->m_ns);
            const float4 colour = sePopIn(&st, mask, 1, one);
            const float weight = sePopIn(&st, mask, 0, one).x;
            const float4 w0 = sePop(&st);
            ClosureParams* c = seNextClosure(closuresOut, &nClosures);
            if (c) setClosureDiffuse(c, w0 * weight, colour, n, NODE_CLOSURE_DIFFUSE_REFRACTION, 0.f);
            break;
        }
        case MATX_CLOSURE_DIELECTRIC_BRDF:
        case MATX_CLOSURE_DIELECTRIC_BTDF:
        {
            const float4 t = sePopIn(&st, mask, 5, inputs->m_dpdu);
            const float4 n = sePopIn(&st, mask, 4, inputs->m_ns);
            const float4 rough = sePopIn(&st, mask, 3, zero);
            const float ior = sePopIn(&st, mask, 2, splat4(1.5f)).x;
            const float4 tint = sePopIn(&st, mask, 1, one);
            const float weight = sePopIn(&st, mask, 0, one).x;
            const float4 w0 = sePop(&st);
            const float4 r = mx_adjust_roughness(rough);
            ClosureParams* c = seNextClosure(closuresOut, &nClosures);
            if (node.m_type == MATX_CLOSURE_DIELECTRIC_BRDF)
            {
                const float F = mx_fresnel_dielectric(fabs(dot3F4(inputs->m_inVec, n)), ior) * weight;
                if (c) setClosureMf(c, w0, tint * F, n, ior, r.x, 0.f, 0.f, t);
                sePush(&st, make_float4(1.f - F, 1.f - F, 1.f - F, 1.f));
            }
            else if (c)
                setClosureMft(c, w0 * weight, tint, n, ior, r.x, 0.f, 0.f, t);
            break;
        }
        case MATX_CLOSURE_CONDUCTOR_BRDF:
        {
            const float4 t = sePopIn(&st, mask, 5, inputs->m_dpdu);
            const float4 n = sePopIn(&st, mask, 4, inputs->m_ns);
            const float4 rough = sePopIn(&st, mask, 3, zero);
            const float4 reflectivity = sePopIn(&st, mask, 2, splat4(0.8f));
            const float4 edge = sePopIn(&st, mask, 1, splat4(0.18f));
            const float weight = sePopIn(&st, mask, 0, one).x;
            const float4 w0 = sePop(&st);
            float4 eta, kappa;
            artistic2complexIor(reflectivity, edge, &eta, &kappa);
            const float4 F = mx_fresnel_conductor(fabs(dot3F4(-inputs->m_inVec, n)), eta, kappa) * weight;
            const float4 r = mx_adjust_roughness(rough);
            ClosureParams* c = seNextClosure(closuresOut, &nClosures);
            if (c) setClosureMf(c, w0, F, n, 0.f, r.x, 0.f, 0.f, t);
            break;
        }
        case MATX_CLOSURE_GENERALIZED_SCHLICK:
        {
            const float4 t = sePopIn(&st, mask, 6, inputs->m_dpdu);
            const float4 n = sePopIn(&st, mask, 5, inputs->m_ns);
            const float4 rough = sePopIn(&st, mask, 4, zero);
            const float exponent = sePopIn(&st, mask, 3, splat4(5.f)).x;
            const float4 c90 = sePopIn(&st, mask, 2, one);
            const float4 c0 = sePopIn(&st, mask, 1, one);
            const float weight = sePopIn(&st, mask, 0, one).x;
            const float4 w0 = sePop(&st);
            const float4 F =
                mx_fresnel_schlick(fabs(dot3F4(inputs->m_inVec, n)), c0, c90, exponent) * weight;
            const float fbar = (F.x + F.y + F.z) / 3.f;
            const float4 r = mx_adjust_roughness(rough);
            ClosureParams* c = seNextClosure(closuresOut, &nClosures);
            if (c) setClosureMf(c, w0, F, n, 1.f, r.x, 0.f, 0.f, t);
            sePush(&st, make_float4(1.f - fbar, 1.f - fbar, 1.f - fbar, 1.f));
            break;
        }
        case MATX_CLOSURE_SUBSURFACE_BRDF:
        {
            const float4 n = sePopIn(&st, mask, 4, inputs->m_ns);
            sePopIn(&st, mask, 3, zero);
            sePopIn(&st, mask, 2, one);
            const float4 colour = sePopIn(&st, mask, 1, splat4(0.18f));
            const float weight = sePopIn(&st, mask, 0, one).x;
            const float4 w0 = sePop(&st);
            ClosureParams* c = seNextClosure(closuresOut, &nClosures);
            if (c) setClosureDiffuse(c, w0 * weight, colour, n, NODE_CLOSURE_DIFFUSE_REFRACTION, 0.f);
            break;
        }
        case MATX_CLOSURE_SHEEN_BRDF:
        {
            for (int bit = 3; bit >= 0; bit--) sePopIn(&st, mask, bit, zero);
            sePop(&st);
            sePush(&st, one);
            break;
        }
        case MATX_UTIL_FRESNEL:
        {
            const float4 incoming = sePopIn(&st, mask, 2, inputs->m_inVec);
            const float4 n = seFresnelNormal(sePopIn(&st, mask, 1, inputs->m_ns), incoming, materialFlag);
            const float ior = sePopIn(&st, mask, 0, splat4(1.5f)).x;
            sePush(&st, splat4(mx_fresnel_dielectric(dot3F4(n, -incoming), ior)));
            break;
        }
#endif

        // Values.
        case NODE_LERP_VALUE:
        {
            const float4 c1 = sePopIn(&st, mask, 2, one);
            const float4 c0 = sePopIn(&st, mask, 1, one);
            const float w = clamp(sePopIn(&st, mask, 0, one).x, 0.f, 1.f);
            sePush(&st, c0 * (1.f - w) + c1 * w);
            break;
        }
        case NODE_ARITHMETIC:
        {
            const float4 d = sePopIn(&st, mask, 3, one);
            const float4 c = sePopIn(&st, mask, 2, one);
            const float4 b = sePopIn(&st, mask, 1, one);
            const float4 a = sePopIn(&st, mask, 0, one);
            const float4 r = execArithmetic(uid, a, b, c, d);
            seStoreShared(second, node.m_secondStackIdx, r);
            sePush(&st, r);
            break;
        }
        case NODE_FRESNEL:
        {
            const float4 approx = sePopIn(&st, mask, 3, zero);
            const float4 ior = sePopIn(&st, mask, 2, one);
            const float4 n = sePopIn(&st, mask, 1, inputs->m_ns);
            const float4 incoming = sePopIn(&st, mask, 0, inputs->m_inVec);
            sePush(&st, fresnelImpl1(inputs, incoming, seFresnelNormal(n, incoming, materialFlag), ior, approx));
            break;
        }
        case NODE_FRESNEL_SCHLICK_REFLECTANCE:
        {
            const float4 refl = sePopIn(&st, mask, 2, one);
            const float4 n = sePopIn(&st, mask, 1, inputs->m_ns);
            const float4 incoming = sePopIn(&st, mask, 0, inputs->m_inVec);
            sePush(&st, fresnelSchlickImpl(inputs, incoming, seFresnelNormal(n, incoming, materialFlag), refl));
            break;
        }
        case NODE_NORMAL_MAP:
        {
            sePopIn(&st, mask, 3, zero);
            const float scale = sePopIn(&st, mask, 2, one).x;
            sePopIn(&st, mask, 1, zero);
            const float4 colour = sePopIn(&st, mask, 0, splat4(0.5f));
            sePush(&st, normalmapImpl(colour, scale, zero, inputs));
            break;
        }
        case NODE_BUMP_MAP:
        {
            // Three passes over the height program: at the hit's uv and at
            // one offset along u and one along v; the third pass restores uv.
            const int L = (int)sePopIn(&st, mask, 2, one).x;
            const float scale = sePopIn(&st, mask, 1, one).x;
            const bool height = (mask & 1u) != 0u;
            // The jump never leaves the program.
            const int back = clamp(L, 0, (int)(pc - gBits));
            if (bumpStage == 0)
            {
                const float4 uv = makeFloat4From4Halfs(inputs->m_uv);
                sePush(&st, uv);
                pc -= back;
                bumpmapImpl(0, scale, uv, zero, zero, zero, inputs);
                bumpStage = 1;
            }
            else if (bumpStage == 1)
            {
                const float4 uv = sePeek(&st, height ? 1 : 0);
                pc -= back;
                bumpmapImpl(1, scale, uv, zero, zero, zero, inputs);
                bumpStage = 2;
            }
            else
            {
                const float4 x01 = height ? sePop(&st) : zero;
                const float4 x10 = height ? sePop(&st) : zero;
                const float4 uv = sePop(&st);
                const float4 x00 = height ? sePop(&st) : zero;
                sePush(&st, bumpmapImpl(2, scale, uv, x00, x10, x01, inputs));
                bumpStage = 0;
            }
            break;
        }
        case NODE_IMAGE_TEXTURE:
        {
            const float4 uvIn = sePopIn(&st, mask, 1, makeFloat4From4Halfs(inputs->m_uv));
            float4 r = make_float4(1.f, 0.f, 0.f, 1.f);
            if (uid == TN_INVALID_IDX)
            {
                TNN_LOG_ONCE(SE_KEY_TEXTURE_MISSING, "image texture not found. matID = %u (shaderExec)\n",
                             inputs->m_materialIdx);
            }
            else
            {
                const u32 texIdx = uid & 0x7fffffffu;
                const float4 uv = make_float4(seFinite(uvIn.x), seFinite(uvIn.y), seFinite(uvIn.z), 0.f);
                const uint4 opts = make_uint4(node.u.m_uidData.m_options & 0xfu,
                                              (node.u.m_uidData.m_options >> 8) & 0xfu, 0u, 0u);
#ifdef CPU_DISPLACEMENT_EVAL
                const tnMap<u32, TextureBase*>::const_iterator it = UID2Texture.find(texIdx);
                if (it == UID2Texture.end() || !it->second)
                {
                    TNN_LOG_ONCE(SE_KEY_TEXTURE_MISSING, "image texture not found. matID = %u (shaderExec)\n",
                                 inputs->m_materialIdx);
                }
                else
                    r = it->second->fetch(uv.x, uv.y, opts.x, opts.y, 0);
#else
                const float3 uv3 = SE_FLOAT3(uv.x, uv.y, uv.z);
                if (uid & 0x80000000u)
                {
#ifdef CPU_IMPLEMENTATION
                    r = texUdimFetch(texIdx, uv3, *inputs, cMipOffset, opts, gTextureNodeHeaders, gTextureBuffer,
                                     gAuxBuffer);
#else
                    r = texUdimFetchOoc(gIdx, OOC_TEX_ARG_LIST, texIdx, uv3, *inputs, cMipOffset, opts,
                                        gTextureNodeHeaders, gTextureBuffer, gAuxBuffer);
#endif
                }
                else
                {
                    const TextureNodeHeader h = gTextureNodeHeaders[texIdx];
                    if (h.m_options & TEX_FLAG_INDEXED)
                    {
                        const int i = (int)clamp(uv.x, 0.f, (float)max((int)h.m_resx - 1, 0));
                        const int j = (int)clamp(uv.y, 0.f, (float)max((int)h.m_resy - 1, 0));
                        r = texFetchIndex(texIdx, i, j, opts, gTextureNodeHeaders, gTextureBuffer);
                    }
                    else
                    {
                        const float lod = texComputeLod(*inputs, &h) - cMipOffset;
#ifdef CPU_IMPLEMENTATION
                        r = texFetchLod(texIdx, uv3, lod, opts, gTextureNodeHeaders, gTextureBuffer);
#else
                        r = texFetchLodOoc(gIdx, OOC_TEX_ARG_LIST, texIdx, uv3, lod, opts, gTextureNodeHeaders,
                                           gTextureBuffer);
#endif
#ifdef SHOW_LOD_ONLY
                        r = r * lodColor(lod);
#endif
                    }
                }
#endif
            }
            seStoreShared(second, node.m_secondStackIdx, r);
            sePush(&st, r);
            break;
        }
        case NODE_UV_PROCEDURAL:
        {
            const float threshold = sePopIn(&st, mask, 5, one).x;
            const float4 scale = sePopIn(&st, mask, 4, one);
            float4 x = make_float4(1.f, 0.f, 0.f, 0.f);
            float4 z = make_float4(0.f, 0.f, 1.f, 0.f);
            if (mask & (1u << 3)) x = normalize3(sePop(&st));
            if (mask & (1u << 2)) z = normalize3(sePop(&st));
            const float4 o = sePopIn(&st, mask, 1, inputs->m_origin);
            sePush(&st, seUvProcedural(uid, o, z, x, scale, threshold, inputs));
            break;
        }
        case NODE_UV_TRIPLANAR:
        {
            const float beta = sePopIn(&st, mask, 4, zero).x;
            const float4 scale = sePopIn(&st, mask, 3, one);
            float4 x = make_float4(1.f, 0.f, 0.f, 0.f);
            float4 z = make_float4(0.f, 0.f, 1.f, 0.f);
            if (mask & (1u << 2)) x = normalize3(sePop(&st));
            if (mask & (1u << 1)) z = normalize3(sePop(&st));
            const float4 offset = sePopIn(&st, mask, 0, zero);
            sePush(&st, seUvTriplanar(offset, z, x, scale, beta, xi, inputs));
            break;
        }
        case NODE_RGB_TO_HSV:
            sePush(&st, rgb2hsv(sePopIn(&st, mask, 0, one)));
            break;
        case NODE_HSV_TO_RGB:
            sePush(&st, hsv2rgb(sePopIn(&st, mask, 0, one)));
            break;
        case NODE_CHECKER_TEXTURE:
        {
            const float a = checkerImpl(sePopIn(&st, mask, 0, makeFloat4From4Halfs(inputs->m_uv))).x;
            sePush(&st, make_float4(a, a, a, 1.f));
            break;
        }
        case NODE_CUSTOM_TEXTURE:
        {
            float4 f = sePopIn(&st, mask, 5, one);
            float4 e = sePopIn(&st, mask, 4, one);
            float4 d = sePopIn(&st, mask, 3, one);
            float4 c = sePopIn(&st, mask, 2, one);
            float4 b = sePopIn(&st, mask, 1, one);
            float4 a = sePopIn(&st, mask, 0, one);
            float4 ans = zero;
#ifdef CPU_IMPLEMENTATION
            const tnMap<u32, CustomTextureFunc>::const_iterator it = customTextureFuncMap.find(uid);
            if (it != customTextureFuncMap.end() && it->second)
                it->second((float*)&a, (float*)&b, (float*)&c, (float*)&d, (float*)&e, (float*)&f, (float*)&ans);
#elif defined(CUSTOM_TEXTURE_CALL)
            switch (uid)
            {
                CUSTOM_TEXTURE_CALL
            default:
                break;
            }
#else
            (void)a;
            (void)b;
            (void)c;
            (void)d;
            (void)e;
            (void)f;
#endif
            sePush(&st, ans);
            break;
        }
        case NODE_CONSTANT_TEXTURE:
            sePush(&st, make_float4(node.u.m_constant.x, node.u.m_constant.y, node.u.m_constant.z, 1.f));
            break;
        case NODE_INPUT_LOOKUP:
            sePush(&st, seInputLookup(uid, inputs));
            break;
        case NODE_STACK_LOOKUP:
            sePush(&st, node.m_secondStackIdx < (u32)MAX_SECOND_STACK_SIZE ? second[node.m_secondStackIdx] : zero);
            break;
        default:
        {
            TNN_LOG_ONCE(SE_KEY_UNHANDLED, "todo. implement me. matID=%u, type=%d (shaderExec)\n",
                         inputs->m_materialIdx, (int)node.m_type);
            for (int bit = 5; bit >= 0; bit--) sePopIn(&st, mask, bit, zero);
            sePush(&st, one);
            break;
        }
        }
    }
#ifdef CPU_DISPLACEMENT_EVAL
    if (st.m_high > 1) *displacementOut = st.m_v[1];
#endif
    return nClosures;
}

#ifndef CPU_DISPLACEMENT_EVAL
// Whether bits is the program of a plain diffuse material: one constant
// colour into the albedo of a diffuse closure whose other inputs are left at
// their defaults, and nothing else.
TN_FORCE_INLINE bool seIsConstantDiffuse(GLOBAL const MaterialBits* bits)
{
    if (bits[0].m_type != NODE_CONSTANT_TEXTURE) return false;
    const u32 t = bits[1].m_type;
    const bool diffuse =
        t == NODE_CLOSURE_DIFFUSE || t == NODE_CLOSURE_DIFFUSE_REFRACTION || t == NODE_CLOSURE_DIFFUSE_OREN_NAYAR;
    return diffuse && bits[1].u.m_childMask == 1u && bits[2].m_type == NODE_NULL;
}

// Whether shaderExec writes the program gBits straight away as the plain
// diffuse closure (seSetPlainDiffuse), reading no random number.
TN_FORCE_INLINE bool seIsPlainDiffuse(GLOBAL const MaterialBits* gBits)
{
#ifndef TNN_DEBUG_UV
    return seIsConstantDiffuse(gBits);
#else
    (void)gBits;
    return false;
#endif
}

// The colour word of the plain diffuse program gBits' closure: its constant
// under weight 1.
TN_FORCE_INLINE u32 sePlainDiffuseCoeff(GLOBAL const MaterialBits* gBits)
{
    const MaterialBitsConstant k = gBits[0].u.m_constant;
    return encodeRgb(make_float4(k.x, k.y, k.z, 1.f));
}

// The closure of a plain diffuse program at shading normal n: type, weight 1
// (pdf 1), the colour word coeff (sePlainDiffuseCoeff), roughness 0; the
// rest of the record is not written.
TN_FORCE_INLINE void seSetPlainDiffuse(ClosureParams* c, u32 coeff, float4 n, u32 type)
{
    c->m_type = (u8)type;
    setPdf(c, 1.f);
    c->m_coeffxyz = coeff;
    setN(c, n);
    storeHalf(0.f, &c->m_params.m_diffuse.m_roughness);
}
#endif

#if defined(CPU_IMPLEMENTATION) && !defined(CPU_DISPLACEMENT_EVAL)
// Runs the surface program gBits at a hit and writes its closures; returns
// their count. The plain diffuse program, most materials' program, is
// written straight away with what the interpreter would leave: weight 1,
// the constant as albedo, the shading normal and roughness 0. Only custom
// textures look their function up in customTextureFuncMap.
TN_HOST_OUTLINE int shaderExec(int gIdx, const TextureNodeHeader* gTextureNodeHeaders, const char* gTextureBuffer,
                               const char* gAuxBuffer, const MaterialBits* gBits, u32 materialFlag,
                               ShaderInputs* inputs, ClosureParams* closuresOut, float cMipOffset, float xi,
                               const tnMap<u32, CustomTextureFunc>& customTextureFuncMap, void* oocArgs)
{
    if (seIsPlainDiffuse(gBits))
    {
        if (closuresOut) seSetPlainDiffuse(closuresOut, sePlainDiffuseCoeff(gBits), inputs->m_ns, gBits[1].m_type);
        return 1;
    }
    return shaderExecProgram(gIdx, gTextureNodeHeaders, gTextureBuffer, gAuxBuffer, gBits, materialFlag, inputs,
                             closuresOut, cMipOffset, xi, customTextureFuncMap, oocArgs);
}
#endif

#if defined(CPU_IMPLEMENTATION) && !defined(CPU_DISPLACEMENT_EVAL)
// Whether the surface program at bits, of at most nodeCount nodes, gives the
// same closure weights wherever it runs on one side of a face: it reads no
// input, texture or random number, only constants that it turns into
// emission, and every jump lands within it. Only those weights are the same:
// the closures' normals are the point's.
TN_INLINE bool shaderWeightsConstantPerSide(const MaterialBits* bits, uint64_t nodeCount)
{
    uint64_t furthest = 0;
    for (uint64_t i = 0; i < nodeCount; ++i)
    {
        const MaterialBits node = bits[i];
        switch (node.m_type)
        {
        case NODE_NULL:
            return furthest <= i;
        case NODE_CONSTANT_TEXTURE:
        case NODE_ADD_CLOSURE:
        case NODE_CLOSURE_EMISSIVE:
            break;
        case NODE_SELECT_SIDE_CLOSURE:
        case NODE_OP_MOVE:
        {
            const uint64_t target = i + 1u + uint64_t(node.u.m_uidData.m_uid);
            if (target > furthest) furthest = target;
            break;
        }
        default:
            return false;
        }
    }
    return false;
}
#endif

#ifndef CPU_DISPLACEMENT_EVAL
// Runs the surface program of material materialIdx and normalises the
// closures' sampling probabilities.
#ifdef CPU_IMPLEMENTATION
TN_INLINE int executeShader(int gIdx, const TextureNodeHeader* gTextureNodeHeaders, const char* gTextureBuffer,
                            const char* gAuxBuffer, const u8* gMaterialBits, const MaterialHeader* gMaterialHeaders,
                            u32 materialIdx, float mipOffset, float xi, ShaderInputs* inputs,
                            ClosureParams* closuresOut, const tnMap<u32, CustomTextureFunc>& customTextureFuncMap,
                            void* oocArgs)
#else
TN_INLINE int executeShader(int gIdx, GLOBAL const TextureNodeHeader* gTextureNodeHeaders,
                            GLOBAL const char* gTextureBuffer, GLOBAL const char* gAuxBuffer,
                            GLOBAL const u8* gMaterialBits, GLOBAL const MaterialHeader* gMaterialHeaders,
                            u32 materialIdx, float mipOffset, float xi, ShaderInputs* inputs,
                            ClosureParams* closuresOut, OOC_TEX_ARGS)
#endif
{
    const MaterialHeader h = gMaterialHeaders[materialIdx];
    GLOBAL const MaterialBits* bits = (GLOBAL const MaterialBits*)(gMaterialBits + h.m_surface);
#ifdef CPU_IMPLEMENTATION
    const int n = shaderExec(gIdx, gTextureNodeHeaders, gTextureBuffer, gAuxBuffer, bits, h.m_flags, inputs,
                             closuresOut, mipOffset, xi, customTextureFuncMap, oocArgs);
#else
    const int n = shaderExec(gIdx, gTextureNodeHeaders, gTextureBuffer, gAuxBuffer, bits, h.m_flags, inputs,
                             closuresOut, mipOffset, xi, OOC_TEX_ARG_LIST);
#endif
    adjustClosurePdfs(n, closuresOut);
    return n;
}
#endif

#endif
