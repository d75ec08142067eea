#include "Volume/RemapFunction.h"

#include <algorithm>
#include <cmath>

namespace Tarnel
{
RemapFunction::RemapFunction() { set(0.f, 1.f, {}); }

void RemapFunction::set(float minInput, float maxInput, std::vector<float4> samples)
{
    m_min = minInput;
    m_max = maxInput;
    m_samples = std::move(samples);
    if (m_samples.empty() || !(maxInput > minInput))
        m_samples = {{minInput, minInput, minInput, minInput}, {maxInput, maxInput, maxInput, maxInput}};
}

float4 RemapFunction::map(float x) const
{
    if (m_samples.size() == 1 || !(m_max > m_min)) return m_samples.front();
    const float last = float(m_samples.size() - 1);
    const float position = std::clamp((x - m_min) / (m_max - m_min), 0.f, 1.f) * last;
    const size_t i = std::min(size_t(position), m_samples.size() - 2);
    const float f = position - float(i);
    const float4& a = m_samples[i];
    const float4& b = m_samples[i + 1];
    return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f, a.w + (b.w - a.w) * f};
}
} // namespace Tarnel
