#pragma once

// Counts the heap allocations of the running process through the
// sanitizer's allocation hooks, so that tests can show that a code path
// allocates nothing. Without the address sanitizer there is nothing to count
// with: available() is false.
#include <cstdint>

namespace tarneltest
{
bool allocationCounterAvailable();
uint64_t allocationCount();
} // namespace tarneltest
