/*
 * Puts its own malloc family in front of glibc's and keeps process-wide totals in relaxed atomics.
 * Blocks are added when handed out and subtracted when freed, both by usable size, so the two
 * sides balance. A measurement calls StartPeak, does its work, then passes the returned level to
 * PeakAbove; the peak is shared, so measurements must not overlap.
 */
#include "HeapCount.h"

#include <cstddef>

namespace HeapCount {

// Constant-initialised, so allocations made before dynamic initialisers run are counted too.
std::atomic<int64_t> current{0};
std::atomic<int64_t> peak{0};
std::atomic<int64_t> allocations{0};

namespace {

[[maybe_unused]] void Add(int64_t bytes) noexcept
{
    const int64_t now = current.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    int64_t seen = peak.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop also ends once another thread has stored a level
    // at least as high.
    while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
}

} // namespace

int64_t StartPeak() noexcept
{
    const int64_t now = current.load(std::memory_order_relaxed);
    peak.store(now, std::memory_order_relaxed);
    return now;
}

int64_t PeakAbove(int64_t base) noexcept
{
    return peak.load(std::memory_order_relaxed) - base;
}

} // namespace HeapCount

#if !defined(__SANITIZE_ADDRESS__)
#include <malloc.h>

// Every allocation of the process goes through these (the program's own
// definitions take precedence over the C library's), forwarded to the C
// library's allocator and counted by usable size.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

#define HEAP_COUNT_EXPORT __attribute__((visibility("default")))

static void* Counted(void* p) noexcept
{
    if (p) {
        HeapCount::allocations.fetch_add(1, std::memory_order_relaxed);
        HeapCount::Add(static_cast<int64_t>(malloc_usable_size(p)));
    }
    return p;
}

HEAP_COUNT_EXPORT void* malloc(size_t size) { return Counted(__libc_malloc(size)); }
HEAP_COUNT_EXPORT void* calloc(size_t count, size_t size) { return Counted(__libc_calloc(count, size)); }
HEAP_COUNT_EXPORT void free(void* p)
{
    // The size must be read while the block still exists.
    if (p)
        HeapCount::Add(-static_cast<int64_t>(malloc_usable_size(p)));
    __libc_free(p);
}
HEAP_COUNT_EXPORT void* realloc(void* p, size_t size)
{
    const int64_t before = p ? static_cast<int64_t>(malloc_usable_size(p)) : 0;
    void* q = __libc_realloc(p, size);
    // When a nonzero request fails, the old block stays live and the totals stand. Otherwise the
    // old size comes off first: 100 usable bytes grown to 160 raise the level by 60.
    if (q || size == 0) {
        HeapCount::Add(-before);
        Counted(q);
    }
    return q;
}
HEAP_COUNT_EXPORT void* memalign(size_t alignment, size_t size) { return Counted(__libc_memalign(alignment, size)); }
HEAP_COUNT_EXPORT void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
HEAP_COUNT_EXPORT int posix_memalign(void** out, size_t alignment, size_t size)
{
    void* p = memalign(alignment, size);
    if (!p)
        return 12; // ENOMEM
    *out = p;
    return 0;
}
} // extern "C"
#endif
