/*
 * Turns an image path into an engine texture and keeps it for the next request of the same path.
 * query looks in the map first, then checks and decodes the file, and stores an entry only once
 * decoding and creation have succeeded. Textures made by query and those given to insert both go
 * back through onDelete in the destructor, so the backend must outlive the cache.
 */
#include "Material/TextureCache.h"

#include "Common/LogWriter.h"
#include "Core/KzrBackend.h"
#include "Material/Texture/TextureBase.h"

#include <Base/Allocator.h>
#include <Image/ImageIo.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace TarnelNext
{
uint32_t TextureCache::pathHash(const char* path)
{
    uint32_t h = 0;
    for (const char* p = path; p && *p; ++p)
    {
        // Bytes of 0x80 and above are added as negative numbers: 0xE9 adds 0xFFFFFFE9. A null or
        // empty path skips the loop and hashes to 0.
        h += uint32_t(int32_t(static_cast<signed char>(*p)));
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

TextureCache::TextureCache(KzrBackend* backend) : m_backend(backend) {}

TextureCache::~TextureCache()
{
    if (!m_backend) return;
    for (auto& entry : m_textures) m_backend->onDelete(entry.second.texture);
}

TextureBase* TextureCache::find(const std::string& path) const
{
    const auto it = m_textures.find(path);
    return it == m_textures.end() ? nullptr : it->second.texture;
}

TextureBase* TextureCache::insert(const std::string& path, TextureBase* texture)
{
    if (!texture) return nullptr;
    const auto [it, added] = m_textures.emplace(path, TextureSet{texture, path});
    // emplace leaves an existing entry alone, and then no reference is taken on the texture passed
    // in.
    if (added) texture->addReference();
    return it->second.texture;
}

TextureBase* TextureCache::query(const char* path)
{
    if (!path || !*path || !m_backend) return nullptr;
    if (TextureBase* known = find(path))
    {
        LogWriter::getInstance().print(LOG_TEX, "%s found in texturecache\n", path);
        return known;
    }
    // Only regular files: opening a FIFO or a device could block or never end.
    struct stat st;
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    if (FILE* f = std::fopen(path, "r"))
        std::fclose(f);
    else
        return nullptr;

    // The path text decides, not the file's content: a match hands over the decoded floats,
    // anything else is cut to 8 bits per channel.
    const bool hdr = std::strstr(path, ".hdr") || std::strstr(path, ".exr") || std::strstr(path, ".tif") ||
                     std::strstr(path, ".tiff");
    // Decode first: a file that does not decode leaves nothing behind.
    int2 res = {0, 0};
    struct PixelsDeleter
    {
        void operator()(float4* p) const { Tarnel::DefaultAllocator::getInstance().deallocate(p); }
    };
    std::unique_ptr<float4, PixelsDeleter> pixels(Tarnel::ImageIo::getInstance()->load(path, res));
    if (!pixels || res.x < 1 || res.y < 1) return nullptr;

    auto* texture = static_cast<TextureBase*>(m_backend->onCreate(KzrBackend::Texture, hdr ? 0 : 1));
    if (!texture) return nullptr;
    m_textures[path] = TextureSet{texture, path};
    // onSetPtrSet is given no byte size, so the resolution goes ahead of the texels.
    m_backend->onSetF4(texture, "resolution", float(res.x), float(res.y), 0.f, 0.f);
    const int one = 1;
    const uint64_t n = uint64_t(res.x) * uint64_t(res.y);
    if (hdr)
    {
        const void* items[1] = {pixels.get()};
        m_backend->onSetPtrSet(texture, "data16x4", items, &one);
    }
    else
    {
        std::vector<uint8_t> bytes(4 * n);
        const float* src = reinterpret_cast<const float*>(pixels.get());
        for (uint64_t i = 0; i < 4 * n; ++i)
        {
            // The clamp comes before the cast because converting an out-of-range float to uint8_t
            // is undefined. 0.5 gives 127, 1.5 gives 255, and negative values and NaN fail both
            // tests and give 0.
            const float t = std::trunc(src[i] * 255.f);
            bytes[i] = t >= 255.f ? 255 : (t > 0.f ? uint8_t(t) : 0);
        }
        const void* items[1] = {bytes.data()};
        m_backend->onSetPtrSet(texture, "data8x4", items, &one);
    }
    LogWriter::getInstance().print(LOG_TEX, "%s loaded to texturecache\n", path);
    return texture;
}
} // namespace TarnelNext
