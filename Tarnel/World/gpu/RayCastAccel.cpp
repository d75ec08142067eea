/*
 * Keeps acceleration data as one opaque byte buffer on a device. An upload enlarges the buffer
 * only when the new data does not fit, and a copy moves the contents to another device by way of a
 * host mapping.
 */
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

int DefaultRayCastAccel::upload(const void* bytes, int64_t count)
{
    if (count <= 0) return 0;
    kvn::Buffer<char>& buffer = *m_buffer;
    if (buffer.getByteSize() < count)
    {
        const bool hadStorage = buffer.isAllocated();
        if (!buffer.setSize(count, false))
        {
            if (hadStorage) LogWriter::getInstance().print(LOG_ERROR, "Buffer allocation failure\n");
            return 2;
        }
    }
    kvn::Device* device = buffer.m_device;
    device->copyH2D(&buffer, bytes, count, 0, nullptr);
    // Once this returns, the copy no longer needs the caller's bytes.
    device->waitForCompletion();
    return 0;
}

uint64_t DefaultRayCastAccel::getGpuMemoryUsage() const { return static_cast<uint64_t>(m_buffer->getByteSize()); }

RayCastAccelBase* DefaultRayCastAccel::copy(const kvn::Device* device) const
{
    // The device layer's allocation calls take a mutable device; copying
    // only allocates on it.
    kvn::Device* dst = const_cast<kvn::Device*>(device);
    // The unique_ptr owns the new object until release(), so the failure return below frees it.
    auto out = std::make_unique<DefaultRayCastAccel>(dst);
    const int64_t bytes = m_buffer->getByteSize();
    // An empty source is no failure: the caller gets an empty object on the target device.
    if (bytes == 0 || !m_buffer->m_device) return out.release();
    kvn::Device* src = m_buffer->m_device;
    auto* buffer = const_cast<kvn::Buffer<char>*>(m_buffer.get());
    void* host = src->getHostPtr(buffer, bytes, 1);
    // The mapping must be complete before the target device reads from host.
    src->waitForCompletion();
    const bool sized = host && out->m_buffer->setSize(bytes, false);
    if (sized)
    {
        dst->copyH2D(out->m_buffer.get(), host, bytes, 0, nullptr);
        dst->waitForCompletion();
    }
    // Given back whether or not the target could be sized, and only after the upload has finished
    // reading it.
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
