/*
 * Reads KTX version 11 textures from memory and reorders their texels. The file stores all images
 * of one level together with padding, while the result holds one tightly packed mip chain after
 * another, one for each face of each array element. Read and LocateFirstImage share ReadOrLocate,
 * which walks and checks the levels in both cases but allocates and copies only for Read. Formats
 * that TextureFormatTable does not know go through ReadUnknownFormat, which keeps the file's own
 * order.
 */
#include <algorithm>
#include <cstring>

#include "ReaderSupport.h"
#include "TextureImage.h"

namespace KtxReader {

namespace {

constexpr unsigned char kIdentifier[12] = {0xAB, 'K', 'T', 'X', ' ', '1', '1', 0xBB, '\r', '\n', 0x1A, '\n'};
constexpr uint32_t kHeaderBytes = 64;
// A little-endian file stores the bytes 01 02 03 04, which Read32 turns into this value.
constexpr uint32_t kNativeEndianness = 0x04030201;

uint32_t Read32(const unsigned char* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

uint64_t RoundUp4(uint64_t n)
{
    // 5 becomes 8, and 8 stays 8.
    return (n + 3) & ~uint64_t(3);
}

uint64_t CeilDiv(uint64_t a, uint64_t b)
{
    // Adding the remainder test to the quotient avoids the overflow that a + b - 1 could cause. 5
    // texels in blocks of 4 give 2 blocks.
    return a / b + (a % b != 0);
}

// A format outside the table loads with format id 0 (stored code 0): its
// levels as the file's image sizes give them, in file order, each within the
// file.
bool ReadUnknownFormat(const unsigned char* bytes, uint64_t size, bool faceBySize, uint32_t width, uint32_t height,
                       uint32_t depth, uint32_t levels, uint32_t layers, uint32_t faces, TextureImage& texture)
{
    // Added in 64 bits, so a huge key/value length cannot wrap; it is caught by the first offset
    // test in the loop.
    const uint64_t start = kHeaderBytes + uint64_t(Read32(bytes + 12 + 48));
    const uint64_t copies = faceBySize ? 6 : 1;
    uint64_t total = 0;
    uint64_t offset = start;
    KzrImageRead::Bytes data;
    // The first pass checks the sizes and sums them, the second allocates that sum and copies.
    // Both must walk the file identically, or the copy would not fit the buffer.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            if (total == 0)
                return false;
            data = KzrImageRead::AllocateBytes(total);
            total = 0;
            offset = start;
        }
        for (uint32_t level = 0; level < levels; ++level) {
            if (offset > size || size - offset < 4)
                return false;
            const uint64_t imageSize = Read32(bytes + offset);
            offset += 4;
            for (uint64_t copy = 0; copy < copies; ++copy) {
                // The padding must be in the file too, even after the last image. This keeps
                // offset <= size, which the subtractions rely on.
                if (RoundUp4(imageSize) > size - offset)
                    return false;
                if (pass == 1)
                    std::memcpy(data.get() + total, bytes + offset, static_cast<size_t>(imageSize));
                // Padding is skipped in the file but not stored: an image of 10 bytes adds 10 to
                // total and 12 to offset.
                total += imageSize;
                offset += RoundUp4(imageSize);
            }
        }
    }
    texture = {0, width, height, depth, levels, layers, faces, total, std::move(data)};
    return true;
}

} // namespace

bool Recognises(const unsigned char* bytes, uint64_t size)
{
    return bytes != nullptr && size >= sizeof kIdentifier && std::memcmp(bytes, kIdentifier, sizeof kIdentifier) == 0;
}

namespace {

// Reads (copyTexels) or only checks a file: every level of every face and
// array element must be in the file. Records where the first image starts
// and whether it is stored tightly packed.
bool ReadOrLocate(const unsigned char* bytes, uint64_t size, TextureImage& texture, bool copyTexels,
                  uint64_t& firstImageOffset, bool& firstPacked)
{
    if (!Recognises(bytes, size) || size < kHeaderBytes)
        return false;
    const unsigned char* h = bytes + 12;
    // Files written on a big-endian machine are not read.
    if (Read32(h) != kNativeEndianness)
        return false;
    const uint32_t glType = Read32(h + 4);
    const uint32_t glFormat = Read32(h + 12);
    const uint32_t glInternalFormat = Read32(h + 16);
    const uint32_t width = Read32(h + 24);
    // KTX writes 0 for the dimensions a texture does not have, so a 1D texture arrives with height
    // 0 and is treated as one row.
    const uint32_t height = Read32(h + 28) == 0 ? 1 : Read32(h + 28);
    const uint32_t depth = Read32(h + 32) == 0 ? 1 : Read32(h + 32);
    const uint32_t arrayElements = Read32(h + 36);
    const uint32_t faces = Read32(h + 40);
    const uint32_t levels = Read32(h + 44) == 0 ? 1 : Read32(h + 44);
    const uint32_t keyValueBytes = Read32(h + 48);

    const uint32_t formatId = TextureFormatTable::FromGl(glInternalFormat, glFormat, glType);
    const TextureFormatTable::FormatInfo* format = TextureFormatTable::Find(formatId);
    if (width == 0 || (faces != 1 && faces != 6) || (faces == 6 && depth != 1))
        return false;
    // Bounds the level count before the loop below shifts the dimensions by it.
    if (levels > TextureLayout::MaxLevels(width, height, depth))
        return false;
    const uint32_t layers = arrayElements == 0 ? 1 : arrayElements;
    // A cube map that is not an array stores each face with its own size.
    const bool faceBySize = faces == 6 && arrayElements == 0;
    // Without a known block layout the row padding cannot be judged, so such a file can be read
    // but not located.
    if (format == nullptr && !copyTexels)
        return false;
    if (format == nullptr)
        return ReadUnknownFormat(bytes, size, faceBySize, width, height, depth, levels, layers, faces, texture);

    uint64_t chain = 0;
    uint64_t total = 0;
    // Texels are stored uncompressed by the container, so they can never outgrow the file. Testing
    // this first bounds the allocation by the file size.
    if (!TextureLayout::ChainBytes(*format, width, height, depth, levels, chain)
        || !KzrImageRead::CheckedProduct({chain, faces, layers}, total) || total == 0 || total > size)
        return false;
    uint64_t offset = kHeaderBytes + uint64_t(keyValueBytes);
    // Establishes offset <= size for the loop; the test of `needed` keeps it true from level to
    // level.
    if (offset > size)
        return false;

    KzrImageRead::Bytes data = copyTexels ? KzrImageRead::AllocateBytes(total) : nullptr;
    uint64_t levelOffset = 0; // of the current level within one face's chain
    for (uint32_t level = 0; level < levels; ++level) {
        if (size - offset < 4)
            return false;
        const uint64_t imageSize = Read32(bytes + offset);
        offset += 4;

        uint64_t levelBytes = 0;
        TextureLayout::LevelBytes(*format, width, height, depth, level, levelBytes); // within `chain`
        const uint64_t levelWidth = std::max<uint64_t>(1, width >> level);
        const uint64_t levelHeight = std::max<uint64_t>(1, height >> level);
        const uint64_t levelDepth = std::max<uint64_t>(1, depth >> level);
        const uint64_t rowBytes = CeilDiv(levelWidth, format->blockWidth) * format->blockBytes;
        // Counts rows of blocks over all depth slices, so a volume level is copied as one run of
        // rows.
        const uint64_t rows = CeilDiv(levelHeight, format->blockHeight) * levelDepth;
        // Rows of plain formats are padded to 4 bytes; block rows never need it.
        const uint64_t storedRow = format->blockWidth == 1 ? RoundUp4(rowBytes) : rowBytes;
        // For 3-byte texels, a 3 x 2 level has rows of 9 bytes stored as 12, so 24 bytes in the
        // file and 18 in the result.
        const uint64_t storedImage = storedRow * rows; // <= 4 * levelBytes: cannot overflow
        const uint64_t images = uint64_t(faces) * layers;
        uint64_t stride = storedImage;
        uint64_t needed = 0;
        // Here imageSize covers a single face, and each of the six is padded to 4 bytes.
        if (faceBySize) {
            if (imageSize < storedImage)
                return false;
            stride = RoundUp4(imageSize);
            needed = stride * faces;
        } else {
            // Here imageSize covers all faces and layers of the level: a storedImage of 24 bytes
            // with 6 faces and 2 layers needs at least 288.
            if (!KzrImageRead::CheckedProduct({storedImage, images}, needed) || imageSize < needed)
                return false;
            needed = RoundUp4(imageSize);
        }
        if (needed > size - offset)
            return false;
        if (level == 0) {
            firstImageOffset = offset;
            firstPacked = storedRow == rowBytes;
        }

        for (uint64_t image = 0; copyTexels && image < images; ++image) {
            const unsigned char* source = bytes + offset + image * stride;
            // Moves from level order to chain order. A 4 x 4 texture of 1-byte texels has levels
            // of 16, 4 and 1 bytes, a chain of 21; level 1 of image 2 lands at 2 * 21 + 16 = 58.
            unsigned char* target = data.get() + image * chain + levelOffset;
            if (storedRow == rowBytes) {
                std::memcpy(target, source, levelBytes);
            } else {
                for (uint64_t row = 0; row < rows; ++row)
                    std::memcpy(target + row * rowBytes, source + row * storedRow, rowBytes);
            }
        }
        offset += needed;
        levelOffset += levelBytes;
    }

    // Reached only after all levels passed; when only locating, data is null here.
    texture = {formatId, width, height, depth, levels, layers, faces, total, std::move(data)};
    return true;
}

} // namespace

bool Read(const unsigned char* bytes, uint64_t size, TextureImage& texture)
{
    uint64_t first = 0;
    bool packed = false;
    return ReadOrLocate(bytes, size, texture, true, first, packed);
}

bool LocateFirstImage(const unsigned char* bytes, uint64_t size, TextureImage& texture, uint64_t& firstImageOffset)
{
    bool packed = false;
    // All levels are checked, but `packed` describes level 0 alone. The outputs may already be
    // written when this returns false, so they count only on true.
    return ReadOrLocate(bytes, size, texture, false, firstImageOffset, packed) && packed;
}

} // namespace KtxReader
