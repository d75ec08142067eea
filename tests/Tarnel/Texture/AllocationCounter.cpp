// Replaces the global operator new of the test program with a counting one,
// so that tests can show that a code path allocates nothing.
#include "Texture/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<uint64_t> s_count{0};
}

uint64_t tarneltest::allocationCount() { return s_count.load(std::memory_order_relaxed); }

void* operator new(std::size_t size)
{
    s_count.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
