#include "Common/Image/ImageIoHdrR.h"

#include <Image/StbGuardedLoad.h>

namespace TarnelNext
{
void* ImageIoHdrR::load(const char* path, int2& size, int& componentType, int& channelCount) const
{
    int width = 0;
    int height = 0;
    int channels = 0;
    // Three channels asked for: a file of another kind under this name is
    // never read past its data.
    float* pixels = Tarnel::stbLoadFloatChecked(path, width, height, channels, 3);
    if (pixels == nullptr)
        return nullptr;
    size = int2{width, height};
    channelCount = 3;
    componentType = kComponentF32;
    return pixels;
}

void* ImageIoHdrR::loadFromData(std::istream&, int2&) const
{
    return nullptr;
}

void ImageIoHdrR::deallocate(void* pixels) const
{
    Tarnel::stbFree(pixels);
}

bool ImageIoHdrR::write(const char*, const float4*, const int2&) const
{
    return false;
}
} // namespace TarnelNext
