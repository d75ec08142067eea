#pragma once

// The host's record of one shading point, read by every evaluation of a
// material on the CPU. The device's record of the same name is the embedded
// ClKernels/ShaderInputsCL.h (host mirror gm::ShaderInputsCL); both layouts
// are pinned below.
#include "ClKernels/ShaderInputsCL.h"
#include "Math/VectorTypes.h"

#include <cfloat>
#include <cstddef>
#include <cstdint>

namespace Tarnel
{
class RandomNumberGenBase;
class ShapeBase;

// Per-vertex values interpolated at a hit.
constexpr int MAX_VTX_VALUES = 4;

// Groups of ShaderInputs fields that a hit fills only when something reads
// them: the closure programs of its material (GraphMaterialSystem::
// getMaterialInputs), a debug stage or an output channel. The position, the
// two normals, the incoming direction and the shape are always filled.
enum ShaderInputGroup : uint32_t
{
    SHADER_INPUT_UV = 1u << 0,                // m_uv
    SHADER_INPUT_UV1 = 1u << 1,               // m_uv1
    SHADER_INPUT_RAY_DIFFERENTIALS = 1u << 2, // m_rayDiffX, m_rayDiffY
    SHADER_INPUT_TANGENTS = 1u << 3,          // m_dpdu, m_dpdv
    SHADER_INPUT_LOCAL_POSITION = 1u << 4,    // m_pLocal
    SHADER_INPUT_ORIGIN = 1u << 5,            // m_origin
    SHADER_INPUT_VERTEX_VALUES = 1u << 6,     // m_vtxValues
    SHADER_INPUT_ALL = (1u << 7) - 1u,
};

struct ShaderInputs
{
    // Sets the nested-media defaults and the ambient-occlusion distances;
    // every other field is the caller's to fill before a call that reads it.
    ShaderInputs() = default;

    // 1 for a hit on the front of the surface, -1 otherwise.
    float getSide() const { return m_n.w; }

    float4 m_p;
    // Shading normal; the fourth lane is the side of the hit (getSide).
    float4 m_n;
    float4 m_ng;
    // Incoming ray direction, pointing towards the surface.
    float4 m_inVec;
    // Second direction of an evaluation (towards the light or the next vertex).
    float4 m_outVec;
    // Reference point of the object for procedural uv nodes.
    float4 m_origin;
    float4 m_pLocal;
    float4 m_dpdu;
    float4 m_dpdv;
    // Texture-space footprint of the ray along image x and y (du, dv each).
    half m_rayDiffX[2];
    half m_rayDiffY[2];
    float3 m_uv;
    float m_outsideIor = 1.f;
    float3 m_uv1;
    uint8_t m_isEntering = 1;
    uint8_t m_normalIsInverted = 0;
    uint8_t m_ignoringIor = 0;
    float m_aoDist = FLT_MAX;
    float m_aoInvDist = FLT_MAX;
    uint32_t m_shapeIdx;
    RandomNumberGenBase* m_rng;
    const ShapeBase* m_shape;
    half m_vtxValues[MAX_VTX_VALUES];
};

static_assert(offsetof(ShaderInputs, m_dpdv) == 128);
static_assert(offsetof(ShaderInputs, m_rayDiffX) == 144 && offsetof(ShaderInputs, m_rayDiffY) == 148);
static_assert(offsetof(ShaderInputs, m_uv) == 152 && offsetof(ShaderInputs, m_outsideIor) == 164);
static_assert(offsetof(ShaderInputs, m_uv1) == 168 && offsetof(ShaderInputs, m_isEntering) == 180);
static_assert(offsetof(ShaderInputs, m_aoDist) == 184 && offsetof(ShaderInputs, m_shapeIdx) == 192);
static_assert(offsetof(ShaderInputs, m_rng) == 200 && offsetof(ShaderInputs, m_shape) == 208);
static_assert(offsetof(ShaderInputs, m_vtxValues) == 216 && sizeof(ShaderInputs) == 224);

// The device record as the device lays it out (float3 takes 16 bytes there).
namespace gm
{
static_assert(offsetof(ShaderInputsCL, m_vtxValues) == 144);
static_assert(offsetof(ShaderInputsCL, m_rayDiffX) == 152 && offsetof(ShaderInputsCL, m_rayDiffY) == 156);
static_assert(offsetof(ShaderInputsCL, m_uv) == 160 && offsetof(ShaderInputsCL, m_outsideIor) == 176);
static_assert(offsetof(ShaderInputsCL, m_uv1) == 192 && offsetof(ShaderInputsCL, m_isEntering) == 208);
static_assert(offsetof(ShaderInputsCL, m_envLookup) == 211 && offsetof(ShaderInputsCL, m_aoDist) == 212);
static_assert(offsetof(ShaderInputsCL, m_shapeIdx) == 220 && offsetof(ShaderInputsCL, m_padd2) == 224);
static_assert(sizeof(ShaderInputsCL) == 240);
} // namespace gm
} // namespace Tarnel
