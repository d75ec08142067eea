#pragma once

// The build-cache record of a compiled image texture and the mip layout it
// describes. A record is a 56-byte little-endian header (version 1, width,
// height, maxMipLevel, the seven mip word offsets, type, flags, channels)
// followed by the compiled store's words. Records come from disk, so the
// reader trusts nothing: the layout the header claims must be the one its
// resolution gives, and the words present must be exactly what it needs.
#include "Common/VectorTypes.h"
#include "Material/Texture/TextureTypes.h"

#include <cstdint>
#include <string>

namespace TarnelNext
{
// Largest width or height a texture accepts: the device header carries
// both in 16 bits.
constexpr int32_t kMaxTextureSide = 65535;
// Levels with a side of this or less end the mip chain.
constexpr int32_t kMipMinSide = 32;
// The mip chain holds at most this many levels.
constexpr uint32_t kMaxMipLevels = 6;

// 4 * ceil(n / 4) for n >= 0.
inline int64_t ceil4(int64_t n) { return (n + 3) & ~int64_t(3); }

constexpr uint64_t kTextureRecordHeaderSize = 56;
constexpr int32_t kTextureRecordVersion = 1;

// Mip chain of a BC3 texture of resolution res: the levels from maxMipLevel
// (smallest, word 0) to 0 (last), each ceil4(W >> k) x ceil4(H >> k) texels
// (ceil4(W) x ceil4(H) for level 0), at one byte per texel.
struct MipLayout
{
    uint32_t maxMipLevel = 0;
    uint32_t offsets[MAX_MIP_LEVEL + 1] = {};
    uint64_t totalWords = 0;
};
// res with both sides in 1..65535; anything else gives an empty layout.
MipLayout computeMipLayout(int2 res);

struct TextureRecord
{
    int32_t version = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t maxMipLevel = 0;
    uint32_t offsets[MAX_MIP_LEVEL + 1] = {};
    int32_t type = 0;
    uint32_t flags = 0;
    int32_t channels = 0;
    uint64_t wordCount = 0;
};

// Parses and checks a record of size bytes. False for a short header, a
// version other than 1, a resolution outside 1..65535, a type other than
// TEX_RGBA8, a channel count outside 0..4, a mip level or offset that is not
// the one the resolution gives, or a word count that differs from the
// layout's (or is not whole words). On success the words start at byte 56.
bool parseTextureRecord(const uint8_t* bytes, uint64_t size, TextureRecord& out);
// The 56 header bytes of a record.
void writeTextureRecordHeader(const TextureRecord& record, uint8_t* header);
} // namespace TarnelNext
