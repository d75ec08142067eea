#pragma once
// Pixel arrays handed out by the image readers: width x height float4 from
// the default allocator, released by the caller with
// DefaultAllocator::getInstance().deallocate().
#include "Base/Allocator.h"
#include "Math/VectorTypes.h"

#include <cstddef>
#include <cstdint>

namespace Tarnel
{
// Null for a non-positive side, a byte size that overflows, or a failed
// allocation.
inline float4* allocatePixels(int width, int height)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    const uint64_t count = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (count > SIZE_MAX / sizeof(float4))
        return nullptr;
    return static_cast<float4*>(
        DefaultAllocator::getInstance().allocate(static_cast<size_t>(count) * sizeof(float4), "ImageIo", __LINE__));
}
} // namespace Tarnel
