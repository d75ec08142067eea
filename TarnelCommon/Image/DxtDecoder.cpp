#include "Image/DxtDecoder.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
// Widens a colour channel of `from` bits to `to` bits with rounding (5 to 8
// bits maps 31 to 255; 4 to 8 bits maps 15 to 254).
int convertBitRange(int c, int from, int to)
{
    const int m = 1 << (from - 1);
    const int v = c * ((1 << to) - 1) + m;
    return (v + (v >> from)) >> from;
}

void rgbFrom565(unsigned c, unsigned char* rgb)
{
    rgb[0] = static_cast<unsigned char>(convertBitRange((c >> 11) & 31, 5, 8));
    rgb[1] = static_cast<unsigned char>(convertBitRange((c >> 5) & 63, 6, 8));
    rgb[2] = static_cast<unsigned char>(convertBitRange(c & 31, 5, 8));
}

unsigned read16(const unsigned char* p) { return p[0] | (p[1] << 8); }
uint32_t read32(const unsigned char* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The four palette entries of a colour half-block; DXT1 blocks whose first
// endpoint is not above the second use three colours and transparency.
void colourPalette(const unsigned char* block, bool dxt1, unsigned char (&p)[4][4])
{
    const unsigned c0 = read16(block);
    const unsigned c1 = read16(block + 2);
    rgbFrom565(c0, p[0]);
    rgbFrom565(c1, p[1]);
    p[0][3] = p[1][3] = 255;
    if (!dxt1 || c0 > c1)
    {
        for (int ch = 0; ch < 3; ++ch)
        {
            p[2][ch] = static_cast<unsigned char>((2 * p[0][ch] + p[1][ch]) / 3);
            p[3][ch] = static_cast<unsigned char>((p[0][ch] + 2 * p[1][ch]) / 3);
        }
        p[2][3] = p[3][3] = 255;
    }
    else
    {
        for (int ch = 0; ch < 3; ++ch)
            p[2][ch] = static_cast<unsigned char>((p[0][ch] + p[1][ch]) >> 1);
        p[2][3] = 255;
        std::memset(p[3], 0, 4);
    }
}

// The colour half of a block. DXT1 blocks write colour and their 1-bit
// alpha; the colour halves of DXT3 and DXT5 blocks always use four colours
// and write red, green and blue only, leaving the alpha the alpha decoder
// wrote.
void decodeColourBlock(unsigned char* out, const unsigned char* block, bool dxt1)
{
    unsigned char p[4][4];
    colourPalette(block, dxt1, p);
    const uint32_t indices = read32(block + 4);
    const size_t bytes = dxt1 ? 4 : 3;
    for (int k = 0; k < 16; ++k)
        std::memcpy(out + 4 * k, p[(indices >> (2 * k)) & 3], bytes);
}

// Explicit 4-bit alpha.
void decodeDxt3Alpha(unsigned char* out, const unsigned char* block)
{
    for (int k = 0; k < 16; ++k)
    {
        const int nibble = (block[k / 2] >> (4 * (k & 1))) & 15;
        out[4 * k + 3] = static_cast<unsigned char>(convertBitRange(nibble, 4, 8));
    }
}

// Interpolated alpha: two endpoints and sixteen 3-bit indices.
void decodeDxt5Alpha(unsigned char* out, const unsigned char* block)
{
    const int a0 = block[0];
    const int a1 = block[1];
    int level[8] = {a0, a1};
    if (a0 > a1)
        for (int i = 1; i <= 6; ++i)
            level[i + 1] = ((7 - i) * a0 + i * a1) / 7;
    else
    {
        for (int i = 1; i <= 4; ++i)
            level[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        level[6] = 0;
        level[7] = 255;
    }
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
    for (int k = 0; k < 16; ++k)
        out[4 * k + 3] = static_cast<unsigned char>(level[(bits >> (3 * k)) & 7]);
}

int luma(int r, int g, int b) { return (77 * r + 150 * g + 29 * b) >> 8; }

// Converts `from`-channel pixels to `to` channels; frees the input. Null when
// `to` is outside 1 to 4 or the allocation fails.
unsigned char* convertFormat(unsigned char* data, int from, int to, size_t pixelCount)
{
    if (from == to)
        return data;
    if (to < 1 || to > 4)
    {
        std::free(data);
        return nullptr;
    }
    auto* out = static_cast<unsigned char*>(std::malloc(pixelCount * static_cast<size_t>(to)));
    if (!out)
    {
        std::free(data);
        return nullptr;
    }
    for (size_t i = 0; i < pixelCount; ++i)
    {
        const unsigned char* s = data + i * static_cast<size_t>(from);
        unsigned char* d = out + i * static_cast<size_t>(to);
        // Grey value and alpha of one- and two-channel pixels, colour of the others.
        const int v = from <= 2 ? s[0] : luma(s[0], s[1], s[2]);
        const int a = from == 2 ? s[1] : from == 4 ? s[3] : 255;
        const bool colour = from >= 3;
        switch (to)
        {
        case 1: d[0] = static_cast<unsigned char>(v); break;
        case 2:
            d[0] = static_cast<unsigned char>(v);
            d[1] = static_cast<unsigned char>(from == 3 ? 255 : a);
            break;
        case 3:
        case 4:
            d[0] = colour ? s[0] : static_cast<unsigned char>(v);
            d[1] = colour ? s[1] : static_cast<unsigned char>(v);
            d[2] = colour ? s[2] : static_cast<unsigned char>(v);
            if (to == 4)
                d[3] = static_cast<unsigned char>(from == 1 ? 255 : a);
            break;
        }
    }
    std::free(data);
    return out;
}
} // namespace

unsigned char* dds_load__DATA_ONLY(unsigned char* blocks, unsigned int dataSize, unsigned int width,
                                   unsigned int height, int decodedChannels, int wantedChannels, int /*levelCount*/,
                                   int family)
{
    if ((family != 1 && family != 3 && family != 5) || !blocks || width == 0 || height == 0)
        return nullptr;
    const uint64_t across = (static_cast<uint64_t>(width) + 3) / 4;
    const uint64_t down = (static_cast<uint64_t>(height) + 3) / 4;
    const uint64_t blockBytes = family == 1 ? 8 : 16;
    // Both factors are below 2^31, so neither product overflows.
    if (across * down * blockBytes > dataSize)
        return nullptr;
    const uint64_t pixelCount = static_cast<uint64_t>(width) * height;
    if (pixelCount > SIZE_MAX / 4)
        return nullptr;
    auto* image = static_cast<unsigned char*>(std::malloc(pixelCount * 4));
    if (!image)
        return nullptr;

    unsigned char decoded[64];
    const unsigned char* block = blocks;
    for (uint64_t i = 0; i < across * down; ++i, block += blockBytes)
    {
        const uint64_t x0 = 4 * (i % across);
        const uint64_t y0 = 4 * (i / across);
        if (family == 1)
            decodeColourBlock(decoded, block, true);
        else
        {
            if (family == 3)
                decodeDxt3Alpha(decoded, block);
            else
                decodeDxt5Alpha(decoded, block);
            decodeColourBlock(decoded, block + 8, false);
        }
        const uint64_t columns = x0 + 4 > width ? width - x0 : 4;
        const uint64_t rows = y0 + 4 > height ? height - y0 : 4;
        for (uint64_t j = 0; j < rows; ++j)
            std::memcpy(image + ((y0 + j) * width + x0) * 4, decoded + 16 * j, columns * 4);
    }

    if (wantedChannels < 1 || wantedChannels > 4)
    {
        if (decodedChannels != 4)
            return image;
        for (uint64_t i = 0; i < pixelCount; ++i)
            if (image[4 * i + 3] != 255)
                return image;
        return convertFormat(image, 4, 3, pixelCount);
    }
    if (wantedChannels != decodedChannels)
        return convertFormat(image, decodedChannels, wantedChannels, pixelCount);
    return image;
}
