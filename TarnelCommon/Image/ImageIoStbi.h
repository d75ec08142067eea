#pragma once
// 8-bit images through stb: reads PNG, JPEG, GIF, BMP and TGA files; writes
// PNG, BMP, TGA and JPEG files chosen by the name.
#include "Base/Allocator.h"
#include "Image/ImageIoFuncBase.h"

namespace Tarnel
{
class ImageIoStbi : public ImageIoFuncBase
{
public:
    TN_DECLARE_ALLOCATOR(ImageIoStbi)

    // Decodes with the file's own channel count; bytes / 255 fill x (1
    // channel), x and y (2), x, y and z (3, w stays 0) or all four.
    float4* load(const char* fileName, int2& size) const override;
    // Not supported: null.
    float4* loadFromData(std::istream& stream, int2& size) const override;
    // Converts to 8-bit RGB and writes by the name (case-sensitive substring):
    // ".png", ".bmp", ".tga", else ".jpg" (quality 3). Returns what the
    // format's writer reported; false for any other name and for an empty
    // image.
    bool write(const char* fileName, const float4* pixels, const int2& size) const override;
};
} // namespace Tarnel
