#pragma once
// Radiance HDR files through stb_image's float decoder. There is no writer.
#include "Base/Allocator.h"
#include "Image/ImageIoFuncBase.h"

namespace Tarnel
{
class ImageIoHdrR : public ImageIoFuncBase
{
public:
    TN_DECLARE_ALLOCATOR(ImageIoHdrR)

    // Three floats per pixel into x, y, z, w = 0; null (without a log line)
    // when the file does not decode.
    float4* load(const char* fileName, int2& size) const override;
    // Not supported: null.
    float4* loadFromData(std::istream& stream, int2& size) const override;
    // Writes nothing: false.
    bool write(const char* fileName, const float4* pixels, const int2& size) const override;
};
} // namespace Tarnel
