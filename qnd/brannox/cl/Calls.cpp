#include "brannox/cl/Calls.h"

#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace QND::Brannox::CL {

namespace {

constexpr size_t kCalls = size_t(Call::kCount);

const char* const kCallNames[kCalls] = {
#define QND_CL_CALL_NAME(name) #name,
    QND_CL_CALLS(QND_CL_CALL_NAME)
#undef QND_CL_CALL_NAME
};

struct Injection
{
    Call call;
    cl_int status;
    uint64_t skip;
    uint64_t times; // 0: unlimited
};

// The counters and what a test armed. Counts are atomic so that calls from
// several host threads stay exact; the armed flag spares ordinary calls the
// lock.
struct Seam
{
    std::array<std::atomic<uint64_t>, kCalls> counts{};
    std::atomic<bool> armed{false};
    std::mutex mutex;
    std::vector<Injection> injections;
    std::map<cl_device_info, std::vector<unsigned char>> device_info;

    void Rearm() { armed.store(!injections.empty() || !device_info.empty(), std::memory_order_relaxed); }
};

Seam& TheSeam()
{
    static Seam seam;
    return seam;
}

} // namespace

const char* CallName(Call call)
{
    return size_t(call) < kCalls ? kCallNames[size_t(call)] : "unknown";
}

namespace Calls {

uint64_t Count(Call call)
{
    return size_t(call) < kCalls ? TheSeam().counts[size_t(call)].load(std::memory_order_relaxed) : 0;
}

uint64_t Total()
{
    uint64_t total = 0;
    for (const auto& count : TheSeam().counts)
        total += count.load(std::memory_order_relaxed);
    return total;
}

void Reset()
{
    Seam& seam = TheSeam();
    std::lock_guard<std::mutex> lock(seam.mutex);
    for (auto& count : seam.counts)
        count.store(0, std::memory_order_relaxed);
    seam.injections.clear();
    seam.device_info.clear();
    seam.Rearm();
}

void InjectFailure(Call call, int32_t status, uint64_t skip, uint64_t times)
{
    Seam& seam = TheSeam();
    std::lock_guard<std::mutex> lock(seam.mutex);
    seam.injections.push_back(Injection{call, status, skip, times});
    seam.Rearm();
}

void OverrideDeviceInfo(cl_device_info param, const void* value, size_t size)
{
    Seam& seam = TheSeam();
    std::lock_guard<std::mutex> lock(seam.mutex);
    const auto* bytes = static_cast<const unsigned char*>(value);
    seam.device_info[param].assign(bytes, bytes + size);
    seam.Rearm();
}

} // namespace Calls

namespace Details {

bool Intercept(Call call, cl_int& status)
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

cl_int DeviceInfo(cl_device_id device, cl_device_info param, size_t size, void* value, size_t* size_ret)
{
    cl_int status = CL_SUCCESS;
    if (Details::Intercept(Call::clGetDeviceInfo, status))
        return status;
    Seam& seam = TheSeam();
    if (seam.armed.load(std::memory_order_relaxed)) {
        std::lock_guard<std::mutex> lock(seam.mutex);
        const auto found = seam.device_info.find(param);
        if (found != seam.device_info.end()) {
            const std::vector<unsigned char>& bytes = found->second;
            if (value && size < bytes.size())
                return CL_INVALID_VALUE;
            if (value && !bytes.empty())
                std::memcpy(value, bytes.data(), bytes.size());
            if (size_ret)
                *size_ret = bytes.size();
            return CL_SUCCESS;
        }
    }
    return ::clGetDeviceInfo(device, param, size, value, size_ret);
}

} // namespace QND::Brannox::CL
