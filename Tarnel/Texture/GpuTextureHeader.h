#pragma once

// The 96-byte record that describes one uploaded texture to the kernels
// (declared there as TextureHeader). The texel data of all textures is
// concatenated in one device buffer; the header points into it.
#include "Texture/TextureBase.h"

#include <cstddef>
#include <cstdint>

namespace Tarnel
{
// The render context's texture options that override a texture's own.
struct TextureGlobals
{
    float m_gamma = -1.f;                        // "texturegamma"; 0 or below: unset
    int32_t m_maxLodLevel = MAX_TEXTURE_LOD_LEVEL; // "maxmipmaplevel"
    float m_lodOffset = 0.f;                     // "mipmaplodoffset"
};

struct GpuTextureHeader
{
    uint64_t m_offset;
    uint16_t m_type;
    uint16_t m_options;
    float m_gamma;
    uint32_t m_width;
    uint32_t m_height;
    uint8_t m_maxLodLevel;
    uint8_t m_lodMax;
    uint16_t m_pad0;
    float m_lodOffset;
    uint32_t m_lodOffsetTable[MAX_TEXTURE_LOD_LEVEL];

    // The header of a texture whose raw data starts at byte offset in the
    // combined buffer.
    static GpuTextureHeader make(const TextureBase& texture, uint64_t offset,
                                 const TextureGlobals& globals);
};

static_assert(sizeof(GpuTextureHeader) == 96);
static_assert(offsetof(GpuTextureHeader, m_type) == 8);
static_assert(offsetof(GpuTextureHeader, m_options) == 10);
static_assert(offsetof(GpuTextureHeader, m_gamma) == 12);
static_assert(offsetof(GpuTextureHeader, m_width) == 16);
static_assert(offsetof(GpuTextureHeader, m_height) == 20);
static_assert(offsetof(GpuTextureHeader, m_maxLodLevel) == 24);
static_assert(offsetof(GpuTextureHeader, m_lodMax) == 25);
static_assert(offsetof(GpuTextureHeader, m_pad0) == 26);
static_assert(offsetof(GpuTextureHeader, m_lodOffset) == 28);
static_assert(offsetof(GpuTextureHeader, m_lodOffsetTable) == 32);
} // namespace Tarnel
