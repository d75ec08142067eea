/*
 * Each draw advances both lanes of m_seed in place, so results depend on the order of calls.
 */
#include "World/cpu/RandomNumberGenRNG.h"

#include "ClKernels/Random.h"

namespace Tarnel
{
void RandomNumberGenRNG::jump(unsigned sample) { gm::randomJumpMwc(&m_seed, sample); }

float RandomNumberGenRNG::drawNext()
{
    uint32_t x = m_seed.x;
    uint32_t y = m_seed.y;
    x = 36969u * (x & 0xFFFFu) + (x >> 16);
    y = 18000u * (y & 0xFFFFu) + (y >> 16);
    m_seed = {x, y};
    const uint32_t v = (x << 16) + y;
    // The 1 is added in double because v + 1 in uint32_t would wrap to 0.
    const float r = static_cast<float>((static_cast<double>(v) + 1.0) * 2.328306435454494e-10);
    return r >= 1.0f ? r - 1.0f : r;
}
} // namespace Tarnel
