#include "Common/Image/ImageIoDxt.h"

#include <Image/DxtDecoder.h>
#include <MappedFile.h>
#include <TextureImage.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <new>

namespace TarnelNext
{
int ImageIoDxt::familyOf(uint32_t formatId)
{
    switch (formatId)
    {
    case kRgbaDxt1Unorm: return 1;
    case kRgbaDxt3Unorm: return 3;
    case kRgbaDxt5Unorm: return 5;
    default: return 0;
    }
}

void* ImageIoDxt::load(const char* path, int2& size, int& componentType, int& channelCount) const
{
    if (path == nullptr)
        return nullptr;
    try
    {
        const MappedFile file(path);
        if (!file.IsOpen())
            return nullptr;
        // The container readers check every level of every face against the
        // file's bytes; the blocks are decoded straight from the mapping.
        TextureImage texture;
        uint64_t offset = 0;
        const bool located = DdsReader::Recognises(file.Data(), file.Size())
                                 ? DdsReader::Locate(file.Data(), file.Size(), texture, offset)
                                 : KtxReader::LocateFirstImage(file.Data(), file.Size(), texture, offset);
        if (!located || offset >= file.Size() || texture.width > INT_MAX || texture.height > INT_MAX)
            return nullptr;
        size = int2{static_cast<int>(texture.width), static_cast<int>(texture.height)};
        channelCount = 4;
        componentType = kComponentU8;
        const int family = familyOf(texture.formatId);
        if (family == 0)
            return nullptr;
        // Layer 0, face 0, level 0 comes first; the decoder checks that its
        // blocks are within the bytes it is given. It only reads them.
        const unsigned dataSize = static_cast<unsigned>(std::min<uint64_t>(file.Size() - offset, UINT_MAX));
        unsigned char* blocks = const_cast<unsigned char*>(file.Data() + offset);
        return dds_load__DATA_ONLY(blocks, dataSize, texture.width, texture.height, 4, 4,
                                   static_cast<int>(std::min<uint32_t>(texture.levels, INT_MAX)), family);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

void* ImageIoDxt::loadFromData(std::istream&, int2&) const
{
    return nullptr;
}

void ImageIoDxt::deallocate(void* pixels) const
{
    std::free(pixels);
}

bool ImageIoDxt::write(const char*, const float4*, const int2&) const
{
    return false;
}
} // namespace TarnelNext
