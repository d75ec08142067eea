#pragma once

#include <cstddef>
#include <cstdint>

#include "ReaderSupport.h"

#include "TextureFormatTable.h"

// A texture read from a DDS or KTX file: its texels as stored (block data
// kept compressed), laid out array element by array element, face by face,
// and within a face level by level, each level tightly packed.
struct TextureImage
{
    uint32_t formatId = 0; // texture format id (TextureFormatTable)
    uint32_t width = 0;    // of the base level
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t levels = 0;
    uint32_t layers = 0; // array elements
    uint32_t faces = 0;  // 6 for a cube map, else 1
    uint64_t sizeInBytes = 0;
    KzrImageRead::Bytes data;
};

namespace TextureLayout {

// Byte size of level `level` of a texture of `format`, false on overflow.
bool LevelBytes(const TextureFormatTable::FormatInfo& format, uint32_t width, uint32_t height, uint32_t depth,
                uint32_t level, uint64_t& bytes);

// Byte size of the levels 0 .. levels - 1 of one face, false on overflow.
bool ChainBytes(const TextureFormatTable::FormatInfo& format, uint32_t width, uint32_t height, uint32_t depth,
                uint32_t levels, uint64_t& bytes);

// Largest level count a base level of this size can have.
uint32_t MaxLevels(uint32_t width, uint32_t height, uint32_t depth);

} // namespace TextureLayout

namespace DdsReader {
// True when the bytes start with the DDS magic.
bool Recognises(const unsigned char* bytes, uint64_t size);
// Reads a DDS file; false for a broken file or an unknown format.
bool Read(const unsigned char* bytes, uint64_t size, TextureImage& texture);
// Checks a DDS file as Read does without copying its texels: `texture` gets
// everything but the data, which starts at `dataOffset` in `bytes` in the
// same layout.
bool Locate(const unsigned char* bytes, uint64_t size, TextureImage& texture, uint64_t& dataOffset);
} // namespace DdsReader

namespace KtxReader {
// True when the bytes start with the KTX 1.1 identifier.
bool Recognises(const unsigned char* bytes, uint64_t size);
// Reads a KTX 1.1 file; false for a broken file or an unknown format.
bool Read(const unsigned char* bytes, uint64_t size, TextureImage& texture);
// Checks a KTX 1.1 file of a known format as Read does without copying its
// texels: `texture` gets everything but the data; the first level of the
// first array element and face starts at `firstImageOffset` in `bytes`,
// tightly packed (false for a format whose stored rows are padded).
bool LocateFirstImage(const unsigned char* bytes, uint64_t size, TextureImage& texture, uint64_t& firstImageOffset);
} // namespace KtxReader
