#pragma once

#include <cstdint>

// The largest image, in pixels, that a reader of outside files decodes. A
// small compressed file can declare a picture of billions of pixels (a
// decompression bomb) whose bytes are still consistent with its own size;
// such a file is refused from its header, before any pixel is decoded.
// 2^27 pixels is 11585 x 11585, or 16384 x 8192.
namespace DecodeLimits {

inline constexpr uint64_t kMaxDecodedPixels = uint64_t(1) << 27;

// True when a picture of width x height pixels (any sides, computed in 64
// bits) may be decoded.
inline bool PixelsAllowed(uint64_t width, uint64_t height)
{
    return width != 0 && height != 0 && width <= kMaxDecodedPixels && height <= kMaxDecodedPixels / width;
}

} // namespace DecodeLimits
