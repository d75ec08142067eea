#pragma once

#include <cstdint>

// The texel formats the DDS and KTX readers know, identified by the numbering
// of the texture-format enumeration the engines' texture code shares (the
// "texture format id"), with their block layout, and the map from those ids
// to the image record's 59 stored-GPU-format codes.
namespace TextureFormatTable {

struct FormatInfo
{
    uint32_t id;          // texture format id
    uint32_t blockWidth;  // texels per block across (1 for plain formats)
    uint32_t blockHeight; // texels per block down
    uint32_t blockBytes;  // bytes per block (per texel for plain formats)
};

// The layout of a format id, or null for an id this reader does not know.
const FormatInfo* Find(uint32_t id);

// The id of a DXGI format (DDS files with the DX10 header), 0 when unknown.
uint32_t FromDxgi(uint32_t dxgiFormat);

// The id of a KTX file's GL internal format, format and type, 0 when unknown.
uint32_t FromGl(uint32_t internalFormat, uint32_t format, uint32_t type);

// The id of a DDS file without the DX10 header, from its pixel-format block,
// 0 when unknown.
uint32_t FromDdsPixelFormat(uint32_t flags, uint32_t fourCC, uint32_t bitCount, uint32_t redMask,
                            uint32_t greenMask, uint32_t blueMask, uint32_t alphaMask);

// The stored-GPU-format code (1 to 59) of a format id, 0 for every id
// outside the table. The map is built once, on first use.
uint32_t CodeOf(uint32_t id);

} // namespace TextureFormatTable
