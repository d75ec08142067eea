/*
 * Wraps what TiffReader returns in a cache record, choosing the file or memory reader by the
 * request's kind and leaving the sample layout to the reader.
 */
#include "TiffDecoder.h"

#include <cstdlib>

#include "DecoderSupport.h"
#include "TiffReader.h"

namespace TiffDecoder {

ObImageCache::Entry Decode(SGNode* context, const ObImageCache::IMAGE_INPUT_INFO& request)
{
    TiffReader::Image image;
    const char* failure = nullptr;
    const bool read = request.kind == 'f' ? TiffReader::ReadFile(request.path.c_str(), image, failure)
                                          : TiffReader::ReadMemory(request.data, request.size, image, failure);
    // The reader has to set failure whenever it returns false, because its text becomes the
    // exception's std::string message.
    if (!read)
        KZR_DECODE_FAIL(failure, context);

    ObImageCache::Entry entry = KzrImageDecode::DefaultEntry();
    // The reader's buffer becomes the record's pixels: no copy is made.
    entry.pixels = SGByteArray(image.pixels.release(), [](unsigned char* p) { std::free(p); });
    entry.format = {image.channels,
                    static_cast<kzr_uint>(image.isFloat ? KZR_COMPONENT_TYPE_FLOAT32 : KZR_COMPONENT_TYPE_UINT8)};
    // The description and format come from fields of image that remain valid after its pixel
    // buffer was released to the record.
    entry.desc = {image.width, image.height, 1, static_cast<kzr_uint>(image.rowBytes), 0};
    return entry;
}

} // namespace TiffDecoder
