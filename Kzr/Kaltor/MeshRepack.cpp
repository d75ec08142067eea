#include "MeshRepack.h"

#include <cstring>

#include <Kaltor.h>

#include "ObException.h"

namespace {

// The loop with the element size known at compile time, so that each copy
// becomes a few plain moves.
template <size_t ElementSize>
void RepackFixed(unsigned char* destination, const unsigned char* source, uint64_t count, uint64_t stride) noexcept
{
    for (uint64_t i = 0; i < count; ++i) {
        std::memcpy(destination, source, ElementSize);
        destination += ElementSize;
        source += stride;
    }
}

} // namespace

void RepackStrided(void* destination, const void* source, uint64_t count, size_t elementSize, uint64_t stride) noexcept
{
    auto* out = static_cast<unsigned char*>(destination);
    const auto* in = static_cast<const unsigned char*>(source);
    if (count == 0 || elementSize == 0)
        return;
    if (stride == elementSize) {
        std::memcpy(out, in, count * elementSize);
        return;
    }
    switch (elementSize) {
    case 4: RepackFixed<4>(out, in, count, stride); return;
    case 8: RepackFixed<8>(out, in, count, stride); return;
    case 12: RepackFixed<12>(out, in, count, stride); return;
    case 16: RepackFixed<16>(out, in, count, stride); return;
    default: break;
    }
    for (uint64_t i = 0; i < count; ++i) {
        std::memcpy(out, in, elementSize);
        out += elementSize;
        in += stride;
    }
}

uint64_t CornerCount(const int32_t* cornerCounts, uint64_t faceCount)
{
    if (!cornerCounts)
        return 0;
    uint64_t corners = 0;
    for (uint64_t i = 0; i < faceCount; ++i) {
        if (cornerCounts[i] < 0)
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "invalid face corner count", nullptr);
        corners += static_cast<uint64_t>(cornerCounts[i]);
    }
    return corners;
}
