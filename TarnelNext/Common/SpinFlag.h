#pragma once

// The second engine's small lock: one byte taken by atomic exchange of 1 in
// a loop and released by storing 0. It guards a few instructions at a time
// (a look-up and an insertion), never file or device work.
#include <atomic>
#include <cstdint>

namespace TarnelNext
{
class SpinFlag
{
public:
    void lock()
    {
        while (m_flag.exchange(1, std::memory_order_acquire) != 0)
            while (m_flag.load(std::memory_order_relaxed) != 0) __builtin_ia32_pause();
    }
    void unlock() { m_flag.store(0, std::memory_order_release); }

private:
    std::atomic<uint8_t> m_flag{0};
};
} // namespace TarnelNext
