#include "Material/closures/ClosureEval.h"

#include "ClKernels/ArithmeticOps.h"
#include "DataBuffer/DataBuffer.h"
#include "Sampling/Tea.h"
#include "Shape/ShapeBase.h"
#include "Texture/TextureBase.h"
#include "Texture/TextureSystem/TextureSystemBase.h"

#include <cmath>
#include <cstring>

namespace Tarnel
{
namespace SharedImplementation
{
namespace
{
using namespace gm;

constexpr uint32_t kNull = 0xFFFFFFFFu;

float4 evSplat(float v) { return make_float4(v, v, v, v); }
float evAsFloat(uint32_t u)
{
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}
float evFract(float x) { return x - std::trunc(x); }
float evLane(float4 v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

// The interpreter's state for one call. Every push, pop and word read is
// checked; the first fault marks the run as bad.
struct EvalState
{
    float4 stack[kClosureEvalStackSize];
    int nstack = 0;
    bool bad = false;

    void push(float4 v)
    {
        if (nstack >= kClosureEvalStackSize)
        {
            bad = true;
            return;
        }
        stack[nstack++] = v;
    }
    float4 pop()
    {
        if (nstack <= 0)
        {
            bad = true;
            return evSplat(0.f);
        }
        return stack[--nstack];
    }
    // The value of an input lane: popped when connected, else the default.
    float4 in(uint32_t lane, float4 def) { return lane == kNull ? def : pop(); }
};

float evRelativeIor(const ShaderInputs& in, float ior) { return closureRelativeIor(&in, ior); }

float4 evFresnel(const ShaderInputs& in, float4 dir, float4 normal, float ior, float schlick)
{
    float4 wi = -dir;
    float etai = 1.f, etat = evRelativeIor(in, ior);
    float cosi = dot3(normal, wi);
    if (cosi <= 0.f)
    {
        float t = etai;
        etai = etat;
        etat = t;
        cosi = -cosi;
    }
    float f;
    if (schlick != 0.f)
    {
        float r = (etai - etat) / (etai + etat);
        r *= r;
        f = r + (1.f - r) * std::pow(1.f - cosi, 5.f);
    }
    else
    {
        float sint = (etai / etat) * std::sqrt(std::fmax(0.f, 1.f - cosi * cosi));
        if (sint > 1.f)
            f = 1.f;
        else
        {
            float cost = std::sqrt(std::fmax(0.f, 1.f - sint * sint));
            float rparl = (etat * cosi - etai * cost) / (etat * cosi + etai * cost);
            float rperp = (etai * cosi - etat * cost) / (etai * cosi + etat * cost);
            f = (rparl * rparl + rperp * rperp) * 0.5f;
        }
    }
    return evSplat(f);
}

// v rotated about the unit axis by angle (quaternion rotation).
float4 evRotate(float4 v, float4 axis, float angle)
{
    float s = std::sin(angle), c = std::cos(angle);
    return v * c + cross3(axis, v) * s + axis * (dot3(axis, v) * (1.f - c));
}

float4 evProceduralUv(const ShaderInputs& in, uint32_t projection, float4 origin, float4 z, float4 x, float4 scale,
                      float threshold, float* uvTheta)
{
    float4 y = normalize3(cross3(z, x));
    float4 r = in.m_p - origin;
    r.w = 0.f;
    switch (projection)
    {
    case UV_PLANAR: return make_float4(dot3(r, x) * scale.x + 0.5f, dot3(r, y) * scale.y + 0.5f, 0.f, 0.f);
    case UV_CYLINDICAL:
    case UV_SPHERICAL:
    {
        float4 d = normalize3(make_float4(dot3(r, x), dot3(r, y), dot3(r, z), 0.f));
        float phi = std::atan2(d.x, d.z);
        if (projection == UV_CYLINDICAL)
        {
            float v = (std::fmin(std::fmax(dot3(y, r) * scale.x, -1.f), 1.f) + 1.f) * 0.5f;
            return make_float4((phi + PI) / (2.f * PI), v, 0.f, 0.f);
        }
        float theta = std::acos(d.y);
        return make_float4((phi + PI) / (2.f * PI), 1.f - theta / PI, 0.f, 0.f);
    }
    case UV_PROJECT:
    {
        float4 yp = cross3(z, x);
        float4 res = std::fabs(dot3(z, r)) < threshold
                         ? make_float4(dot3(r, x) * scale.x + 0.5f, dot3(r, yp) * scale.y + 0.5f, 0.f, 0.f)
                         : evSplat(-1.f);
        float4 c = cross3(in.m_dpdu, x);
        float t = std::atan2(std::sqrt(dot3(c, c)), dot3(in.m_dpdu, x));
        *uvTheta = dot3(in.m_n, c) < 0.f ? -t : t;
        return res;
    }
    default: return evSplat(0.f);
    }
}

float4 evTriplanar(const ShaderInputs& in, float4 offset, float4 z, float4 x, float4 scale, float weight,
                   RandomNumberGenBase* rng)
{
    float4 y = cross3(z, x);
    float4 po = in.m_p - (in.m_origin + offset);
    float4 ds = make_float4(dot3(po, x), dot3(po, y), dot3(po, z), 0.f);
    float a[3] = {std::fabs(ds.x), std::fabs(ds.y), std::fabs(ds.z)};
    int primary = a[0] < a[1] ? (a[1] < a[2] ? 2 : 1) : (a[0] < a[2] ? 2 : 0);
    int u = (primary + 1) % 3, v = (u + 1) % 3;
    int secondary = a[v] < a[u] ? u : v;
    float diff = a[primary] - a[secondary];
    float ws = diff < weight ? 0.5f * (1.f - diff / weight) : 0.f;
    if (ws != 0.f && rng && rng->draw() < ws)
    {
        u = (secondary + 1) % 3;
        v = (u + 1) % 3;
    }
    return make_float4(evFract((evLane(ds, u) - 0.5f) * scale.x), evFract((evLane(ds, v) - 0.5f) * scale.y), 0.f, 0.f);
}

float4 evInputLookup(const ShaderInputs& in, uint32_t which)
{
    switch (which)
    {
    case INPUT_UV: return make_float4(in.m_uv.x, in.m_uv.y, in.m_uv.z, 0.f);
    case INPUT_N: return in.m_n;
    case INPUT_P: return in.m_p;
    case INPUT_IN: return in.m_inVec;
    case INPUT_UV1: return make_float4(in.m_uv1.x, in.m_uv1.y, in.m_uv.z, 0.f);
    case INPUT_P_LOCAL: return in.m_pLocal;
    case INPUT_VALUE0:
    case INPUT_VALUE1:
    case INPUT_VALUE2:
    case INPUT_VALUE3: return evSplat(float(in.m_vtxValues[which - INPUT_VALUE0]));
    case INPUT_SHAPE_RANDOM:
    {
        uint32_t userId = in.m_shape ? in.m_shape->m_shapeId : 0xFFFFu;
        uint32_t index = userId == 0xFFFFu ? in.m_shapeIdx : userId;
        uint2 s = make_uint2(index % 255u, index / 255u);
        uint2 r = drawTEA_uint2(s);
        return make_float4(float(r.x & 0xFFFFu) / 65535.f, float(r.y & 0xFFFFu) / 65535.f, float(r.x >> 16) / 65535.f,
                           float(r.y >> 16) / 65535.f);
    }
    case INPUT_USER_ID:
    {
        float id = in.m_shape ? float(in.m_shape->m_shapeId) : 0.f;
        return make_float4(id, id, id, 0.f);
    }
    default: return evSplat(0.f);
    }
}

float4 evImageTexture(const ShaderInputs& in, const TextureSystemBase* textures, int index, float4 uv)
{
    const float4 magenta = make_float4(1.f, 0.f, 1.f, 0.f);
    const TextureBase* tex = (index >= 0 && textures) ? textures->get(index) : nullptr;
    if (!tex) return magenta;
    float lod = tex->computeLod(make_float2(float(in.m_rayDiffX[0]), float(in.m_rayDiffX[1])),
                                make_float2(float(in.m_rayDiffY[0]), float(in.m_rayDiffY[1])));
    float4 c = tex->fetchLerp(uv.x, 1.f - uv.y, lod);
    float gamma = tex->m_gamma > 0.f ? tex->m_gamma : textures->m_textureGamma;
    if (gamma > 0.f)
    {
        c.x = std::pow(c.x, gamma);
        c.y = std::pow(c.y, gamma);
        c.z = std::pow(c.z, gamma);
    }
    return c;
}

bool evBufferSample(DataBuffer* const* buffers, size_t count, uint32_t index, float4 uv, float4* out)
{
    if (!buffers || index >= count || !buffers[index]) return false;
    const DataBuffer* b = buffers[index];
    uint64_t channels = b->m_components > 0 ? uint64_t(b->m_components) : 1u;
    uint64_t elements = b->m_bytes.getSize() / (4u * channels);
    if (elements == 0) return false;
    float f = std::floor(uv.x);
    uint64_t i = !(f > 0.f) ? 0u : (f >= float(elements - 1) ? elements - 1 : uint64_t(f));
    *out = b->get(i);
    return true;
}

// Fills the record from a leaf closure; false for a type that is no closure.
void evLeaf(EvalState& st, uint32_t t, uint4 w0, uint4 w1, bool hasW1, const ShaderInputs& in, float side, float pdf,
            bool selectedSide, float clamp, ClosureParams* p)
{
    const float4 one = evSplat(1.f);
    const float4 ns = in.m_n * side;
    const float4 n = in.m_n;
    if (!hasW1) w1 = make_uint4(kNull, kNull, kNull, kNull);
    p->m_pdf = pdf;
    switch (t)
    {
    case NODE_CLOSURE_DIFFUSE:
    case NODE_CLOSURE_DIFFUSE_REFRACTION:
    case NODE_CLOSURE_DIFFUSE_OREN_NAYAR:
    {
        float rough = st.in(w0.w, evSplat(0.f)).x;
        float4 nrm = st.in(w0.z, ns), col = st.in(w0.y, one);
        p->m_type = t == NODE_CLOSURE_DIFFUSE ? BRDF_LAMBERT
                                              : (t == NODE_CLOSURE_DIFFUSE_REFRACTION ? BRDF_LAMBERT_REFRACTION
                                                                                      : BRDF_DIFFUSE_ORENNAYAR);
        setCoeffAndN(p, col, nrm);
        p->m_params.m_diffuse.m_roughness = rough;
        return;
    }
    case NODE_CLOSURE_MICROFACET:
    case NODE_CLOSURE_MICROFACET_BECKMANN:
    case NODE_CLOSURE_PHONG:
    case NODE_CLOSURE_MICROFACET_REFRACTION:
    {
        const bool refr = t == NODE_CLOSURE_MICROFACET_REFRACTION;
        float caustics = refr ? st.in(w1.z, one).x : 1.f;
        float rough = st.in(w1.y, one).x;
        float ior = st.in(w0.w, one).x;
        float4 nrm = st.in(w0.z, refr ? n : ns), col = st.in(w0.y, one);
        p->m_type = t == NODE_CLOSURE_MICROFACET ? BRDF_MICROFACET
                    : t == NODE_CLOSURE_MICROFACET_BECKMANN ? BRDF_MICROFACET_BECKMANN
                    : t == NODE_CLOSURE_PHONG ? BRDF_PHONG
                                              : BRDF_MICROFACET_REFRACTION;
        setCoeffAndN(p, col, nrm);
        p->m_params.m_microfacet.m_ior = ior;
        p->m_params.m_microfacet.m_roughness = std::fmax(clamp, rough);
        p->m_params.m_microfacet.m_caustics = caustics;
        if (rough < 1e-4f || (refr && std::fabs(1.f - ior) < 1e-4f))
        {
            p->m_type = refr ? BRDF_REFRACT : BRDF_REFLECT;
            if (refr)
            {
                p->m_params.m_refraction.m_ior = ior;
                p->m_params.m_refraction.m_caustics = caustics;
            }
        }
        return;
    }
    case NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFLECTION:
    case NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFRACTION:
    {
        const bool refr = t == NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFRACTION;
        float rot = st.in(w1.w, evSplat(0.f)).x;
        float aniso = st.in(w1.z, one).x;
        float rough = st.in(w1.y, one).x;
        float ior = st.in(w0.w, one).x;
        float4 nrm = st.in(w0.z, refr ? n : ns), col = st.in(w0.y, one);
        p->m_type = refr ? BRDF_MICROFACET_ANISOTROPIC_REFRACTION : BRDF_MICROFACET_ANISOTROPIC_REFLECTION;
        setCoeffAndN(p, col, nrm);
        ClosureMicrofacetParams& mf = p->m_params.m_microfacet;
        mf.m_ior = ior;
        mf.m_roughness = rough;
        mf.m_anisotropic = aniso;
        mf.m_rotation = rot;
        mf.m_tangent = in.m_dpdu;
        if (rough < 1e-4f) p->m_type = refr ? BRDF_REFRACT : BRDF_REFLECT;
        return;
    }
    case NODE_CLOSURE_REFLECTION:
    case NODE_CLOSURE_TRANSPARENT:
    case NODE_CLOSURE_PASSTHROUGH:
    case NODE_CLOSURE_EMISSIVE:
    {
        float4 nrm = st.in(w0.z, n), col = st.in(w0.y, one);
        p->m_type = t == NODE_CLOSURE_REFLECTION    ? BRDF_REFLECT
                    : t == NODE_CLOSURE_TRANSPARENT ? BRDF_TRANSPARENT
                    : t == NODE_CLOSURE_PASSTHROUGH ? BRDF_PASSTHROUGH
                                                    : BRDF_EMISSIVE;
        if ((t == NODE_CLOSURE_PASSTHROUGH || t == NODE_CLOSURE_EMISSIVE) && selectedSide &&
            dot3(in.m_ng, in.m_inVec) > 0.f)
            col = evSplat(0.f);
        setCoeffAndN(p, col, nrm);
        return;
    }
    case NODE_CLOSURE_REFRACTION:
    {
        float caustics = st.in(w1.y, one).x;
        float ior = st.in(w0.w, one).x;
        float4 nrm = st.in(w0.z, n), col = st.in(w0.y, one);
        p->m_type = BRDF_REFRACT;
        setCoeffAndN(p, col, nrm);
        p->m_params.m_refraction.m_ior = ior;
        p->m_params.m_refraction.m_caustics = caustics;
        return;
    }
    case NODE_CLOSURE_WARD:
    {
        float rot = st.in(w1.z, evSplat(0.f)).x;
        float ry = st.in(w1.y, evSplat(0.5f)).x;
        float rx = st.in(w0.w, evSplat(0.5f)).x;
        float4 nrm = st.in(w0.z, ns), col = st.in(w0.y, one);
        p->m_type = BRDF_WARD;
        setCoeffAndN(p, col, nrm);
        p->m_params.m_ward.m_tangent = in.m_dpdu;
        p->m_params.m_ward.m_roughnessX = rx;
        p->m_params.m_ward.m_roughnessY = ry;
        p->m_params.m_ward.m_rotation = rot;
        return;
    }
    case NODE_CLOSURE_VOLUME:
    {
        const float4 zero = evSplat(0.f);
        float multi = st.in(w1.z, zero).x;
        float4 g = st.in(w1.y, zero), e = st.in(w0.w, zero), sA = st.in(w0.z, zero), sS = st.in(w0.y, zero);
        p->m_type = BRDF_VOLUME;
        setN(p, n);
        setVolumeProps(p, sS, sA, e, g);
        setVolumeFlags(p, multi);
        return;
    }
    default: return; // ends the program without a closure
    }
}

bool evUsesWord1(uint32_t t)
{
    switch (t)
    {
    case NODE_CLOSURE_MICROFACET:
    case NODE_CLOSURE_MICROFACET_BECKMANN:
    case NODE_CLOSURE_PHONG:
    case NODE_CLOSURE_MICROFACET_REFRACTION:
    case NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFLECTION:
    case NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFRACTION:
    case NODE_CLOSURE_REFRACTION:
    case NODE_CLOSURE_WARD:
    case NODE_CLOSURE_VOLUME:
    case NODE_BLEND_CLOSURE:
    case NODE_ARITHMETIC:
    case NODE_FRESNEL:
    case NODE_NORMAL_MAP:
    case NODE_UV_PROCEDURAL:
    case NODE_UV_TRIPLANAR:
    case NODE_USER_TEXTURE_0:
    case NODE_USER_TEXTURE_1:
    case NODE_USER_TEXTURE_2:
    case NODE_USER_TEXTURE_3:
    case NODE_CONSTANT_TEXTURE: return true;
    default: return false;
    }
}
} // namespace

float4 rgb2hsv(float4 c)
{
    float mx = std::fmax(c.x, std::fmax(c.y, c.z)), mn = std::fmin(c.x, std::fmin(c.y, c.z));
    float delta = mx - mn, h = 0.f, s = 0.f;
    if (!(delta < 0.00001f || mx <= 0.f))
    {
        s = delta / mx;
        if (c.x >= mx)
            h = 6.f + (c.y - c.z) / delta;
        else if (c.y >= mx)
            h = 2.f + (c.z - c.x) / delta;
        else
            h = 4.f + (c.x - c.y) / delta;
        h = std::fmod(h, 6.f) / 6.f;
    }
    return make_float4(h, s, mx, c.w);
}

float4 hsv2rgb(float4 c)
{
    float h = c.x, s = c.y, v = c.z;
    if (s <= 0.f) return make_float4(v, v, v, c.w);
    float hh = h * 360.f;
    if (hh >= 360.f) hh = 0.f;
    hh /= 60.f;
    float i = std::fmod(std::floor(hh), 6.f);
    float f = hh - i;
    float p = v * (1.f - s), q = v * (1.f - s * f), t = v * (1.f - s * (1.f - f));
    switch (int(i))
    {
    case 0: return make_float4(v, t, p, c.w);
    case 1: return make_float4(q, v, p, c.w);
    case 2: return make_float4(p, v, t, c.w);
    case 3: return make_float4(p, q, v, c.w);
    case 4: return make_float4(t, p, v, c.w);
    case 5: return make_float4(v, p, q, c.w);
    default: return make_float4(0.f, 0.f, 0.f, c.w);
    }
}

ClosureParams ClosureEval(size_t globalIdx, int rootIdx, const uint4* src, uint32_t n, ShaderInputs& inputs,
                          const TextureSystemBase* textureSystem, DataBuffer* const* dataBuffers, size_t dataBufferCount,
                          RandomNumberGenBase* rng, float cb_mfRoughnessClamp, bool localShadingNormalAdaption,
                          float4* throughputMul, bool debugFlg, float4* gDebug, int cb_rayDepth)
{
    (void)globalIdx;
    (void)debugFlg;
    (void)gDebug;
    ClosureParams result;
    std::memset(&result, 0, sizeof result);
    ClosureParamsInit(&result);
    const ClosureParams initial = result;
    *throughputMul = evSplat(1.f);
    ShaderInputs& in = inputs;
    const float side = in.getSide() == 1.f ? 1.f : -1.f;
    if (dot3(in.m_n, in.m_n) < 0.1f) return result;
    // A NODE_NULL or out-of-range root means no closure.
    if (!src || rootIdx < 0 || uint32_t(rootIdx) >= n) return result;

    EvalState st;
    float pdf = 1.f, uvTheta = 0.f, normalMul = 1.f;
    bool selectedSide = true;
    int bumpStage = 0;
    const float3 uvAtStart = in.m_uv;
    // Each word runs at most three times in a sound program (the bump map
    // re-runs its height code twice); more steps mean a loop.
    uint64_t budget = 3u * uint64_t(n) + 16u;
    bool leaf = false;
    uint32_t i = uint32_t(rootIdx);
    const float4 one = evSplat(1.f), zero = evSplat(0.f);
    auto uvDefault = [&]() { return make_float4(in.m_uv.x, in.m_uv.y, 0.f, 0.f); };

    while (i < n && !st.bad && !leaf)
    {
        if (budget-- == 0)
        {
            st.bad = true;
            break;
        }
        const uint4 w0 = src[i];
        const uint32_t t = w0.x & 0xFFFFu;
        const bool two = evUsesWord1(t);
        if (two && i + 1 >= n)
        {
            st.bad = true;
            break;
        }
        const uint4 w1 = two ? src[i + 1] : make_uint4(kNull, kNull, kNull, kNull);
        uint32_t next = i + (two ? 2u : 1u);

        if (t == NODE_ADD_CLOSURE)
        {
            float r = rng ? rng->draw() : 0.f;
            next = r < 0.5f ? w0.y : w0.z;
            pdf *= 0.5f;
        }
        else if (t == NODE_BLEND_CLOSURE)
        {
            float thick = st.in(w1.z, zero).x;
            float4 colour = st.in(w1.y, one);
            float w = st.in(w0.y, evSplat(0.5f)).x;
            float r = rng ? rng->draw() : 0.f;
            if (r < w)
                next = w0.w;
            else
            {
                next = w0.z;
                if (thick > 0.f)
                {
                    float d = thick;
                    float c = -dot3(in.m_n, in.m_inVec);
                    if (c > 0.f) d /= c;
                    throughputMul->x *= std::exp(-colour.x * d);
                    throughputMul->y *= std::exp(-colour.y * d);
                    throughputMul->z *= std::exp(-colour.z * d);
                }
            }
        }
        else if (t == NODE_SELECT_SIDE_CLOSURE)
        {
            selectedSide = dot3(in.m_ng, in.m_inVec) < 0.f;
            next = selectedSide ? w0.y : w0.z;
            if (!selectedSide) normalMul = -1.f;
        }
        else if (t < NODE_CLOSURE_END)
        {
            evLeaf(st, t, w0, w1, two, in, side, pdf, selectedSide, cb_mfRoughnessClamp, &result);
            leaf = true;
            break;
        }
        else
        {
            switch (t)
            {
            case NODE_LERP_VALUE:
            {
                float4 b = st.in(w0.w, one), a = st.in(w0.z, one);
                float w = std::fmin(std::fmax(st.in(w0.y, evSplat(0.5f)).x, 0.f), 1.f);
                st.push(a * (1.f - w) + b * w);
                break;
            }
            case NODE_ARITHMETIC:
            {
                float4 c3 = st.in(w1.y, one), c2 = st.in(w0.w, one), c1 = st.in(w0.z, one), c0 = st.in(w0.y, one);
                st.push(evalArithmetic(w1.z, c0, c1, c2, c3));
                break;
            }
            case NODE_FRESNEL:
            {
                float schlick = st.in(w1.y, zero).x;
                float ior = st.in(w0.w, one).x;
                float4 nrm = st.in(w0.z, in.m_n), dir = st.in(w0.y, in.m_inVec);
                st.push(evFresnel(in, dir, nrm, ior, schlick));
                break;
            }
            case NODE_FRESNEL_SCHLICK_REFLECTANCE:
            {
                float4 refl = st.in(w0.w, one), nrm = st.in(w0.z, in.m_n * normalMul), dir = st.in(w0.y, in.m_inVec);
                float c = dot3(nrm, -dir);
                if (c < 0.f) refl = zero;
                float k = std::pow(1.f - std::fabs(c), 5.f);
                st.push(make_float4(refl.x + (1.f - refl.x) * k, refl.y + (1.f - refl.y) * k, refl.z + (1.f - refl.z) * k,
                                    1.f));
                break;
            }
            case NODE_NORMAL_MAP:
            {
                float4 flip = st.in(w1.y, zero);
                float scale = st.in(w0.w, one).x;
                (void)st.in(w0.z, zero);
                float4 colour = st.in(w0.y, make_float4(0.5f, 0.5f, 1.f, 1.f));
                float s = flip.x == 0.f ? 1.f : -1.f;
                float4 tt = in.m_dpdu * s, bb = in.m_dpdv * s;
                if (uvTheta != 0.f)
                {
                    float4 axis = normalize3(in.m_n);
                    tt = evRotate(tt, axis, uvTheta);
                    bb = evRotate(bb, axis, uvTheta);
                }
                st.push(closureTangentSpaceNormal(colour, scale, tt, bb, in.m_n) * side);
                break;
            }
            case NODE_BUMP_MAP:
            {
                if (w0.y == kNull)
                {
                    st.push(in.m_n);
                    break;
                }
                float h = 1.f / 512.f;
                if (cb_rayDepth == 0)
                {
                    float x = std::fabs(float(in.m_rayDiffX[0])) + std::fabs(float(in.m_rayDiffX[1]));
                    if (x > FLT_EPSILON) h = x;
                }
                if (w0.w >= i)
                {
                    st.bad = true; // the height code precedes the bump map
                    break;
                }
                if (bumpStage == 0)
                {
                    if (w0.z != kNull) (void)st.pop();
                    st.push(make_float4(in.m_uv.x, in.m_uv.y, 0.f, 0.f));
                    in.m_uv.x += h;
                    next = w0.w;
                    bumpStage = 1;
                }
                else if (bumpStage == 1)
                {
                    if (w0.z != kNull) (void)st.pop();
                    if (st.nstack < 2)
                    {
                        st.bad = true;
                        break;
                    }
                    float4 saved = st.stack[st.nstack - 2];
                    in.m_uv.x = saved.x;
                    in.m_uv.y = saved.y + h;
                    next = w0.w;
                    bumpStage = 2;
                }
                else
                {
                    float scale = st.in(w0.z, one).x;
                    float4 h01 = st.pop(), h10 = st.pop(), saved = st.pop(), h00 = st.pop();
                    in.m_uv.x = saved.x;
                    in.m_uv.y = saved.y;
                    bumpStage = 0;
                    float4 nn0 = in.m_n;
                    float4 tt = normalize3(in.m_dpdu), bb = normalize3(in.m_dpdv);
                    float k = 0.02f * scale;
                    tt = tt + nn0 * (((h10.x - h00.x) / h) * k);
                    bb = bb + nn0 * (((h01.x - h00.x) / h) * k);
                    float4 nn = normalize3(cross3(tt, bb));
                    st.push(side * dot3(nn, nn0) > 0.f ? nn : -nn);
                }
                break;
            }
            case NODE_AO_MAP:
            {
                float sideSel = st.in(w0.z, zero).x;
                float radius = st.in(w0.y, zero).x;
                st.push(radius == 0.f ? one : evSplat(sideSel == 1.f ? in.m_aoDist : in.m_aoInvDist));
                break;
            }
            case NODE_BUFFER_SAMPLER:
            {
                float4 uv = st.in(w0.z, zero), v;
                if (!evBufferSample(dataBuffers, dataBufferCount, w0.y, uv, &v))
                    st.bad = true;
                else
                    st.push(v);
                break;
            }
            case NODE_IMAGE_TEXTURE:
            {
                float4 uv = st.in(w0.z, uvDefault());
                if (uv.x == in.m_uv.x && uv.y == in.m_uv.y) uvTheta = 0.f;
                st.push(evImageTexture(in, textureSystem, int(w0.y), uv));
                break;
            }
            case NODE_UV_PROCEDURAL:
            {
                float threshold = st.in(w1.w, one).x;
                float4 scale = st.in(w1.z, one);
                float4 x = w1.y == kNull ? make_float4(1.f, 0.f, 0.f, 0.f) : normalize3(st.pop());
                float4 z = w0.w == kNull ? make_float4(0.f, 0.f, 1.f, 0.f) : normalize3(st.pop());
                float4 origin = st.in(w0.z, in.m_origin);
                st.push(evProceduralUv(in, w0.y, origin, z, x, scale, threshold, &uvTheta));
                break;
            }
            case NODE_UV_TRIPLANAR:
            {
                float weight = st.in(w1.z, zero).x;
                float4 scale = st.in(w1.y, one);
                float4 x = w0.w == kNull ? make_float4(1.f, 0.f, 0.f, 0.f) : normalize3(st.pop());
                float4 z = w0.z == kNull ? make_float4(0.f, 0.f, 1.f, 0.f) : normalize3(st.pop());
                float4 offset = st.in(w0.y, zero);
                st.push(evTriplanar(in, offset, z, x, scale, weight, rng));
                break;
            }
            case NODE_TRANSFORM: st.push(st.in(w0.z, make_float4(0.f, 1.f, 0.f, 0.f))); break;
            case NODE_RGB_TO_HSV: st.push(rgb2hsv(st.in(w0.y, make_float4(0.f, 1.f, 0.f, 0.f)))); break;
            case NODE_HSV_TO_RGB: st.push(hsv2rgb(st.in(w0.y, make_float4(0.f, 1.f, 0.f, 0.f)))); break;
            case NODE_NOISE2D_TEXTURE:
            case NODE_CHECKER_TEXTURE:
            case NODE_DOT_TEXTURE:
            case NODE_GRADIENT_TEXTURE:
            case NODE_VORONOI_TEXTURE:
            {
                float4 c1 = zero, c0 = one;
                if (t == NODE_GRADIENT_TEXTURE)
                {
                    c1 = st.in(w0.w, zero);
                    c0 = st.in(w0.z, one);
                }
                else
                {
                    if (t == NODE_DOT_TEXTURE) (void)st.in(w0.w, zero);
                    if (t != NODE_VORONOI_TEXTURE) (void)st.in(w0.z, zero);
                }
                float4 uv = st.in(w0.y, uvDefault());
                if (uv.x == in.m_uv.x && uv.y == in.m_uv.y) uvTheta = 0.f;
                float4 v;
                if (t == NODE_NOISE2D_TEXTURE)
                    v = evSplat(std::fmin(std::fmax(0.5f - 0.5f * sgnoise2d(make_float2(uv.x * 5.f, uv.y * 5.f)), 0.f), 1.f));
                else if (t == NODE_CHECKER_TEXTURE)
                    v = evSplat(std::fmod(std::fabs(std::floor(uv.x * 8.f) + std::floor(uv.y * 8.f)), 2.f) == 0.f ? 1.f : 0.f);
                else if (t == NODE_DOT_TEXTURE)
                {
                    float dx = std::fabs(uv.x - std::floor(uv.x) - 0.5f) * 2.f, dy = std::fabs(uv.y - std::floor(uv.y) - 0.5f) * 2.f;
                    v = evSplat(std::fmin(std::fmax(dx * dx + dy * dy, 0.f), 1.f));
                }
                else if (t == NODE_GRADIENT_TEXTURE)
                    v = c0 * (1.f - uv.x) + c1 * uv.x;
                else
                    v = voronoi(make_float2(uv.x, uv.y), 0.95f, 20.f);
                st.push(v);
                break;
            }
            case NODE_USER_TEXTURE_0:
            case NODE_USER_TEXTURE_1:
            case NODE_USER_TEXTURE_2:
            case NODE_USER_TEXTURE_3:
            {
                const uint32_t lanes[6] = {w0.y, w0.z, w0.w, w1.y, w1.z, w1.w};
                const int count = t == NODE_USER_TEXTURE_0 ? 6 : 4;
                for (int k = count - 1; k >= 0; --k) (void)st.in(lanes[k], zero);
                st.push(zero);
                break;
            }
            case NODE_3D_NOISE_TEXTURE:
            case NODE_3D_CHECKER_TEXTURE:
            {
                float4 pos = st.in(w0.y, make_float4(in.m_p.x, in.m_p.y, in.m_p.z, 0.f));
                if (t == NODE_3D_NOISE_TEXTURE)
                    st.push(evSplat(std::fmin(std::fmax(0.5f - 0.5f * sgnoise3d(pos), 0.f), 1.f)));
                else
                {
                    float s = std::floor(pos.x) + std::floor(pos.y) + std::floor(pos.z);
                    st.push(evSplat(std::fmod(std::fabs(s), 2.f) == 0.f ? 1.f : 0.f));
                }
                break;
            }
            case NODE_CONSTANT_TEXTURE:
                st.push(make_float4(evAsFloat(w0.y), evAsFloat(w0.z), evAsFloat(w0.w), evAsFloat(w1.y)));
                break;
            case NODE_INPUT_LOOKUP: st.push(evInputLookup(in, w0.y)); break;
            default: break; // unknown value nodes push nothing
            }
        }
        i = next;
    }

    // A sound program has restored uv by now; a cut-off bump map has not.
    in.m_uv = uvAtStart;
    if (st.bad)
    {
        *throughputMul = evSplat(1.f);
        return initial;
    }
    if (!leaf) return initial;
    if (localShadingNormalAdaption)
    {
        float4 s = getN(&result);
        float sideNg = dot3(in.m_ng, -in.m_inVec) >= 0.f ? 1.f : -1.f;
        float sideS = sideNg * dot3(in.m_ng, s) >= 0.f ? 1.f : -1.f;
        float4 a = shadingNormalAdaption(normalize3(in.m_inVec), normalize3(in.m_ng) * sideNg, normalize3(s) * sideS);
        setN(&result, a * sideS);
    }
    return result;
}
} // namespace SharedImplementation
} // namespace Tarnel
