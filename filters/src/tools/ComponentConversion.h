#pragma once

// Conversions between the three component types of images, the rules the
// image files use: 8-bit values stand for value / 255; floats become bytes
// scaled by 255, held to 0 to 255 and truncated toward zero (NaN gives 0);
// floats become halves by truncation toward zero; halves widen exactly.
#include <Math/Half.h>

#include <Ferrow.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ImageTools
{
// The single-precision value nearest to 1/255.
inline constexpr float kByteToFloat = 0.003921569f;
// 1/255 as half precision holds it (257/65536): bytes become halves through it.
inline constexpr float kByteToHalf = 0.0039215087890625f;

inline uint8_t FloatToByte(float value)
{
    const float scaled = value * 255.0f;
    if (!(scaled > 0.0f))
        return 0;
    if (scaled >= 255.0f)
        return 255;
    return static_cast<uint8_t>(scaled);
}

// Converts `count` components of type `from` at `source` into components of
// type `to` at `target`; both types must be 1 to 3.
inline void ConvertComponents(unsigned int from, const void* source, unsigned int to, void* target, size_t count)
{
    using Tarnel::half;
    if (from == to)
    {
        const size_t size = from == FWX_COMPONENT_TYPE_UINT8 ? 1 : from == FWX_COMPONENT_TYPE_FLOAT16 ? 2 : 4;
        if (count > 0)
            std::memcpy(target, source, count * size);
        return;
    }
    const auto* bytesIn = static_cast<const uint8_t*>(source);
    const auto* halvesIn = static_cast<const half*>(source);
    const auto* floatsIn = static_cast<const float*>(source);
    auto* bytesOut = static_cast<uint8_t*>(target);
    auto* halvesOut = static_cast<half*>(target);
    auto* floatsOut = static_cast<float*>(target);
    switch (from * 4 + to)
    {
    case FWX_COMPONENT_TYPE_UINT8 * 4 + FWX_COMPONENT_TYPE_FLOAT16:
        for (size_t i = 0; i < count; ++i)
            halvesOut[i] = Tarnel::halfTowardZero(static_cast<float>(bytesIn[i]) * kByteToHalf);
        break;
    case FWX_COMPONENT_TYPE_UINT8 * 4 + FWX_COMPONENT_TYPE_FLOAT32:
        for (size_t i = 0; i < count; ++i)
            floatsOut[i] = static_cast<float>(bytesIn[i]) * kByteToFloat;
        break;
    case FWX_COMPONENT_TYPE_FLOAT16 * 4 + FWX_COMPONENT_TYPE_UINT8:
        for (size_t i = 0; i < count; ++i)
            bytesOut[i] = FloatToByte(static_cast<float>(halvesIn[i]));
        break;
    case FWX_COMPONENT_TYPE_FLOAT16 * 4 + FWX_COMPONENT_TYPE_FLOAT32:
        for (size_t i = 0; i < count; ++i)
            floatsOut[i] = static_cast<float>(halvesIn[i]);
        break;
    case FWX_COMPONENT_TYPE_FLOAT32 * 4 + FWX_COMPONENT_TYPE_UINT8:
        for (size_t i = 0; i < count; ++i)
            bytesOut[i] = FloatToByte(floatsIn[i]);
        break;
    case FWX_COMPONENT_TYPE_FLOAT32 * 4 + FWX_COMPONENT_TYPE_FLOAT16:
        for (size_t i = 0; i < count; ++i)
            halvesOut[i] = Tarnel::halfTowardZero(floatsIn[i]);
        break;
    default:
        break;
    }
}
} // namespace ImageTools
