/*
 * Handles what a texture needs whatever its storage: attaching to the disk-backed cache, copying
 * raw bytes back out of it, averaging, and choosing and blending mipmap levels. Texels are reached
 * through the virtual get and fetch, so decoding stays with the subclass. attachCache sets the
 * cache pointer and file index that readRawFromCache depends on. It leaves the texels in memory,
 * and a caller may release them only after it has returned true.
 */
#include "Texture/TextureBase.h"

#include "Cache/FileCache.h"
#include "Notify/CallbackBase.h"

#include <Base/Error.h>
#include <Base/Lock.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace Tarnel
{
std::atomic<int> TextureLoadFormats::s_hdr{0};
std::atomic<int> TextureLoadFormats::s_ldr{0};

uint32_t TextureBase::gpuElementSize(int32_t type)
{
    static constexpr uint32_t kSizes[] = {16, 8, 4, 4, 1, 2};
    // The table follows the order of Type. Kind 3 (TEX_RGBA8_BC) gives 4 because its element is a
    // quarter of a 16-byte block.
    return type >= 0 && type < 6 ? kSizes[type] : 0;
}

TextureBase::TextureBase(Type type) : m_type(type), m_cacheFileId(FileCache::makeFileId())
{
    setType(kNodeKind);
}

TextureBase::~TextureBase()
{
    // The subclass part is already destroyed here, so a callback can use the pointer as a key but
    // must not call the pure virtual lookups.
    m_callbacks.tell(this);
}

bool TextureBase::attachCache(FileCache* cache) const
{
    if (!cache)
    {
        if (m_fileCache) m_fileCache->deleteDiskCache(this);
        m_fileCache = nullptr;
        m_cacheFileIndex = -1;
        return true;
    }
    // The mipmap chain must exist before the texels leave memory.
    const_cast<TextureBase*>(this)->compile();
    try
    {
        // createDiskCache may throw, so the members are set only afterwards and a failure leaves
        // the earlier attachment state unchanged.
        const uint32_t index = cache->createDiskCache(this);
        m_fileCache = cache;
        m_cacheFileIndex = static_cast<int32_t>(index);
        return true;
    }
    catch (const Exception&)
    {
        // Logged by the cache; the texels stay where they are.
        return false;
    }
}

void TextureBase::setTexCache(FileCache* cache) const { attachCache(cache); }

bool TextureBase::readRawFromCache(void* dst, uint32_t bytes) const
{
    auto* out = static_cast<uint8_t*>(dst);
    uint32_t pos = 0;
    if (m_fileCache)
    {
        // Each piece lies inside one cache line.
        const uint32_t lineSize = m_fileCache->getCacheLineSize();
        try
        {
            while (pos < bytes)
            {
                // With 64-byte lines, a read of 100 bytes is split into pieces of 64 and 36.
                const uint32_t piece = std::min(bytes - pos, lineSize - pos % lineSize);
                Lock::Guard hold;
                const uint8_t* p = m_fileCache->fetch(static_cast<uint32_t>(m_cacheFileIndex), pos);
                std::memcpy(out + pos, p, piece);
                m_fileCache->stepTimeStamp();
                pos += piece;
            }
            return true;
        }
        catch (const Exception&)
        {
            // The cache has logged why its store could not be read.
        }
    }
    std::memset(out + pos, 0, bytes - pos);
    return false;
}

float4 TextureBase::getAverage() const
{
    float4 sum = {0.f, 0.f, 0.f, 0.f};
    const int w = m_res.x, h = m_res.y;
    if (w <= 0 || h <= 0) return sum;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const float4 t = get(x, y, 0);
            sum.x += t.x;
            sum.y += t.y;
            sum.z += t.z;
            sum.w += t.w;
        }
    // Multiplied as floats, because the int product of two large sides could overflow.
    const float n = static_cast<float>(w) * static_cast<float>(h);
    return {sum.x / n, sum.y / n, sum.z / n, sum.w / n};
}

float TextureBase::computeLod(float2 dTdx, float2 dTdy) const
{
    // Last level allowed by both the chain and m_lodMax. It is -1 when m_lodMax is 0, hence the
    // max with 0 at the end.
    const int highest = std::min(m_maxLodLevel, m_lodMax) - 1;
    if (dTdx.x == 0.f && dTdx.y == 0.f)
    {
        int lod = 0;
        int n = std::max(m_res.x, m_res.y);
        // At most three halvings: a longest side of 1024 gives level 1, and 4096 or more gives
        // level 3.
        for (int k = 0; k < 3 && lod < highest && n > 512; ++k)
        {
            ++lod;
            n >>= 1;
        }
        return static_cast<float>(lod);
    }
    const float w = static_cast<float>(m_res.x), h = static_cast<float>(m_res.y);
    const float ax = dTdx.x * w, ay = dTdx.y * w;
    const float bx = dTdy.x * h, by = dTdy.y * h;
    const float len = std::max(std::sqrt(ax * ax + ay * ay), std::sqrt(bx * bx + by * by));
    float lod = std::log2(len);
    lod = std::isnan(lod) ? 0.f : std::clamp(lod, 0.f, 16.f);
    // The offset is added after the clamp, so it counts from level 0 for magnified texels: a
    // length of 0.25 with offset 1 gives 1, not -1.
    lod += m_lodOffset;
    if (std::isnan(lod)) lod = 0.f;
    return std::clamp(lod, 0.f, static_cast<float>(std::max(highest, 0)));
}

float4 TextureBase::fetchLerp(float u, float v, float lod) const
{
    if (m_maxLodLevel <= 1) return fetch(u, v, 0);
    // Far outside the level range the result is the same as at its ends.
    lod = std::isnan(lod) ? 0.f : std::clamp(lod, -1.f, static_cast<float>(MAX_TEXTURE_LOD_LEVEL));
    const int i = static_cast<int>(lod);
    const float f = lod - static_cast<float>(i);
    const float4 a = fetch(u, v, i);
    // A lod of 2.25 mixes 0.75 of level 2 with 0.25 of level 3. The index i + 1 can pass the last
    // level, so fetch has to limit it, as TextureBc::fetch does.
    const float4 b = fetch(u, v, i + 1);
    const float g = 1.f - f;
    return {a.x * g + b.x * f, a.y * g + b.y * f, a.z * g + b.z * f, a.w * g + b.w * f};
}

uint64_t TextureBase::getHash() const
{
    if (const void* p = begin()) return reinterpret_cast<uint64_t>(p);
    return (static_cast<uint64_t>(static_cast<uint32_t>(m_res.x)) << 32) |
           static_cast<uint64_t>(static_cast<int64_t>(m_res.y));
}

void TextureBase::addCallback(CallbackBase* callback)
{
    m_callbacks.add(callback);
}

void TextureBase::removeCallback(CallbackBase* callback)
{
    m_callbacks.remove(callback);
}
} // namespace Tarnel
