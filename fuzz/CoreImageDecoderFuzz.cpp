// libFuzzer target: the core's image decoders on an image file held in
// memory. Built once per decoder with FUZZ_EXTENSION naming the extension the
// request carries; without it the first byte picks one of the 8-bit formats
// (stb_image chooses its decoder from the content anyway). Every input must
// decode or fail with the loader's exception, nothing else. FUZZ_VERBOSE=1
// in the environment reports each outcome (to check a corpus).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <ObException.h>

#include "ImageDecoders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ObImageCache::IMAGE_INPUT_INFO request;
    request.kind = 'm';
#ifdef FUZZ_EXTENSION
    request.extension = FUZZ_EXTENSION;
#else
    static const char* const kEightBit[] = {".png", ".jpg", ".bmp", ".tga", ".gif"};
    if (size == 0)
        return 0;
    request.extension = kEightBit[data[0] % 5];
    ++data;
    --size;
#endif
    request.data = data;
    request.size = size;
    try {
        const ObImageCache::Entry entry = DecodeImageFile(nullptr, request);
        // Touch the first and the last byte the record claims.
        const uint64_t bytes = entry.sizeInBytes != 0
            ? entry.sizeInBytes
            : uint64_t(entry.desc.image_row_pitch) * entry.desc.image_height;
        if (std::getenv("FUZZ_VERBOSE"))
            std::fprintf(stderr, "decoded %u x %u\n", entry.desc.image_width, entry.desc.image_height);
        if (bytes != 0 && entry.pixels) {
            volatile unsigned char sink = entry.pixels[0];
            sink = entry.pixels[bytes - 1];
            (void)sink;
        }
    } catch (const ObException& e) {
        if (std::getenv("FUZZ_VERBOSE"))
            std::fprintf(stderr, "refused: %s\n", e.what());
        if (e.GetErrorCode() != KZR_ERROR_IO_ERROR)
            std::abort(); // every decoder failure is an I/O error
    }
    return 0;
}
