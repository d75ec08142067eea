/*
 * Builds texture file headers in memory as byte strings. Put32 is the base of all three builders:
 * it appends one value, so the order of the calls is the order of the fields in the file. The
 * builders keep no state and check nothing, so a test can also ask for headers that contradict
 * themselves.
 */
#include "TextureFiles.h"

namespace TextureFiles {

void Put32(Bytes& bytes, uint32_t value)
{
    // The shift picks the low byte first on hosts of either byte order: 0x1000 becomes 00 10 00
    // 00.
    for (int b = 0; b < 4; ++b)
        bytes.push_back(static_cast<unsigned char>(value >> (8 * b)));
}

Bytes DdsHeader(uint32_t width, uint32_t height, uint32_t mipCount, uint32_t fourCC, uint32_t pfFlags,
                uint32_t bitCount, uint32_t r, uint32_t g, uint32_t b, uint32_t a, uint32_t caps2, uint32_t depth)
{
    Bytes out = {'D', 'D', 'S', ' '};
    Put32(out, 124);
    // The mip bit needs a count above 1, but the count itself is written below as given, even 0.
    Put32(out, 0x1 | 0x2 | 0x4 | 0x1000 | (mipCount > 1 ? 0x20000 : 0) | (depth ? 0x800000 : 0));
    Put32(out, height);
    Put32(out, width);
    Put32(out, 0); // pitch or linear size
    Put32(out, depth);
    Put32(out, mipCount);
    for (int i = 0; i < 11; ++i)
        Put32(out, 0);
    Put32(out, 32); // pixel format block
    Put32(out, pfFlags);
    Put32(out, fourCC);
    Put32(out, bitCount);
    Put32(out, r);
    Put32(out, g);
    Put32(out, b);
    Put32(out, a);
    Put32(out, 0x1000); // caps
    Put32(out, caps2);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    return out;
}

Bytes Dx10Header(uint32_t dxgiFormat, uint32_t dimension, uint32_t miscFlag, uint32_t arraySize)
{
    Bytes out;
    Put32(out, dxgiFormat);
    Put32(out, dimension);
    Put32(out, miscFlag);
    Put32(out, arraySize);
    Put32(out, 0);
    return out;
}

Bytes KtxHeader(uint32_t glType, uint32_t glTypeSize, uint32_t glFormat, uint32_t glInternalFormat, uint32_t width,
                uint32_t height, uint32_t depth, uint32_t arrayElements, uint32_t faces, uint32_t levels)
{
    Bytes out = {0xAB, 'K', 'T', 'X', ' ', '1', '1', 0xBB, '\r', '\n', 0x1A, '\n'};
    // The first value comes out as the bytes 01 02 03 04, which tells a reader the byte order.
    for (uint32_t value : {0x04030201u, glType, glTypeSize, glFormat, glInternalFormat, glFormat, width, height, depth,
                           arrayElements, faces, levels, 0u})
        Put32(out, value);
    return out;
}

} // namespace TextureFiles
