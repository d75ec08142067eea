#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include <ObException.h>
#include <ObImageCache.h>

// Helpers shared by the image file decoders of the image cache.
namespace KzrImageDecode {

// Source name carried by every failure of the loader and its decoders.
inline constexpr const char* kSourceName = "Kzr/Cache/SimpleImageCache";

// Raises ObException(kSourceName, line, code, message, context).
[[noreturn]] void Fail(int line, int code, const std::string& message, SGNode* context);

// A record with the defaults every decoder starts from: no pixels, one level,
// size unknown, no gamma and no sRGB intent.
ObImageCache::Entry DefaultEntry();

// The product of `factors`, or false when it does not fit 64 bits.
bool CheckedProduct(std::initializer_list<uint64_t> factors, uint64_t& product);

// A fresh byte array of `count` bytes (contents undefined) for a record.
SGByteArray AllocateBytes(uint64_t count);

// Largest in-memory file the 32-bit length decoders (stb_image, OpenEXR) take.
inline constexpr uint64_t kMaxSigned32Length = 0x7FFFFFFFu;

} // namespace KzrImageDecode

// Fails the current decode with status -19 and `message`.
#define KZR_DECODE_FAIL(message, context) \
    ::KzrImageDecode::Fail(__LINE__, KZR_ERROR_IO_ERROR, (message), (context))
