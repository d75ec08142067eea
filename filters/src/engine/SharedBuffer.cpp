#include "engine/SharedBuffer.h"

namespace fwx
{
namespace
{
std::unique_ptr<kvn::Buffer<char>> MakeUnallocated(kvn::Device* device)
{
    auto buffer = std::make_unique<kvn::Buffer<char>>();
    // Records the device (read-write buffers, memory tag 0) without memory.
    buffer->allocate(device, 0);
    return buffer;
}
} // namespace

SharedBuffer::SharedBuffer(kvn::Device* device) : m_device(device), m_buffer(MakeUnallocated(device)) {}

bool SharedBuffer::Resize(size_t bytes)
{
    if (!m_buffer)
        return false;
    if (bytes == 0)
        return true;
    if (bytes > static_cast<size_t>(INT64_MAX))
        return false;
    // The buffer's growth without keeping contents is exactly the steps
    // above: free, wait for the device, allocate.
    return m_buffer->setSize(static_cast<int64_t>(bytes), false);
}

void SharedBuffer::Reset() { m_buffer.reset(); }

void SharedBuffer::Reinit()
{
    m_buffer.reset();
    m_buffer = MakeUnallocated(m_device);
}
} // namespace fwx
