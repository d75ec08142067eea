/*
 * Reads 8-bit images through the guarded stb_image loader and hands writing to the common
 * library's writer. A block from load must return through deallocate, which pairs with stb's
 * allocation.
 */
#include "Common/Image/ImageIoStbi.h"

#include "Common/LogWriter.h"

#include <Image/ImageIoStbi.h>
#include <Image/StbGuardedLoad.h>

namespace TarnelNext
{
void* ImageIoStbi::load(const char* path, int2& size, int& componentType, int& channelCount) const
{
    int width = 0;
    int height = 0;
    int channels = 0;
    // The final 0 requests no channel conversion, so an RGBA file yields 4 channels and a plain
    // RGB one 3.
    unsigned char* pixels = Tarnel::stbLoadChecked(path, width, height, channels, 0);
    if (pixels == nullptr)
    {
        // A null path is logged as empty text, since printf's %s must not receive null.
        LogWriter::getInstance().print(LOG_ERROR, "Texture Not Found (%s)\n", path ? path : "");
        return nullptr;
    }
    size = int2{width, height};
    channelCount = channels;
    componentType = kComponentU8;
    return pixels;
}

void* ImageIoStbi::loadFromData(std::istream&, int2&) const
{
    return nullptr;
}

void ImageIoStbi::deallocate(void* pixels) const
{
    Tarnel::stbFree(pixels);
}

bool ImageIoStbi::write(const char* path, const float4* pixels, const int2& size) const
{
    // The common library's writer: the same names in the same order, every
    // byte and the close checked.
    const Tarnel::ImageIoStbi writer;
    return writer.write(path, pixels, size);
}
} // namespace TarnelNext
