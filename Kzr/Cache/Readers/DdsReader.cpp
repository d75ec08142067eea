/*
 * Parses a DDS texture held in memory. Locate checks the headers, works out format, size, mip
 * levels, faces and array layers, and reports where the texels start and how many bytes they take.
 * Read runs Locate first and then copies that range into storage of its own. Formats are resolved
 * through TextureFormatTable, and Locate checks offset and byte count against the file size, so
 * neither may be used after it returns false.
 */
#include <cstring>

#include "ReaderSupport.h"
#include "TextureImage.h"

namespace DdsReader {

namespace {

constexpr uint32_t kHeaderBytes = 128; // magic and the 124-byte header
constexpr uint32_t kDx10HeaderBytes = 20;
constexpr uint32_t DDSD_MIPMAPCOUNT = 0x20000;
constexpr uint32_t DDPF_FOURCC = 0x4;
constexpr uint32_t DDSCAPS2_CUBEMAP = 0x200;
constexpr uint32_t DDSCAPS2_CUBEMAP_ALLFACES = 0xFC00;
constexpr uint32_t DDSCAPS2_VOLUME = 0x200000;
constexpr uint32_t kFourCCDx10 = 0x30315844; // "DX10"
constexpr uint32_t kDimensionTexture1D = 2;
constexpr uint32_t kDimensionTexture3D = 4;
constexpr uint32_t kMiscTextureCube = 0x4;

// Builds the value byte by byte, so neither the host's byte order nor the alignment of p matters.
uint32_t Read32(const unsigned char* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

} // namespace

bool Recognises(const unsigned char* bytes, uint64_t size)
{
    return bytes != nullptr && size >= 4 && std::memcmp(bytes, "DDS ", 4) == 0;
}

bool Locate(const unsigned char* bytes, uint64_t size, TextureImage& texture, uint64_t& dataOffset)
{
    // This size test has to precede the fixed-offset reads below, which stay within the first 128
    // bytes; the DX10 header gets its own test.
    if (!Recognises(bytes, size) || size < kHeaderBytes)
        return false;
    const unsigned char* header = bytes + 4;
    if (Read32(header) != 124)
        return false;
    const uint32_t flags = Read32(header + 4);
    uint32_t height = Read32(header + 8);
    const uint32_t width = Read32(header + 12);
    const uint32_t fileDepth = Read32(header + 20);
    const uint32_t mipCount = Read32(header + 24);
    const unsigned char* pixelFormat = header + 72;
    const uint32_t pfFlags = Read32(pixelFormat + 4);
    const uint32_t fourCC = Read32(pixelFormat + 8);
    const uint32_t caps2 = Read32(header + 108);

    uint64_t offset = kHeaderBytes;
    uint32_t formatId = 0;
    uint32_t depth = 1;
    uint32_t layers = 1;
    uint32_t faces = 1;
    if ((pfFlags & DDPF_FOURCC) && fourCC == kFourCCDx10) {
        if (size < kHeaderBytes + kDx10HeaderBytes)
            return false;
        const unsigned char* dx10 = bytes + kHeaderBytes;
        formatId = TextureFormatTable::FromDxgi(Read32(dx10));
        const uint32_t dimension = Read32(dx10 + 4);
        faces = (Read32(dx10 + 8) & kMiscTextureCube) ? 6 : 1;
        // The array size counts whole cubes when the cube flag is set: an array size of 2 gives
        // layers = 2 and faces = 6, so 12 images.
        layers = Read32(dx10 + 12);
        if (dimension == kDimensionTexture3D)
            depth = fileDepth;
        if (dimension == kDimensionTexture1D)
            height = 1;
        offset += kDx10HeaderBytes;
    } else {
        formatId = TextureFormatTable::FromDdsPixelFormat(pfFlags, fourCC, Read32(pixelFormat + 12),
                                                          Read32(pixelFormat + 16), Read32(pixelFormat + 20),
                                                          Read32(pixelFormat + 24), Read32(pixelFormat + 28));
        if (caps2 & DDSCAPS2_VOLUME)
            depth = fileDepth;
        if (caps2 & DDSCAPS2_CUBEMAP) {
            // Older files may store only some cube faces, one bit for each: 0xFC00 gives 6 and
            // 0x0400 gives 1. With no face bit set, all six are assumed.
            faces = static_cast<uint32_t>(__builtin_popcount(caps2 & DDSCAPS2_CUBEMAP_ALLFACES));
            if (faces == 0)
                faces = 6;
        }
    }
    // A format outside the table still loads, with format id 0 (stored code
    // 0): an uncompressed one by its bit count, any other as the bytes that
    // follow the header.
    const uint32_t bitCount = Read32(pixelFormat + 12);
    TextureFormatTable::FormatInfo plain{0, 1, 1, bitCount / 8};
    const TextureFormatTable::FormatInfo* format = TextureFormatTable::Find(formatId);
    // `plain` needs a bit count of whole bytes, such as 24 bits for 3 bytes per pixel. With a
    // four-character code the layout stays unknown and format stays null.
    if (format == nullptr) {
        formatId = 0;
        if (!(pfFlags & DDPF_FOURCC) && bitCount % 8 == 0 && bitCount >= 8 && bitCount <= 128)
            format = &plain;
    }
    if (width == 0 || height == 0 || depth == 0 || layers == 0)
        return false;
    if (faces != 1 && depth != 1)
        return false;
    uint32_t levels = (flags & DDSD_MIPMAPCOUNT) ? mipCount : 1;
    if (levels == 0)
        levels = 1;
    if (levels > TextureLayout::MaxLevels(width, height, depth))
        return false;

    // Every level of every face and array element must be in the file; the
    // data of a format of unknown layout is all that follows the header.
    uint64_t chain = 0;
    // Cannot wrap, since size was checked against the headers that offset skips. This value stands
    // when format is null.
    uint64_t total = size - offset;
    // One chain holds all levels of one face: a chain of 8 bytes with 6 faces and 2 layers needs
    // 96 bytes.
    if (format != nullptr
        && (!TextureLayout::ChainBytes(*format, width, height, depth, levels, chain)
            || !KzrImageRead::CheckedProduct({chain, faces, layers}, total)))
        return false;
    // Bytes left over after the texels of a known format are accepted; a shortfall or an empty
    // texture is not.
    if (total == 0 || total > size - offset)
        return false;

    // The data pointer stays null here; Read fills it, while a caller of Locate uses dataOffset
    // into its own bytes.
    texture = {formatId, width, height, depth, levels, layers, faces, total, nullptr};
    dataOffset = offset;
    return true;
}

bool Read(const unsigned char* bytes, uint64_t size, TextureImage& texture)
{
    uint64_t offset = 0;
    TextureImage located;
    if (!Locate(bytes, size, located, offset))
        return false;
    located.data = KzrImageRead::AllocateBytes(located.sizeInBytes);
    std::memcpy(located.data.get(), bytes + offset, static_cast<size_t>(located.sizeInBytes));
    // Assigned last, so a failed read or a failed allocation leaves the caller's texture as it
    // was.
    texture = std::move(located);
    return true;
}

} // namespace DdsReader
