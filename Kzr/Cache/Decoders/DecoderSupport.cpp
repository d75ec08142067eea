/*
 * Gives the decoders a common way to fail and a blank record to fill; its size of 0 is what
 * ObImageCache::LoadImage later takes as the request to compute one.
 */
#include "DecoderSupport.h"

#include <new>

namespace KzrImageDecode {

void Fail(int line, int code, const std::string& message, SGNode* context)
{
    throw ObException(kSourceName, line, code, message, context);
}

ObImageCache::Entry DefaultEntry()
{
    ObImageCache::Entry entry;
    entry.format = {0, 0};
    entry.desc = {0, 0, 0, 0, 0};
    entry.pixels.reset();
    entry.compressedFormat = 0;
    entry.mipLevelCount = 1;
    entry.sizeInBytes = 0;
    entry.gamma = -1.0f;
    entry.srgb = 0xFF;
    return entry;
}

} // namespace KzrImageDecode
