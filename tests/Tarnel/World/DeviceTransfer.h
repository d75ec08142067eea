#pragma once

// A host mirror of a structure-of-arrays buffer whose elements are set or
// read on the host while the whole buffer (header included) goes up or comes
// back. Every transfer waits, so the host side may be a temporary.
#include "../../kvn/KvnBufferTransfer.h"
#include <ClKernels/SoaAccess.h>
#include <World/gpu/SoaBuffer.h>
#include <kvn/Buffer.h>
#include <kvn/Device.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace tarneltest
{
class HostSoa
{
public:
    explicit HostSoa(Tarnel::SoaBuffer& buffer)
        : m_buffer(buffer), m_bytes(size_t(buffer.getBuffer().getByteSize()))
    {
        std::memcpy(m_bytes.data(), buffer.getHeader(), SOA_HEADER_BYTES);
    }
    template <typename T>
    T& at(uint32_t array, uint32_t e)
    {
        return *reinterpret_cast<T*>(Tarnel::gm::soaElement(m_bytes.data(), array, e));
    }
    // Every element byte set to `value`, the header kept.
    void fillElements(uint8_t value)
    {
        std::memset(m_bytes.data() + SOA_HEADER_BYTES, value, m_bytes.size() - SOA_HEADER_BYTES);
    }
    void upload(kvn::Device* device) { kvntest::copyToDevice(device, &m_buffer.getBuffer(), m_bytes.data(), m_bytes.size()); }
    void download(kvn::Device* device)
    {
        device->copyD2H(m_bytes.data(), &m_buffer.getBuffer(), int64_t(m_bytes.size()), 0, nullptr);
        device->waitForCompletion();
    }

private:
    Tarnel::SoaBuffer& m_buffer;
    std::vector<char> m_bytes;
};
} // namespace tarneltest
