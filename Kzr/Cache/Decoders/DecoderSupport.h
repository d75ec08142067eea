#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include <ObException.h>
#include <ObImageCache.h>

#include "ReaderSupport.h"

// Helpers shared by the image file decoders of the image cache.
namespace KzrImageDecode {

// Source name carried by every failure of the loader and its decoders.
inline constexpr const char* kSourceName = "Kzr/Cache/SimpleImageCache";

// Raises ObException(kSourceName, line, code, message, context).
[[noreturn]] void Fail(int line, int code, const std::string& message, SGNode* context);

// A record with the defaults every decoder starts from: no pixels, one level,
// size unknown, no gamma and no sRGB intent.
ObImageCache::Entry DefaultEntry();

// Size arithmetic and storage shared with the engines' readers.
using KzrImageRead::AllocateBytes;
using KzrImageRead::CheckedProduct;
using KzrImageRead::kMaxSigned32Length;

} // namespace KzrImageDecode

// Fails the current decode with status -19 and `message`.
#define KZR_DECODE_FAIL(message, context) \
    ::KzrImageDecode::Fail(__LINE__, KZR_ERROR_IO_ERROR, (message), (context))
