#pragma once

// Texel formats, wrap modes, flag bits and the mip limit of the engine's
// textures, as the texture headers of the kernels carry them.
#include <cstdint>

namespace TarnelNext
{
enum TextureType : uint32_t
{
    TEX_RGBA16F = 0,
    TEX_RGBA8 = 1,
    TEX_RGBA8_BC = 2,
    TEX_R8 = 3,
    TEX_R16F = 4,
    TEX_UDIM = 5,
};

enum TextureWrap : uint32_t
{
    WRAP_NONE = 0,
    WRAP_CLAMP = 1,
    WRAP_PERIODIC = 2,
    WRAP_MIRROR = 3,
};

// The flag word's bits; the other bits are kept as written.
constexpr uint32_t TEX_FLAG_COMPRESSED = 0x2;
constexpr uint32_t TEX_FLAG_INDEXED = 0x4;
constexpr uint32_t TEX_FLAG_RESIDENT = 0x80000000u;
constexpr int MAX_MIP_LEVEL = 6;
} // namespace TarnelNext
