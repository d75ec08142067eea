#ifndef TARNEL_CLKERNELS_NORMALMAP_H
#define TARNEL_CLKERNELS_NORMALMAP_H

// Normal mapping: a tangent-space normal (a texel of a normal map, xyz in
// [0, 1] per component) turned into a world shading normal with the
// surface's tangent frame. One text for both builds.
#ifndef __OPENCL_VERSION__
#include "ClKernels/ClCompat.h"
#endif

TARNEL_NS_BEGIN
GM_NS_BEGIN

// texel: the map's value; dpdu, dpdv, n: the surface frame (n unit). The
// tangents are made orthogonal to n first; a degenerate result keeps n.
GM_FUNC float4 NormalMap_apply(float4 texel, float4 dpdu, float4 dpdv, float4 n)
{
    const float tx = 2.f * texel.x - 1.f, ty = 2.f * texel.y - 1.f, tz = 2.f * texel.z - 1.f;
    const float du = dpdu.x * n.x + dpdu.y * n.y + dpdu.z * n.z;
    float4 t = make_float4(dpdu.x - n.x * du, dpdu.y - n.y * du, dpdu.z - n.z * du, 0.f);
    const float lt = sqrt(t.x * t.x + t.y * t.y + t.z * t.z);
    if (lt == 0.f) return n;
    t = make_float4(t.x / lt, t.y / lt, t.z / lt, 0.f);
    // The bitangent keeps the handedness of the uv frame.
    float4 b = make_float4(n.y * t.z - n.z * t.y, n.z * t.x - n.x * t.z, n.x * t.y - n.y * t.x, 0.f);
    if (b.x * dpdv.x + b.y * dpdv.y + b.z * dpdv.z < 0.f) b = make_float4(-b.x, -b.y, -b.z, 0.f);
    const float4 r = make_float4(t.x * tx + b.x * ty + n.x * tz, t.y * tx + b.y * ty + n.y * tz,
                                 t.z * tx + b.z * ty + n.z * tz, 0.f);
    const float len = sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
    return len > 0.f ? make_float4(r.x / len, r.y / len, r.z / len, 0.f) : n;
}

GM_NS_END
TARNEL_NS_END

#endif
