#pragma once

#include <ObImageCache.h>

namespace OpenExrDecoder {

// ".exr": component type FLOAT32, read by OpenExrLoader.
ObImageCache::Entry Decode(SGNode* context, const ObImageCache::IMAGE_INPUT_INFO& request);

} // namespace OpenExrDecoder
