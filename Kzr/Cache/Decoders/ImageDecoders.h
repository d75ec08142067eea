#pragma once

#include <string>

#include <ObImageCache.h>

// The image file decoders behind SimpleImageCache::CreateImage.

// The lower-cased extension a request names: the tail of the path (kind 'f')
// or of the extension text (any other kind) from the last '.' on, the '.'
// included; empty without a '.'. Path separators do not stop the scan.
std::string ImageFileExtension(const ObImageCache::IMAGE_INPUT_INFO& request);

// Decodes the image file a request names, choosing the decoder by
// ImageFileExtension. Raises ObException -8 "Unsupported image format" for
// any other extension and -19 when the decoder cannot read the file; the
// context node is the exception's object.
ObImageCache::Entry DecodeImageFile(SGNode* context, const ObImageCache::IMAGE_INPUT_INFO& request);
