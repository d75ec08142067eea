#pragma once

#include <string>

#include <ObImageCache.h>

// Decoders on stb_image: the 8-bit formats (PNG, BMP, TGA, JPEG, GIF), with a
// PNG's gAMA and sRGB chunks, and Radiance HDR.
namespace StbImageDecoder {

// ".png", ".bmp", ".tga", ".jpg", ".jpeg", ".gif": component type UINT8, the
// file's own component count, except that a grey-and-alpha PNG becomes RGBA.
ObImageCache::Entry DecodeEightBit(SGNode* context, const ObImageCache::IMAGE_INPUT_INFO& request,
                                   const std::string& extension);

// ".hdr": component type FLOAT32.
ObImageCache::Entry DecodeRadiance(SGNode* context, const ObImageCache::IMAGE_INPUT_INFO& request);

} // namespace StbImageDecoder
