/*
 * Sets up and tears down the state of the out-of-core caster: the constructor allocates the
 * geometry cache and the starting hit and flag buffers, and the destructor waits for the device.
 */
#include "RayCast/RayCastOocImpl.h"

#include <kvn/Device.h>
#include <kvn/DeviceUtils.h>

#include <algorithm>

namespace TarnelNext
{
RayCastOocImpl::RayCastOocImpl(const kvn::Device* device, uint64_t cacheBytes)
    : m_core(device)
    , m_cacheSize(cacheBytes & ~uint64_t(15))
{
    kvn::Device* d = const_cast<kvn::Device*>(device);
    if (m_cacheSize > 0) m_cache.allocate(d, int64_t(m_cacheSize), kvn::BufferBase::BUFFER_DEFAULT, int32_t(RayCastImpl::kBvhTag));
    // The recorded size follows the buffer's real one, so an allocation that came out smaller
    // claims no room it lacks; a negative size becomes 0.
    if (m_cache.getByteSize() != int64_t(m_cacheSize)) m_cacheSize = uint64_t(std::max<int64_t>(m_cache.getByteSize(), 0));
    m_hits.allocate(d, kInitialHits);
    m_requests.allocate(d, kInitialFlags);
    m_processed.allocate(d, kInitialFlags);
    m_completed.allocate(d, kInitialFlags);
}

RayCastOocImpl::~RayCastOocImpl()
{
    // Casts still running read the cache and write the hit and flag buffers.
    if (m_core.m_device) kvn::DeviceUtils::waitForCompletion(m_core.m_device);
}
} // namespace TarnelNext
