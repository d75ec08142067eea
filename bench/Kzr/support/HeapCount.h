#pragma once

// Heap accounting for the memory benchmarks: the program that links
// HeapCount.cpp replaces malloc and its relatives for the whole process (the
// libraries' calls included) and counts the usable size of every block. Under
// AddressSanitizer, which owns malloc, nothing is counted and `kEnabled` is
// false.

#include <atomic>
#include <cstdint>

namespace HeapCount {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kEnabled = false;
#else
inline constexpr bool kEnabled = true;
#endif

// Bytes in use now, and the highest level since the last StartPeak.
extern std::atomic<int64_t> current;
extern std::atomic<int64_t> peak;
// Blocks handed out so far (every successful allocation, reallocations that
// return a block included).
extern std::atomic<int64_t> allocations;

// Starts a new peak at the present level; returns that level.
int64_t StartPeak() noexcept;

// The peak above `base` reached since StartPeak returned `base`.
int64_t PeakAbove(int64_t base) noexcept;

} // namespace HeapCount
