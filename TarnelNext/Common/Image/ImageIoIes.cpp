/*
 * Turns an IES profile into float RGBA pixels through the common library, from a path at a fixed
 * size or from a stream at the caller's size. Blocks from either route go back through deallocate.
 */
#include "Common/Image/ImageIoIes.h"

#include <Ies/IESLightData.h>
#include <Image/ImageIoIes.h>

#include <exception>
#include <string>

namespace TarnelNext
{
void* ImageIoIes::load(const char* path, int2& size, int& componentType, int& channelCount) const
{
    // Set before the path is checked, so the caller's size becomes 256 x 256 even when null is
    // returned.
    size = int2{kImageSide, kImageSide};
    if (path == nullptr)
        return nullptr;
    try
    {
        Tarnel::IESLightData data;
        data.load(path);
        float4* pixels = data.toImageMap(size);
        if (pixels == nullptr)
            return nullptr;
        componentType = kComponentF32;
        channelCount = 4;
        return pixels;
    }
    catch (const std::exception&)
    {
        // The component type and channel count are still the caller's own values here.
        return nullptr;
    }
}

void* ImageIoIes::loadFromData(std::istream& stream, int2& size) const
{
    const Tarnel::ImageIoIes reader;
    return reader.loadFromData(stream, size);
}

void ImageIoIes::deallocate(void* pixels) const
{
    // The IES conversion allocates through the default allocator.
    if (pixels)
        Tarnel::DefaultAllocator::getInstance().deallocate(pixels);
}

bool ImageIoIes::write(const char*, const float4*, const int2&) const
{
    return false;
}
} // namespace TarnelNext
