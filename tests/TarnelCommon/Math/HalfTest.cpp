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

// The processor's float to half conversion, where it runs, four floats or
// one, rounds as the half type does: every half value, every midpoint between neighbours (ties go to
// even) and its float neighbours, the overflow edge, subnormal halves, float
// subnormals and a sweep of all patterns, quiet NaNs included.
TEST(HalfTest, HardwareConversionToHalfRoundsAsTheHalfType)
{
    if (!kHalfConversionInHardware) GTEST_SKIP() << "no half conversion instruction";
    auto check = [](uint32_t bits) {
        float f;
        std::memcpy(&f, &bits, 4);
        // Signalling NaNs come back quiet from the processor; sums never are.
        if ((bits & 0x7f800000u) == 0x7f800000u && (bits & 0x007fffffu) != 0 && (bits & 0x00400000u) == 0) return;
        alignas(8) uint16_t out[4];
        float4ToHalf4BitsHardware(_mm_setr_ps(f, -f, 0.5f, f), out);
        const uint16_t expected = half(f).bits();
        ASSERT_EQ(out[0], expected) << "float bits 0x" << std::hex << bits;
        ASSERT_EQ(out[3], expected) << "float bits 0x" << std::hex << bits;
        ASSERT_EQ(out[1], half(-f).bits()) << "float bits 0x" << std::hex << bits;
        ASSERT_EQ(out[2], half(0.5f).bits());
        ASSERT_EQ(floatToHalfBitsHardware(f), expected) << "one float, bits 0x" << std::hex << bits;
    };
    for (uint32_t b = 0; b < 0x7c00u; ++b)
    {
        const float v = static_cast<float>(fromBits(b));
        const float mid = (v + static_cast<float>(fromBits(b + 1))) * 0.5f; // exact in float
        for (const uint32_t x : {floatBits(v), floatBits(mid), floatBits(mid) - 1, floatBits(mid) + 1})
            check(x);
    }
    for (const float x : {65504.f, 65519.f, 65520.f, 1e-30f, 1e-45f, 5.96e-8f, 2.98e-8f})
        check(floatBits(x));
    for (uint64_t b = 0; b < 0x100000000ull; b += 65521u)
        check(static_cast<uint32_t>(b));
}
