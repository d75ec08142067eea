/*
 * Fills the raw texel store of an image texture from memory and answers reads from whichever store
 * holds the picture. load8 and load32 rely on a type and resolution set beforehand and write
 * through setSize into m_raw, while the words in m_data come from compile. The compressed bit
 * steers the size, resolution and pointer queries between block data with mip offsets and plain
 * raw texels, so the bit and the stores have to change together. get decodes one texel from either
 * store, and the PNG dumps are built on it.
 */
#include "Material/Texture/Texture.h"

#include "Common/Image/SharedExponent.h"
#include "Common/LogWriter.h"

#include <Base/Error.h>
#include <Image/DxtCompressor.h>
#include <Imath/half.h>
#include <stb/stb_image_write.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace TarnelNext
{
namespace
{
// Bytes of one raw texel by type; types past the table have none.
constexpr uint32_t kBytesPerTexel[] = {4, 4, 0, 1, 2};

// A result of 0 marks a type without raw texels: setSize then yields an empty store and get
// answers zeros.
uint32_t bytesPerTexel(TextureType type) { return type < 5 ? kBytesPerTexel[type] : 0; }

// True when res is a size the stores and headers can describe; logs a
// refusal otherwise.
bool acceptedResolution(int2 res)
{
    if (res.x >= 1 && res.y >= 1 && res.x <= kMaxTextureSide && res.y <= kMaxTextureSide) return true;
    LogWriter::getInstance().print(LOG_ERROR, "texture resolution %dx%d outside 1..%d, texels ignored\n", res.x,
                                   res.y, kMaxTextureSide);
    return false;
}

// Texture row y of an RGBA texture takes source row h - 1 - y.
template <typename Src, typename Store>
void flipRows(int2 res, const Src* src, int channels, Store store)
{
    // The factors are widened before they are multiplied, so row offsets of large images do not
    // overflow 32-bit arithmetic.
    const uint64_t w = uint64_t(res.x), h = uint64_t(res.y);
    // A channel count below 1 is read as 1, otherwise every source texel would be taken from the
    // same address.
    const uint64_t c = channels < 1 ? 1 : uint64_t(channels);
    for (uint64_t y = 0; y < h; ++y)
    {
        const Src* row = src + (h - 1 - y) * w * c;
        for (uint64_t x = 0; x < w; ++x) store(y * w + x, row + x * c);
    }
}

uint8_t toByte(float v)
{
    // Truncates instead of rounding, so 0.5 becomes 127. NaN fails both comparisons below and ends
    // as 0.
    const float t = std::trunc(v * 255.f);
    return t >= 255.f ? 255 : (t > 0.f ? uint8_t(t) : 0);
}
} // namespace

Texture::Texture(TextureType type, uint32_t id) : TextureBase(type, id), m_impl(std::make_unique<TextureImpl>()) {}

Texture::~Texture() = default;

void Texture::init()
{
    // Assigning the whole word also drops the indexed and resident bits. The raw store is left as
    // it is.
    m_flags = TEX_FLAG_COMPRESSED;
    m_data.setSize(0);
    m_maxMipLevel = 0;
}

void Texture::load(const char* path, const Options* options)
{
    // Nothing is read here. The file is opened by the first compile that finds both stores empty,
    // so a texture that already holds texels keeps them. The options pointer is borrowed and is
    // used again by getNativeSize.
    m_impl->path = path ? path : "";
    m_impl->options = options;
}

bool Texture::setSize(uint64_t texels)
{
    // Dividing instead of multiplying keeps the test itself from overflowing. With 4 bytes per
    // texel, 2^30 texels give a quotient of 3 and are refused, while one texel fewer gives 4 and
    // passes.
    const uint64_t bpt = bytesPerTexel(m_textureType);
    if (texels != 0 && bpt > UINT32_MAX / texels)
    {
        // The accessors report sizes in 32 bits.
        LogWriter::getInstance().print(LOG_ERROR, "texture of %llu texels too large\n", (unsigned long long)texels);
        m_raw.setSize(0);
        return false;
    }
    if (!m_raw.setSize(texels * bpt))
    {
        m_raw.setSize(0);
        return false;
    }
    return true;
}

void TextureBase::load8(TextureBase* base, const uint8_t* src, int channels)
{
    auto* t = dynamic_cast<Texture*>(base);
    if (!t || !src) return;
    const TextureType type = t->getTextureType();
    if (type != TEX_R8 && type != TEX_RGBA8) return;
    const int2 res = t->getRes();
    if (!acceptedResolution(res)) return;
    const uint64_t n = uint64_t(res.x) * uint64_t(res.y);
    // Single-channel texels are copied in source order, without the row flip, and the source is
    // taken as one tightly packed byte per texel whatever channels says.
    if (type == TEX_R8)
    {
        t->m_channels = 1;
        if (t->setSize(n)) std::memcpy(&t->m_raw[0], src, n);
        return;
    }
    t->m_channels = channels;
    if (!t->setSize(n)) return;
    uint8_t* out = &t->m_raw[0];
    const int c = channels;
    flipRows(res, src, channels, [&](uint64_t i, const uint8_t* s) {
        uint8_t* o = out + 4 * i;
        // Channels the source lacks become 0, and a lacking alpha becomes opaque.
        o[0] = s[0];
        o[1] = c >= 2 ? s[1] : 0;
        o[2] = c >= 3 ? s[2] : 0;
        o[3] = c >= 4 ? s[3] : 255;
    });
}

void TextureBase::load32(TextureBase* base, const float* src, int channels)
{
    auto* t = dynamic_cast<Texture*>(base);
    if (!t || !src) return;
    const TextureType type = t->getTextureType();
    if (type != TEX_R16F && type != TEX_RGBA16F) return;
    const int2 res = t->getRes();
    if (!acceptedResolution(res)) return;
    const uint64_t n = uint64_t(res.x) * uint64_t(res.y);
    const int c = channels < 1 ? 1 : channels;
    if (type == TEX_R16F)
    {
        t->m_channels = 1;
        if (!t->setSize(n)) return;
        for (uint64_t i = 0; i < n; ++i)
        {
            // The store is a byte array, so the 16 bits go in through memcpy rather than a cast
            // pointer.
            const uint16_t bits = Imath::half(src[i]).bits();
            std::memcpy(&t->m_raw[2 * i], &bits, 2);
        }
        return;
    }
    // Images whose values all sit on (or within a tenth of) an 8-bit step
    // and do not exceed 1 are stored as bytes.
    bool eightBit = res.x > 1 && res.y > 1 && !(t->getFlags() & TEX_FLAG_INDEXED) && n >= 16384;
    // Stops at the first value that does not fit. For example 0.5 scales to 127.5, whose fraction
    // 0.5 lies between the two limits, so the image stays float. NaN fails the comparison with 1
    // and also keeps it float.
    for (uint64_t i = 0; eightBit && i < n * uint64_t(c); ++i)
    {
        const float v = src[i];
        const float s = v * 255.f;
        const float f = s - std::trunc(s);
        eightBit = v <= 1.0f && (f <= 0.1f || f >= 0.9f);
    }
    if (eightBit)
    {
        t->m_channels = channels;
        // The changed type is what later sends compile down the mip and BC3 path instead of the
        // float one.
        t->setTextureType(TEX_RGBA8);
        t->init();
        if (!t->setSize(n)) return;
        uint8_t* out = &t->m_raw[0];
        flipRows(res, src, c, [&](uint64_t i, const float* s) {
            uint8_t* o = out + 4 * i;
            o[0] = toByte(s[0]);
            o[1] = c >= 2 ? toByte(s[1]) : 0;
            o[2] = c >= 3 ? toByte(s[2]) : 0;
            o[3] = c >= 4 ? toByte(s[3]) : 255;
        });
        return;
    }
    t->m_channels = channels;
    if (!t->setSize(n)) return;
    uint8_t* out = &t->m_raw[0];
    flipRows(res, src, c, [&](uint64_t i, const float* s) {
        // 65504 is the largest finite half value. fmin returns the other operand for a NaN, so NaN
        // is stored as 65504 too. Alpha has no place in the shared-exponent word and is dropped.
        const float rgb[3] = {std::fmin(s[0], 65504.f), c > 1 ? std::fmin(s[1], 65504.f) : 0.f,
                              c > 2 ? std::fmin(s[2], 65504.f) : 0.f};
        const uint32_t word = SharedExponent::encode(rgb);
        std::memcpy(out + 4 * i, &word, 4);
    });
}

uint32_t Texture::getRawSizeMip(int level) const
{
    if (isCompressed())
    {
        // A block covers 4 x 4 texels in 16 bytes, and partial blocks count whole: 10 x 6 texels
        // take 3 * 2 * 16 = 96 bytes.
        if (level == 0) return uint32_t(((uint64_t(m_res.x) + 3) / 4) * ((uint64_t(m_res.y) + 3) / 4) * 16);
        if (level < 1 || level > MAX_MIP_LEVEL || m_mipDataOffsets[level - 1] < m_mipDataOffsets[level]) return 0;
        // Smaller levels lie first, so a level ends where the next larger one begins. The offsets
        // count 32-bit words, hence the factor 4.
        return 4 * (m_mipDataOffsets[level - 1] - m_mipDataOffsets[level]);
    }
    // Float textures report their converted words, which means 0 until compile has filled them.
    if (m_textureType == TEX_RGBA16F) return uint32_t(4 * m_data.getSize());
    return uint32_t(m_raw.getSize());
}

int2 Texture::getResMip(int level) const
{
    if (!isCompressed()) return m_res;
    // The mask keeps the shift count below 32, since a larger or negative one is undefined.
    const int s = level & 31;
    return {int32_t(ceil4(m_res.x >> s)), int32_t(ceil4(m_res.y >> s))};
}

const void* Texture::beginMip(int level) const
{
    // Without block data there is no chain, so any level yields the raw texels.
    if (!isCompressed()) return beginRaw();
    if (m_data.isEmpty() || level < 0 || level > MAX_MIP_LEVEL || m_mipDataOffsets[level] >= m_data.getSize())
        return nullptr;
    return &m_data[m_mipDataOffsets[level]];
}

uint32_t Texture::getRawSizeLow() const { return isCompressed() ? getRawSizeMip(int(m_maxMipLevel)) : getRawSize(); }
int2 Texture::getResLow() const { return isCompressed() ? getResMip(int(m_maxMipLevel)) : m_res; }
const void* Texture::beginLow() const { return isCompressed() ? beginMip(int(m_maxMipLevel)) : beginRaw(); }

const void* Texture::begin() const
{
    // Once compiled, a float texture hands out the colour-converted words. Before that, the call
    // falls through to the raw ones.
    if (m_textureType == TEX_RGBA16F && !m_data.isEmpty()) return &m_data[0];
    return beginMip(0);
}

float4 Texture::get(int x, int y, int) const
{
    if (isCompressed() && !m_data.isEmpty())
    {
        const uint64_t blocksPerRow = (uint64_t(m_res.x) + 3) / 4;
        // Blocks lie row by row, as compress writes them. In a level 10 texels wide there are 3
        // blocks per row, so texel (5, 9) is in block 1 + 2 * 3 = 7, which starts 28 words into
        // the level.
        const uint64_t block = uint64_t(uint32_t(x) >> 2) + uint64_t(uint32_t(y) >> 2) * blocksPerRow;
        const uint64_t word = uint64_t(m_mipDataOffsets[0]) + 4 * block;
        // A coordinate far outside the picture, including a negative one made huge by the unsigned
        // cast, lands past the store and reads as zeros.
        if (word + 4 > m_data.getSize()) return {0.f, 0.f, 0.f, 0.f};
        uint4 bits;
        std::memcpy(&bits, &m_data[word], 16);
        const Tarnel::u8x4 t = Tarnel::DxtCompressor::decompressBlock(bits, x & 3, y & 3);
        return {t.r / 255.f, t.g / 255.f, t.b / 255.f, t.a / 255.f};
    }
    // A texture with no texels at all reads as red with zero alpha, which differs from the zeros
    // given for an unreadable texel.
    if (m_raw.isEmpty()) return {1.f, 0.f, 0.f, 0.f};
    if (m_res.x < 1 || m_res.y < 1) return {0.f, 0.f, 0.f, 0.f};
    // Coordinates beyond the right or top edge repeat. Negative ones give a meaningless index
    // here, which the next test rejects before it is used.
    const uint64_t index = uint64_t(x % m_res.x) + uint64_t(m_res.x) * uint64_t(y % m_res.y);
    const uint64_t bpt = bytesPerTexel(m_textureType);
    if (x < 0 || y < 0 || bpt == 0 || (index + 1) * bpt > m_raw.getSize()) return {0.f, 0.f, 0.f, 0.f};
    const uint8_t* p = &m_raw[index * bpt];
    switch (m_textureType)
    {
    case TEX_RGBA8: return {p[0] / 255.f, p[1] / 255.f, p[2] / 255.f, p[3] / 255.f};
    case TEX_RGBA16F:
    {
        uint32_t w;
        std::memcpy(&w, p, 4);
        float rgb[3];
        SharedExponent::decode(w, rgb);
        // Shared-exponent texels carry no alpha, so the fourth component is 0.
        return {rgb[0], rgb[1], rgb[2], 0.f};
    }
    case TEX_R8: return {p[0] / 255.f, p[0] / 255.f, p[0] / 255.f, p[0] / 255.f};
    case TEX_R16F:
    {
        Imath::half h;
        uint16_t b;
        std::memcpy(&b, p, 2);
        h.setBits(b);
        const float v = float(h);
        return {v, v, v, v};
    }
    default: return {0.f, 0.f, 0.f, 0.f};
    }
}

void Texture::saveDataAsPng(const char* path) const
{
    const int w = m_res.x, h = m_res.y;
    if (!path || w < 1 || h < 1) return;
    std::vector<uint8_t> image(uint64_t(w) * uint64_t(h) * 4);
    auto byte = [](float v) {
        // Adding one half rounds to the nearest step, so a byte decoded by get as p / 255 returns
        // to p.
        const float t = std::trunc(v * 255.f + 0.5f);
        return uint8_t(t >= 255.f ? 255 : (t > 0.f ? t : 0));
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const float4 c = get(x, y, 0);
            // Writes texture row 0 as the last image row, which undoes the flip made when RGBA
            // texels were loaded.
            uint8_t* o = &image[(uint64_t(h - 1 - y) * uint64_t(w) + uint64_t(x)) * 4];
            o[0] = byte(c.x);
            o[1] = byte(c.y);
            o[2] = byte(c.z);
            o[3] = byte(c.w);
        }
    (void)stbi_write_png(path, w, h, 4, image.data(), 0);
}

void Texture::saveUncompressedDataAsPng(const char* path)
{
    const bool wasCompressed = isCompressed();
    setCompressed(false);
    // With the words moved out and the bit cleared, get can reach only the raw store. Nothing else
    // may read or compile the texture until the dump has ended.
    Tarnel::Array<uint32_t, 128> words(std::move(m_data));
    // Restores the store and the bit however the dump ends.
    struct Restore
    {
        Texture& t;
        Tarnel::Array<uint32_t, 128>& words;
        bool bit;
        ~Restore()
        {
            t.m_data = std::move(words);
            t.setCompressed(bit);
        }
    } restore{*this, words, wasCompressed};
    saveDataAsPng(path);
}

void Texture::saveCompressedDataAsPng(const char* path) const
{
    if (!isCompressed())
        Tarnel::ErrorStruct::processError("TarnelNext/Material/Texture/Texture", 796, "isCompressed()",
                                          "please compress first", 1);
    saveDataAsPng(path);
}
} // namespace TarnelNext
