#pragma once
// BC3 (DXT5) block compression of 8-bit RGBA images and decoding of single
// texels. One block is 16 bytes: alpha endpoints a0, a1 (bytes 0-1), sixteen
// 3-bit alpha indices (bytes 2-7), colour endpoints c0, c1 in RGB 5:6:5
// (bytes 8-11) and sixteen 2-bit colour indices (bytes 12-15), all
// little-endian; texel (x, y) of a block has index number 4y + x. The blocks
// of a w x h image are stored row by row of 4 x 4 tiles.
#include "Math/VectorTypes.h"

namespace Tarnel
{
class DxtCompressor
{
public:
    // Compresses one block from its 16 texels (64 bytes RGBA, row by row).
    static uint4 compressBlock(const unsigned char* texels);

    // Compresses a w x h image (size.x = w, size.y = h) into (w / 4) * (h / 4)
    // blocks. Both sides must be multiples of 4; other sizes are refused
    // (returns false, nothing is written), so are null pointers and negative
    // sides. An image with a side of 0 has no blocks and returns true.
    static bool compress(const u8x4* texels, const int2& size, unsigned int* blocks);

    // The texel at (x, y), each 0..3, of one block.
    static u8x4 decompressBlock(const uint4& block, int x, int y);

    // The texel at (x, y) of a compressed w x h image. The position must lie
    // inside the image.
    static u8x4 decompress(const unsigned int* blocks, const int2& size, int x, int y);
};
} // namespace Tarnel
