#include "Volume/RemapFunction.h"

#include "Base/Error.h"

#include <algorithm>
#include <new>

namespace Tarnel
{
namespace
{
constexpr uint64_t kSampleBytes = sizeof(float4);

void resize(Array<float4>& samples, uint64_t n)
{
    if (!samples.setSize(n))
        throw std::bad_alloc();
}
} // namespace

void RemapFunction::set(int count, const float* rgb)
{
    TN_ASSERT(count <= 0 || rgb != nullptr, "remap values missing", 14);
    resize(m_samples, count > 0 ? static_cast<uint64_t>(count) : 0u);
    for (int i = 0; i < count; ++i)
        m_samples[i] = {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], 0.f};
    m_range = static_cast<float>(static_cast<int64_t>(count) - 1);
    m_max = {0.f, 0.f, 0.f, 0.f};
    for (const float4& s : m_samples)
        m_max = {std::max(m_max.x, s.x), std::max(m_max.y, s.y), std::max(m_max.z, s.z), std::max(m_max.w, s.w)};
    tellCallbacks();
}

float4 RemapFunction::map(float x) const
{
    const uint64_t n = m_samples.getSize();
    if (n == 0)
        return {x, x, x, x};
    const uint64_t last = n - 1;
    const float y = x * m_range;
    // Truncation toward zero, clamped to the samples (NaN takes the first).
    uint64_t i = 0;
    if (y >= static_cast<float>(last))
        i = last;
    else if (y > 0.f)
        i = static_cast<uint64_t>(y);
    // At the last sample the line is flat: return it exactly (the blend
    // would lose it to rounding for large inputs).
    if (i == last)
        return m_samples[last];
    const uint64_t j = i + 1;
    const float t = y - static_cast<float>(i);
    const float4& a = m_samples[i];
    const float4& b = m_samples[j];
    return {t * b.x + (1.f - t) * a.x, t * b.y + (1.f - t) * a.y, t * b.z + (1.f - t) * a.z,
            t * b.w + (1.f - t) * a.w};
}

void RemapFunction::serializeForGpu(StreamBase& stream) const
{
    const uint32_t header[4] = {static_cast<uint32_t>(m_samples.getSize()), 0u, 0u, 0u};
    stream.write(header, sizeof header);
    stream.write(&m_max, sizeof m_max);
    stream.write(m_samples.getPtr(), m_samples.getSize() * kSampleBytes);
}

void RemapFunction::serialize(StreamBase& stream) const
{
    const uint64_t count = m_samples.getSize();
    const uint64_t capacity = m_samples.getCapacity();
    stream.write(&m_range, sizeof m_range);
    stream.write(&m_max, sizeof m_max);
    stream.write(&count, sizeof count);
    stream.write(&capacity, sizeof capacity);
    stream.write(m_samples.getPtr(), count * kSampleBytes);
}

void RemapFunction::deserialize(StreamBase& stream, unsigned)
{
    uint64_t count = 0, capacity = 0;
    stream.read(&m_range, sizeof m_range);
    stream.read(&m_max, sizeof m_max);
    stream.read(&count, sizeof count);
    stream.read(&capacity, sizeof capacity);
    const uint64_t fits = stream.getRemaining() / kSampleBytes;
    TN_ASSERT(count <= fits, "remap curve larger than the stream", 4);
    // The stored capacity is a reservation only: it is honoured as far as
    // the stream could have held samples, so a forged value cannot make the
    // reader allocate more than the stream's size.
    const uint64_t room = std::max(count, std::min(capacity, fits));
    if (room > m_samples.getCapacity())
        resize(m_samples, room);
    if (count == 0)
        m_samples.clear(); // keeps the room
    else
        resize(m_samples, count);
    stream.read(m_samples.getPtr(), count * kSampleBytes);
}
} // namespace Tarnel
