#include "Image/DxtDecoder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// The reading context of a block stream: a file when one is attached, else a
// memory cursor.
struct stbi
{
    FILE* file = nullptr;
    const unsigned char* cursor = nullptr;
};

// Reads n bytes.
void getn(stbi* s, unsigned char* out, int n)
{
    if (s->file)
    {
        if (std::fread(out, 1, static_cast<size_t>(n), s->file) != static_cast<size_t>(n))
            std::memset(out, 0, static_cast<size_t>(n));
        return;
    }
    std::memcpy(out, s->cursor, static_cast<size_t>(n));
    s->cursor += n;
}

// Moves n bytes forward.
[[maybe_unused]] void skip(stbi* s, int n)
{
    if (s->file)
        std::fseek(s->file, n, SEEK_CUR);
    else
        s->cursor += n;
}

// Widens a channel of `fromBits` bits to `toBits` bits with rounding (5 to 8
// bits maps 31 to 255 and 16 to 132; 4 to 8 bits maps 15 to 254).
int stbi_convert_bit_range(int c, int fromBits, int toBits)
{
    const int m = 1 << (fromBits - 1);
    const int v = c * ((1 << toBits) - 1) + m;
    return (v + (v >> fromBits)) >> fromBits;
}

void stbi_rgb_888_from_565(unsigned c, int* r, int* g, int* b)
{
    *r = stbi_convert_bit_range((c >> 11) & 31, 5, 8);
    *g = stbi_convert_bit_range((c >> 5) & 63, 6, 8);
    *b = stbi_convert_bit_range(c & 31, 5, 8);
}

int compute_y(int r, int g, int b)
{
    return (77 * r + 150 * g + 29 * b) >> 8;
}

unsigned read16(const unsigned char* p)
{
    return p[0] | (p[1] << 8);
}

uint32_t read32(const unsigned char* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The two endpoints of a colour block, widened, with alpha 255.
void endpoints(const unsigned char* block, unsigned& c0, unsigned& c1, unsigned char (&p)[4][4])
{
    c0 = read16(block);
    c1 = read16(block + 2);
    int r = 0, g = 0, b = 0;
    stbi_rgb_888_from_565(c0, &r, &g, &b);
    p[0][0] = static_cast<unsigned char>(r);
    p[0][1] = static_cast<unsigned char>(g);
    p[0][2] = static_cast<unsigned char>(b);
    stbi_rgb_888_from_565(c1, &r, &g, &b);
    p[1][0] = static_cast<unsigned char>(r);
    p[1][1] = static_cast<unsigned char>(g);
    p[1][2] = static_cast<unsigned char>(b);
    p[0][3] = p[1][3] = 255;
}

void fourColours(unsigned char (&p)[4][4])
{
    for (int ch = 0; ch < 3; ++ch)
    {
        p[2][ch] = static_cast<unsigned char>((2 * p[0][ch] + p[1][ch]) / 3);
        p[3][ch] = static_cast<unsigned char>((p[0][ch] + 2 * p[1][ch]) / 3);
    }
    p[2][3] = p[3][3] = 255;
}

// Writes `bytes` bytes of palette entry index k into pixel k.
void spread(unsigned char* out, const unsigned char* block, const unsigned char (&p)[4][4], size_t bytes)
{
    const uint32_t indices = read32(block + 4);
    for (int k = 0; k < 16; ++k)
        std::memcpy(out + 4 * k, p[(indices >> (2 * k)) & 3], bytes);
}

// Colour and 1-bit alpha of a DXT1 block: four colours when c0 > c1, else
// three colours and transparent black.
void stbi_decode_DXT1_block(unsigned char* out, const unsigned char* block)
{
    unsigned char p[4][4];
    unsigned c0 = 0, c1 = 0;
    endpoints(block, c0, c1, p);
    if (c0 > c1)
        fourColours(p);
    else
    {
        for (int ch = 0; ch < 3; ++ch)
            p[2][ch] = static_cast<unsigned char>((p[0][ch] + p[1][ch]) >> 1);
        p[2][3] = 255;
        std::memset(p[3], 0, 4);
    }
    spread(out, block, p, 4);
}

// Red, green and blue of the colour half of a DXT3 or DXT5 block, always in
// four-colour mode; alpha is left as the alpha decoder wrote it.
void stbi_decode_DXT_color_block(unsigned char* out, const unsigned char* block)
{
    unsigned char p[4][4];
    unsigned c0 = 0, c1 = 0;
    endpoints(block, c0, c1, p);
    fourColours(p);
    spread(out, block, p, 3);
}

// Explicit 4-bit alpha: pixel k's value at bit 4k.
void stbi_decode_DXT23_alpha_block(unsigned char* out, const unsigned char* block)
{
    for (int k = 0; k < 16; ++k)
    {
        const int nibble = (block[k / 2] >> (4 * (k & 1))) & 15;
        out[4 * k + 3] = static_cast<unsigned char>(stbi_convert_bit_range(nibble, 4, 8));
    }
}

// Interpolated alpha: two endpoints and sixteen 3-bit indices from bit 16.
void stbi_decode_DXT45_alpha_block(unsigned char* out, const unsigned char* block)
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

// Converts `from`-channel pixels to `to` channels; frees the input. Null when
// `to` is outside 1 to 4 or the allocation fails.
unsigned char* convert_format(unsigned char* data, int from, int to, size_t pixelCount)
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
        const int v = from <= 2 ? s[0] : compute_y(s[0], s[1], s[2]);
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
    unsigned char half[8];
    stbi stream;
    stream.cursor = blocks;
    for (uint64_t i = 0; i < across * down; ++i)
    {
        const uint64_t x0 = 4 * (i % across);
        const uint64_t y0 = 4 * (i / across);
        getn(&stream, half, 8);
        if (family == 1)
            stbi_decode_DXT1_block(decoded, half);
        else
        {
            if (family == 3)
                stbi_decode_DXT23_alpha_block(decoded, half);
            else
                stbi_decode_DXT45_alpha_block(decoded, half);
            getn(&stream, half, 8);
            stbi_decode_DXT_color_block(decoded, half);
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
        return convert_format(image, 4, 3, pixelCount);
    }
    if (wantedChannels != decodedChannels)
        return convert_format(image, decodedChannels, wantedChannels, pixelCount);
    return image;
}
