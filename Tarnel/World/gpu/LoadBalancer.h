#pragma once

// Load balancers of the multi-device world: each device gets a share of the
// region width (its score). The semi-static balancer measures every device's
// strip render, accumulates the times and, once some device has accumulated
// more than 500 ms, moves every share towards the devices' measured speeds
// (a 0.6 / 0.4 blend of the speed-scaled share and the share itself); in
// between the shares only follow the widths actually rendered.
#include <Base/Allocator.h>
#include <Base/Array.h>
#include <Base/ReferencedObject.h>

#include <cstdint>

namespace Tarnel
{
class LoadBalancerBase : public ReferencedObject
{
public:
    ~LoadBalancerBase() override = default;

    // Equal shares for n devices; forgets every measurement.
    virtual void reset(int deviceCount) = 0;
    // Starts timing device i.
    virtual void start(int index) = 0;
    // Stops timing device i, which did `work`; returns the elapsed
    // milliseconds.
    virtual float stop(int index, float work, float work2) = 0;
    // Updates the shares of the first n devices from the measurements.
    virtual void step(int deviceCount) = 0;
    virtual float getScore(int index) const = 0;
};

class SemiStaticLoadBalancer : public LoadBalancerBase
{
public:
    TN_DECLARE_ALLOCATOR(SemiStaticLoadBalancer)

    static constexpr int kMaxDevices = 32;
    static constexpr int kMaxStamps = 12;
    // Accumulated time (ms) after which the shares follow the speeds.
    static constexpr float kUpdateThresholdMs = 500.f;
    static constexpr float kSpeedWeight = 0.6f;
    static constexpr float kShareWeight = 0.4f;
    // No device's share drops below this fraction of an even share, so a
    // device whose strip once came out empty is measured again and can win
    // its share back.
    static constexpr float kMinShareFraction = 0.05f;

    struct Stamp
    {
        int64_t m_seconds;
        int64_t m_microseconds;
    };

    struct Data
    {
        uint32_t m_stampCount = 0;
        Stamp m_stamps[kMaxStamps] = {};
        float m_work = 1.f;
        float m_elapsed = 0.f;
        float m_accumulated = 0.f;
    };

    SemiStaticLoadBalancer();

    void reset(int deviceCount) override;
    void start(int index) override;
    float stop(int index, float work, float work2) override;
    void step(int deviceCount) override;
    float getScore(int index) const override;

    // What stop records: device i did `work` in `elapsedMs` milliseconds
    // (negative times count as 0).
    void record(int index, float work, float elapsedMs);

    const Data& getData(int index) const { return m_data[static_cast<uint64_t>(index)]; }
    int getStepCount() const { return m_stepCount; }

private:
    Array<Data, 0> m_data;
    Array<float, 0> m_scores[2];
    int32_t m_stepCount = 0;
};
} // namespace Tarnel
