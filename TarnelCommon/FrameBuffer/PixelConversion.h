#pragma once

// Conversions between the frame buffers' storage types and the float4 pixels
// (r, g, b, a as four floats) that cross the frame-buffer interface.
#include <Math/VectorTypes.h>

#include <cstdint>
#include <cstring>

namespace Tarnel
{
// float4 storage: copied both ways.
struct pixel_f4
{
    static float4 toStorage(const float* src)
    {
        float4 v;
        std::memcpy(&v, src, sizeof(v));
        return v;
    }
    static void toFloat4(const float4& v, float* dst) { std::memcpy(dst, &v, sizeof(v)); }
};

// half4 storage: binary16 by the OpenEXR conversion (round to nearest even,
// overflow to infinity, NaN kept, signed zero kept); widened exactly.
struct pixel_half4
{
    static half4 toStorage(const float* src) { return make_half4(src[0], src[1], src[2], src[3]); }
    static void toFloat4(const half4& v, float* dst)
    {
        dst[0] = float(v.x);
        dst[1] = float(v.y);
        dst[2] = float(v.z);
        dst[3] = float(v.w);
    }
};

// u8x4 storage: each channel clamped to [0, 1] (NaN to 0), multiplied by 255
// and truncated toward zero (1.0 -> 255, 0.999 -> 254, 0.5 -> 127); read back
// as byte * (1/255). Without the clamp, values outside [0, 1] would wrap
// around in the low 8 bits (1.5 -> 126).
struct pixel_u8x4
{
    static constexpr float kToFloat = 0.003921569f;
    static uint8_t toByte(float f)
    {
        const float c = f > 0.f ? (f < 1.f ? f : 1.f) : 0.f; // NaN fails f > 0
        return static_cast<uint8_t>(c * 255.f);
    }
    static u8x4 toStorage(const float* src) { return {toByte(src[0]), toByte(src[1]), toByte(src[2]), toByte(src[3])}; }
    static void toFloat4(const u8x4& v, float* dst)
    {
        for (int c = 0; c < 4; ++c) dst[c] = v[c] * kToFloat;
    }
};
} // namespace Tarnel
