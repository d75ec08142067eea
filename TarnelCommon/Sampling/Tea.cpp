#include "Sampling/Tea.h"

#include <cstdint>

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
} // namespace Tarnel
