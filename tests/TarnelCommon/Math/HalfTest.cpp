#include "Math/Half.h"
#include "Math/VectorTypes.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cstdint>
#include <cstring>

using namespace Tarnel;

namespace
{
uint32_t floatBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

half fromBits(uint32_t bits)
{
    half h;
    h.setBits(static_cast<unsigned short>(bits));
    return h;
}
} // namespace

// Every half pattern, scalar and four to a vector (each lane in every
// position, neighbours from other classes of value), gives the table's bits.
TEST(HalfTest, BitConversionMatchesTheTableForEveryPattern)
{
    for (uint32_t b = 0; b < 0x10000u; ++b)
    {
        const uint32_t expected = floatBits(static_cast<float>(fromBits(b)));
        ASSERT_EQ(floatBits(halfBitsToFloat32(static_cast<uint16_t>(b))), expected) << "half bits 0x" << std::hex << b;
        const half4 h = {fromBits(b), fromBits(b ^ 0x8001u), fromBits(b + 0x3c00u), fromBits(~b)};
        const float4 f = half4ToFloat4(h);
        const half* lanes = &h.x;
        for (int k = 0; k < 4; ++k)
            ASSERT_EQ(floatBits(f[k]), floatBits(static_cast<float>(lanes[k])))
                << "lane " << k << " half bits 0x" << std::hex << lanes[k].bits();
    }
}

// The processor's conversion, where it runs, gives the table's bits for
// every pattern in every lane but signalling NaNs, which come back as the
// same NaN with the quiet bit set.
TEST(HalfTest, HardwareConversionMatchesTheTableForEveryPattern)
{
    if (!kHalfConversionInHardware) GTEST_SKIP() << "no half conversion instruction";
    for (uint32_t b = 0; b < 0x10000u; ++b)
    {
        const half4 h = {fromBits(b), fromBits(b ^ 0x8001u), fromBits(b + 0x3c00u), fromBits(~b)};
        alignas(16) float f[4];
        _mm_store_ps(f, half4BitsToFloat4Hardware(&h));
        const half* lanes = &h.x;
        for (int k = 0; k < 4; ++k)
        {
            uint32_t expected = floatBits(static_cast<float>(lanes[k]));
            const uint32_t magnitude = lanes[k].bits() & 0x7fffu;
            if (magnitude > 0x7c00u && (magnitude & 0x0200u) == 0) expected |= 0x00400000u;
            ASSERT_EQ(floatBits(f[k]), expected) << "lane " << k << " half bits 0x" << std::hex << lanes[k].bits();
        }
    }
}
