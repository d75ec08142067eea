/*
 * Keeps an RGBA8 image as plain pixels or as 16-byte DXT5 blocks and decodes single texels from
 * either form. load stores the pixels, compile turns them into blocks, and get and fetch read both
 * forms through readRaw, from memory or from the attached cache. m_compressed tells the readers
 * what the elements mean, so it has to change together with m_data, m_res and the level table.
 * Compression builds its result in local arrays and moves it in last, so running out of memory
 * leaves the pixels usable.
 */
#include "Texture/TextureBc.h"

#include "Cache/FileCache.h"
#include "Texture/TexelConversion.h"
#include "Texture/TexelStreamIo.h"
#include "Texture/TextureLayout.h"

#include <Base/Error.h>
#include <Base/Lock.h>
#include <Image/DxtCompressor.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace Tarnel
{
namespace
{
// Raw sizes travel as 32-bit byte counts.
constexpr uint64_t kMaxElements = std::numeric_limits<uint32_t>::max() / 4;

int2 widened(int2 size) { return {TextureWrap::roundUp4(size.x), TextureWrap::roundUp4(size.y)}; }

// The image widened to multiples of 4 by repeating its last column and row.
bool widenImage(const u8x4* pixels, int2 size, Array<u8x4, 0>& out)
{
    const int2 W = widened(size);
    if (!out.setSize(static_cast<uint64_t>(W.x) * static_cast<uint64_t>(W.y), false)) return false;
    for (int y = 0; y < W.y; ++y)
    {
        // Clamping the row and column indices repeats the border: for an image 5 wide, columns 5,
        // 6 and 7 copy column 4. Blocks at the edge then hold only colours of the image.
        const u8x4* row = pixels + static_cast<uint64_t>(std::min(y, size.y - 1)) * static_cast<uint64_t>(size.x);
        for (int x = 0; x < W.x; ++x)
            out[static_cast<uint64_t>(y) * W.x + x] = row[std::min(x, size.x - 1)];
    }
    return true;
}

// Levels of the compressed chain over a W x H level 0: the smallest level
// keeps about 4 texels on its short side.
int chainLevels(int W, int H)
{
    const int m = std::min(W, H);
    // This is the floor of the base-2 logarithm. Zero is kept away from __builtin_clz, whose
    // result is undefined for it.
    const int log2 = m > 0 ? 31 - __builtin_clz(static_cast<unsigned>(m)) : 0;
    // A short side of 256 gives 7 levels, the last one 256 >> 6 = 4 texels. A short side of 12
    // gives 2 levels, ending at 6. The upper bound is the length of the level tables.
    return std::clamp(log2 - 1, 1, MAX_TEXTURE_LOD_LEVEL);
}

float4 unpack(u8x4 t) { return u8x4_f4::toF4(t); }

// Raises the colour channels to gamma and leaves alpha alone. Callers pass 1 / gamma to go back.
float4 toLinear(float4 c, float gamma)
{
    return {std::pow(c.x, gamma), std::pow(c.y, gamma), std::pow(c.z, gamma), c.w};
}

u8x4 pack(float4 c) { return u8x4_f4::fromF4(c); }

// One block compressed from 16 texels given row by row.
void storeBlock(const u8x4 (&tile)[16], u8x4* dst)
{
    const uint4 block = DxtCompressor::compressBlock(reinterpret_cast<const unsigned char*>(tile));
    std::memcpy(static_cast<void*>(dst), &block, sizeof block);
}

bool validSize(int2 size)
{
    // The cap of 2^30 leaves room in an int for rounding a side up to a multiple of 4.
    return size.x > 0 && size.y > 0 && size.x <= (1 << 30) && size.y <= (1 << 30);
}
} // namespace

TextureBc::TextureBc() : TextureBase(TEX_RGBA8_BC)
{
    if (m_data.setSize(128, false)) m_data.clear();
}

TextureBc::~TextureBc()
{
    // Done here because the base destructor only tells the callbacks and does not detach.
    if (m_fileCache) m_fileCache->deleteDiskCache(this);
}

// Resets the data and its layout but keeps the options, gamma and mipmap switch, which a later
// compile still uses.
void TextureBc::makeEmpty()
{
    m_data.clear();
    m_res = {0, 0};
    m_maxLodLevel = 1;
    std::fill(std::begin(m_lodOffsetTable), std::end(m_lodOffsetTable), 0u);
    std::fill(std::begin(m_levelSizes), std::end(m_levelSizes), int2{0, 0});
    m_rawElementCount = 0;
    m_compressed = false;
}

int TextureBc::load(const u8x4* pixels, int2 size)
{
    // The old data goes before any check, so a refused image leaves the texture empty. For the
    // same reason pixels must not point into m_data.
    makeEmpty();
    if (!pixels || !validSize(size)) return 2;
    const uint64_t count = static_cast<uint64_t>(size.x) * static_cast<uint64_t>(size.y);
    // The limit keeps getRawSize, four bytes per element, within 32 bits. An image of 32768 x
    // 32768 has 2^30 elements, one more than allowed, and is refused.
    if (count > kMaxElements || !m_data.setSize(count, false))
    {
        m_data.clear();
        return 2;
    }
    std::memcpy(static_cast<void*>(m_data.getPtr()), pixels, count * sizeof(u8x4));
    m_res = size;
    m_levelSizes[0] = size;
    m_rawElementCount = static_cast<uint32_t>(count);
    return 0;
}

int TextureBc::compile()
{
    const uint64_t pixels = static_cast<uint64_t>(std::max(m_res.x, 0)) * static_cast<uint64_t>(std::max(m_res.y, 0));
    // Compressed already, swapped out or empty: nothing to do.
    if (m_compressed || pixels == 0 || m_data.getSize() != pixels) return 0;
    if (!m_mipmapEnabled)
        compressSingleLevel();
    else if (m_maxLodLevel <= 1)
    {
        Array<u8x4, 0> copy(m_data);
        // A differing size means the copy got no memory, and the pixels then stay uncompressed. A
        // gamma of 0 or less, such as the default -1, is passed as 1, which averages the stored
        // values without a curve.
        if (copy.getSize() == pixels) loadAndBuildMipmap(copy.getPtr(), m_res, m_gamma > 0.f ? m_gamma : 1.f);
    }
    // Also returned when no blocks could be built. Lookups keep working then, because get checks
    // m_compressed.
    return 0;
}

void TextureBc::compressSingleLevel()
{
    const int2 W = widened(m_res);
    // Sixteen texels become one block of four elements, so the count is a quarter of the texels: 8
    // x 8 gives 4 blocks, or 16 elements.
    const uint64_t count = static_cast<uint64_t>(W.x) * static_cast<uint64_t>(W.y) / 4;
    if (count > kMaxElements) return;
    Array<u8x4, 0> image;
    Array<u8x4, 0> blocks;
    if (!widenImage(m_data.getPtr(), m_res, image) || !blocks.setSize(count, false)) return;
    DxtCompressor::compress(image.getPtr(), W, reinterpret_cast<unsigned int*>(blocks.getPtr()));
    m_data = std::move(blocks);
    // From here on the size describes the blocks, so a 5 x 5 image reports 8 x 8.
    m_res = W;
    setLayout(chainLayout(W.x, W.y, 1), 1);
    m_compressed = true;
}

// Lays the levels end to end. For 16 x 16 with 3 levels the sizes are 16, 8 and 4, the element
// counts 64, 16 and 4, the offsets 0, 64 and 80, and the total 84.
TextureBc::Chain TextureBc::chainLayout(int W, int H, int levels)
{
    Chain chain;
    for (int l = 0; l < levels; ++l)
    {
        // Each size is shifted from level 0 and then rounded up, so rounding does not build up: a
        // side of 20 gives 20, 12 (from 10) and 8 (from 5).
        const int2 s = widened({W >> l, H >> l});
        // The running total is 64-bit. Capping it keeps the cast in range even for a chain that is
        // rejected after the loop.
        chain.m_offsets[l] = static_cast<uint32_t>(std::min(chain.m_total, kMaxElements));
        chain.m_sizes[l] = s;
        chain.m_total += static_cast<uint64_t>(s.x) * static_cast<uint64_t>(s.y) / 4;
    }
    if (chain.m_total > kMaxElements) chain.m_total = 0;
    return chain;
}

void TextureBc::setLayout(const Chain& chain, int levels)
{
    // The whole tables are copied, including the zeros past the last level, so no entry of an
    // earlier chain survives.
    std::copy(std::begin(chain.m_offsets), std::end(chain.m_offsets), m_lodOffsetTable);
    std::copy(std::begin(chain.m_sizes), std::end(chain.m_sizes), m_levelSizes);
    m_maxLodLevel = levels;
    m_rawElementCount = static_cast<uint32_t>(chain.m_total);
}

u8x4 TextureBc::lerp4(const u8x4* pixels, int x, int y, float2 scale, int2 size, float gamma)
{
    // With 6 source columns stretched to 8, the scale is 1.333 and x = 4 gives s = 2.625, which
    // mixes 0.375 of column 2 with 0.625 of column 3. For x = 0, s is negative, hence the floor
    // and the wrapping below.
    const float s = (static_cast<float>(x) - 0.5f) / scale.x;
    const float t = (static_cast<float>(y) - 0.5f) / scale.y;
    const float s0 = std::floor(s), t0 = std::floor(t);
    const float fs = s - s0, ft = t - t0;
    const int c0 = static_cast<int>(s0), r0 = static_cast<int>(t0);
    const int ca = TextureWrap::wrapRepeat(c0, size.x), cb = TextureWrap::wrapRepeat(c0 + 1, size.x);
    const int ra = TextureWrap::wrapRepeat(r0, size.y), rb = TextureWrap::wrapRepeat(r0 + 1, size.y);
    // With a gamma of exactly 1 the mix works on the stored values and skips the pow calls.
    // Otherwise texels are mixed in linear space and the result is converted back.
    const bool curve = gamma != 1.f;
    auto texel = [&](int c, int r) {
        const float4 v = unpack(pixels[static_cast<uint64_t>(r) * static_cast<uint64_t>(size.x) + c]);
        return curve ? toLinear(v, gamma) : v;
    };
    const float4 t4[4] = {texel(ca, ra), texel(cb, ra), texel(ca, rb), texel(cb, rb)};
    const float w[4] = {(1.f - fs) * (1.f - ft), fs * (1.f - ft), (1.f - fs) * ft, fs * ft};
    float4 m = TextureWrap::mix4(t4, w);
    if (curve) m = toLinear(m, 1.f / gamma);
    return pack(m);
}

void TextureBc::loadAndBuildMipmap(const u8x4* pixels, int2 size, float gamma)
{
    if (!pixels || !validSize(size)) return;
    Array<u8x4, 0> level;
    if (!widenImage(pixels, size, level)) return;
    const int W = TextureWrap::roundUp4(size.x), H = TextureWrap::roundUp4(size.y);
    const int levels = chainLevels(W, H);
    // The level table is only taken over once the chain is built.
    const Chain layout = chainLayout(W, H, levels);
    const uint64_t total = layout.m_total;
    Array<u8x4, 0> blocks;
    Array<u8x4, 0> next;
    // A total of 0 is how chainLayout reports a chain that is too large.
    if (total == 0 || !blocks.setSize(total, false)) return;

    const bool curve = gamma != 1.f;
    for (int l = 0; l < levels; ++l)
    {
        const int w = W >> l, h = H >> l;
        if (l > 0)
        {
            // 2 x 2 box average of the level above (row length w << 1).
            const int pw = W >> (l - 1);
            if (!next.setSize(static_cast<uint64_t>(w) * static_cast<uint64_t>(h), false)) return;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                {
                    float4 sum = {0.f, 0.f, 0.f, 0.f};
                    for (int k = 0; k < 4; ++k)
                    {
                        const uint64_t px = static_cast<uint64_t>(2 * x + (k & 1));
                        const uint64_t py = static_cast<uint64_t>(2 * y + (k >> 1));
                        // The row length must be pw, not 2 * w, because halving drops an odd
                        // column. From a level 0 side of 36 the sides run 36, 18, 9, 4: the last
                        // step has pw = 9, reads columns 0 to 7 and leaves out column 8.
                        float4 t = unpack(level[py * static_cast<uint64_t>(pw) + px]);
                        if (curve) t = toLinear(t, gamma);
                        sum.x += t.x;
                        sum.y += t.y;
                        sum.z += t.z;
                        sum.w += t.w;
                    }
                    float4 avg = {sum.x * 0.25f, sum.y * 0.25f, sum.z * 0.25f, sum.w * 0.25f};
                    if (curve) avg = toLinear(avg, 1.f / gamma);
                    // Packing rounds to 8 bits, and the next level averages these rounded texels
                    // rather than the original image.
                    next[static_cast<uint64_t>(y) * w + x] = pack(avg);
                }
            // The next pass averages from level, so it has to hold the image just made. The older
            // buffer becomes scratch space.
            std::swap(level, next);
        }
        u8x4* dst = blocks.getPtr() + layout.m_offsets[l];
        // Level 0 takes this path, since W and H are multiples of 4.
        if (w % 4 == 0 && h % 4 == 0)
        {
            DxtCompressor::compress(level.getPtr(), {w, h}, reinterpret_cast<unsigned int*>(dst));
            continue;
        }
        // A level whose sides are not multiples of 4 is resampled to its
        // widened size, block by block.
        const int2 stored = layout.m_sizes[l];
        const float2 scale = {static_cast<float>(stored.x) / static_cast<float>(w),
                              static_cast<float>(stored.y) / static_cast<float>(h)};
        for (int by = 0; by < stored.y / 4; ++by)
            for (int bx = 0; bx < stored.x / 4; ++bx)
            {
                u8x4 tile[16];
                // j walks the tile row by row: j = 6 is column 2 of row 1.
                for (int j = 0; j < 16; ++j)
                    tile[j] = lerp4(level.getPtr(), 4 * bx + (j & 3), 4 * by + (j >> 2), scale, {w, h}, gamma);
                // Blocks are stored row by row. At a stored width of 12 there are 3 per row, so
                // block (1, 2) is number 7 and starts 28 elements into the level.
                storeBlock(tile, dst + kElementsPerBlock * (static_cast<uint64_t>(by) * (stored.x / 4) + bx));
            }
    }

    // Nothing can return from here to the end, so data, size, level table and flag change as a
    // unit.
    m_data = std::move(blocks);
    m_res = {W, H};
    setLayout(layout, levels);
    m_compressed = true;
}

bool TextureBc::readRaw(uint64_t element, void* dst, uint32_t bytes) const
{
    const uint64_t elements = bytes / 4;
    if (m_data.getSize())
    {
        // element counts 4-byte units, not bytes or blocks, and the sum is 64-bit, so it cannot
        // wrap for the indices formed here.
        if (element + elements > m_data.getSize()) return false;
        std::memcpy(dst, m_data.getPtr() + element, bytes);
        return true;
    }
    // m_data is empty while swapped out, so the bound comes from m_rawElementCount, which
    // releasing the data leaves unchanged.
    if (!m_fileCache || element + elements > m_rawElementCount) return false;
    try
    {
        // A block never straddles a cache line: lines are multiples of 16
        // bytes and blocks start at multiples of 16.
        Lock::Guard hold;
        const uint8_t* p = m_fileCache->fetch(static_cast<uint32_t>(m_cacheFileIndex), element * 4);
        std::memcpy(dst, p, bytes);
        m_fileCache->stepTimeStamp();
        return true;
    }
    catch (const Exception&)
    {
        // The cache has logged why its store could not be read.
        return false;
    }
}

float4 TextureBc::get(int x, int y, int level) const
{
    const float4 zero = {0.f, 0.f, 0.f, 0.f};
    if (m_rawElementCount == 0) return zero;
    level = std::clamp(level, 0, std::max(m_maxLodLevel, 1) - 1);
    const int w = m_levelSizes[level].x, h = m_levelSizes[level].y;
    if (w <= 0 || h <= 0) return zero;
    const uint32_t o = m_options;
    // The first matching bit wins. Repeat is part of the default options, so it has to be cleared
    // before another wrap mode takes effect.
    if (o & TEXTURE_WRAP_REPEAT)
    {
        x = TextureWrap::wrapRepeat(x, w);
        y = TextureWrap::wrapRepeat(y, h);
    }
    else if (o & TEXTURE_WRAP_MIRRORED_REPEAT)
    {
        x = TextureWrap::wrapMirror(x, w);
        y = TextureWrap::wrapMirror(y, h);
    }
    else if (o & TEXTURE_WRAP_CLAMP_TO_BORDER)
    {
        if (x < 0 || y < 0 || x >= w || y >= h) return zero;
    }
    else if (o & (TEX_WRAP_CLAMP_ZERO | TEX_WRAP_CLAMP_ONE))
    {
        // These two modes end at the shifted size, not the stored one. With m_res.x = 12, level 1
        // is stored 8 wide, but lw is 6 and columns 6 and 7 count as outside.
        const int lw = m_res.x >> std::min(level, 30), lh = m_res.y >> std::min(level, 30);
        if (x < 0 || y < 0 || x >= lw || y >= lh)
            return (o & TEX_WRAP_CLAMP_ZERO) ? zero : float4{1.f, 1.f, 1.f, 1.f};
    }
    // Clamp to edge; also a word without wrap bits stays on the last texel.
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, h - 1);

    const uint64_t base = m_lodOffsetTable[level];
    if (m_compressed)
    {
        // At a width of 16, texel (6, 9) lies in block 1 + 4 * 2 = 9, which starts 36 elements
        // past base, at position (2, 1) inside the block. Stored widths are multiples of 4, so w /
        // 4 is exact.
        const uint64_t block = static_cast<uint64_t>(x >> 2) + static_cast<uint64_t>(w / 4) * static_cast<uint64_t>(y >> 2);
        uint4 bits;
        if (!readRaw(base + kElementsPerBlock * block, &bits, sizeof bits)) return zero;
        return unpack(DxtCompressor::decompressBlock(bits, x & 3, y & 3));
    }
    u8x4 texel;
    if (!readRaw(base + static_cast<uint64_t>(x) + static_cast<uint64_t>(y) * static_cast<uint64_t>(w), &texel,
                 sizeof texel))
        return zero;
    return unpack(texel);
}

float4 TextureBc::fetch(float u, float v, int level) const
{
    // Without mipmapping each lookup uses level 0, so both fetches of fetchLerp return the same
    // value.
    level = m_mipmapEnabled ? std::clamp(level, 0, std::max(m_maxLodLevel, 1) - 1) : 0;
    const float w = static_cast<float>(m_levelSizes[level].x), h = static_cast<float>(m_levelSizes[level].y);
    float x = TextureWrap::clampCoord(u * w), y = TextureWrap::clampCoord(v * h);
    if (!(m_options & TEXTURE_FILTER_LINEAR))
        return get(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)), level);
    // Texel centres lie at half positions, so u = 0.5 on a width of 8 becomes 3.5 and mixes
    // columns 3 and 4 equally. Near the border x0 can be -1 and x0 + 1 can equal the width; get
    // applies the wrap mode to each corner separately.
    x -= 0.5f;
    y -= 0.5f;
    const float fx0 = std::floor(x), fy0 = std::floor(y);
    const float fx = x - fx0, fy = y - fy0;
    const int x0 = static_cast<int>(fx0), y0 = static_cast<int>(fy0);
    const float4 t[4] = {get(x0, y0, level), get(x0 + 1, y0, level), get(x0, y0 + 1, level),
                         get(x0 + 1, y0 + 1, level)};
    const float wt[4] = {(1.f - fx) * (1.f - fy), fx * (1.f - fy), (1.f - fx) * fy, fx * fy};
    return TextureWrap::mix4(t, wt);
}

void TextureBc::getRaw(void* dst) const { getRawOf(m_data, dst); }

// The element count matters only when detaching, to size the array that is read back. When
// attaching, compile may still change it after it was passed.
void TextureBc::setTexCache(FileCache* cache) const { setTexCacheOf(m_data, m_rawElementCount, cache); }

// No flag for compression is written; deserialize infers it from the size and count.
void TextureBc::serialize(StreamBase& stream) const { serializeOf(stream, m_data, m_rawElementCount); }

void TextureBc::deserialize(StreamBase& stream, unsigned)
{
    int32_t W = 0, H = 0;
    uint64_t count = 0, capacity = 0;
    stream.read(&W, sizeof W);
    stream.read(&H, sizeof H);
    stream.read(&count, sizeof count);
    stream.read(&capacity, sizeof capacity);
    makeEmpty();
    // The payload does not say what its elements are: the count tells plain
    // pixels, one level of blocks and a whole mip chain of blocks apart.
    const bool sized = validSize({W, H}) && count <= kMaxElements;
    const uint64_t pixels = sized ? static_cast<uint64_t>(W) * static_cast<uint64_t>(H) : 0;
    const bool blockSized = sized && W % 4 == 0 && H % 4 == 0;
    const int chainLength = blockSized ? chainLevels(W, H) : 1;
    int levels = -1;
    // For 16 x 16, a count of 256 means pixels, 64 one level of blocks and 84 the chain of 3
    // levels. A chain of one level has the same count as a single block level, so the last test
    // asks for more than one.
    if (sized && count == pixels)
        levels = 0; // plain pixels
    else if (blockSized && count == pixels / 4)
        levels = 1;
    else if (chainLength > 1 && count == chainLayout(W, H, chainLength).m_total)
        levels = chainLength;
    // Skipping moves the stream past the elements, so that data after them is read from its own
    // start.
    if (levels < 0)
    {
        // A count that fits no layout: skip the payload, stay empty.
        if (count <= kMaxElements) stream.skip(count * sizeof(u8x4));
        return;
    }
    if (!TexelStreamIo::readChunked(stream, m_data, count))
    {
        makeEmpty();
        return;
    }
    m_res = {W, H};
    if (levels > 0)
        setLayout(chainLayout(W, H, levels), levels);
    else
    {
        // makeEmpty has already set one level at offset 0, which suits plain pixels.
        m_levelSizes[0] = {W, H};
        m_rawElementCount = static_cast<uint32_t>(count);
    }
    // Restored blocks make a later compile do nothing, while restored pixels can still be
    // compressed by it.
    m_compressed = levels > 0;
}
} // namespace Tarnel
