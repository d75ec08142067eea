#pragma once

// The first bytes of a device buffer mapped into host memory (a blocking
// map) for the length of a scope; given back when the object goes, also on
// the way out of a failure.
#include "kvn/BufferBase.h"
#include "kvn/Device.h"

#include <cstdint>

namespace Tarnel
{
class MappedDeviceBuffer
{
public:
    // Maps bytes of buffer (none for 0, an empty buffer or a range past
    // its end; get() is then null).
    MappedDeviceBuffer(kvn::Device* device, kvn::BufferBase* buffer, int64_t bytes) : m_device(device), m_buffer(buffer)
    {
        if (buffer && buffer->isAllocated() && bytes > 0 && bytes <= buffer->getByteSize())
            m_ptr = device->getHostPtr(buffer, bytes, 1);
        if (m_ptr) m_bytes = bytes;
    }
    ~MappedDeviceBuffer() { release(); }
    MappedDeviceBuffer(const MappedDeviceBuffer&) = delete;
    MappedDeviceBuffer& operator=(const MappedDeviceBuffer&) = delete;

    template <typename T>
    T* get() const
    {
        return static_cast<T*>(m_ptr);
    }
    // Whole elements of type T in the mapped range.
    template <typename T>
    int64_t count() const
    {
        return m_bytes / static_cast<int64_t>(sizeof(T));
    }
    void release()
    {
        if (m_ptr) m_device->returnHostPtr(m_buffer, m_ptr);
        m_ptr = nullptr;
        m_bytes = 0;
    }

private:
    kvn::Device* m_device;
    kvn::BufferBase* m_buffer;
    void* m_ptr = nullptr;
    int64_t m_bytes = 0;
};
} // namespace Tarnel
