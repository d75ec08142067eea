#pragma once
// OpenEXR files: read with OpenEXR (ExrIo), written as four half-float
// channels.
#include "Common/Image/ImageIoFuncBase.h"

#include <Base/Allocator.h>

namespace TarnelNext
{
class ImageIoExr : public ImageIoFuncBase
{
public:
    TN_DECLARE_ALLOCATOR(ImageIoExr)

    // One, three or four float channels, component type 1; null for a file
    // that cannot be read (a missing one too).
    void* load(const char* path, int2& size, int& componentType, int& channelCount) const override;
    void* loadFromData(std::istream& stream, int2& size) const override;
    void deallocate(void* pixels) const override;
    bool write(const char* path, const float4* pixels, const int2& size) const override;
};
} // namespace TarnelNext
