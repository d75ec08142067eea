/*
 * Computes the packed byte size of one mip level, or of a chain of levels, for a single face in 64
 * bits. ChainBytes sums LevelBytes over the levels, and both return false on overflow.
 */
#include "TextureImage.h"

#include <algorithm>

#include "ReaderSupport.h"

namespace TextureLayout {

namespace {

uint64_t LevelExtent(uint32_t extent, uint32_t level)
{
    // Shifting a 32-bit value by 32 or more is undefined, hence the guard; no extent falls below
    // 1.
    return std::max<uint64_t>(1, level < 32 ? extent >> level : 0);
}

uint64_t CeilDiv(uint64_t a, uint64_t b)
{
    return a / b + (a % b != 0);
}

} // namespace

bool LevelBytes(const TextureFormatTable::FormatInfo& format, uint32_t width, uint32_t height, uint32_t depth,
                uint32_t level, uint64_t& bytes)
{
    // A partial block counts whole: width 10 at level 1 is 5 texels, so two 4-wide blocks.
    const uint64_t blocksX = CeilDiv(LevelExtent(width, level), format.blockWidth);
    const uint64_t blocksY = CeilDiv(LevelExtent(height, level), format.blockHeight);
    const uint64_t slices = LevelExtent(depth, level);
    return KzrImageRead::CheckedProduct({blocksX, blocksY, slices, format.blockBytes}, bytes);
}

bool ChainBytes(const TextureFormatTable::FormatInfo& format, uint32_t width, uint32_t height, uint32_t depth,
                uint32_t levels, uint64_t& bytes)
{
    uint64_t total = 0;
    for (uint32_t level = 0; level < levels; ++level) {
        uint64_t levelBytes = 0;
        if (!LevelBytes(format, width, height, depth, level, levelBytes)
            || __builtin_add_overflow(total, levelBytes, &total))
            return false;
    }
    // Written only on success; zero levels give 0.
    bytes = total;
    return true;
}

uint32_t MaxLevels(uint32_t width, uint32_t height, uint32_t depth)
{
    uint32_t extent = std::max({width, height, depth, 1u});
    uint32_t levels = 1;
    // Extent 5 halves to 2, then 1: 3 levels.
    while (extent > 1) {
        extent >>= 1;
        ++levels;
    }
    return levels;
}

} // namespace TextureLayout
