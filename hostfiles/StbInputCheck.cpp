#include "StbInputCheck.h"

#include <cstdint>
#include <cstring>

#include "JpegStreamCheck.h"
#include "PngColourChunks.h"
#include "RadianceRunCheck.h"

namespace StbInputCheck {

namespace {

uint32_t Le16(const unsigned char* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8);
}

uint32_t Le32(const unsigned char* p)
{
    return Le16(p) | (Le16(p + 2) << 16);
}

bool StartsWith(const unsigned char* data, size_t size, const char* magic)
{
    const size_t n = std::strlen(magic);
    return size >= n && std::memcmp(data, magic, n) == 0;
}

// The bytes of one BMP row as the decoder reads it, padded to 4 bytes; 0 for a
// depth it refuses only after allocating the image (below 16 bits, anything
// but 1, 4 and 8). From 16 bits on the decoder reads 2 bytes a pixel at 16
// bits, 3 at 24 and 4 at any other depth.
uint64_t BmpRowBytes(uint64_t width, uint32_t bpp)
{
    uint64_t bits = 0;
    if (bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24)
        bits = width * bpp;
    else if (bpp > 16)
        bits = width * 32;
    return (bits + 31) / 32 * 4;
}

// Uncompressed BMP: the rows from the data offset on.
bool BmpAcceptable(const unsigned char* data, size_t size)
{
    if (size < 30)
        return false;
    const uint32_t hsz = Le32(data + 14);
    if (hsz != 12 && hsz != 40 && hsz != 56 && hsz != 108 && hsz != 124)
        return true; // not a BMP to the decoder
    uint64_t width = 0;
    uint64_t height = 0;
    uint32_t bpp = 0;
    if (hsz == 12) {
        width = Le16(data + 18);
        height = Le16(data + 20);
        bpp = Le16(data + 24);
    } else {
        if (size < 34)
            return false;
        const int32_t w = static_cast<int32_t>(Le32(data + 18));
        const int32_t h = static_cast<int32_t>(Le32(data + 22));
        width = w < 0 ? 0 : uint64_t(w);
        height = h < 0 ? uint64_t(-int64_t(h)) : uint64_t(h); // negative: top row first
        bpp = Le16(data + 28);
        // The decoder reads the compression as a signed number and refuses
        // only run-length (1, 2) and embedded formats (4 and up): a negative
        // value decodes as uncompressed rows.
        const int32_t compression = static_cast<int32_t>(Le32(data + 30));
        if (compression == 1 || compression == 2 || compression >= 4)
            return true; // refused by the decoder before it allocates
    }
    if (width == 0 || height == 0)
        return true; // nothing to allocate; refused after decoding
    const uint64_t stride = BmpRowBytes(width, bpp);
    if (stride == 0)
        return false; // the decoder would allocate the declared image, then refuse the depth
    const uint64_t offset = Le32(data + 10);
    return offset <= size && stride * height <= size - offset;
}

// GIF: every block up to the trailer must be there, with at least one image,
// and the logical screen must fit what the file's codes can expand to.
bool GifAcceptable(const unsigned char* data, size_t size)
{
    // An LZW code of at most 12 bits stands for at most 4096 pixels.
    constexpr uint64_t kMaxPixelsPerByte = 4096 * 8 / 12 + 1;
    if (size < 13)
        return false;
    const uint64_t screen = uint64_t(Le16(data + 6)) * Le16(data + 8);
    if (screen / kMaxPixelsPerByte > size)
        return false;
    size_t p = 13;
    if (data[10] & 0x80)
        p += 3u << ((data[10] & 7) + 1);
    // Sub-blocks up to the zero-length terminator.
    auto skipBlocks = [&]() {
        while (p < size) {
            const size_t n = data[p++];
            if (n == 0)
                return true;
            if (n > size - p)
                return false;
            p += n;
        }
        return false;
    };
    bool images = false;
    while (p < size) {
        const unsigned char code = data[p++];
        if (code == 0x21) { // extension: label, then blocks
            if (p >= size)
                return false;
            ++p;
            if (!skipBlocks())
                return false;
        } else if (code == 0x2C) { // image descriptor
            if (size - p < 9)
                return false;
            const unsigned char flags = data[p + 8];
            p += 9;
            if (flags & 0x80)
                p += 3u << ((flags & 7) + 1);
            if (p >= size)
                return false;
            ++p; // LZW minimum code size
            if (!skipBlocks())
                return false;
            images = true;
        } else {
            // The trailer ends a complete file; anything else is damage.
            return code == 0x3B && images;
        }
    }
    return false;
}

// TGA as the decoder recognises it (its own header test, which reads bytes
// past the end as zeros).
bool LooksLikeTga(const unsigned char* data, size_t size)
{
    unsigned char d[18] = {};
    std::memcpy(d, data, size < sizeof d ? size : sizeof d);
    if (d[1] > 1)
        return false;
    const unsigned type = d[2];
    if (d[1] == 1) {
        if (type != 1 && type != 9)
            return false;
        const unsigned bits = d[7];
        if (bits != 8 && bits != 15 && bits != 16 && bits != 24 && bits != 32)
            return false;
    } else if (type != 2 && type != 3 && type != 10 && type != 11) {
        return false;
    }
    if (Le16(d + 12) < 1 || Le16(d + 14) < 1)
        return false;
    const unsigned bpp = d[16];
    if (d[1] == 1 && bpp != 8 && bpp != 16)
        return false;
    return bpp == 8 || bpp == 15 || bpp == 16 || bpp == 24 || bpp == 32;
}

// TGA: the palette and every pixel (uncompressed) or every run-length packet
// (compressed) must be there.
bool TgaAcceptable(const unsigned char* d, size_t size)
{
    if (size < 18)
        return false;
    const bool indexed = d[1] == 1;
    const bool runLength = d[2] >= 8;
    const uint64_t pixels = uint64_t(Le16(d + 12)) * Le16(d + 14);
    const uint64_t pixelBytes = (d[16] + 7u) / 8;
    uint64_t p = 18 + uint64_t(d[0]);
    if (indexed) {
        const unsigned bits = d[7];
        const uint64_t entryBytes = (bits == 15 || bits == 16) ? 2 : bits / 8;
        p += Le16(d + 3) + uint64_t(Le16(d + 5)) * entryBytes; // skipped start, then the entries
    }
    if (p > size)
        return false;
    if (!runLength)
        return pixels * pixelBytes <= size - p;
    uint64_t covered = 0;
    while (covered < pixels) {
        if (p >= size)
            return false;
        const unsigned packet = d[p++];
        const uint64_t count = 1 + (packet & 127);
        const uint64_t payload = (packet & 128) ? pixelBytes : count * pixelBytes;
        if (payload > size - p)
            return false;
        p += payload;
        covered += count;
    }
    return true;
}

} // namespace

bool Acceptable(const unsigned char* data, size_t size)
{
    if (data == nullptr || size == 0)
        return true;
    if (JpegStreamCheck::LooksLikeJpeg(data, size))
        return JpegStreamCheck::Acceptable(data, size);
    const PngColourChunks png = PngColourChunks::FromMemory(data, size);
    if (png.status != PngColourChunks::Status::NotPng)
        return png.status == PngColourChunks::Status::Ok;
    if (StartsWith(data, size, "BM"))
        return BmpAcceptable(data, size);
    if (StartsWith(data, size, "GIF87a") || StartsWith(data, size, "GIF89a"))
        return GifAcceptable(data, size);
    if (StartsWith(data, size, "#?"))
        return RadianceRunCheck::DecoderStaysInData(data, size);
    if (LooksLikeTga(data, size))
        return TgaAcceptable(data, size);
    return true;
}

} // namespace StbInputCheck
