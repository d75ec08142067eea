/*
 * Adapts the OpenEXR loader and the common library's writer to the reader interface that the
 * registry calls.
 */
#include "Common/Image/ImageIoExr.h"

#include "Common/Image/ExrIo.h"

#include <Image/ImageIoExr.h>

#include <cstdlib>

namespace TarnelNext
{
void* ImageIoExr::load(const char* path, int2& size, int& componentType, int& channelCount) const
{
    int width = 0;
    int height = 0;
    int channels = 0;
    // Read into locals first, so the caller's size, type and channel count stay unchanged when
    // loading fails.
    float* pixels = ExrIo::load(path, width, height, channels);
    if (pixels == nullptr)
        return nullptr;
    size = int2{width, height};
    channelCount = channels;
    componentType = kComponentF32;
    return pixels;
}

void* ImageIoExr::loadFromData(std::istream&, int2&) const
{
    return nullptr;
}

void ImageIoExr::deallocate(void* pixels) const
{
    // Matches the malloc block that ExrIo::load returns; null is harmless.
    std::free(pixels);
}

bool ImageIoExr::write(const char* path, const float4* pixels, const int2& size) const
{
    // The common library's writer: four half-float channels, every byte and
    // the close checked.
    const Tarnel::ImageIoExr writer;
    return writer.write(path, pixels, size);
}
} // namespace TarnelNext
