#pragma once

// The byte size of the raw pixels that kzrContextCreateImage copies from the
// host: tightly packed, width x height x depth (0 counts as 1) x components x
// bytes per component; the pitches take no part. Shared by the creation,
// which copies that many bytes, and its trace record, which stores exactly
// what the creation read.

#include <cstdint>

#include <Kaltor.h>

namespace KzrImage {

// Bytes per component as creation counts them: 1 and 2 for the 8- and
// 16-bit types, 4 for every other value.
constexpr uint64_t CreationBytesPerComponent(uint32_t type) noexcept
{
    switch (type) {
    case KZR_COMPONENT_TYPE_UINT8: return 1;
    case KZR_COMPONENT_TYPE_FLOAT16: return 2;
    default: return 4;
    }
}

// The packed pixel bytes, or 0 when the product is 0 or does not fit 64 bits.
inline uint64_t PackedPixelBytes(const kzr_image_format& format, const kzr_image_desc& desc) noexcept
{
    const uint64_t factors[] = {
        CreationBytesPerComponent(format.type),
        desc.image_width,
        desc.image_height,
        desc.image_depth == 0 ? 1u : desc.image_depth,
        format.num_components,
    };
    uint64_t size = 1;
    for (uint64_t factor : factors)
        if (__builtin_mul_overflow(size, factor, &size))
            return 0;
    return size;
}

} // namespace KzrImage
