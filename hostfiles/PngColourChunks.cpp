#include "PngColourChunks.h"

#include <cstring>

namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Largest chunk length PNG allows (2^31 - 1).
constexpr uint64_t kMaxChunkLength = 0x7FFFFFFFu;

// Deflate expands at most 1032:1; the slack covers interlacing's extra filter
// bytes and zlib framing of small images.
constexpr uint64_t kMaxInflateRatio = 1032;
constexpr uint64_t kInflateSlack = 1u << 16;

uint32_t BigEndian32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

bool IsType(const unsigned char* type, const char* name)
{
    return std::memcmp(type, name, 4) == 0;
}

// Reads bytes at absolute offsets of the file being walked.
class ByteSource
{
public:
    virtual ~ByteSource() = default;
    virtual uint64_t Size() const = 0;
    // Copies `count` bytes at `offset`; false when they are not all there.
    virtual bool Read(uint64_t offset, void* out, size_t count) = 0;
};

class MemorySource final : public ByteSource
{
public:
    MemorySource(const unsigned char* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    uint64_t Size() const override { return m_size; }
    bool Read(uint64_t offset, void* out, size_t count) override
    {
        if (offset > m_size || count > m_size - offset)
            return false;
        std::memcpy(out, m_data + offset, count);
        return true;
    }

private:
    const unsigned char* m_data;
    uint64_t m_size;
};

// Raw (filtered, uncompressed) byte count of the image an IHDR describes.
bool RawImageBytes(const unsigned char* ihdr, uint64_t& bytes)
{
    const uint64_t width = BigEndian32(ihdr);
    const uint64_t height = BigEndian32(ihdr + 4);
    const uint64_t depth = ihdr[8];
    uint64_t channels = 0;
    switch (ihdr[9]) {
    case 0: channels = 1; break;
    case 2: channels = 3; break;
    case 3: channels = 1; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: return false; // the decoder rejects it
    }
    // Both dimensions are below 2^31 for a valid file, so this cannot overflow.
    if (width > kMaxChunkLength || height > kMaxChunkLength || depth > 16)
        return false;
    const uint64_t rowBytes = (width * channels * depth + 7) / 8;
    bytes = height * (rowBytes + 1);
    return true;
}

PngColourChunks Walk(ByteSource& source)
{
    PngColourChunks result;
    unsigned char signature[8];
    if (!source.Read(0, signature, sizeof signature) || std::memcmp(signature, kSignature, 8) != 0)
        return result;

    result.status = PngColourChunks::Status::Ok;
    bool seenHeader = false;
    bool seenData = false;
    bool seenEnd = false;
    uint64_t rawBytes = 0;
    uint64_t compressedBytes = 0;
    uint64_t offset = 8;
    const uint64_t size = source.Size();
    while (offset < size) {
        unsigned char header[8];
        if (!source.Read(offset, header, sizeof header))
            break; // truncated
        const uint64_t length = BigEndian32(header);
        const unsigned char* type = header + 4;
        if (length > kMaxChunkLength)
            break;
        const uint64_t dataOffset = offset + 8;
        // A chunk's data and its CRC must be there.
        if (length + 4 > size - dataOffset)
            break;

        if (IsType(type, "IHDR")) {
            unsigned char ihdr[13];
            if (length == 13 && source.Read(dataOffset, ihdr, sizeof ihdr) && RawImageBytes(ihdr, rawBytes))
                seenHeader = true;
        } else if (IsType(type, "IEND")) {
            seenEnd = true;
            break;
        } else if (seenHeader && IsType(type, "gAMA")) {
            unsigned char value[4];
            if (length != 4 || !source.Read(dataOffset, value, 4)) {
                result.status = PngColourChunks::Status::Malformed;
                return result;
            }
            result.gamma = static_cast<float>(BigEndian32(value)) / 100000.0f;
        } else if (seenHeader && IsType(type, "sRGB")) {
            unsigned char intent = 0;
            if (length != 1 || !source.Read(dataOffset, &intent, 1)) {
                result.status = PngColourChunks::Status::Malformed;
                return result;
            }
            result.srgbIntent = intent;
        } else if (seenHeader && IsType(type, "IDAT")) {
            // The decoder copies the first data chunk into a buffer it sizes
            // from that chunk: an empty one has no buffer to copy into.
            if (!seenData && length == 0) {
                result.status = PngColourChunks::Status::Malformed;
                return result;
            }
            seenData = true;
            compressedBytes += length;
        }
        offset = dataOffset + length + 4; // data and CRC
    }

    // A file cut short (no complete IEND chunk) is refused, as is a header
    // that promises more pixels than the compressed data can expand to,
    // before the decoder sizes its buffers from it.
    if (!seenEnd || !seenHeader || rawBytes > compressedBytes * kMaxInflateRatio + kInflateSlack)
        result.status = PngColourChunks::Status::Malformed;
    return result;
}

} // namespace

PngColourChunks PngColourChunks::FromMemory(const unsigned char* data, size_t size)
{
    MemorySource source(data, data ? size : 0);
    return Walk(source);
}
