#include "DataBuffer/DataBuffer.h"

#include <Base/NodeType.h>

#include <cstring>

namespace Tarnel
{
DataBuffer::DataBuffer()
{
    m_type = NODE_DATA_BUFFER;
}

float4 DataBuffer::get(uint64_t index) const
{
    float4 out = {0.f, 0.f, 0.f, 0.f};
    const int n = m_components;
    // An element outside the bytes, or a buffer without components, reads
    // as zero rather than past the array.
    if (n < 1 || index >= m_bytes.getSize() / (static_cast<uint64_t>(n) * 4u))
        return out;
    const int count = n > 4 ? 4 : n;
    const uint8_t* first = m_bytes.getPtr() + index * static_cast<uint64_t>(n) * 4u;
    for (int c = 0; c < count; ++c)
    {
        if (m_elementType == DATA_BUFFER_INT32)
        {
            int32_t v;
            std::memcpy(&v, first + 4 * c, 4);
            out[c] = static_cast<float>(v);
        }
        else
            std::memcpy(&out[c], first + 4 * c, 4);
    }
    return out;
}
} // namespace Tarnel
