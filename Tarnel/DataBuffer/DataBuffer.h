#pragma once

// A plain array of 32-bit numbers read by element index: element count x
// components x 4 bytes, element after element.
#include "Base/Allocator.h"
#include "Base/Array.h"
#include "Base/Node.h"
#include "Math/VectorTypes.h"

#include <cstdint>

namespace Tarnel
{
enum DataBufferType : int32_t
{
    DATA_BUFFER_INT32 = 0,
    DATA_BUFFER_FLOAT32 = 1,
};

class DataBuffer : public Node
{
public:
    TN_DECLARE_ALLOCATOR(DataBuffer)

    DataBuffer();
    ~DataBuffer() override = default;

    // Element index: its first min(components, 4) words, as floats; missing
    // components are 0. An index past the last whole element, or a buffer
    // without components, gives (0, 0, 0, 0).
    float4 get(uint64_t index) const;

    Array<uint8_t> m_bytes;
    int32_t m_components = 1;
    DataBufferType m_elementType = DATA_BUFFER_FLOAT32;
};
} // namespace Tarnel
