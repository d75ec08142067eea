#include "Sampling/Tea.h"

#include <cstdint>

#include <emmintrin.h>

namespace Tarnel
{
namespace
{
// Key of the TEA-based GPU random-number generator and the TEA delta.
constexpr uint32_t kKey0 = 0xa341316cu;
constexpr uint32_t kKey1 = 0xc8013ea4u;
constexpr uint32_t kKey2 = 0xad90777du;
constexpr uint32_t kKey3 = 0x7e95761eu;
constexpr uint32_t kDelta = 0x9e3779b9u;
constexpr int kCycles = 4;

void encrypt(uint2& seed)
{
    uint32_t v0 = seed.x, v1 = seed.y, sum = 0;
    for (int c = 0; c < kCycles; ++c)
    {
        sum += kDelta;
        v0 += ((v1 << 4) + kKey0) ^ (v1 + sum) ^ ((v1 >> 5) + kKey1);
        v1 += ((v0 << 4) + kKey2) ^ (v0 + sum) ^ ((v0 >> 5) + kKey3);
    }
    seed.x = v0;
    seed.y = v1;
}
// encrypt on four seeds at once, their first words in v0 and their second
// words in v1.
void encrypt4(__m128i& v0, __m128i& v1)
{
    const __m128i k0 = _mm_set1_epi32(static_cast<int>(kKey0)), k1 = _mm_set1_epi32(static_cast<int>(kKey1));
    const __m128i k2 = _mm_set1_epi32(static_cast<int>(kKey2)), k3 = _mm_set1_epi32(static_cast<int>(kKey3));
    uint32_t sum = 0;
    for (int c = 0; c < kCycles; ++c)
    {
        sum += kDelta;
        const __m128i s = _mm_set1_epi32(static_cast<int>(sum));
        v0 = _mm_add_epi32(v0, _mm_xor_si128(_mm_xor_si128(_mm_add_epi32(_mm_slli_epi32(v1, 4), k0),
                                                           _mm_add_epi32(v1, s)),
                                             _mm_add_epi32(_mm_srli_epi32(v1, 5), k1)));
        v1 = _mm_add_epi32(v1, _mm_xor_si128(_mm_xor_si128(_mm_add_epi32(_mm_slli_epi32(v0, 4), k2),
                                                           _mm_add_epi32(v0, s)),
                                             _mm_add_epi32(_mm_srli_epi32(v0, 5), k3)));
    }
}
} // namespace

float drawTEA(uint2& seed)
{
    encrypt(seed);
    float x = static_cast<float>(seed.x & 0xFFFFFFu) / 16777215.f;
    if (x >= 1.f) x -= 1.f;
    return x;
}

uint2 drawTEA_uint2(uint2& seed)
{
    encrypt(seed);
    return seed;
}

void drawTEA4(uint2 (&seeds)[4], float (&values)[4])
{
    // Seeds 0, 1 and 2, 3 as two vectors of (x, y) pairs, split into the
    // four first and the four second words.
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&seeds[0]));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&seeds[2]));
    const __m128 af = _mm_castsi128_ps(a), bf = _mm_castsi128_ps(b);
    __m128i v0 = _mm_castps_si128(_mm_shuffle_ps(af, bf, _MM_SHUFFLE(2, 0, 2, 0)));
    __m128i v1 = _mm_castps_si128(_mm_shuffle_ps(af, bf, _MM_SHUFFLE(3, 1, 3, 1)));
    encrypt4(v0, v1);
    // 24 bits are exact as floats; the division rounds as drawTEA's does.
    const __m128 bits = _mm_cvtepi32_ps(_mm_and_si128(v0, _mm_set1_epi32(0xFFFFFF)));
    __m128 x = _mm_div_ps(bits, _mm_set1_ps(16777215.f));
    const __m128 one = _mm_set1_ps(1.f);
    x = _mm_sub_ps(x, _mm_and_ps(_mm_cmpge_ps(x, one), one));
    _mm_storeu_ps(values, x);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&seeds[0]), _mm_unpacklo_epi32(v0, v1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&seeds[2]), _mm_unpackhi_epi32(v0, v1));
}
} // namespace Tarnel
