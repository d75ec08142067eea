/*
 * Stores an uncompressed texture as 4 x 4 tiles and samples it with wrapping and bilinear
 * filtering. Texels arrive through load, or through deserialize, which hands older row-major
 * images to load. fetch scales u and v to texel coordinates for get or lerp4; these apply the wrap
 * mode, form element indices and read through readElements, from memory or the file cache.
 * m_texels is empty both for an empty texture and for a swapped-out one; only the latter keeps a
 * nonzero m_texelCount.
 */
#include "Texture/Texture.h"

#include "Cache/FileCache.h"
#include "Texture/TexelStreamIo.h"
#include "Texture/TextureLayout.h"

#include <Base/Error.h>
#include <Base/Lock.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace Tarnel
{
namespace
{
// lerp4 resolves these modes one texel at a time through get, since a tap may be a constant colour
// or a mirrored position.
constexpr uint32_t kBorderBits =
    TEXTURE_WRAP_MIRRORED_REPEAT | TEXTURE_WRAP_CLAMP_TO_BORDER | TEX_WRAP_CLAMP_ZERO | TEX_WRAP_CLAMP_ONE;
int levelShift(int level) { return std::clamp(level, 0, 31); }

using TextureWrap::clampCoord;
using TextureWrap::wrapMirror;
using TextureWrap::wrapRepeat;
} // namespace

template <typename T, typename Conv>
Texture2D<T, Conv>::~Texture2D()
{
    if (m_fileCache) m_fileCache->deleteDiskCache(this);
}

template <typename T, typename Conv>
void Texture2D<T, Conv>::makeEmpty()
{
    m_texels.setSize(0);
    m_texelCount = 0;
    m_res = {0, 0};
    m_maxLodLevel = 1;
    m_lodOffsetTable[0] = 0;
}

// Every failure empties the texture, so the previous image is gone even when the new one is
// refused.
template <typename T, typename Conv>
int Texture2D<T, Conv>::load(const T* pixels, int2 size)
{
    const int w = size.x, h = size.y;
    const int W = w > 0 ? TextureWrap::roundUp4(w) : 0, H = h > 0 ? TextureWrap::roundUp4(h) : 0;
    const uint64_t count = static_cast<uint64_t>(W) * static_cast<uint64_t>(H);
    if (!pixels || w <= 0 || h <= 0 || w > (1 << 30) || h > (1 << 30) ||
        count * sizeof(T) > std::numeric_limits<uint32_t>::max())
    {
        makeEmpty();
        return 2;
    }
    if (!m_texels.setSize(count, false))
    {
        makeEmpty();
        return 2;
    }
    m_res = {W, H};
    for (int y = 0; y < H; ++y)
    {
        // The source row is w wide, not W. A 5 x 3 image is stored as 8 x 4: columns 5 to 7 repeat
        // column 4, and row 3 repeats row 2.
        const T* row = pixels + static_cast<uint64_t>(std::min(y, h - 1)) * static_cast<uint64_t>(w);
        for (int x = 0; x < W; ++x)
            m_texels[getIdx(x, y, m_res)] = row[std::min(x, w - 1)];
    }
    m_lodOffsetTable[0] = 0;
    m_maxLodLevel = 1;
    m_texelCount = static_cast<uint32_t>(count);
    return 0;
}

// Tiles of 16 texels follow each other row by row. In an 8 x 8 level, (5, 6) lies in tile 1 * 2 +
// 1 = 3, so its index is 48 + 1 + 4 * 2 = 57. Only the upper bound is clamped; callers pass
// coordinates that are not negative.
template <typename T, typename Conv>
uint32_t Texture2D<T, Conv>::getIdx(int x, int y, int2 size)
{
    x = std::min(x, size.x - 1);
    y = std::min(y, size.y - 1);
    const uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
    return 16u * ((uy >> 2) * (static_cast<uint32_t>(size.x) / 4u) + (ux >> 2)) + (ux & 3u) +
           4u * (uy & 3u);
}

template <typename T, typename Conv>
int2 Texture2D<T, Conv>::getLevelSize(int level) const
{
    const int s = levelShift(level);
    return {TextureWrap::roundUp4(m_res.x >> s), TextureWrap::roundUp4(m_res.y >> s)};
}

template <typename T, typename Conv>
int Texture2D<T, Conv>::clampLevel(int level) const
{
    // m_maxLodLevel counts levels, so 3 allows levels 0 to 2; a count of 0 is treated as 1.
    return std::clamp(level, 0, std::max(m_maxLodLevel, 1) - 1);
}

template <typename T, typename Conv>
uint32_t Texture2D<T, Conv>::elementIndex(int x, int y, int level) const
{
    return m_lodOffsetTable[level] + getIdx(x, y, getLevelSize(level));
}

template <typename T, typename Conv>
void Texture2D<T, Conv>::readElements(const uint32_t* indices, int n, T* out) const
{
    if (m_texels.getSize())
    {
        for (int i = 0; i < n; ++i)
            out[i] = m_texels[indices[i]];
        return;
    }
    if (m_fileCache && m_texelCount)
    {
        try
        {
            // One hold covers all n reads, and each texel is copied out before the lock is
            // released.
            Lock::Guard hold;
            for (int i = 0; i < n; ++i)
            {
                const uint8_t* p = m_fileCache->fetch(static_cast<uint32_t>(m_cacheFileIndex),
                                                      static_cast<uint64_t>(indices[i]) * sizeof(T));
                std::memcpy(static_cast<void*>(&out[i]), p, sizeof(T));
                m_fileCache->stepTimeStamp();
            }
            return;
        }
        catch (const Exception&)
        {
            // The cache has logged why its store could not be read.
        }
    }
    // Reached without any texels or after a cache failure, which also zeroes the texels already
    // copied in this call.
    std::memset(static_cast<void*>(out), 0, sizeof(T) * static_cast<size_t>(n));
}

template <typename T, typename Conv>
float4 Texture2D<T, Conv>::get(int x, int y, int level) const
{
    if (m_texelCount == 0 || m_res.x <= 0 || m_res.y <= 0) return {0.f, 0.f, 0.f, 0.f};
    level = clampLevel(level);
    // w and h are the true level size, ps the stored one. At level 1 of a 20-wide texture, x = 10
    // is outside for the border modes (w = 10), while repeat and clamp still reach the stored
    // columns 10 and 11 (ps.x = 12).
    const int w = m_res.x >> level, h = m_res.y >> level;
    const int2 ps = getLevelSize(level);
    const uint32_t o = m_options;
    if (o & TEXTURE_WRAP_REPEAT)
    {
        x = wrapRepeat(x, ps.x);
        y = wrapRepeat(y, ps.y);
    }
    else if (o & TEXTURE_WRAP_MIRRORED_REPEAT)
    {
        x = wrapMirror(x, ps.x);
        y = wrapMirror(y, ps.y);
    }
    else if (o & (TEXTURE_WRAP_CLAMP_TO_BORDER | TEX_WRAP_CLAMP_ZERO))
    {
        if (x < 0 || y < 0 || x >= w || y >= h) return {0.f, 0.f, 0.f, 0.f};
    }
    else if (o & TEX_WRAP_CLAMP_ONE)
    {
        if (x < 0 || y < 0 || x >= w || y >= h) return {1.f, 1.f, 1.f, 1.f};
    }
    else
    {
        // Clamp to edge, also for a word without any wrap bit.
        x = std::clamp(x, 0, ps.x - 1);
        y = std::clamp(y, 0, ps.y - 1);
    }
    const uint32_t index = elementIndex(x, y, level);
    T texel;
    readElements(&index, 1, &texel);
    return Conv::toF4(texel);
}

template <typename T, typename Conv>
float4 Texture2D<T, Conv>::fetch(float u, float v, int level) const
{
    if (!m_mipmapEnabled) level = 0;
    const int s = levelShift(level);
    const float pw = static_cast<float>(TextureWrap::roundUp4(m_res.x >> s));
    const float ph = static_cast<float>(TextureWrap::roundUp4(m_res.y >> s));
    float x = clampCoord(u * pw), y = clampCoord(v * ph);
    if (m_options & TEXTURE_FILTER_LINEAR)
    {
        // Texel centres lie at half coordinates. With pw = 8, u = 0.5 gives x = 4, then 3.5, so
        // columns 3 and 4 weigh one half each. u = 0 gives -0.5 and x0 = -1, which the wrap mode
        // resolves.
        x -= 0.5f;
        y -= 0.5f;
        const float fx0 = std::floor(x), fy0 = std::floor(y);
        const float fx = x - fx0, fy = y - fy0;
        const int x0 = static_cast<int>(fx0), y0 = static_cast<int>(fy0);
        return lerp4(x0, y0, x0 + 1, y0, x0, y0 + 1, x0 + 1, y0 + 1, (1.f - fx) * (1.f - fy),
                     fx * (1.f - fy), (1.f - fx) * fy, fx * fy, level);
    }
    return get(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)), level);
}

template <typename T, typename Conv>
float4 Texture2D<T, Conv>::lerp4(int x0, int y0, int x1, int y1, int x2, int y2, int x3, int y3,
                                 float w0, float w1, float w2, float w3, int level) const
{
    float4 t[4];
    if (m_options & kBorderBits)
    {
        t[0] = get(x0, y0, level);
        t[1] = get(x1, y1, level);
        t[2] = get(x2, y2, level);
        t[3] = get(x3, y3, level);
    }
    else
    {
        if (m_texelCount == 0 || m_res.x <= 0 || m_res.y <= 0) return {0.f, 0.f, 0.f, 0.f};
        level = clampLevel(level);
        const int2 ps = getLevelSize(level);
        // All four indices are gathered first, so that one readElements call, and with it one hold
        // of the lock, serves the whole blend.
        int xs[4] = {x0, x1, x2, x3}, ys[4] = {y0, y1, y2, y3};
        const bool repeat = (m_options & TEXTURE_WRAP_REPEAT) != 0;
        uint32_t indices[4];
        for (int i = 0; i < 4; ++i)
        {
            // Repeat, or clamp to the edge (also for a word without wrap bits).
            const int x = repeat ? TextureWrap::repeatFloat(xs[i], ps.x) : std::clamp(xs[i], 0, ps.x - 1);
            const int y = repeat ? TextureWrap::repeatFloat(ys[i], ps.y) : std::clamp(ys[i], 0, ps.y - 1);
            indices[i] = elementIndex(x, y, level);
        }
        T texels[4];
        readElements(indices, 4, texels);
        for (int i = 0; i < 4; ++i)
            t[i] = Conv::toF4(texels[i]);
    }
    const float w[4] = {w0, w1, w2, w3};
    return TextureWrap::mix4(t, w);
}

template <typename T, typename Conv>
void Texture2D<T, Conv>::getRaw(void* dst) const
{
    getRawOf(m_texels, dst);
}

// The count is passed beside the array because the array is empty while swapped out; m_texels is
// mutable so that a const method can release it.
template <typename T, typename Conv>
void Texture2D<T, Conv>::setTexCache(FileCache* cache) const
{
    setTexCacheOf(m_texels, m_texelCount, cache);
}

template <typename T, typename Conv>
void Texture2D<T, Conv>::serialize(StreamBase& stream) const
{
    serializeOf(stream, m_texels, m_texelCount);
}

template <typename T, typename Conv>
void Texture2D<T, Conv>::deserialize(StreamBase& stream, unsigned version)
{
    int32_t W = 0, H = 0;
    uint64_t count = 0, capacity = 0;
    stream.read(&W, sizeof W);
    stream.read(&H, sizeof H);
    stream.read(&count, sizeof count);
    stream.read(&capacity, sizeof capacity);
    // Emptied before any check, so that a refused payload leaves an empty texture and not the old
    // image.
    makeEmpty();
    // A limit in elements that keeps the byte size within getRawSize's 32 bits: 268435455 for a
    // 16-byte texel.
    const uint64_t maxCount = std::numeric_limits<uint32_t>::max() / sizeof(T);
    const bool sized = W > 0 && H > 0 && W <= (1 << 30) && H <= (1 << 30) && count <= maxCount;
    if (version >= 2)
    {
        // The data is already tiled, so both sides must be whole tiles, and the count must be
        // level 0 alone or the full mipmap chain.
        const bool valid = sized && W % 4 == 0 && H % 4 == 0 &&
                           (count == static_cast<uint64_t>(W) * static_cast<uint64_t>(H) ||
                            count == TextureWrap::mipChain(W, H).m_total);
        if (!valid)
        {
            // A payload whose count disagrees with its size: skip it, stay empty.
            if (count <= maxCount) stream.skip(count * sizeof(T));
            return;
        }
        if (!TexelStreamIo::readChunked(stream, m_texels, count))
        {
            makeEmpty();
            return;
        }
        m_res = {W, H};
        m_texelCount = static_cast<uint32_t>(count);
        return;
    }
    // Before version 2: an untiled row-major image of W x H texels.
    if (!sized || count != static_cast<uint64_t>(W) * static_cast<uint64_t>(H))
    {
        if (count <= maxCount) stream.skip(count * sizeof(T));
        return;
    }
    // Tiling reorders and pads the texels, so the row-major image needs its own buffer until load
    // has copied it.
    Array<T, 0> image;
    if (!TexelStreamIo::readChunked(stream, image, count)) return;
    load(image.getPtr(), {W, H});
}

#define TARNEL_INSTANTIATE_TEXTURE2D(T, C) template class Texture2D<T, C>;
// The member templates are defined in this source file, so a kind absent from the list would not
// link.
TARNEL_FOR_EACH_TEXTURE2D(TARNEL_INSTANTIATE_TEXTURE2D)
#undef TARNEL_INSTANTIATE_TEXTURE2D
} // namespace Tarnel
