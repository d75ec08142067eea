#ifndef TARNEL_CLKERNELS_CLOSUREPARAMS_H
#define TARNEL_CLKERNELS_CLOSUREPARAMS_H

// The record of the one closure a closure program selected at a path vertex:
// its BrdfType, colour, shading normal, the probability of the program's
// stochastic choice, and the parameters of that closure. Same text in both
// builds; float4 members are 16-byte aligned in both.
#ifndef __OPENCL_VERSION__
#include "ClKernels/ClCompat.h"
#include "ClKernels/MaterialTypes.h"
#endif

#define VFLAGS_NONE 0
#define VFLAGS_SINGLE_SCATTER 1

TARNEL_NS_BEGIN
GM_NS_BEGIN

typedef struct
{
    float m_roughness;
} ClosureDiffuseParams;

typedef struct
{
    float m_ior;
    float m_roughness;
    float m_rotation; // turns
    float m_anisotropic;
    float4 m_tangent; // dpdu
    float m_caustics;
} ClosureMicrofacetParams;

typedef struct
{
    float m_ior;
    float m_caustics;
} ClosureRefractionParams;

typedef struct
{
    float4 m_tangent;
    float m_roughnessX;
    float m_roughnessY;
    float m_rotation; // radians
    int m_padd;
} ClosureWardParams;

typedef struct
{
    float m_sSx, m_sSy, m_sSz;
    float m_sAx, m_sAy, m_sAz;
    float m_ex, m_ey, m_ez;
    float m_gx, m_gy, m_gz;
} ClosureVolumeParams;

typedef union
{
    ClosureDiffuseParams m_diffuse;
    ClosureMicrofacetParams m_microfacet;
    ClosureRefractionParams m_refraction;
    ClosureWardParams m_ward;
    ClosureVolumeParams m_volume;
} ClosureParamsUnion;

typedef struct
{
    float m_coeffx, m_coeffy, m_coeffz;
    int m_type;
    float m_nx, m_ny, m_nz;
    float m_pdf;
    ClosureParamsUnion m_params;
} ClosureParams;

GM_FUNC void setCoeff(ClosureParams* p, float4 c)
{
    p->m_coeffx = c.x;
    p->m_coeffy = c.y;
    p->m_coeffz = c.z;
}
GM_FUNC void setN(ClosureParams* p, float4 n)
{
    p->m_nx = n.x;
    p->m_ny = n.y;
    p->m_nz = n.z;
}
GM_FUNC void setCoeffAndN(ClosureParams* p, float4 c, float4 n)
{
    setCoeff(p, c);
    setN(p, n);
}
GM_FUNC float4 getCoeff(const ClosureParams* p) { return make_float4(p->m_coeffx, p->m_coeffy, p->m_coeffz, 0.f); }
GM_FUNC float4 getN(const ClosureParams* p) { return make_float4(p->m_nx, p->m_ny, p->m_nz, 0.f); }

// Scattering, absorption and emission are stored with negative lanes raised
// to 0; the phase asymmetry as it is.
GM_FUNC void setVolumeProps(ClosureParams* p, float4 sS, float4 sA, float4 e, float4 g)
{
    ClosureVolumeParams* v = &p->m_params.m_volume;
    v->m_sSx = fmax(sS.x, 0.f);
    v->m_sSy = fmax(sS.y, 0.f);
    v->m_sSz = fmax(sS.z, 0.f);
    v->m_sAx = fmax(sA.x, 0.f);
    v->m_sAy = fmax(sA.y, 0.f);
    v->m_sAz = fmax(sA.z, 0.f);
    v->m_ex = fmax(e.x, 0.f);
    v->m_ey = fmax(e.y, 0.f);
    v->m_ez = fmax(e.z, 0.f);
    v->m_gx = g.x;
    v->m_gy = g.y;
    v->m_gz = g.z;
}
GM_FUNC void getVolumeProps(const ClosureParams* p, float4* sS, float4* sA, float4* e, float4* g)
{
    const ClosureVolumeParams* v = &p->m_params.m_volume;
    *sS = make_float4(v->m_sSx, v->m_sSy, v->m_sSz, 0.f);
    *sA = make_float4(v->m_sAx, v->m_sAy, v->m_sAz, 0.f);
    *e = make_float4(v->m_ex, v->m_ey, v->m_ez, 0.f);
    *g = make_float4(v->m_gx, v->m_gy, v->m_gz, 0.f);
}
GM_FUNC void setVolumeFlags(ClosureParams* p, float flag)
{
    p->m_coeffx = flag;
    p->m_coeffy = -1.f;
    p->m_coeffz = -1.f;
}
GM_FUNC int getVolumeFlags(const ClosureParams* p) { return p->m_coeffx == 0.f ? VFLAGS_SINGLE_SCATTER : VFLAGS_NONE; }
GM_FUNC void setGridIdx(ClosureParams* p, uint32_t idx) { p->m_coeffy = (float)idx; }
GM_FUNC void setEmissionGridIdx(ClosureParams* p, uint32_t idx) { p->m_coeffz = (float)idx; }
GM_FUNC uint32_t getGridIdx(const ClosureParams* p) { return (uint32_t)p->m_coeffy; }
GM_FUNC uint32_t getEmissionGridIdx(const ClosureParams* p) { return (uint32_t)p->m_coeffz; }

// The closure types whose record takes the relative index of refraction at a
// hit and whose path moves through the nested-media stack there; for every
// other type updateMaterialData leaves record and stack as they are.
GM_FUNC bool closureEntersOrLeavesMedium(int type)
{
    return type == BRDF_REFRACT || type == BRDF_MICROFACET_REFRACTION || type == BRDF_MICROFACET_ANISOTROPIC_REFRACTION;
}

// The closure record of a material whose surface program gives one record at
// every hit up to the hit's normal and sides, as the host finds it when the
// materials compile (GraphMaterialSystem::getConstantClosureTable): shader
// execution copies it in place of a run of the program. Record 0 is the one
// at the camera vertex (no roughness clamp), record 1 the one at any deeper
// vertex made with m_roughnessClamp; a launch with another clamp runs the
// program there. One entry per material, flags 0 where the program runs.
#define CONSTANT_CLOSURE_VALID 1u
// The record's normal is the hit's shading normal.
#define CONSTANT_CLOSURE_NORMAL_OF_HIT 2u
// The colour is black where the ray meets the back of the geometric normal.
#define CONSTANT_CLOSURE_BLACK_FROM_BEHIND 4u

typedef struct
{
    ClosureParams m_record[2];
    float m_roughnessClamp;
    uint32_t m_flags;
    uint32_t m_padd[2];
} ConstantClosureEntry;

GM_NS_END
TARNEL_NS_END

#ifndef __OPENCL_VERSION__
static_assert(sizeof(Tarnel::gm::ClosureParams) == 80, "the device reads 80-byte closure records");
static_assert(sizeof(Tarnel::gm::ConstantClosureEntry) == 176, "the device reads 176-byte constant closure entries");
#endif

#endif
