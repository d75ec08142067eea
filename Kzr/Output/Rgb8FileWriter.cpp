// The one translation unit of this library that compiles stb_image_write. Its
// functions are static here (STB_IMAGE_WRITE_STATIC), so they cannot clash
// with another copy of stb linked into the same program.
#include "Rgb8FileWriter.h"

#include "CheckedFile.h"
#include "Rgb8Image.h"

#include <zlib.h>

#include <climits>
#include <cstdlib>

namespace {

// PNG's deflate stream comes from zlib rather than stb's own compressor: the
// same file format, and at level 4 (in place of stb's level 8, which has no
// zlib equal) about twice as fast as stb with a file a third smaller; higher
// levels cost several times the time for a few per cent on rendered images.
// stb frees the result with free().
constexpr int kPngZlibLevel = 4;

unsigned char* ZlibCompress(unsigned char* data, int dataLength, int* outLength, int quality)
{
    if (dataLength < 0)
        return nullptr;
    const uLong bound = compressBound(static_cast<uLong>(dataLength));
    // stb adds 57 bytes of chunks to the stream and counts them in int.
    if (bound > static_cast<uLong>(INT_MAX - 64))
        return nullptr;
    auto* out = static_cast<unsigned char*>(std::malloc(bound));
    if (!out)
        return nullptr;
    uLongf length = bound;
    (void)quality; const int level = kPngZlibLevel;
    if (compress2(out, &length, data, static_cast<uLong>(dataLength), level) != Z_OK)
    {
        std::free(out);
        return nullptr;
    }
    *outLength = static_cast<int>(length);
    return out;
}

} // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wtype-limits"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#define STBIW_ZLIB_COMPRESS ZlibCompress
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

// The largest byte count of any stb writer's working data for an image of
// three bytes a pixel: rows padded to four bytes (BMP) or led by a filter
// byte (PNG), plus the headers, all counted in int.
bool FitsStbByteCount(uint32_t width, uint32_t height) noexcept
{
    const uint64_t row = static_cast<uint64_t>(width) * 3 + 4; // exact: below 2^34
    const uint64_t limit = static_cast<uint64_t>(INT_MAX) - 64;
    return height == 0 || row <= limit / height;
}

constexpr uint32_t kMax16BitSize = 0xFFFF;

} // namespace

bool Rgb8FileFits(Rgb8FileKind kind, uint32_t width, uint32_t height) noexcept
{
    if (width == 0 || height == 0 || !FitsStbByteCount(width, height))
        return false;
    switch (kind)
    {
    case Rgb8FileKind::Png:
    case Rgb8FileKind::Bmp:
        return true;
    case Rgb8FileKind::Tga:
    case Rgb8FileKind::Jpeg:
        return width <= kMax16BitSize && height <= kMax16BitSize;
    }
    return false;
}

bool WriteRgb8File(Rgb8FileKind kind, const Rgb8Image& image, CheckedFile& file)
{
    if (!Rgb8FileFits(kind, image.Width(), image.Height()) || !file.Good())
        return false;
    const int w = static_cast<int>(image.Width());
    const int h = static_cast<int>(image.Height());
    const void* data = image.Data();
    switch (kind)
    {
    case Rgb8FileKind::Png:
        return stbi_write_png_to_func(CheckedFile::StbWrite, &file, w, h, 3, data, w * 3) != 0;
    case Rgb8FileKind::Bmp:
        return stbi_write_bmp_to_func(CheckedFile::StbWrite, &file, w, h, 3, data) != 0;
    case Rgb8FileKind::Tga:
        return stbi_write_tga_to_func(CheckedFile::StbWrite, &file, w, h, 3, data) != 0;
    case Rgb8FileKind::Jpeg:
        return stbi_write_jpg_to_func(CheckedFile::StbWrite, &file, w, h, 3, data, 100) != 0;
    }
    return false;
}
