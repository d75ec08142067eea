#pragma once

// The device light record: the first 112 bytes every light writes to the
// scene stream, laid out as the device code reads them (an int4 header and
// six float4 data words). The type-specific words follow it in the stream.
#include "Base/LightType.h"
#include "Math/VectorTypes.h"

#include <cstddef>

namespace Tarnel
{
struct alignas(16) LightRecord
{
    int32_t m_type;
    int32_t m_group;
    int32_t m_zero[2];
    // 0: position, or the direction towards a directional light with its
    //    angle in w; 1: intensity; 2: spot direction; 3: spot cone cosines
    //    (inner, outer); 4, 5: unused here.
    float4 m_data[6];
};
static_assert(sizeof(LightRecord) == 112);
static_assert(offsetof(LightRecord, m_data) == 16);
} // namespace Tarnel
