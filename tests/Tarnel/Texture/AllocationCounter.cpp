/*
 * Counts heap allocations through hooks that the address sanitizer runtime calls. The first call
 * of either public function installs them, so earlier allocations are missing and callers should
 * compare two readings. Without hooks the count stays 0, which is why availability has to be asked
 * separately.
 */
#include "Texture/AllocationCounter.h"

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's hook registration (its header is not installed
// here); returns non-zero on success.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));
#define TARNEL_TEST_HAS_ALLOC_HOOKS 1
#endif

namespace
{
std::atomic<uint64_t> s_count{0};

#ifdef TARNEL_TEST_HAS_ALLOC_HOOKS
// Relaxed order is enough for a bare total that guards no other data.
void onMalloc(const volatile void*, size_t) { s_count.fetch_add(1, std::memory_order_relaxed); }
void onFree(const volatile void*) {}

bool installHooks()
{
    return __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
}
#else
bool installHooks() { return false; }
#endif

bool hooksInstalled()
{
    // The static makes installation happen once, even when threads race to the first call.
    static const bool installed = installHooks();
    return installed;
}
} // namespace

bool tarneltest::allocationCounterAvailable() { return hooksInstalled(); }

uint64_t tarneltest::allocationCount()
{
    hooksInstalled();
    return s_count.load(std::memory_order_relaxed);
}
