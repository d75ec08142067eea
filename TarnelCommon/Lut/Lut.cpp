#include "Lut/Lut.h"

#include <cmath>

namespace Tarnel
{
namespace
{
// Lattice index of a position, clamped to [0, n - 1] before any integer
// conversion, so out-of-range and not-a-number inputs stay inside the table.
int32_t latticeIndex(float position, int32_t n)
{
    if (!(position >= 0.0f))
        return 0;
    if (position >= float(n - 1))
        return n - 1;
    return int32_t(position);
}

half lerpHalf(half a, half b, float f)
{
    const half lower((1.0f - f) * float(a));
    const half upper(f * float(b));
    return half(float(lower) + float(upper));
}

half4 lerpHalf4(const half4& a, const half4& b, float f)
{
    return {lerpHalf(a.x, b.x, f), lerpHalf(a.y, b.y, f), lerpHalf(a.z, b.z, f), half(0.0f)};
}
} // namespace

bool Lut::load(const float4* entries, int32_t n)
{
    m_n = 0;
    m_table.setSize(0);
    if (n == 0)
        return true;
    if (n < 0 || n > kMaxSize || !entries)
        return false;
    const uint64_t count = uint64_t(n) * uint64_t(n) * uint64_t(n);
    if (!m_table.setSize(count, false))
    {
        m_table.setSize(0);
        return false;
    }
    for (uint64_t i = 0; i < count; ++i)
    {
        const float4& e = entries[i];
        m_table[i] = make_half4(e.x, e.y, e.z, e.w);
    }
    m_n = n;
    return true;
}

const half4& Lut::entry(int32_t r, int32_t g, int32_t b) const
{
    const uint64_t n = uint64_t(m_n);
    return m_table[uint64_t(r) + n * uint64_t(g) + n * n * uint64_t(b)];
}

float4 Lut::lookup(const float4& c) const
{
    if (m_n == 0)
        return c;
    // Lattice entry n stands for n / (m_n - 1), as every .cube file assumes:
    // 0 and 1 are the table's first and last entries.
    const float scale = float(m_n - 1);
    int32_t i0[3], i1[3];
    float f[3];
    for (int k = 0; k < 3; ++k)
    {
        const float p = c[k] * scale;
        const float p0 = std::floor(p);
        f[k] = p - p0;
        i0[k] = latticeIndex(p0, m_n);
        i1[k] = latticeIndex(p0 + 1.0f, m_n);
    }
    // Along red for the four (green, blue) corners, then green, then blue.
    const half4 r00 = lerpHalf4(entry(i0[0], i0[1], i0[2]), entry(i1[0], i0[1], i0[2]), f[0]);
    const half4 r10 = lerpHalf4(entry(i0[0], i1[1], i0[2]), entry(i1[0], i1[1], i0[2]), f[0]);
    const half4 r01 = lerpHalf4(entry(i0[0], i0[1], i1[2]), entry(i1[0], i0[1], i1[2]), f[0]);
    const half4 r11 = lerpHalf4(entry(i0[0], i1[1], i1[2]), entry(i1[0], i1[1], i1[2]), f[0]);
    const half4 g0 = lerpHalf4(r00, r10, f[1]);
    const half4 g1 = lerpHalf4(r01, r11, f[1]);
    const half4 result = lerpHalf4(g0, g1, f[2]);
    return {float(result.x), float(result.y), float(result.z), c.w};
}
} // namespace Tarnel
