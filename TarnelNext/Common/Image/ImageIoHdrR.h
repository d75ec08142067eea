#pragma once
// Radiance HDR files through stb_image, as float RGB. No writer.
#include "Common/Image/ImageIoFuncBase.h"

#include <Base/Allocator.h>

namespace TarnelNext
{
class ImageIoHdrR : public ImageIoFuncBase
{
public:
    TN_DECLARE_ALLOCATOR(ImageIoHdrR)

    // Three float channels, component type 1; null without a message.
    void* load(const char* path, int2& size, int& componentType, int& channelCount) const override;
    void* loadFromData(std::istream& stream, int2& size) const override;
    void deallocate(void* pixels) const override;
    // Writes nothing: false.
    bool write(const char* path, const float4* pixels, const int2& size) const override;
};
} // namespace TarnelNext
