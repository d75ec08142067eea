#pragma once

#include <cstdint>

#include "ReaderSupport.h"

// The first image of a TIFF file through libtiff, read one of three ways:
// - IEEE float samples (sample format 3, 32 bits, in strips) as floats;
// - untyped samples (sample format 4, in strips) as bytes, one per sample, or
//   one bit per pixel expanded to bytes (a set bit gives 0, a clear one 255,
//   the most significant bit first);
// - everything else, tiled files among them, through libtiff's RGBA reader as
//   four bytes per pixel, red first.
// Rows come top first. Before anything is allocated, the sizes the directory
// declares are checked against the bytes of the file, and every strip or tile
// must lie inside it. libtiff's messages are not printed.
namespace TiffReader {

struct Image
{
    KzrImageRead::MallocBytes pixels;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 0;
    bool isFloat = false;  // 32-bit float channels, else 8-bit
    uint64_t rowBytes = 0; // bytes of one row, no padding
};

// False for a file that cannot be read as above; `failure` then names the
// step that failed ("Can't load TIFF image" and a suffix). May throw
// std::bad_alloc.
bool ReadFile(const char* path, Image& image, const char*& failure);
bool ReadMemory(const void* data, uint64_t size, Image& image, const char*& failure);

} // namespace TiffReader
