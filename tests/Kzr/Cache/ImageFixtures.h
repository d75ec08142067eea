#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <ObImageCache.h>

#include "../ImageFiles.h"
#include "../TextureFiles.h"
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
using TextureFiles::DdsHeader;
using TextureFiles::Dx10Header;
using TextureFiles::KtxHeader;
using TextureFiles::Put32;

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
