/*
 * Solves the 2x2 system linking two triangle edges to their uv differences and projects both
 * results onto the plane of n, or builds a frame from n alone when the determinant is 0.
 */
#include "Shape/TangentFrame.h"

#include "Math/VectorMath.h"

#include <cmath>

namespace Tarnel
{
bool calcDpDu(const float4& n, const float4& p0, const float4& p1, const float4& p2, const float3& t0,
              const float3& t1, const float3& t2, float4& dpdu, float4& dpdv)
{
    if (n.x == 0.f && n.y == 0.f && n.z == 0.f)
    {
        dpdu = dpdv = {0.f, 0.f, 0.f, 1.f};
        return true;
    }
    const float du1 = t0.x - t2.x, du2 = t1.x - t2.x;
    const float dv1 = t0.y - t2.y, dv2 = t1.y - t2.y;
    // With uvs (1,0), (0,1) and (0,0) det is 1, so before projection dpdu is p0 - p2 and dpdv is
    // p1 - p2.
    const float det = du1 * dv2 - du2 * dv1;
    if (det != 0.f)
    {
        const float4 dp1 = p0 - p2, dp2 = p1 - p2;
        dpdu = (dp1 * dv2 - dp2 * dv1) / det;
        dpdv = (dp1 * -du2 + dp2 * du1) / det;
        // Removes the whole normal part only if n has unit length.
        dpdu -= n * dot3(dpdu, n);
        dpdv -= n * dot3(dpdv, n);
        return false;
    }
    // Any unit vector perpendicular to n, built from its two largest-looking
    // components.
    float4 c;
    float l;
    if (std::fabs(n.z) > 0.7f)
    {
        c = {0.f, -n.z, n.y, 0.f};
        l = std::sqrt(n.y * n.y + n.z * n.z);
    }
    else
    {
        c = {n.y, -n.x, 0.f, 0.f};
        l = std::sqrt(n.x * n.x + n.y * n.y);
    }
    if (l > 0.f) c = c / l;
    const float lc = length3(c);
    dpdu = lc > 0.f ? c / lc : c;
    dpdv = cross3(n, dpdu);
    return true;
}
} // namespace Tarnel
