#pragma once

#include <cstdint>

#include "ImageFiles.h"

// DDS and KTX 1 files for the tests, benchmarks and fuzz seeds, built byte by
// byte: the headers, to which the caller appends the texel data.
namespace TextureFiles {

using ImageFiles::Bytes;

// Appends a little-endian 32-bit value.
void Put32(Bytes& bytes, uint32_t value);
// The magic and the 124-byte header; a pixel-format block of `fourCC` (with
// DDPF_FOURCC by default) or of the bit count and masks.
Bytes DdsHeader(uint32_t width, uint32_t height, uint32_t mipCount, uint32_t fourCC, uint32_t pfFlags = 0x4,
                uint32_t bitCount = 0, uint32_t r = 0, uint32_t g = 0, uint32_t b = 0, uint32_t a = 0,
                uint32_t caps2 = 0, uint32_t depth = 0);
// The DX10 header that follows a DdsHeader of fourCC "DX10".
Bytes Dx10Header(uint32_t dxgiFormat, uint32_t dimension = 3, uint32_t miscFlag = 0, uint32_t arraySize = 1);
// The identifier and header of a little-endian KTX 1 file without key-value
// data.
Bytes KtxHeader(uint32_t glType, uint32_t glTypeSize, uint32_t glFormat, uint32_t glInternalFormat, uint32_t width,
                uint32_t height, uint32_t depth, uint32_t arrayElements, uint32_t faces, uint32_t levels);

} // namespace TextureFiles
