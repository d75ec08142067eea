#pragma once

// The engines' one process-wide spin lock. It guards reference-count changes
// (and the out-of-core texel copy); it is held for a few instructions only.
#include <atomic>
#include <cstdint>

namespace Tarnel
{
class Lock
{
public:
    // 0 free, 1 held.
    static std::atomic<int32_t> s_lock;

    // Busy-waits on a compare-and-swap of 0 to 1. Not re-entrant.
    static void acquire()
    {
        for (;;)
        {
            int32_t expected = 0;
            if (s_lock.compare_exchange_weak(expected, 1, std::memory_order_acquire,
                                             std::memory_order_relaxed))
                return;
            while (s_lock.load(std::memory_order_relaxed) != 0)
                __builtin_ia32_pause();
        }
    }

    // Stores 0, then a full fence. ThreadSanitizer does not model fences;
    // it sees the release store, which is all a later acquire pairs with.
    static void release()
    {
        s_lock.store(0, std::memory_order_release);
#ifndef __SANITIZE_THREAD__
        std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
    }

    // Scoped holder of s_lock.
    class Guard
    {
    public:
        Guard() { acquire(); }
        ~Guard() { release(); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
    };
};
} // namespace Tarnel
