/*
 * Reads a TIFF through the shared reader and passes its pixel block to the caller, who returns it
 * through deallocate. Outputs are assigned only after the last check has passed.
 */
#include "Common/Image/ImageIoTif.h"

#include <TiffReader.h>

#include <climits>
#include <cstdlib>
#include <new>

namespace TarnelNext
{
void* ImageIoTif::load(const char* path, int2& size, int& componentType, int& channelCount) const
{
    if (path == nullptr)
        return nullptr;
    TiffReader::Image image;
    const char* failure = nullptr;
    try
    {
        if (!TiffReader::ReadFile(path, image, failure))
            return nullptr;
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
    // int2 holds signed ints, so a side above INT_MAX could not be represented by the casts below.
    if (image.width > INT_MAX || image.height > INT_MAX)
        return nullptr;
    size = int2{static_cast<int>(image.width), static_cast<int>(image.height)};
    componentType = image.isFloat ? kComponentF32 : kComponentU8;
    channelCount = static_cast<int>(image.channels);
    // Ownership leaves the local image here; without release its destructor would free the block
    // being returned.
    return image.pixels.release();
}

void* ImageIoTif::loadFromData(std::istream&, int2&) const
{
    return nullptr;
}

void ImageIoTif::deallocate(void* pixels) const
{
    std::free(pixels);
}

bool ImageIoTif::write(const char*, const float4*, const int2&) const
{
    return false;
}
} // namespace TarnelNext
