// libFuzzer target: a build-cache record of a compiled image texture, as the
// cache hands back its bytes. A record the reader accepts must describe
// exactly the words present, laid out as its resolution says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Material/Texture/TextureRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TarnelNext::TextureRecord record;
    if (!TarnelNext::parseTextureRecord(data, size, record))
        return 0;
    const TarnelNext::MipLayout layout = TarnelNext::computeMipLayout({record.width, record.height});
    if (record.wordCount * 4 + TarnelNext::kTextureRecordHeaderSize != size || layout.totalWords != record.wordCount)
        std::abort();
    if (record.maxMipLevel > 5 || record.offsets[record.maxMipLevel] != 0 || record.offsets[0] >= record.wordCount)
        std::abort();
    // Touch the last word: it must lie inside the bytes given.
    uint32_t last;
    std::memcpy(&last, data + size - 4, 4);
    (void)last;
    uint8_t header[TarnelNext::kTextureRecordHeaderSize];
    TarnelNext::writeTextureRecordHeader(record, header);
    if (std::memcmp(header, data, sizeof(header)) != 0)
        std::abort();
    return 0;
}
