#pragma once

// Derivatives of position by texture coordinates over one triangle, the
// building block of the meshes' tangent frames.
#include "Math/VectorTypes.h"

namespace Tarnel
{
// dp/du and dp/dv of the triangle (p0, p1, p2) with uvs (t0, t1, t2), p2 the
// base corner, each made orthogonal to n (neither is normalised). When the
// uvs are degenerate the pair is an arbitrary frame around n, and when n is 0
// both are (0, 0, 0, 1); these fallbacks return true.
bool calcDpDu(const float4& n, const float4& p0, const float4& p1, const float4& p2, const float3& t0,
              const float3& t1, const float3& t2, float4& dpdu, float4& dpdv);
} // namespace Tarnel
