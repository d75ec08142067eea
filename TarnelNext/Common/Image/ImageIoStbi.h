#pragma once
// PNG, JPEG, GIF, BMP and TGA through stb_image (8-bit channels as the file
// stores them), written as 8-bit RGB PNG, BMP, TGA or baseline JPEG.
#include "Common/Image/ImageIoFuncBase.h"

#include <Base/Allocator.h>

namespace TarnelNext
{
class ImageIoStbi : public ImageIoFuncBase
{
public:
    TN_DECLARE_ALLOCATOR(ImageIoStbi)

    // The file's own channel count, component type 0. A file that cannot be
    // read logs "Texture Not Found (%s)\n" (category Error).
    void* load(const char* path, int2& size, int& componentType, int& channelCount) const override;
    void* loadFromData(std::istream& stream, int2& size) const override;
    void deallocate(void* pixels) const override;
    // By the name (case-sensitive, in this order): ".png", ".bmp", ".tga",
    // ".jpg" (quality level 3); what the writer reported, false for any other
    // name.
    bool write(const char* path, const float4* pixels, const int2& size) const override;
};
} // namespace TarnelNext
