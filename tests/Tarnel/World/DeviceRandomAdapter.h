#pragma once

// The CPU world's generator interface over the host build of the device
// generator (multiply-with-carry), so that CPU routines and device kernels
// can be fed the same numbers from the same seed.
#include "ClKernels/Random.h"
#include "Sampling/RandomNumberGenBase.h"

namespace tarneltest
{
class DeviceRandomAdapter final : public Tarnel::RandomNumberGenBase
{
public:
    explicit DeviceRandomAdapter(Tarnel::uint2 seed) : m_state(Tarnel::gm::randomOpen(seed, nullptr, {0, 0, 0, 0})) {}
    void next() override {}
    void set(Tarnel::uint2) override {}
    void jump(unsigned) override {}
    float drawNext() override { return Tarnel::gm::getRandom(&m_state); }
    Tarnel::uint2 seed() const { return m_state.m_seed; }

private:
    Tarnel::gm::RandomState m_state;
};
} // namespace tarneltest
