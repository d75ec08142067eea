/*
 * Sizes the arrays of a recorded call in bytes and checks an image's pitches against its
 * dimensions. Products saturate at kOverflow rather than wrap, and the byte-size functions turn
 * that into 0, which therefore means empty, rejected or too large.
 */
#include "TraceDataSize.h"

#include <limits>

namespace TraceDataSize
{
namespace
{
constexpr uint64_t kOverflow = std::numeric_limits<uint64_t>::max();

// a x b, or kOverflow when the product does not fit.
uint64_t product(uint64_t a, uint64_t b)
{
    // Saturation survives chaining: kOverflow times 1 stays kOverflow, times 2 overflows again;
    // only a zero factor gives 0.
    uint64_t result;
    return __builtin_mul_overflow(a, b, &result) ? kOverflow : result;
}

uint64_t fitted(uint64_t bytes)
{
    return bytes == kOverflow ? 0 : bytes;
}

uint64_t componentBytes(uint32_t componentType)
{
    switch (componentType)
    {
    case 1: return 1; // KZR_COMPONENT_TYPE_UINT8
    case 2: return 2; // KZR_COMPONENT_TYPE_FLOAT16
    default: return 4;
    }
}
} // namespace

ImagePitch imagePitch(uint32_t componentCount, uint32_t componentType, uint32_t width, uint32_t height,
                      uint32_t rowPitch, uint32_t slicePitch)
{
    // 100 pixels of 4 FLOAT16 components need 100 * 4 * 2 = 800 bytes.
    uint64_t row = product(product(width, componentCount), componentBytes(componentType));
    if (rowPitch != 0)
    {
        if (rowPitch < row)
            return ImagePitch::RowPitchTooSmall;
        // A padded row counts in full, the last one included: pitch 1024 and height 10 need a
        // slice of 10240.
        row = rowPitch;
    }
    if (slicePitch != 0 && product(row, height) > slicePitch)
        return ImagePitch::SlicePitchTooSmall;
    return ImagePitch::Consistent;
}

uint64_t buffer(bool hasDescription, uint32_t elementCount, uint32_t elementType, uint32_t channels)
{
    if (!hasDescription || (elementType != 1 && elementType != 2))
        return 0;
    return fitted(product(product(elementCount, channels), 4));
}

uint64_t stream(uint64_t count, int64_t stride)
{
    // Cast to unsigned, a negative stride would become a huge factor.
    if (stride < 0)
        return 0;
    return fitted(product(count, static_cast<uint64_t>(stride)));
}

uint64_t entries(uint64_t count, uint64_t entrySize)
{
    return fitted(product(count, entrySize));
}

uint64_t indexCount(const int32_t* faceVertexCounts, uint64_t faceCount)
{
    if (!faceVertexCounts)
        return 0;
    uint64_t total = 0;
    // Counts of zero or less add nothing: {3, -1, 4} gives 7.
    for (uint64_t face = 0; face < faceCount; ++face)
        if (faceVertexCounts[face] > 0)
            total += static_cast<uint64_t>(faceVertexCounts[face]);
    return total;
}
} // namespace TraceDataSize
