/*
 * Turns the float buffer that OpenExrLoader allocates into a cache record, taking the path or the
 * memory block according to the request's kind. Ownership of the buffer moves to the pixel array
 * before the result is tested.
 */
#include "OpenExrDecoder.h"

#include <cstdlib>

#include "DecoderSupport.h"
#include "OpenExrLoader.h"

namespace OpenExrDecoder {

ObImageCache::Entry Decode(SGNode* context, const ObImageCache::IMAGE_INPUT_INFO& request)
{
    float* rgba = nullptr;
    int width = 0;
    int height = 0;
    int components = 0;
    const char* error = nullptr;
    const int result = request.kind == 'f'
        ? OpenExrLoader::LoadEXR(&rgba, &width, &height, &components, request.path.c_str(), &error)
        : OpenExrLoader::LoadEXRFromMemory(&rgba, &width, &height, &components,
                                           static_cast<const unsigned char*>(request.data), request.size, &error);
    // The reader's buffer becomes the record's pixels: no copy is made.
    SGByteArray pixels(reinterpret_cast<unsigned char*>(rgba), [](unsigned char* p) { std::free(p); });
    // A failed read can still leave a buffer behind, as when reading the pixels throws inside the
    // loader; pixels already owns it here and frees it.
    if (result != 0 || rgba == nullptr)
        KZR_DECODE_FAIL("Can't load image", context);

    // Computed in 64 bits because the record holds a 32-bit pitch: four components fit up to a
    // width of 268435455, and one more pixel gives 4294967296, which is refused.
    const uint64_t pitch = uint64_t(width) * uint64_t(components) * sizeof(float);
    if (pitch > UINT32_MAX)
        KZR_DECODE_FAIL("Can't load image", context);

    ObImageCache::Entry entry = KzrImageDecode::DefaultEntry();
    entry.pixels = std::move(pixels);
    entry.format = {static_cast<kzr_uint>(components), KZR_COMPONENT_TYPE_FLOAT32};
    entry.desc = {static_cast<kzr_uint>(width), static_cast<kzr_uint>(height), 1, static_cast<kzr_uint>(pitch), 0};
    return entry;
}

} // namespace OpenExrDecoder
