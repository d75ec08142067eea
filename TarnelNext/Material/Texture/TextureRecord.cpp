/*
 * Computes where each mip level of a block-compressed texture lies, and reads and writes the
 * 56-byte header that stores those positions. The parser works the layout out again from the
 * stored resolution and accepts a record only when both agree, so a change to the results of
 * computeMipLayout makes it reject records written before. The byte positions of the header fields
 * appear in both the parser and the writer and have to change together.
 */
#include "Material/Texture/TextureRecord.h"

#include <cstring>

namespace TarnelNext
{
namespace
{
uint32_t readU32(const uint8_t* p)
{
    // The casts come before the shifts: a byte promoted to int would overflow when 0x80 or more is
    // shifted by 24.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void writeU32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
} // namespace

MipLayout computeMipLayout(int2 res)
{
    MipLayout layout;
    if (res.x < 1 || res.y < 1 || res.x > kMaxTextureSide || res.y > kMaxTextureSide) return layout;
    uint32_t levels = 1;
    // For 256 x 256 the sides 128 and 64 pass and 32 stops the loop, so levels is 3. Level 2 then
    // starts at word 0, level 1 at 1024 and level 0 at 5120, and totalWords is 21504.
    while (levels < kMaxMipLevels && ceil4(res.x >> levels) > kMipMinSide && ceil4(res.y >> levels) > kMipMinSide)
        ++levels;
    layout.maxMipLevel = levels - 1;
    uint64_t offset = 0;
    for (int level = int(layout.maxMipLevel); level >= 1; --level)
    {
        layout.offsets[level] = uint32_t(offset);
        offset += uint64_t(ceil4(res.x >> level)) * uint64_t(ceil4(res.y >> level)) / 4;
    }
    layout.offsets[0] = uint32_t(offset);
    layout.totalWords = offset + uint64_t(ceil4(res.x)) * uint64_t(ceil4(res.y)) / 4;
    return layout;
}

bool parseTextureRecord(const uint8_t* bytes, uint64_t size, TextureRecord& out)
{
    if (!bytes || size < kTextureRecordHeaderSize) return false;
    TextureRecord r;
    r.version = int32_t(readU32(bytes));
    if (r.version != kTextureRecordVersion) return false;
    r.width = int32_t(readU32(bytes + 4));
    r.height = int32_t(readU32(bytes + 8));
    r.maxMipLevel = readU32(bytes + 12);
    for (int k = 0; k <= MAX_MIP_LEVEL; ++k) r.offsets[k] = readU32(bytes + 16 + 4 * k);
    r.type = int32_t(readU32(bytes + 44));
    r.flags = readU32(bytes + 48);
    r.channels = int32_t(readU32(bytes + 52));
    // Has to come before computeMipLayout, whose empty result for a bad side would match a header
    // of zero offsets with no payload.
    if (r.width < 1 || r.height < 1 || r.width > kMaxTextureSide || r.height > kMaxTextureSide) return false;
    if (r.type != TEX_RGBA8 || r.channels < 0 || r.channels > 4) return false;
    const uint64_t payload = size - kTextureRecordHeaderSize;
    if (payload % 4 != 0) return false;
    r.wordCount = payload / 4;
    const MipLayout layout = computeMipLayout({r.width, r.height});
    if (r.maxMipLevel != layout.maxMipLevel || r.wordCount != layout.totalWords) return false;
    if (std::memcmp(r.offsets, layout.offsets, sizeof(r.offsets)) != 0) return false;
    out = r;
    return true;
}

void writeTextureRecordHeader(const TextureRecord& r, uint8_t* header)
{
    writeU32(header, uint32_t(r.version));
    writeU32(header + 4, uint32_t(r.width));
    writeU32(header + 8, uint32_t(r.height));
    writeU32(header + 12, r.maxMipLevel);
    for (int k = 0; k <= MAX_MIP_LEVEL; ++k) writeU32(header + 16 + 4 * k, r.offsets[k]);
    writeU32(header + 44, uint32_t(r.type));
    writeU32(header + 48, r.flags);
    writeU32(header + 52, uint32_t(r.channels));
}
} // namespace TarnelNext
