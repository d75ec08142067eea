/*
 * Supplies the device base's shared parts: sync object storage, a kernel lookup that finds
 * nothing, a threaded kernel build and the memory counters. A SyncObject returns its storage
 * through the device pointer it keeps, so the device must outlive it.
 */
#include "kvn/Device.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace kvn
{
SyncObject::SyncObject(const Device* device) : m_device(device)
{
    if (m_device) m_device->allocateSyncObj(m_ptr);
}

SyncObject::~SyncObject()
{
    if (m_device) m_device->deallocateSyncObj(m_ptr);
}

bool Device::isKernelBuilt(const char*, const char*, const char*) const { return false; }

const Kernel* Device::getKernel(const char*, const char*, const char*, const char* const*, int32_t, const char* const*,
                                int32_t, bool) const
{
    return nullptr;
}

void Device::removeKernel(const char*, const char*, const char*) {}

int32_t Device::buildKernels(const KernelRequest* requests, int32_t n) const
{
    if (!requests || n <= 0) return 0;
    std::atomic<int32_t> next{0}, failed{0};
    const auto work = [&] {
        // The atomic increment hands each index to one thread, so no request is taken twice.
        for (int32_t i = next++; i < n; i = next++)
        {
            const KernelRequest& r = requests[i];
            if (!getKernel(r.file, r.kernelName, r.options, r.sources, r.nSources, nullptr, 0, true)) ++failed;
        }
    };
    // hardware_concurrency may return 0, hence the max with 1. With 3 requests on 8 processors, 3
    // threads work: 2 in the pool and the caller.
    const int32_t threads = std::min<int32_t>(n, static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency())));
    std::vector<std::thread> pool;
    // A thread that cannot be started leaves the work to those that could.
    for (int32_t t = 1; t < threads; ++t)
    {
        try
        {
            pool.emplace_back(work);
        }
        catch (...)
        {
            break;
        }
    }
    // The caller works too, so an empty pool still handles every request. The joins must come
    // before the return because the workers use this call's locals.
    work();
    for (std::thread& t : pool) t.join();
    return failed;
}

void Device::countAllocation(int32_t tag, int64_t bytes)
{
    // Bytes under an invalid tag still count in the totals.
    if (isValidTag(tag)) m_memoryPerTag[tag] += bytes;
    m_usedMemory += bytes;
    m_peakMemory = std::max(m_peakMemory, m_usedMemory);
}

void Device::countRelease(int32_t tag, int64_t bytes)
{
    if (isValidTag(tag)) m_memoryPerTag[tag] -= bytes;
    m_usedMemory -= bytes;
}

void Device::countImageAllocation(int64_t bytes)
{
    m_usedMemory += bytes;
    m_peakMemory = std::max(m_peakMemory, m_usedMemory);
}

void Device::countImageRelease(int64_t bytes) { m_usedMemory -= bytes; }

int64_t Device::getMemoryPerTag(int32_t tag) const { return isValidTag(tag) ? m_memoryPerTag[tag] : 0; }
} // namespace kvn
