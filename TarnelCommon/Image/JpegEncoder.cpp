#include "Image/JpegEncoder.h"

#include "Image/JpegTables.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <HostFile.h>

namespace
{
using namespace Tarnel::Jpeg;

struct HuffmanCode
{
    uint16_t code;
    uint8_t length;
};

// Symbol -> code word, built as T.81 Annex C does: code lengths from the
// counts, then canonical codes in increasing length.
struct HuffmanTable
{
    HuffmanCode bySymbol[256];

    void build(const HuffmanSpec& spec)
    {
        std::memset(bySymbol, 0, sizeof(bySymbol));
        uint32_t code = 0;
        int k = 0;
        for (int length = 1; length <= 16; ++length)
        {
            for (int n = 0; n < spec.counts[length - 1]; ++n, ++k, ++code)
                bySymbol[spec.symbols[k]] = {static_cast<uint16_t>(code), static_cast<uint8_t>(length)};
            code <<= 1;
        }
    }
};

// One component's quantisation: the table as written to its DQT segment
// (zig-zag order) and the divisors that also remove the DCT's scale
// (natural order).
struct Quantiser
{
    uint8_t table[64];
    float divisor[64];

    void build(const std::array<uint8_t, 64>& base, int quality)
    {
        for (int k = 0; k < 64; ++k)
        {
            int q = 1;
            if (quality == 1)
                q = base[k];
            else if (quality == 2)
                q = base[k] / 10 > 0 ? base[k] / 10 : 1;
            table[k] = static_cast<uint8_t>(q);
        }
        for (int row = 0; row < 8; ++row)
            for (int col = 0; col < 8; ++col)
            {
                const int i = row * 8 + col;
                const float q = static_cast<float>(table[kNaturalToZigZag[i]]);
                divisor[i] = 1.0f / (q * kAanScale[row] * kAanScale[col] * 8.0f);
            }
    }
};

// Separable Arai-Agui-Nakajima forward DCT on 8 values spaced by `stride`.
// Its outputs are the DCT coefficients times 8 a(u) a(v) once both passes ran.
inline void fdct8(float* d, int stride)
{
    float* p0 = d;
    float* p1 = d + stride;
    float* p2 = d + 2 * stride;
    float* p3 = d + 3 * stride;
    float* p4 = d + 4 * stride;
    float* p5 = d + 5 * stride;
    float* p6 = d + 6 * stride;
    float* p7 = d + 7 * stride;

    const float tmp0 = *p0 + *p7;
    const float tmp7 = *p0 - *p7;
    const float tmp1 = *p1 + *p6;
    const float tmp6 = *p1 - *p6;
    const float tmp2 = *p2 + *p5;
    const float tmp5 = *p2 - *p5;
    const float tmp3 = *p3 + *p4;
    const float tmp4 = *p3 - *p4;

    // Even part.
    float tmp10 = tmp0 + tmp3;
    const float tmp13 = tmp0 - tmp3;
    float tmp11 = tmp1 + tmp2;
    float tmp12 = tmp1 - tmp2;

    *p0 = tmp10 + tmp11;
    *p4 = tmp10 - tmp11;
    const float z1 = (tmp12 + tmp13) * 0.707106781f;
    *p2 = tmp13 + z1;
    *p6 = tmp13 - z1;

    // Odd part.
    tmp10 = tmp4 + tmp5;
    tmp11 = tmp5 + tmp6;
    tmp12 = tmp6 + tmp7;

    const float z5 = (tmp10 - tmp12) * 0.382683433f;
    const float z2 = 0.541196100f * tmp10 + z5;
    const float z4 = 1.306562965f * tmp12 + z5;
    const float z3 = tmp11 * 0.707106781f;
    const float z11 = tmp7 + z3;
    const float z13 = tmp7 - z3;

    *p5 = z13 + z2;
    *p3 = z13 - z2;
    *p1 = z11 + z4;
    *p7 = z11 - z4;
}

inline void fdct(float block[64])
{
    for (int row = 0; row < 8; ++row)
        fdct8(block + row * 8, 1);
    for (int col = 0; col < 8; ++col)
        fdct8(block + col, 8);
}

// floor(v + 1024 + 0.5) - 1024 in single precision. The argument of floor is
// not negative for any coefficient of 8-bit samples, but the floor is done
// exactly for either sign.
inline int quantise(float v)
{
    const float x = v + 1024.0f + 0.5f;
    int t = static_cast<int>(x);
    t -= (x < static_cast<float>(t)) ? 1 : 0;
    return t - 1024;
}

inline int bitLength(unsigned v)
{
    return v == 0 ? 0 : 32 - __builtin_clz(v);
}

class Encoder
{
public:
    Encoder(tje_write_func* func, void* context) : m_func(func), m_context(context) {}

    void putByte(uint8_t b)
    {
        m_buffer[m_fill++] = b;
        if (m_fill == kOutputBufferSize)
        {
            m_func(m_context, m_buffer, m_fill);
            m_fill = 0;
        }
    }

    void putBytes(const uint8_t* bytes, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            putByte(bytes[i]);
    }

    void putU16(unsigned v)
    {
        putByte(static_cast<uint8_t>(v >> 8));
        putByte(static_cast<uint8_t>(v & 0xff));
    }

    // Appends the low `length` bits of `value` (length <= 27), most
    // significant first. Whole bytes leave in order, each 0xFF byte followed
    // by a stuffed 0x00. Bits are gathered 32 at a time so that the common
    // case stores four bytes at once.
    void putBits(uint32_t value, int length)
    {
        m_bits = (m_bits << length) | (value & ((1u << length) - 1u));
        m_bitCount += length;
        if (m_bitCount >= 32)
        {
            m_bitCount -= 32;
            putWord(static_cast<uint32_t>(m_bits >> m_bitCount));
        }
    }

    // A Huffman code word followed by `length` value bits.
    void putCodeAndBits(const HuffmanCode& c, uint32_t value, int length)
    {
        putBits((static_cast<uint32_t>(c.code) << length) | (value & ((1u << length) - 1u)), c.length + length);
    }

    void putCode(const HuffmanCode& c) { putBits(c.code, c.length); }

    // Completes 1 to 7 pending bits to a byte with 0 bits.
    void flushBits()
    {
        while (m_bitCount >= 8)
        {
            m_bitCount -= 8;
            putStuffedByte(static_cast<uint8_t>(m_bits >> m_bitCount));
        }
        if (m_bitCount > 0)
            putStuffedByte(static_cast<uint8_t>(m_bits << (8 - m_bitCount)));
        m_bitCount = 0;
        m_bits = 0;
    }

    // Hands the remaining bytes to the write function.
    void finish()
    {
        if (m_fill > 0)
            m_func(m_context, m_buffer, m_fill);
        m_fill = 0;
    }

private:
    void putStuffedByte(uint8_t b)
    {
        putByte(b);
        if (b == 0xff)
            putByte(0);
    }

    void putWord(uint32_t word)
    {
        // No 0xFF byte and room for four bytes: store them at once.
        const uint32_t inverted = ~word;
        const bool hasFF = ((inverted - 0x01010101u) & ~inverted & 0x80808080u) != 0;
        if (!hasFF && m_fill + 4 < kOutputBufferSize)
        {
            m_buffer[m_fill] = static_cast<uint8_t>(word >> 24);
            m_buffer[m_fill + 1] = static_cast<uint8_t>(word >> 16);
            m_buffer[m_fill + 2] = static_cast<uint8_t>(word >> 8);
            m_buffer[m_fill + 3] = static_cast<uint8_t>(word);
            m_fill += 4;
            return;
        }
        for (int shift = 24; shift >= 0; shift -= 8)
            putStuffedByte(static_cast<uint8_t>(word >> shift));
    }

    tje_write_func* m_func;
    void* m_context;
    // Pending bits are the low m_bitCount bits (fewer than 32 between calls).
    uint64_t m_bits = 0;
    int m_bitCount = 0;
    int m_fill = 0;
    uint8_t m_buffer[kOutputBufferSize];
};

struct ComponentTables
{
    const Quantiser* quantiser;
    const HuffmanTable* dc;
    const HuffmanTable* ac;
};

void writeHeaders(Encoder& out, const Quantiser& luma, const Quantiser& chroma, int width, int height)
{
    static constexpr uint8_t kSoiApp0[] = {
        0xFF, 0xD8,                         // SOI
        0xFF, 0xE0, 0x00, 0x10,             // APP0, length 16
        'J',  'F',  'I',  'F',  0x00,       // identifier
        0x01, 0x02,                         // version 1.02
        0x00,                               // density units
        0x00, 0x60, 0x00, 0x60,             // density 96 x 96
        0x00, 0x00,                         // no thumbnail
    };
    out.putBytes(kSoiApp0, sizeof(kSoiApp0));

    out.putU16(0xFFFE);
    out.putU16(2 + sizeof(kComment) - 1);
    out.putBytes(reinterpret_cast<const uint8_t*>(kComment), sizeof(kComment) - 1);

    const Quantiser* quantisers[2] = {&luma, &chroma};
    for (int t = 0; t < 2; ++t)
    {
        out.putU16(0xFFDB);
        out.putU16(67);
        out.putByte(static_cast<uint8_t>(t));
        out.putBytes(quantisers[t]->table, 64);
    }

    const uint8_t sof0[] = {
        0xFF, 0xC0, 0x00, 17, 8,
        static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height & 0xff),
        static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width & 0xff),
        3,
        1, 0x11, 0,
        2, 0x11, 1,
        3, 0x11, 1,
    };
    out.putBytes(sof0, sizeof(sof0));

    for (const HuffmanSpec& spec : kHuffmanSpecs)
    {
        out.putU16(0xFFC4);
        out.putU16(static_cast<unsigned>(19 + spec.symbolCount));
        out.putByte(spec.classAndId);
        out.putBytes(spec.counts.data(), spec.counts.size());
        out.putBytes(spec.symbols, static_cast<size_t>(spec.symbolCount));
    }

    static constexpr uint8_t kSos[] = {
        0xFF, 0xDA, 0x00, 12, 3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0,
    };
    out.putBytes(kSos, sizeof(kSos));
}

void encodeComponentBlock(Encoder& out, float block[64], const ComponentTables& tables, int& predictor)
{
    fdct(block);

    // Quantise in natural order (a loop the compiler vectorises), then
    // reorder along the zig-zag path.
    int quantised[64];
    const float* divisor = tables.quantiser->divisor;
    for (int i = 0; i < 64; ++i)
        quantised[i] = quantise(block[i] * divisor[i]);
    int zz[64];
    uint64_t nonZero = 0;
    for (int k = 0; k < 64; ++k)
    {
        zz[k] = quantised[kZigZagToNatural[k]];
        nonZero |= static_cast<uint64_t>(zz[k] != 0) << k;
    }

    // DC: the difference to the previous block of this component.
    const int diff = zz[0] - predictor;
    predictor = zz[0];
    const int dcCategory = bitLength(static_cast<unsigned>(diff < 0 ? -diff : diff));
    out.putCodeAndBits(tables.dc->bySymbol[dcCategory], static_cast<uint32_t>(diff < 0 ? diff - 1 : diff),
                       dcCategory);

    // AC: each non-zero value with the run of zeros before it, sixteen zeros
    // in a row as their own symbol; end of block unless position 63 is set.
    const HuffmanTable& ac = *tables.ac;
    uint64_t remaining = nonZero & ~uint64_t{1};
    int previous = 0;
    while (remaining != 0)
    {
        const int k = __builtin_ctzll(remaining);
        remaining &= remaining - 1;
        int zeros = k - previous - 1;
        for (; zeros >= 16; zeros -= 16)
            out.putCode(ac.bySymbol[0xF0]);
        const int v = zz[k];
        const int category = bitLength(static_cast<unsigned>(v < 0 ? -v : v));
        out.putCodeAndBits(ac.bySymbol[(zeros << 4) | category], static_cast<uint32_t>(v < 0 ? v - 1 : v),
                           category);
        previous = k;
    }
    if (previous != 63)
        out.putCode(ac.bySymbol[0x00]);
}

void encodeImage(Encoder& out, const ComponentTables tables[3], int width, int height, int components,
                 const unsigned char* pixels)
{
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(components);
    int predictors[3] = {0, 0, 0};

    for (int by = 0; by < height; by += 8)
    {
        // Rows beyond the bottom edge repeat the last row.
        const unsigned char* rows[8];
        for (int r = 0; r < 8; ++r)
        {
            const int y = by + r < height ? by + r : height - 1;
            rows[r] = pixels + static_cast<size_t>(y) * rowBytes;
        }
        for (int bx = 0; bx < width; bx += 8)
        {
            // Columns beyond the right edge repeat the last column.
            size_t offsets[8];
            for (int c = 0; c < 8; ++c)
            {
                const int x = bx + c < width ? bx + c : width - 1;
                offsets[c] = static_cast<size_t>(x) * static_cast<size_t>(components);
            }

            float yBlock[64];
            float cbBlock[64];
            float crBlock[64];
            for (int r = 0; r < 8; ++r)
            {
                const unsigned char* row = rows[r];
                for (int c = 0; c < 8; ++c)
                {
                    const unsigned char* p = row + offsets[c];
                    const float red = p[0];
                    const float green = p[1];
                    const float blue = p[2];
                    const int i = r * 8 + c;
                    yBlock[i] = 0.299f * red + 0.587f * green + 0.114f * blue - 128.0f;
                    cbBlock[i] = -0.1687f * red - 0.3313f * green + 0.5f * blue;
                    crBlock[i] = 0.5f * red - 0.4187f * green - 0.0813f * blue;
                }
            }
            encodeComponentBlock(out, yBlock, tables[0], predictors[0]);
            encodeComponentBlock(out, cbBlock, tables[1], predictors[1]);
            encodeComponentBlock(out, crBlock, tables[2], predictors[2]);
        }
    }
}

struct FileSink
{
    FILE* file;
    bool ok;
};

void writeToFile(void* context, void* data, int size)
{
    FileSink* sink = static_cast<FileSink*>(context);
    if (std::fwrite(data, 1, static_cast<size_t>(size), sink->file) != static_cast<size_t>(size))
        sink->ok = false;
}

} // namespace

extern "C" int tje_encode_with_func(tje_write_func* func, void* context, int quality, int width, int height,
                                    int num_components, const unsigned char* src_data)
{
    if (quality < 1 || quality > 3)
        return 0;
    if (num_components != 3 && num_components != 4)
        return 0;
    if (width <= 0 || height <= 0 || width >= 65536 || height >= 65536)
        return 0;
    if (func == nullptr || src_data == nullptr)
        return 0;

    Quantiser luma;
    Quantiser chroma;
    luma.build(kLuminanceBase, quality);
    chroma.build(kChrominanceBase, quality);

    HuffmanTable huffman[4];
    for (int t = 0; t < 4; ++t)
        huffman[t].build(kHuffmanSpecs[t]);

    const ComponentTables tables[3] = {
        {&luma, &huffman[kLuminanceDc], &huffman[kLuminanceAc]},
        {&chroma, &huffman[kChrominanceDc], &huffman[kChrominanceAc]},
        {&chroma, &huffman[kChrominanceDc], &huffman[kChrominanceAc]},
    };

    Encoder out(func, context);
    writeHeaders(out, luma, chroma, width, height);
    encodeImage(out, tables, width, height, num_components, src_data);
    out.flushBits();
    out.putU16(0xFFD9);
    out.finish();
    return 1;
}

extern "C" int tje_encode_to_file_at_quality(const char* dest_path, int quality, int width, int height,
                                             int num_components, const unsigned char* src_data)
{
    if (dest_path == nullptr)
        return 0;
    FILE* file = CreateHostFile(dest_path);
    if (file == nullptr)
        return 0;
    FileSink sink{file, true};
    const int encoded =
        tje_encode_with_func(writeToFile, &sink, quality, width, height, num_components, src_data);
    const bool closed = std::fclose(file) == 0;
    return encoded == 1 && sink.ok && closed ? 1 : 0;
}

extern "C" int tje_encode_to_file(const char* dest_path, int width, int height, int num_components,
                                  const unsigned char* src_data)
{
    return tje_encode_to_file_at_quality(dest_path, 3, width, height, num_components, src_data);
}
