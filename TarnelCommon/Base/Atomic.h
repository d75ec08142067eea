#pragma once

// Atomic operations on plain integers that several host threads share (the
// host build of the kernels counts records and hands out work with them).
#include <atomic>

namespace Tarnel
{
// Adds value to counter atomically and returns the value before the addition.
inline int atomAdd(int& counter, int value)
{
    return std::atomic_ref<int>(counter).fetch_add(value, std::memory_order_acq_rel);
}

// The current value of a counter that other threads change through atomAdd.
inline int atomLoad(int& counter)
{
    return std::atomic_ref<int>(counter).load(std::memory_order_acquire);
}
} // namespace Tarnel
