#pragma once
// DDS (with or without the DX10 header) and KTX 1 files of DXT1, DXT3 or
// DXT5 blocks (RGBA, unsigned normalised), decoded into 8-bit RGBA. The first
// level of the first face or array element is read; other formats, sRGB and
// RGB-only DXT1 among them, are refused. No writer.
#include "Common/Image/ImageIoFuncBase.h"

#include <Base/Allocator.h>

#include <cstdint>

namespace TarnelNext
{
class ImageIoDxt : public ImageIoFuncBase
{
public:
    TN_DECLARE_ALLOCATOR(ImageIoDxt)

    // Texture format ids of the accepted block formats.
    static constexpr uint32_t kRgbaDxt1Unorm = 133;
    static constexpr uint32_t kRgbaDxt3Unorm = 135;
    static constexpr uint32_t kRgbaDxt5Unorm = 137;

    // The DXT family (1, 3 or 5) of a texture format id, 0 when refused.
    static int familyOf(uint32_t formatId);

    // Four 8-bit channels, component type 0 (size, type and channels are set
    // once the container is read, before the format test); null without a
    // message for a file that cannot be opened, a broken container, a block
    // count the file does not hold or a refused format.
    void* load(const char* path, int2& size, int& componentType, int& channelCount) const override;
    void* loadFromData(std::istream& stream, int2& size) const override;
    void deallocate(void* pixels) const override;
    bool write(const char* path, const float4* pixels, const int2& size) const override;
};
} // namespace TarnelNext
