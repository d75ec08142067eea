#ifndef TARNEL_CLKERNELS_MATERIALSTAGEKERNELS_H
#define TARNEL_CLKERNELS_MATERIALSTAGEKERNELS_H

// Device helpers shared by the graph material system's stage kernels (shader
// execution, BRDF evaluation and sampling, implicit connection, depth
// counting): the optional debug-AOV arguments, the closure record buffer,
// hits that end a path and the path state every stage reads. Compiled into
// each of those programs after the path-tracer contract sources.

// The debug AOVs the render target binds (half4 per pixel), appended last
// to the argument lists of the kernels that declare them.
#ifdef AOV_DEBUG0
#define MSK_DEBUG_AOV0 , __global half *gAovDebug0
#else
#define MSK_DEBUG_AOV0
#endif
#ifdef AOV_DEBUG1
#define MSK_DEBUG_AOV1 , __global half *gAovDebug1
#else
#define MSK_DEBUG_AOV1
#endif
#ifdef AOV_DEBUG2
#define MSK_DEBUG_AOV2 , __global half *gAovDebug2
#else
#define MSK_DEBUG_AOV2
#endif
#ifdef AOV_DEBUG3
#define MSK_DEBUG_AOV3 , __global half *gAovDebug3
#else
#define MSK_DEBUG_AOV3
#endif
#define MSK_DEBUG_AOV_ARGS MSK_DEBUG_AOV0 MSK_DEBUG_AOV1 MSK_DEBUG_AOV2 MSK_DEBUG_AOV3

// The previous pdf that tells the implicit connection not to weight the
// emission a path finds (the path went on through an emitter unseen).
#define MSK_NO_MIS_PDF 123.0f

// A hit the path tracer reads as "nothing hit".
static inline bool msk_isMiss(const Hit* hit) { return hit->m_idx == -1; }
// A curve hit.
static inline bool msk_isCurve(const Hit* hit) { return hit->m_idx == -2; }

// A hit that ends the path where it is: no later stage shades it and no
// environment light is taken for it.
static inline void msk_terminateHit(__global Hit* hit)
{
    hit->m_fraction = 1.f;
    hit->m_idx = -1;
    hit->m_subShapeIdx = -2;
}

// A hit that is cleared: the path leaves the surface stages here.
static inline void msk_clearHit(__global Hit* hit)
{
    hit->m_fraction = 1.f;
    hit->m_idx = -1;
    hit->m_subShapeIdx = -1;
}

// A closure record moved between global and private memory as its five
// float4 words. Copied as bytes, the union's part of a private record stays
// in memory, in overlapping 32-byte pieces: reading it back waits until
// every store before it, the scattered global ones too, has left the core.
typedef union
{
    ClosureParams m_record;
    float4 m_words[5];
} MskClosureWords;
// The five words are the whole record: a record that grows fails to compile
// here instead of moving cut short.
typedef char MskClosureIsFiveWords[sizeof(ClosureParams) == 5 * sizeof(float4) ? 1 : -1];

static inline ClosureParams msk_loadClosure(__global const ClosureParams* p)
{
    __global const float4* w = (__global const float4*)p;
    MskClosureWords v;
    v.m_words[0] = w[0];
    v.m_words[1] = w[1];
    v.m_words[2] = w[2];
    v.m_words[3] = w[3];
    v.m_words[4] = w[4];
    return v.m_record;
}

static inline void msk_storeClosure(__global ClosureParams* p, const ClosureParams* c)
{
    MskClosureWords v;
    v.m_record = *c;
    __global float4* w = (__global float4*)p;
    w[0] = v.m_words[0];
    w[1] = v.m_words[1];
    w[2] = v.m_words[2];
    w[3] = v.m_words[3];
    w[4] = v.m_words[4];
}

// The visibility flags of the shape a hit names, 0 for misses and curves.
static inline uint msk_shapeFlags(const Hit* hit, SCENE_ARGS)
{
    if (hit->m_idx < 0 || hit->m_subShapeIdx < 0) return 0u;
    return Scene_getShape((uint)hit->m_subShapeIdx, SCENE_ARG_LIST)->m_flags;
}

// Unit direction of a ray.
static inline float4 msk_rayDirection(const Ray* ray)
{
    const float4 d = ray->m_to - ray->m_from;
    const float len = sqrt(msr_dot3(d, d));
    return len > 0.f ? make_float4(d.x / len, d.y / len, d.z / len, 0.f) : make_float4(0.f, 0.f, 0.f, 0.f);
}

// A transparent white closure: what an emitter a path must not see becomes.
static inline void msk_makeTransparent(ClosureParams* c)
{
    c->m_type = BRDF_TRANSPARENT;
    c->m_coeffx = c->m_coeffy = c->m_coeffz = 1.f;
    c->m_pdf = 1.f;
}

#endif
