#pragma once

// The one-at-a-time hash of the kernel cache: check values of binaries, the
// option part of kernel keys and the program hash in cache file names. Every
// byte is taken as a signed 8-bit value (0x80..0xFF add their negative value)
// in 32-bit unsigned arithmetic.
#include <cstdint>

namespace kvn
{
class OneAtATimeHash
{
public:
    // The running value starts at `seed` (0 for the kernel cache).
    explicit OneAtATimeHash(uint32_t seed = 0) : m_h(seed) {}

    void add(const void* bytes, uint64_t n)
    {
        const auto* p = static_cast<const signed char*>(bytes);
        for (uint64_t i = 0; i < n; ++i)
        {
            m_h += static_cast<uint32_t>(static_cast<int32_t>(p[i]));
            m_h += m_h << 10;
            m_h ^= m_h >> 6;
        }
        m_count += n;
    }
    // The final mixing; nothing added gives 0.
    uint32_t finish() const { return m_count == 0 ? 0 : finalMix(m_h); }
    // The running value before the final mixing.
    uint32_t state() const { return m_h; }
    static uint32_t finalMix(uint32_t h)
    {
        h += h << 3;
        h ^= h >> 11;
        h += h << 15;
        return h;
    }

private:
    uint32_t m_h;
    uint64_t m_count = 0;
};

// The hash of n bytes widened to 64 bits; n <= 0 gives 0 ("abc" gives 0xed131f5b).
int64_t checksum(const void* bytes, int64_t n);
} // namespace kvn
