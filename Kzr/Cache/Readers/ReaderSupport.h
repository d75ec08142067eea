#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>

// Size arithmetic and storage shared by the image readers that the core's
// image cache and the engines' image registries both use.
namespace KzrImageRead {

// Pixel and texel storage handed out by the readers (the scene graph's byte
// array type).
using Bytes = std::shared_ptr<unsigned char[]>;

// The product of `factors`, or false when it does not fit 64 bits.
bool CheckedProduct(std::initializer_list<uint64_t> factors, uint64_t& product);

// A fresh byte array of `count` bytes (contents undefined); throws
// std::bad_alloc when it cannot be had.
Bytes AllocateBytes(uint64_t count);

// Storage from malloc, for buffers that are handed on to code that releases
// them with free.
struct FreeDeleter
{
    void operator()(void* p) const;
};
using MallocBytes = std::unique_ptr<unsigned char[], FreeDeleter>;

// `count` bytes from malloc (contents undefined); throws std::bad_alloc when
// they cannot be had.
MallocBytes AllocateMalloc(uint64_t count);

// Largest in-memory file the 32-bit length decoders (stb_image, OpenEXR) take.
inline constexpr uint64_t kMaxSigned32Length = 0x7FFFFFFFu;

} // namespace KzrImageRead
