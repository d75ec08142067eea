/*
 * Assembles a kernel's compile options by copying the world's text and then appending each define
 * whose condition holds, stopping at the first that does not fit.
 */
#include "World/gpu/RayCastOptions.h"

#include <cstdio>
#include <cstring>

namespace Tarnel
{
namespace RayCastOptions
{
bool build(const char* worldOptions, const RayCastFuncBase::Option& option, const Request& request,
           char (&out)[KernelSettings::kCompileOptionSize])
{
    const float4& plane = option.m_clippingPlane;
    // Either way of marking a shadow cast adds the same define, so it can appear twice with the
    // same value. The plane's fourth component alone does not switch clipping on.
    const struct
    {
        bool on;
        const char* define;
    } defines[] = {
        {option.m_rayDepth == RayCastFuncBase::kShadowRayDepth, " -D IS_SHADOW_RAY=1"},
        {request.m_shadowCast, " -D IS_SHADOW_RAY=1"},
        {request.m_compactNodes, " -D TN_NODE32B=1"},
        {plane.x != 0.f || plane.y != 0.f || plane.z != 0.f, " -D TN_CLIPPING_PLANE=1"},
        {request.m_indexed, " -D TN_INDEXED=1"},
        {request.m_deviceType != kNoVertexMapDeviceType, " -D OBR_1209_VERTEX_MAP=1"},
    };
    // out is a reference to an array, so sizeof yields its full capacity and not a pointer's size.
    const size_t cap = sizeof(out);
    int n = std::snprintf(out, cap, "%s", worldOptions ? worldOptions : "");
    if (n < 0)
    {
        out[0] = '\0';
        return false;
    }
    bool fits = static_cast<size_t>(n) < cap;
    if (!fits) return false;
    for (const auto& d : defines)
    {
        if (!d.on) continue;
        // A define that does not fit whole is left out whole.
        const size_t k = std::strlen(d.define);
        // The strict comparison keeps a byte for the terminator: with a capacity of 16 and 10
        // characters used, a define of 5 fits and one of 6 does not.
        fits = static_cast<size_t>(n) + k < cap;
        if (!fits) break;
        // Copying k + 1 bytes brings the terminator along, so the text is complete after every
        // define.
        std::memcpy(out + n, d.define, k + 1);
        n += static_cast<int>(k);
    }
    return fits;
}
} // namespace RayCastOptions
} // namespace Tarnel
