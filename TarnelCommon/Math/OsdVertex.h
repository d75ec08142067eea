#pragma once

// The value type of every subdivision interpolation, in both engines: a
// position (x, y, z) or a texture coordinate (u, v, 0). It offers what
// OpenSubdiv's primvar refiner and stencil tables ask of a value: clearing
// and a weighted add.
#include "Math/VectorMath.h"

#include <cmath>

namespace Tarnel
{
struct OsdVertex
{
    float x = 0.f;
    float y = 0.f;
    float z = 0.f;

    void Clear(void* = nullptr) { x = y = z = 0.f; }
    void AddWithWeight(const OsdVertex& src, float weight)
    {
        x += weight * src.x;
        y += weight * src.y;
        z += weight * src.z;
    }
};
static_assert(sizeof(OsdVertex) == 12);

inline float4 toFloat4(const OsdVertex& v) { return {v.x, v.y, v.z, 0.f}; }

// The surface normal from two first derivatives: ds x dt scaled to unit
// length, w 0; a zero product stays zero.
inline float4 limitNormal(const OsdVertex& ds, const OsdVertex& dt)
{
    const float4 n = cross3(toFloat4(ds), toFloat4(dt));
    const float len = length3(n);
    return len != 0.f ? n * (1.f / len) : n;
}
} // namespace Tarnel
