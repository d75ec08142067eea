#pragma once
// OpenEXR through tinyexr: reads RGBA as float, writes four half-float
// channels.
#include "Base/Allocator.h"
#include "Image/ImageIoFuncBase.h"

namespace Tarnel
{
class ImageIoExr : public ImageIoFuncBase
{
public:
    TN_DECLARE_ALLOCATOR(ImageIoExr)

    // RGBA floats (a single channel spread to all four, a missing alpha 1);
    // null on failure.
    float4* load(const char* fileName, int2& size) const override;
    // Not supported: null.
    float4* loadFromData(std::istream& stream, int2& size) const override;
    bool write(const char* fileName, const float4* pixels, const int2& size) const override;
};
} // namespace Tarnel
