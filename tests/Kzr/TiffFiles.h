#pragma once

#include <cstdint>
#include <functional>

#include <tiffio.h>

#include "ImageFiles.h"

// TIFF files for the tests, benchmarks and fuzz seeds, written through libtiff
// into a scratch file of a folder the caller owns.
namespace TiffFiles {

using ImageFiles::Bytes;
using ImageFiles::TempDir;

// A TIFF written through libtiff: `write` sets the tags and writes the data.
Bytes Tiff(const TempDir& dir, const std::function<void(TIFF*)>& write);

// The layout of a contiguous image with one sample format.
struct Layout
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t samples = 3;
    uint16_t bits = 8;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    uint16_t compression = COMPRESSION_NONE;
    uint32_t rowsPerStrip = 16; // strips of this many rows, or tiles of
    uint32_t tileSide = 0;      // tileSide x tileSide when not 0
};

// A TIFF of `pixels` (rows top first, samples interleaved) in `layout`.
Bytes Image(const TempDir& dir, const Layout& layout, const Bytes& pixels);

} // namespace TiffFiles
