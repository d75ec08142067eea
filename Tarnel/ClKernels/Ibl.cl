#ifndef TARNEL_CLKERNELS_IBL_CL
#define TARNEL_CLKERNELS_IBL_CL

// The image-based environment light on the device, read from its header in
// the light data (the host's IblHeader, then its importance map): the
// latitude-longitude lookup through the texture module, importance sampling
// by the map's binary tree, and the densities of both sampling modes.

// Byte offsets in the header.
#define IBL_SCALE 0
#define IBL_INVERSE_ROTATION 16
#define IBL_INTENSITY_SCALE 36
#define IBL_USE_IS 40
#define IBL_LIGHT_GROUP 48
#define IBL_TEXTURE_INDEX 52
#define IBL_SHADER_INDEX 56
#define IBL_MAP_RESOLUTION 64
#define IBL_MAP_COUNT 72
#define IBL_MAP_NODES 76
// A descent never goes deeper than this (the host tree has at most 21 levels).
#define IBL_MAX_DESCENT 64

// One node of the importance map (the host's HierachicalImgSampler::Node).
typedef struct
{
    uint m_child[2];   // m_child[0] == 0: a leaf
    float m_values[2]; // inner: probability of each child's subtree; leaf: unused here
    ushort m_ox[2];
    ushort m_oy[2];
    ushort m_nx[2];
    ushort m_ny[2];
} IblHiNode;

static inline int Ibl_getTextureIndex(__global const char* ibl) { return lt_loadI(ibl, IBL_TEXTURE_INDEX); }
static inline uint Ibl_getShaderIdx(__global const char* ibl) { return (uint)lt_loadI(ibl, IBL_SHADER_INDEX); }
static inline int Ibl_getLightGroup(__global const char* ibl) { return lt_loadI(ibl, IBL_LIGHT_GROUP); }
static inline bool Ibl_usesImportance(__global const char* ibl) { return lt_loadI(ibl, IBL_USE_IS) != 0; }

static inline bool ibl_isUnitScale(float4 s) { return s.x == 1.f && s.y == 1.f && s.z == 1.f; }

// Map direction of a world direction: the rotation undone, divided by the
// scale, normalised.
static inline float4 Ibl_mapDirection(__global const char* ibl, float4 d)
{
    float4 inv = lt_loadF4(ibl, IBL_INVERSE_ROTATION);
    float4 s = lt_loadF4(ibl, IBL_SCALE);
    float4 m = inv.w != 1.f ? lt_qtRotate(inv, d) : d;
    if (!ibl_isUnitScale(s)) m = (float4)(m.x / s.x, m.y / s.y, m.z / s.z, m.w);
    return lt_normalize3(m);
}

// World direction of a map direction: turned, scaled, normalised.
static inline float4 Ibl_worldDirection(__global const char* ibl, float4 m)
{
    float4 inv = lt_loadF4(ibl, IBL_INVERSE_ROTATION);
    float4 s = lt_loadF4(ibl, IBL_SCALE);
    float4 d = inv.w != 1.f ? lt_qtRotate(lt_qtConjugate(inv), m) : m;
    if (!ibl_isUnitScale(s)) d = (float4)(d.x * s.x, d.y * s.y, d.z * s.z, d.w);
    return lt_normalize3(d);
}

// Texel coordinates of a map direction (u along the azimuth, v down from +y).
static inline float2 Ibl_mapCoordinates(float4 m)
{
    float theta = acos(clamp(m.y, -1.f, 1.f));
    float phi = atan2(m.x, m.z);
    if (phi < 0.f) phi += LT_TWO_PI;
    return (float2)(clamp(phi / LT_TWO_PI, 0.f, 1.f), clamp(theta / LT_PI, 0.f, 1.f));
}

// The image coordinates a world direction looks up.
static inline float2 Ibl_getUV(__global const char* ibl, float4 d) { return Ibl_mapCoordinates(Ibl_mapDirection(ibl, d)); }

// True when the light has an emissive shader of its image: the shading
// stages then evaluate that shader at Ibl_getUV for the image's colour.
static inline bool Ibl_hasShader(__global const char* ibl) { return Ibl_getShaderIdx(ibl) != 0xFFFFFFFFu; }

// Radiance from direction d: scale x the texel (with the texture's gamma);
// magenta without a texture. A light with a shader gives the scale alone:
// its colour is the emission of the shader, by which every consumer of this
// radiance multiplies (the background, the emission of light samples, the
// portals), so the texel must not enter twice.
static inline float4 Ibl_getRadiance(__global const char* ibl, float4 d, TEXTURE_ARGS)
{
    int t = Ibl_getTextureIndex(ibl);
    if (t < 0) return (float4)(1.f, 0.f, 1.f, 100.f);
    if (Ibl_hasShader(ibl))
    {
        float s = lt_loadF(ibl, IBL_INTENSITY_SCALE);
        return (float4)(s, s, s, 100.f);
    }
    float2 uv = Ibl_getUV(ibl, d);
    float4 c = Texture_fetch(t, uv.x, uv.y, TEXTURE_ARG_LIST);
    float s = lt_loadF(ibl, IBL_INTENSITY_SCALE);
    return (float4)(s * c.x, s * c.y, s * c.z, 100.f);
}

static inline bool ibl_mapUsable(__global const char* ibl)
{
    int2 res = vload2(0, (__global const int*)(ibl + IBL_MAP_RESOLUTION));
    return Ibl_usesImportance(ibl) && Ibl_getTextureIndex(ibl) >= 0 && lt_loadI(ibl, IBL_MAP_COUNT) > 0 &&
           res.x > 0 && res.y > 0;
}

// Draws a map position: xi0 picks the leaf, xi1 and xi2 place the point in
// it. Returns the density with respect to area on the unit square.
static inline float ibl_mapDraw(__global const char* ibl, float xi0, float xi1, float xi2, float2* uv)
{
    __global const IblHiNode* nodes = (__global const IblHiNode*)(ibl + IBL_MAP_NODES);
    int2 res = vload2(0, (__global const int*)(ibl + IBL_MAP_RESOLUTION));
    uint count = (uint)lt_loadI(ibl, IBL_MAP_COUNT);
    uint i = 0;
    float a = 0.f, p = 1.f;
    for (int k = 0; k < IBL_MAX_DESCENT && nodes[i].m_child[0] != 0u; ++k)
    {
        __global const IblHiNode* n = nodes + i;
        uint next;
        if (xi0 < a + n->m_values[0])
        {
            p = n->m_values[0];
            next = n->m_child[0];
        }
        else
        {
            a += n->m_values[0];
            p = n->m_values[1];
            next = n->m_child[1];
        }
        if (next >= count) return 0.f;
        i = next;
    }
    __global const IblHiNode* leaf = nodes + i;
    float W = (float)res.x, H = (float)res.y;
    float nx = (float)leaf->m_nx[0], ny = (float)leaf->m_ny[0];
    if (!(nx > 0.f && ny > 0.f)) return 0.f;
    *uv = (float2)((xi1 * nx + (float)leaf->m_ox[0]) / W, (xi2 * ny + (float)leaf->m_oy[0]) / H);
    return p / (nx * ny) * (W * H);
}

// Density of the map at (u, v) with respect to area on the unit square.
static inline float ibl_mapDensity(__global const char* ibl, float u, float v)
{
    __global const IblHiNode* nodes = (__global const IblHiNode*)(ibl + IBL_MAP_NODES);
    int2 res = vload2(0, (__global const int*)(ibl + IBL_MAP_RESOLUTION));
    uint count = (uint)lt_loadI(ibl, IBL_MAP_COUNT);
    float x = u * (float)res.x, y = v * (float)res.y;
    uint i = 0;
    float p = 1.f;
    for (int k = 0; k < IBL_MAX_DESCENT && nodes[i].m_child[0] != 0u; ++k)
    {
        __global const IblHiNode* n = nodes + i;
        bool inFirst = (float)n->m_ox[0] <= x && x < (float)(n->m_ox[0] + n->m_nx[0]) && (float)n->m_oy[0] <= y &&
                       y < (float)(n->m_oy[0] + n->m_ny[0]);
        p = n->m_values[inFirst ? 0 : 1];
        uint next = n->m_child[inFirst ? 0 : 1];
        if (next >= count) return 0.f;
        i = next;
    }
    __global const IblHiNode* leaf = nodes + i;
    float area = (float)leaf->m_nx[0] * (float)leaf->m_ny[0];
    if (!(area > 0.f)) return 0.f;
    return (float)res.x * (float)res.y * (1.f / area) * p;
}

// Solid-angle density of sampling direction d (normal n for the cosine mode).
static inline float Ibl_getPdf(__global const char* ibl, float4 n, float4 d)
{
    if (Ibl_getTextureIndex(ibl) < 0) return 0.f;
    if (!Ibl_usesImportance(ibl)) return lt_cosineHemispherePdf(n, d);
    if (!ibl_mapUsable(ibl)) return 0.f;
    float2 uv = Ibl_getUV(ibl, d);
    float sine = uv.y <= 0.f ? 0.f : sin(LT_PI * uv.y);
    if (!(fabs(sine) > 0.000001f)) return 0.f;
    return ibl_mapDensity(ibl, uv.x, uv.y) / (sine * LT_TWO_PI_SQUARED);
}

// Samples a direction (unit, in *d) with three uniform numbers; returns the
// radiance from it and its density in *pdf.
static inline float4 Ibl_sample(__global const char* ibl, float4 n, float4 rnd, float4* d, float* pdf, TEXTURE_ARGS)
{
    float4 dir;
    if (Ibl_getTextureIndex(ibl) < 0)
    {
        dir = Ibl_worldDirection(ibl, (float4)(0.f, 1.f, 0.f, 0.f));
        *pdf = 0.f;
    }
    else if (!Ibl_usesImportance(ibl))
    {
        dir = lt_sampleCosineHemisphere(n, rnd.xy);
        *pdf = lt_cosineHemispherePdf(n, dir);
    }
    else
    {
        float2 uv = (float2)(0.f);
        float density = ibl_mapUsable(ibl) ? ibl_mapDraw(ibl, rnd.z, rnd.x, rnd.y, &uv) : 0.f;
        float theta = uv.y * LT_PI;
        float phi = uv.x * LT_TWO_PI;
        float sinTheta = sin(theta);
        dir = Ibl_worldDirection(ibl, (float4)(sinTheta * sin(phi), cos(theta), sinTheta * cos(phi), 0.f));
        *pdf = fabs(sinTheta) > 0.000001f ? density / (LT_TWO_PI_SQUARED * sinTheta) : 0.f;
    }
    *d = dir;
    return Ibl_getRadiance(ibl, dir, TEXTURE_ARG_LIST);
}

#endif
