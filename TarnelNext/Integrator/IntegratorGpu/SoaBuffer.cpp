#include "Integrator/IntegratorGpu/SoaBuffer.h"

#include <kvn/Device.h>

#include <cstring>

namespace TarnelNext
{
static_assert(sizeof(ShaderInputsHot) == 40 && sizeof(float2) == 8 && sizeof(ShaderInputsCold) == 32 &&
              sizeof(float4) == 16 && sizeof(RayCone) == 16);
// The record-typed view adds nothing to the byte buffer.
static_assert(sizeof(kvn::Buffer<ShaderInputs>) == sizeof(kvn::Buffer<unsigned char>));

bool SoaBuffer::makeShadingHeader(uint32_t n, uint32_t (&words)[kHeaderWords])
{
    if (n > kMaxElements) return false;
    uint32_t out[kHeaderWords] = {(kHeaderBytes << 24) | n};
    uint32_t sum = 0;
    for (uint32_t a = 0; a < kShadingArrays; ++a)
    {
        out[1 + a] = (kShadingElementBytes[a] << 24) | sum;
        sum += kShadingElementBytes[a];
    }
    static_assert(kShadingBytesPerElement == 112);
    std::memcpy(words, out, sizeof(out));
    return true;
}

SoaBuffer::~SoaBuffer()
{
    // A queued header copy still reads m_header.
    if (m_copyDevice) m_copyDevice->waitForCompletion();
    if (m_owned) delete m_buffer;
}

bool SoaBuffer::writeShadingHeader(uint32_t n)
{
    uint32_t words[kHeaderWords];
    if (!makeShadingHeader(n, words)) return false;
    if (std::memcmp(m_header, words, sizeof(words)) != 0)
    {
        // A copy queued by an earlier call reads m_header when it runs: it
        // must have run before the words change.
        if (m_copyDevice) m_copyDevice->waitForCompletion();
        m_copyDevice = nullptr;
        std::memcpy(m_header, words, sizeof(words));
    }
    if (!m_buffer || !m_buffer->isAllocated() || !m_buffer->m_device ||
        uint64_t(m_buffer->getByteSize()) < shadingBytes(n))
        return false;
    // The header is written on every call (the buffer may be shared with
    // another integrator that wrote its own), in queue order before the
    // kernels that read it, from words that stay as they are until the copy
    // has run.
    m_buffer->m_device->copyH2D(m_buffer, m_header, kHeaderBytes, 0, nullptr);
    m_copyDevice = m_buffer->m_device;
    return true;
}

const kvn::Buffer<ShaderInputs>* SoaBuffer::asShaderInputs() const
{
    return reinterpret_cast<const kvn::Buffer<ShaderInputs>*>(static_cast<const kvn::BufferBase*>(m_buffer));
}

kvn::Buffer<ShaderInputs>* SoaBuffer::asShaderInputs()
{
    return reinterpret_cast<kvn::Buffer<ShaderInputs>*>(static_cast<kvn::BufferBase*>(m_buffer));
}
} // namespace TarnelNext
