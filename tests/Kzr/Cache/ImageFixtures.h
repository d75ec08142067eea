#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <ObImageCache.h>

#include "../ImageFiles.h"
#include "../TiffFiles.h"

#include <tiffio.h>

// Image files for the decoder tests, written by the tests themselves (the
// shared writers and the TIFF, DDS and KTX files only these tests read), and
// the helpers that decode them from a path and from memory.
namespace ImageFixtures {

using ImageFiles::Bmp;
using ImageFiles::Bytes;
using ImageFiles::Exr;
using ImageFiles::Gif1x1;
using ImageFiles::ExrChannel;
using ImageFiles::Hdr;
using ImageFiles::Jpeg;
using ImageFiles::Png;
using ImageFiles::ReadFile;
using ImageFiles::TempDir;
using ImageFiles::Tga;
using ImageFiles::WithChunkAfterHeader;
using ImageFiles::WriteFile;

using TiffFiles::Tiff;

// Overwrites the value of IFD entry `tag` of a little-endian classic TIFF.
void PatchTiffTag(Bytes& tiff, uint16_t tag, uint32_t value);

// DDS and KTX files built byte by byte.
void Put32(Bytes& bytes, uint32_t value);
Bytes DdsHeader(uint32_t width, uint32_t height, uint32_t mipCount, uint32_t fourCC, uint32_t pfFlags = 0x4,
                uint32_t bitCount = 0, uint32_t r = 0, uint32_t g = 0, uint32_t b = 0, uint32_t a = 0,
                uint32_t caps2 = 0, uint32_t depth = 0);
Bytes Dx10Header(uint32_t dxgiFormat, uint32_t dimension = 3, uint32_t miscFlag = 0, uint32_t arraySize = 1);
Bytes KtxHeader(uint32_t glType, uint32_t glTypeSize, uint32_t glFormat, uint32_t glInternalFormat, uint32_t width,
                uint32_t height, uint32_t depth, uint32_t arrayElements, uint32_t faces, uint32_t levels);

// Deterministic bytes 0, 1, 2, ... times `step`.
Bytes Pattern(size_t count, unsigned step = 7);

// The result of one decode: 0 and the record, or the failure's status and message.
struct Outcome
{
    int status = 0;
    std::string message;
    ObImageCache::Entry entry;
};

// Decodes through the context image cache's LoadImage (so the record's size is filled).
Outcome DecodeFile(const std::string& path);
Outcome DecodeMemory(const std::string& extension, const void* data, size_t size);

// Writes `bytes` to a file with `extension`, decodes it both ways and checks
// that the two records agree field by field and byte by byte.
Outcome DecodeBoth(const TempDir& dir, const std::string& extension, const Bytes& bytes);

// The pixel bytes of a decoded record.
Bytes PixelBytes(const ObImageCache::Entry& entry);

} // namespace ImageFixtures
