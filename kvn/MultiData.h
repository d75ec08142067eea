#pragma once

// A small table of one value per device, for objects that serve several
// devices: pairs {value, device} found by a linear search, guarded by a spin
// flag (0 free, 1 held). A device seen for the first time gets a pair whose
// value is T's default (0 for numbers).
#include <atomic>
#include <cstdint>
#include <vector>

namespace kvn
{
class Device;

template <typename T>
class MultiData
{
public:
    static constexpr int kReserved = 128;

    struct Pair
    {
        T m_value;
        const Device* m_device;
    };

    MultiData() { m_pairs.reserve(kReserved); }
    MultiData(const MultiData&) = delete;
    MultiData& operator=(const MultiData&) = delete;

    T get(const Device* device)
    {
        Guard guard(m_lock);
        return find(device).m_value;
    }
    void set(const Device* device, const T& value)
    {
        Guard guard(m_lock);
        find(device).m_value = value;
    }
    int getSize()
    {
        Guard guard(m_lock);
        return static_cast<int>(m_pairs.size());
    }

private:
    class Guard
    {
    public:
        explicit Guard(std::atomic<int32_t>& lock) : m_lock(lock)
        {
            int32_t expected = 0;
            while (!m_lock.compare_exchange_weak(expected, 1, std::memory_order_acquire)) expected = 0;
        }
        ~Guard() { m_lock.store(0, std::memory_order_release); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        std::atomic<int32_t>& m_lock;
    };

    // The device's pair, appended when it is new; the caller holds the flag.
    Pair& find(const Device* device)
    {
        for (Pair& p : m_pairs)
            if (p.m_device == device) return p;
        m_pairs.push_back({T(), device});
        return m_pairs.back();
    }

    std::vector<Pair> m_pairs;
    std::atomic<int32_t> m_lock{0};
};
} // namespace kvn
