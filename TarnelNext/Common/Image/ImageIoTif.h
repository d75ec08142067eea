#pragma once
// TIFF files through the shared TIFF reader: 32-bit float samples in strips
// as floats, untyped samples in strips as bytes, everything else (tiled files
// too) as 8-bit RGBA. No writer.
#include "Common/Image/ImageIoFuncBase.h"

#include <Base/Allocator.h>

namespace TarnelNext
{
class ImageIoTif : public ImageIoFuncBase
{
public:
    TN_DECLARE_ALLOCATOR(ImageIoTif)

    // Component type 1 with the file's samples for float strips, 0 with
    // the samples for untyped strips, 0 with 4 channels otherwise; size, type
    // and channels are written only on success. Null without a message of
    // its own for a file that cannot be read (a failed row read included).
    void* load(const char* path, int2& size, int& componentType, int& channelCount) const override;
    void* loadFromData(std::istream& stream, int2& size) const override;
    void deallocate(void* pixels) const override;
    bool write(const char* path, const float4* pixels, const int2& size) const override;
};
} // namespace TarnelNext
