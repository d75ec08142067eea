#ifndef TARNEL_CLKERNELS_SHADERINPUTSCL_H
#define TARNEL_CLKERNELS_SHADERINPUTSCL_H

// The device's record of one shading point. The host compiles the same text
// as gm::ShaderInputsCL, a mirror whose layout the engine checks against the
// device's (vectors aligned as the device aligns them); the host's own
// shading record is ShaderInputs (Material/ShaderInputs.h). The device record
// has no generator or shape pointer and no side lane.
#ifndef __OPENCL_VERSION__
#include "ClKernels/ClCompat.h"
#define GM_SHADER_INPUTS_CL ShaderInputsCL
#else
#define GM_SHADER_INPUTS_CL ShaderInputs
#endif

TARNEL_NS_BEGIN
GM_NS_BEGIN

typedef struct
{
    float4 m_p;
    float4 m_n;
    float4 m_ng;
    float4 m_inVec;
    float4 m_outVec;
    float4 m_origin;
    float4 m_pLocal;
    float4 m_dpdu;
    float4 m_dpdv;
    // Half-precision values, read with vload_half.
    uint16_t m_vtxValues[4];
    uint16_t m_rayDiffX[2];
    uint16_t m_rayDiffY[2];
    gmFloat3 m_uv;
    float m_outsideIor;
    gmFloat3 m_uv1;
    uint8_t m_isEntering;
    uint8_t m_normalIsInverted;
    uint8_t m_ignoringIor;
    // 1 at a point of an environment image (a ray that left the scene, a
    // light sample of the image): image textures read level 0 there, as the
    // image light itself does, whatever the size of the image.
    uint8_t m_envLookup;
    float m_aoDist;
    float m_aoInvDist;
    uint32_t m_shapeIdx;
    uint32_t m_padd2;
} GM_SHADER_INPUTS_CL;

// Defaults of a new record; every other field is the caller's.
GM_FUNC void initShaderInputs(GM_SHADER_INPUTS_CL* s)
{
    s->m_outsideIor = 1.f;
    s->m_isEntering = 1;
    s->m_normalIsInverted = 0;
    s->m_ignoringIor = 0;
    s->m_envLookup = 0;
    s->m_shapeIdx = 0;
    for (int i = 0; i < 4; ++i) s->m_vtxValues[i] = 0;
}

GM_NS_END
TARNEL_NS_END

#endif
