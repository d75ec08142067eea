#pragma once

#include <ObImageCache.h>

// ".tif", ".tiff" through libtiff: tiled files and files of ordinary sample
// formats through libtiff's RGBA reader (4 x UINT8), IEEE float samples
// (sample format 3) into FLOAT32, and sample format 4 into UINT8 samples.
namespace TiffDecoder {

ObImageCache::Entry Decode(SGNode* context, const ObImageCache::IMAGE_INPUT_INFO& request);

} // namespace TiffDecoder
