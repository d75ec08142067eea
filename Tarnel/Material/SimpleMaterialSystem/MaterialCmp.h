#pragma once

// Device records of the simple material system: one MaterialCmp per material
// and one MaterialDescCmp (three packed words) per description.
#include "Material/SimpleMaterialSystem/SimpleMaterial.h"

#include <cstdint>

namespace Tarnel
{
struct alignas(16) MaterialCmp
{
    float m_ns = 0.f;
    float m_ni = 1.f;
    float m_d = 1.f;
    uint32_t m_type = 0;
    float4 m_kd = {0.f, 0.f, 0.f, 0.f};
    float4 m_params = {0.f, 0.f, 0.f, 0.f};
    int32_t m_kdTextureIdx = -1;
    int32_t m_ksTextureIdx = -1;
    int32_t m_bmpTextureIdx = -1;
    int32_t m_nsTextureIdx = -1;
    MaterialVolume m_vol;
};
static_assert(sizeof(MaterialCmp) == 160, "host material record");

struct MaterialDescCmp
{
    uint32_t m_w32 = 0;
    uint32_t m_data32 = 0;
    uint32_t m_ior32 = 0;
};
static_assert(sizeof(MaterialDescCmp) == 12, "description record");

namespace MaterialCmpCodec
{
constexpr uint32_t kNoTexture = 0xffff;
constexpr uint32_t kLeafBit = 0x8000;
constexpr uint32_t kNotFound = 0xffff;
constexpr uint32_t kAddBit = 0x80000000u;
constexpr uint32_t kMaxIndex = 0x7fff;

// 0 for ior <= 0 (or not a number), 0xffff above 10, else ior / 10 * 65535.
inline uint32_t compressIor(float ior)
{
    if (!(ior > 0.f)) return 0;
    if (ior > 10.f) return 0xffff;
    return static_cast<uint32_t>(ior / 10.f * 65535.f);
}
inline float decompressIor(uint32_t v) { return static_cast<float>(v & 0xffff) / 65535.f * 10.f; }
// Weight in [0, 1] to its 15-bit field.
inline uint32_t compressWeight(float w)
{
    if (!(w > 0.f)) return 0;
    if (w >= 1.f) return 32767;
    return static_cast<uint32_t>(32767.f * w);
}
} // namespace MaterialCmpCodec
} // namespace Tarnel
