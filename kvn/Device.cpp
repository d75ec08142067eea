#include "kvn/Device.h"

#include <algorithm>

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

void Device::countAllocation(int32_t tag, int64_t bytes)
{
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
