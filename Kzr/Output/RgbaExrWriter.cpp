/*
 * Turns a frame buffer's interleaved RGBA floats into an OpenEXR file held in memory, then hands
 * the finished bytes to the checked file in one write. The size test runs first, so the later
 * casts to int cannot overflow. Pixels are split into four float planes, which tinyexr reads
 * through borrowed pointers and stores as half floats. Nothing reaches the file unless encoding
 * succeeded.
 */
#include "RgbaExrWriter.h"

#include "CheckedFile.h"
#include "FrameBufferPixels.h"

#include <tinyexr.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct FreeDeleter
{
    void operator()(unsigned char* p) const noexcept { std::free(p); }
};

} // namespace

// The product is taken in 64 bits so it cannot wrap: 65536 x 32768 gives 2147483648, one more than
// INT_MAX, and is refused, though each side alone would pass.
bool RgbaExrFileFits(uint32_t width, uint32_t height) noexcept
{
    // tinyexr takes int sizes and counts the pixels of one plane in int.
    return width != 0 && height != 0 && width <= INT_MAX && height <= INT_MAX &&
           static_cast<uint64_t>(width) * height <= static_cast<uint64_t>(INT_MAX);
}

bool WriteRgbaExrFile(const FrameBufferPixels& pixels, CheckedFile& file)
{
    const uint32_t width = pixels.Width();
    const uint32_t height = pixels.Height();
    if (!RgbaExrFileFits(width, height) || !file.Good())
        return false;

    // Planes in the stored channel order A, B, G, R.
    const size_t count = pixels.PixelCount();
    std::vector<float> planes[4];
    for (auto& plane : planes)
        plane.resize(count);
    const float* source = pixels.Data();
    for (size_t i = 0; i < count; ++i, source += 4)
    {
        planes[0][i] = source[3];
        planes[1][i] = source[2];
        planes[2][i] = source[1];
        planes[3][i] = source[0];
    }
    float* planePointers[4] = {planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data()};

    EXRChannelInfo channels[4];
    std::memset(channels, 0, sizeof channels);
    const char names[4] = {'A', 'B', 'G', 'R'};
    int pixelTypes[4];
    int storedTypes[4];
    for (int c = 0; c < 4; ++c)
    {
        channels[c].name[0] = names[c];
        pixelTypes[c] = TINYEXR_PIXELTYPE_FLOAT;
        storedTypes[c] = TINYEXR_PIXELTYPE_HALF;
    }

    EXRHeader header;
    InitEXRHeader(&header);
    header.compression_type =
        (width < 16 && height < 16) ? TINYEXR_COMPRESSIONTYPE_NONE : TINYEXR_COMPRESSIONTYPE_ZIP;
    header.num_channels = 4;
    // The header borrows these local arrays, so FreeEXRHeader, which would free them, must not be
    // called on it.
    header.channels = channels;
    header.pixel_types = pixelTypes;
    header.requested_pixel_types = storedTypes;

    EXRImage image;
    InitEXRImage(&image);
    image.num_channels = 4;
    image.images = reinterpret_cast<unsigned char**>(planePointers);
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);

    unsigned char* encoded = nullptr;
    const char* error = nullptr;
    const size_t encodedSize = SaveEXRImageToMemory(&image, &header, &encoded, &error);
    // Owned before any return, so the malloc'ed buffer is freed on failure as well as after the
    // write.
    std::unique_ptr<unsigned char, FreeDeleter> owned(encoded);
    if (error)
        FreeEXRErrorMessage(error);
    if (encodedSize == 0 || !owned)
        return false;
    return file.Write(owned.get(), encodedSize);
}
