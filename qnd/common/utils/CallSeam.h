#pragma once

// The counting and failure-injecting seam that the back end's wrappers of an
// outside library's calls go through: every call is counted (atomically, so
// calls from several host threads stay exact), and a test can make the next
// calls of one kind fail with a status of its choosing. The armed flag
// spares ordinary calls the lock.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace QND {

template <typename Call, typename Status, size_t N>
class CallSeam
{
public:
    uint64_t Count(Call call) const
    {
        return size_t(call) < N ? m_counts[size_t(call)].load(std::memory_order_relaxed) : 0;
    }

    uint64_t Total() const
    {
        uint64_t total = 0;
        for (const auto& count : m_counts)
            total += count.load(std::memory_order_relaxed);
        return total;
    }

    // Counts back to zero and every injection gone; `alsoClear` runs under
    // the same lock for what the caller keeps beside the seam.
    template <typename Clear>
    void Reset(Clear&& alsoClear)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& count : m_counts)
            count.store(0, std::memory_order_relaxed);
        m_injections.clear();
        alsoClear();
        m_extraArmed = false;
        Rearm();
    }
    void Reset()
    {
        Reset([] {});
    }

    // The next `times` calls of `call` (0: all of them) after `skip` more
    // fail with `status`.
    void Inject(Call call, Status status, uint64_t skip, uint64_t times)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_injections.push_back(Injection{call, status, skip, times});
        Rearm();
    }

    // Counts the call; true with `status` set when an injection answers it.
    bool Intercept(Call call, Status& status)
    {
        if (size_t(call) >= N)
            return false;
        m_counts[size_t(call)].fetch_add(1, std::memory_order_relaxed);
        if (!Armed())
            return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_injections.begin(); it != m_injections.end(); ++it) {
            if (it->call != call)
                continue;
            if (it->skip > 0) {
                --it->skip;
                return false;
            }
            status = it->status;
            if (it->times != 0 && --it->times == 0) {
                m_injections.erase(it);
                Rearm();
            }
            return true;
        }
        return false;
    }

    bool Armed() const { return m_armed.load(std::memory_order_relaxed); }

    // Runs `edit` under the seam's lock for state the caller keeps beside it;
    // `edit` returns whether that state needs the seam armed.
    template <typename F>
    void Locked(F&& edit)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_extraArmed = edit();
        Rearm();
    }

    // Reads the caller's state under the lock (the armed flag unchanged).
    template <typename F>
    decltype(auto) Read(F&& read)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return read();
    }

private:
    struct Injection
    {
        Call call;
        Status status;
        uint64_t skip;
        uint64_t times; // 0: unlimited
    };

    void Rearm() { m_armed.store(!m_injections.empty() || m_extraArmed, std::memory_order_relaxed); }

    std::array<std::atomic<uint64_t>, N> m_counts{};
    std::atomic<bool> m_armed{false};
    std::mutex m_mutex;
    std::vector<Injection> m_injections;
    bool m_extraArmed = false;
};

} // namespace QND
