#include "DecoderSupport.h"

#include <cstdio>
#include <memory>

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

namespace {

struct FileCloser
{
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

bool ReadWholeFile(const std::string& path, std::vector<unsigned char>& bytes)
{
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file || fseeko(file.get(), 0, SEEK_END) != 0)
        return false;
    const off_t end = ftello(file.get());
    if (end < 0 || fseeko(file.get(), 0, SEEK_SET) != 0)
        return false;
    bytes.assign(static_cast<size_t>(end), 0);
    return std::fread(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
}

} // namespace KzrImageDecode
