#include "TextureContainerDecoder.h"


#include "DecoderSupport.h"
#include "MappedFile.h"
#include "TextureImage.h"

namespace TextureContainerDecoder {

namespace {

bool Load(const unsigned char* bytes, uint64_t size, TextureImage& texture)
{
    if (DdsReader::Recognises(bytes, size))
        return DdsReader::Read(bytes, size, texture);
    if (KtxReader::Recognises(bytes, size))
        return KtxReader::Read(bytes, size, texture);
    return false;
}

// Fills the record from a loaded texture: stored format code, format {4, 4},
// the base level's size without pitches, the level count and all the bytes.
void SetImageOutData(TextureImage& texture, ObImageCache::Entry& entry)
{
    entry.compressedFormat = TextureFormatTable::CodeOf(texture.formatId);
    entry.format = {4, 4};
    entry.desc = {texture.width, texture.height, texture.depth, 0, 0};
    entry.mipLevelCount = texture.levels;
    entry.sizeInBytes = texture.sizeInBytes;
    entry.pixels = std::move(texture.data);
}

} // namespace

ObImageCache::Entry Decode(SGNode* context, const ObImageCache::IMAGE_INPUT_INFO& request)
{
    TextureImage texture;
    if (request.kind == 'f') {
        // The texels are copied once, from the mapped file into the record.
        const MappedFile file(request.path);
        if (!file.IsOpen() || !Load(file.Data(), file.Size(), texture))
            KZR_DECODE_FAIL("Can't load " + request.path + " image", context);
    } else {
        if (!Load(static_cast<const unsigned char*>(request.data), request.data ? request.size : 0, texture))
            KZR_DECODE_FAIL("Can't load image", context);
    }
    ObImageCache::Entry entry = KzrImageDecode::DefaultEntry();
    SetImageOutData(texture, entry);
    return entry;
}

} // namespace TextureContainerDecoder
