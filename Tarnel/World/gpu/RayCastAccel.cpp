#include "Base/LogWriter.h"
#include "World/gpu/RayCastFunc.h"
#include "kvn/Buffer.h"

#include <cstring>

namespace Tarnel
{
DefaultRayCastAccel::DefaultRayCastAccel(kvn::Device* device) : m_buffer(std::make_unique<kvn::Buffer<char>>())
{
    m_buffer->allocate(device, 0, kvn::BufferBase::BUFFER_DEFAULT, kMemoryTag);
}

DefaultRayCastAccel::~DefaultRayCastAccel() = default;

uint64_t DefaultRayCastAccel::getGpuMemoryUsage() const { return static_cast<uint64_t>(m_buffer->getByteSize()); }

RayCastAccelBase* DefaultRayCastAccel::copy(const kvn::Device* device) const
{
    // The device layer's allocation calls take a mutable device; copying
    // only allocates on it.
    kvn::Device* dst = const_cast<kvn::Device*>(device);
    auto out = std::make_unique<DefaultRayCastAccel>(dst);
    const int64_t bytes = m_buffer->getByteSize();
    if (bytes == 0 || !m_buffer->m_device) return out.release();
    kvn::Device* src = m_buffer->m_device;
    auto* buffer = const_cast<kvn::Buffer<char>*>(m_buffer.get());
    void* host = src->getHostPtr(buffer, bytes, 1);
    src->waitForCompletion();
    const bool sized = host && out->m_buffer->setSize(bytes, false);
    if (sized)
    {
        dst->copyH2D(out->m_buffer.get(), host, bytes, 0, nullptr);
        dst->waitForCompletion();
    }
    if (host) src->returnHostPtr(buffer, host);
    src->waitForCompletion();
    if (!sized)
    {
        LogWriter::getInstance().print(LOG_GPU, "Buffer allocation failure\n");
        return nullptr;
    }
    return out.release();
}
} // namespace Tarnel
