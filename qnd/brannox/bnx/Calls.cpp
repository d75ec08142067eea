#include "brannox/bnx/Calls.h"

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

namespace QND::Brannox::Bnx {

namespace {

constexpr size_t kCalls = size_t(Call::kCount);

struct Injection
{
    Call call;
    brannoxStatus_t status;
    uint64_t skip;
    uint64_t times; // 0: unlimited
};

// Atomic counts; the armed flag spares ordinary calls the lock.
struct Seam
{
    std::array<std::atomic<uint64_t>, kCalls> counts{};
    std::atomic<bool> armed{false};
    std::mutex mutex;
    std::vector<Injection> injections;

    void Rearm() { armed.store(!injections.empty(), std::memory_order_relaxed); }
};

Seam& TheSeam()
{
    static Seam seam;
    return seam;
}

} // namespace

namespace Calls {

uint64_t Count(Call call)
{
    return size_t(call) < kCalls ? TheSeam().counts[size_t(call)].load(std::memory_order_relaxed) : 0;
}

void Reset()
{
    Seam& seam = TheSeam();
    std::lock_guard<std::mutex> lock(seam.mutex);
    for (auto& count : seam.counts)
        count.store(0, std::memory_order_relaxed);
    seam.injections.clear();
    seam.Rearm();
}

void InjectFailure(Call call, brannoxStatus_t status, uint64_t skip, uint64_t times)
{
    Seam& seam = TheSeam();
    std::lock_guard<std::mutex> lock(seam.mutex);
    seam.injections.push_back(Injection{call, status, skip, times});
    seam.Rearm();
}

} // namespace Calls

namespace Details {

bool Intercept(Call call, brannoxStatus_t& status)
{
    Seam& seam = TheSeam();
    if (size_t(call) >= kCalls)
        return false;
    seam.counts[size_t(call)].fetch_add(1, std::memory_order_relaxed);
    if (!seam.armed.load(std::memory_order_relaxed))
        return false;
    std::lock_guard<std::mutex> lock(seam.mutex);
    for (auto it = seam.injections.begin(); it != seam.injections.end(); ++it) {
        if (it->call != call)
            continue;
        if (it->skip > 0) {
            --it->skip;
            return false;
        }
        status = it->status;
        if (it->times != 0 && --it->times == 0) {
            seam.injections.erase(it);
            seam.Rearm();
        }
        return true;
    }
    return false;
}

} // namespace Details

} // namespace QND::Brannox::Bnx
