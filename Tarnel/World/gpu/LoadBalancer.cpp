/*
 * Times each device's work between start() and stop(), and lets step() turn work amounts and times
 * into the shares that getScore() returns. stop() passes both through record() into the device's
 * Data slot. step() adds the times up, corrects the works for speed once the threshold is passed,
 * then normalises them. The result goes into one of two score tables, chosen by the parity of
 * m_stepCount.
 */
#include "World/gpu/LoadBalancer.h"

#include <algorithm>
#include <chrono>

namespace Tarnel
{
namespace
{
constexpr float kEvenScore = 1.f / float(SemiStaticLoadBalancer::kMaxDevices);

// The clock of the stamps: never goes backwards, so no elapsed time is
// negative.
SemiStaticLoadBalancer::Stamp lbNow()
{
    const auto us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    // 2500123 microseconds become 2 seconds and 500123 microseconds, which lbMilliseconds() turns
    // into 2500.123.
    return {us / 1000000, us % 1000000};
}

double lbMilliseconds(const SemiStaticLoadBalancer::Stamp& s)
{
    return double(s.m_seconds) * 1000.0 + double(s.m_microseconds) / 1000.0;
}

bool lbValid(int index)
{
    return index >= 0 && index < SemiStaticLoadBalancer::kMaxDevices;
}
} // namespace

SemiStaticLoadBalancer::SemiStaticLoadBalancer()
{
    m_data.setSize(kMaxDevices, false);
    for (Data& d : m_data) d = Data{};
    for (Array<float, 0>& scores : m_scores)
    {
        scores.setSize(kMaxDevices, false);
        for (float& s : scores) s = kEvenScore;
    }
}

void SemiStaticLoadBalancer::reset(int deviceCount)
{
    const float even = 1.f / float(std::max(deviceCount, 1));
    for (Data& d : m_data)
    {
        d.m_work = 1.f;
        d.m_accumulated = 0.f;
    }
    // Both tables are filled, so getScore() is even whichever one it reads.
    for (Array<float, 0>& scores : m_scores)
        for (float& s : scores) s = even;
    m_stepCount = 0;
}

void SemiStaticLoadBalancer::start(int index)
{
    if (!lbValid(index)) return;
    Data& d = m_data[uint64_t(index)];
    d.m_stampCount = 1;
    d.m_stamps[0] = lbNow();
}

float SemiStaticLoadBalancer::stop(int index, float work, float)
{
    if (!lbValid(index)) return 0.f;
    Data& d = m_data[uint64_t(index)];
    if (d.m_stampCount < uint32_t(kMaxStamps)) d.m_stamps[d.m_stampCount++] = lbNow();
    // Without a start there is nothing to measure.
    const double ms = d.m_stampCount >= 2 ? lbMilliseconds(d.m_stamps[1]) - lbMilliseconds(d.m_stamps[0]) : 0.0;
    record(index, work, float(ms));
    return d.m_elapsed;
}

void SemiStaticLoadBalancer::record(int index, float work, float elapsedMs)
{
    if (!lbValid(index)) return;
    Data& d = m_data[uint64_t(index)];
    d.m_work = work;
    // The comparison also turns NaN into 0.
    d.m_elapsed = elapsedMs > 0.f ? elapsedMs : 0.f;
}

void SemiStaticLoadBalancer::step(int deviceCount)
{
    const int k = std::min(deviceCount, kMaxDevices);
    const int old = m_stepCount++;
    if (k <= 0) return;
    Data* d = m_data.getPtr();

    bool update = false;
    for (int i = 0; i < k; ++i)
    {
        d[i].m_accumulated += d[i].m_elapsed;
        // One device over the threshold is enough to rescale all k.
        update |= d[i].m_accumulated > kUpdateThresholdMs;
    }
    if (update)
    {
        float sumWork = 0.f;
        float maxAcc = 0.f;
        for (int i = 0; i < k; ++i)
        {
            sumWork += d[i].m_work;
            maxAcc = std::max(maxAcc, d[i].m_accumulated);
        }
        for (int i = 0; i < k; ++i)
        {
            // Two devices with work 1 each and times of 600 and 300 ms both have w = 0.5. Their
            // speed shares are 0.5 and 1, so the works become 0.5 and 0.8, and after normalising
            // about 0.385 and 0.615.
            const float w = sumWork > 0.f ? d[i].m_work / sumWork : 1.f / float(k);
            // A device that took no measurable time has no speed to scale
            // by: it keeps its share in the speed term.
            const float speedShare = d[i].m_accumulated > 0.f ? w * maxAcc / d[i].m_accumulated : w;
            d[i].m_work = kSpeedWeight * speedShare + kShareWeight * w;
            d[i].m_accumulated = 0.f;
        }
    }

    // Normalise; works that sum to nothing become an even split, and every
    // share keeps at least its floor.
    float sum = 0.f;
    // Negative works count as 0 here and in the division below, so they can't distort the sum.
    for (int i = 0; i < k; ++i) sum += std::max(d[i].m_work, 0.f);
    const float floor = kMinShareFraction / float(k);
    bool raised = false;
    float floored = 0.f;
    for (int i = 0; i < k; ++i)
    {
        d[i].m_work = sum > 0.f ? std::max(d[i].m_work, 0.f) / sum : 1.f / float(k);
        if (d[i].m_work < floor)
        {
            d[i].m_work = floor;
            raised = true;
        }
        floored += d[i].m_work;
    }
    // Raising shares to the floor lifts the sum above 1, so all k are scaled back.
    if (raised)
        for (int i = 0; i < k; ++i) d[i].m_work /= floored;

    // old + 1 is the new m_stepCount, so this is the table getScore() reads from now on.
    Array<float, 0>& scores = m_scores[(old + 1) & 1];
    for (int i = 0; i < k; ++i) scores[uint64_t(i)] = d[i].m_work;
}

float SemiStaticLoadBalancer::getScore(int index) const
{
    if (!lbValid(index)) return 0.f;
    return m_scores[m_stepCount & 1][uint64_t(index)];
}
} // namespace Tarnel
