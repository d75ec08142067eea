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

bool CheckedProduct(std::initializer_list<uint64_t> factors, uint64_t& product)
{
    uint64_t result = 1;
    for (uint64_t factor : factors) {
        if (__builtin_mul_overflow(result, factor, &result))
            return false;
    }
    product = result;
    return true;
}

SGByteArray AllocateBytes(uint64_t count)
{
    if (count > static_cast<uint64_t>(PTRDIFF_MAX))
        throw std::bad_alloc();
    return SGByteArray(new unsigned char[static_cast<size_t>(count)]);
}

} // namespace KzrImageDecode
