#pragma once
// IES photometric profiles, turned into a 256 x 256 float RGBA image by the
// common library's IES data. No writer.
#include "Common/Image/ImageIoFuncBase.h"

#include <Base/Allocator.h>

namespace TarnelNext
{
class ImageIoIes : public ImageIoFuncBase
{
public:
    TN_DECLARE_ALLOCATOR(ImageIoIes)

    static constexpr int kImageSide = 256;

    // Size (256, 256) is set first; four float channels, component type 1;
    // null for a file the IES reader rejects.
    void* load(const char* path, int2& size, int& componentType, int& channelCount) const override;
    // The profile in the stream as an image of the given size (the common
    // library's stream form); null for a side below 1 or a rejected profile.
    void* loadFromData(std::istream& stream, int2& size) const override;
    void deallocate(void* pixels) const override;
    // Writes nothing: false.
    bool write(const char* path, const float4* pixels, const int2& size) const override;
};
} // namespace TarnelNext
