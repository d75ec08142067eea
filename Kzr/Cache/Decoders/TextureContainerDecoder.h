#pragma once

#include <ObImageCache.h>

// ".dds", ".ktx": textures kept in their stored GPU format (component type 4),
// every level, face and array element, block data still compressed.
namespace TextureContainerDecoder {

ObImageCache::Entry Decode(SGNode* context, const ObImageCache::IMAGE_INPUT_INFO& request);

} // namespace TextureContainerDecoder
