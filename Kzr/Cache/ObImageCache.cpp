/*
 * Puts the common steps around a cache's own CreateImage: LoadImage checks the context, lets the
 * derived class read the image, and fills in the byte count if it is still 0.
 */
#include "ObImageCache.h"

#include <ObException.h>

namespace {

// a * b, raising when the product does not fit 64 bits.
uint64_t CheckedMultiply(uint64_t a, uint64_t b)
{
    uint64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product))
        KZR_THROW(KZR_ERROR_INVALID_IMAGE, "Image size overflows", nullptr);
    return product;
}

} // namespace

uint64_t ObImageCache::ComputePixelBytes(const kzr_image_format& format, const kzr_image_desc& desc)
{
    uint64_t bytesPerComponent = 0;
    switch (format.type) {
    case KZR_COMPONENT_TYPE_UINT8: bytesPerComponent = 1; break;
    case KZR_COMPONENT_TYPE_FLOAT16: bytesPerComponent = 2; break;
    case KZR_COMPONENT_TYPE_FLOAT32: bytesPerComponent = 4; break;
    // Other component types, such as the 4 of stored texture formats, have no fixed size per
    // component; their reader must supply sizeInBytes itself.
    default: return 0;
    }
    const uint64_t depth = desc.image_depth == 0 ? 1 : desc.image_depth;
    uint64_t bytes = CheckedMultiply(bytesPerComponent, desc.image_width);
    bytes = CheckedMultiply(bytes, desc.image_height);
    bytes = CheckedMultiply(bytes, depth);
    return CheckedMultiply(bytes, format.num_components);
}

ObImageCache::Entry ObImageCache::LoadImage(SGNode* context, const IMAGE_INPUT_INFO& request)
{
    if (context != m_context)
        KZR_THROW(KZR_ERROR_UNIMPLEMENTED, "Image caching for multiple contexts is not yet supported", context);
    Entry entry = CreateImage(context, request);
    // A 1920 x 1080 image of four UINT8 components gets 8294400 bytes. A size the reader set is
    // kept, which matters for compressed data and mip levels.
    if (entry.sizeInBytes == 0)
        entry.sizeInBytes = ComputePixelBytes(entry.format, entry.desc);
    return entry;
}
