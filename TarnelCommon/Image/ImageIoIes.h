#pragma once
// IES photometric profiles: the requested size selects the intensity image
// that the profile is sampled into. There is no writer.
#include "Base/Allocator.h"
#include "Image/ImageIoFuncBase.h"

namespace Tarnel
{
class ImageIoIes : public ImageIoFuncBase
{
public:
    TN_DECLARE_ALLOCATOR(ImageIoIes)

    // The profile of the file as an image of the requested size (left
    // unchanged); null for a side below 1 (the file is not opened) and for a
    // file that the IES reader rejects.
    float4* load(const char* fileName, int2& size) const override;
    // The same for IES text read from the stream.
    float4* loadFromData(std::istream& stream, int2& size) const override;
    // Writes nothing: false.
    bool write(const char* fileName, const float4* pixels, const int2& size) const override;
};
} // namespace Tarnel
