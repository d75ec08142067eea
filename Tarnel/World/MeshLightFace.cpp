/*
 * Gathers what a mesh light needs from one emitting face. The corners that readCorners produces
 * are the input of both areaAndNormal and averageEmission, so area, normal and emission describe
 * the same world-space geometry. No state is kept between calls. Bad indices, degenerate faces and
 * an evaluator that throws an Exception give zeros or defaults.
 */
#include "World/MeshLightFace.h"

#include "Base/Error.h"
#include "Material/MaterialSystemBase.h"
#include "Math/VectorMath.h"
#include "Shape/Face.h"
#include "Shape/ShapeBase.h"
#include "EngineBase/PathSampling.h"
#include "World/cpu/RandomNumberGenRNG.h"

#include <algorithm>
#include <cmath>

namespace Tarnel
{
namespace MeshLightFace
{
namespace
{
// Sizes the stack arrays in averageEmission, which must clamp its sample count to this.
constexpr int kMaxSamples = 16;

bool isIdentityRotation(const float4& q) { return q.x == 0.f && q.y == 0.f && q.z == 0.f && q.w == 1.f; }

float2 storedUv(const ShapeBase& shape, int index)
{
    const half4* uvs = shape.getUvPtr(0);
    if (!uvs || index < 0 || index >= shape.getNUv(0)) return {0.f, 0.f};
    return {float(uvs[index].x), float(uvs[index].y)};
}

// Bilinear blend: r1 moves along the edges 0-1 and 3-2, r2 from the first edge to the second. For
// example, r1 = 1 and r2 = 0 give v[1].
template <typename T>
T blendQuad(const T* v, float r1, float r2)
{
    return (v[1] * r1 + v[0] * (1.f - r1)) * (1.f - r2) + (v[2] * r1 + v[3] * (1.f - r1)) * r2;
}

// The square root spreads uniform r1 and r2 evenly over the triangle's area. The corner weights
// are s(1 - r2), 1 - s and s r2; r1 = 0.25 and r2 = 0.5 give 0.25, 0.5 and 0.25.
template <typename T>
T blendTriangle(const T* v, float r1, float r2)
{
    const float s = std::sqrt(r1);
    return v[0] + (v[1] - v[0]) * (1.f - s) + (v[2] - v[0]) * (s * r2);
}
} // namespace

int emissiveIndex(const Array<const void*>& emissive, const void* material)
{
    for (uint64_t i = 0; i < emissive.getSize(); ++i)
        if (emissive[i] == material) return static_cast<int>(i);
    return -1;
}

Corners readCorners(const ShapeBase& shape, const Face& face, int i, UvRead uvRead)
{
    Corners c;
    const FaceUvs& uvs = *shape.getElementUvs(i);
    c.count = face.m_type == FACE_QUAD ? 4 : 3;
    const float4* vtx = shape.getVtxPtr();
    const half4* normals = shape.getNormalPtr();
    const bool rotate = !isIdentityRotation(shape.m_quaternion);
    for (int j = 0; j < c.count; ++j)
    {
        const int v = face.m_v[j];
        // A failed check skips the write, so the zero initialiser of Corners supplies the value.
        if (vtx && v >= 0 && v < shape.getNVtx()) c.p[j] = shape.transform(vtx[v]);
        const int n = face.m_n[j];
        if (normals && n >= 0 && n < shape.getNNormal())
        {
            const half4& h = normals[n];
            const float4 local = {float(h.x), float(h.y), float(h.z), float(h.w)};
            c.n[j] = rotate ? rotateByMotion(shape.m_quaternion, shape.m_angularMotion, local, 0.f) : local;
        }
        if (uvRead == UvRead::Stored)
            c.uv[j] = storedUv(shape, uvs.m_t[j]);
        else
        {
            const float3 uv = shape.getUv(uvs.m_t[j], 0);
            c.uv[j] = {uv.x, uv.y};
        }
    }
    return c;
}

AreaAndNormal areaAndNormal(const Corners& c)
{
    AreaAndNormal out;
    // A quad is split along its diagonal 0-2. Both cross products wind the same way, so a flat
    // convex quad gets the same direction from either half.
    const float4 c1 = cross3(c.p[1] - c.p[0], c.p[2] - c.p[0]);
    const float len1 = length3(c1);
    const float area1 = len1 * 0.5f;
    float len2 = 0.f;
    float area2 = 0.f;
    float4 c2 = {};
    if (c.count == 4)
    {
        c2 = cross3(c.p[2] - c.p[0], c.p[3] - c.p[0]);
        len2 = length3(c2);
        area2 = len2 * 0.5f;
    }
    const float area = area1 + area2;
    float4 normal;
    // Testing the area first also keeps the division by the length away from zero.
    if (area1 >= kDegenerateArea)
        normal = c1 * (1.f / len1);
    else if (c.count == 4 && area2 >= kDegenerateArea)
        normal = c2 * (1.f / len2);
    else
        return out;
    // The negated comparison also catches NaN, for instance when the first triangle is sound but
    // the second has a non-finite corner.
    if (!(area > kDegenerateArea)) return out;
    out.area = area;
    out.normal = normal;
    out.degenerate = false;
    return out;
}

float4 averageEmission(MaterialSystemBase* materials, const MaterialNode* material, const Corners& c, int samples)
{
    // A count of 0 becomes 1, which keeps the final division defined, and 100 becomes 16.
    samples = std::clamp(samples, 1, kMaxSamples);
    float4 points[kMaxSamples];
    float4 normals[kMaxSamples];
    // Zeroed so that entries the evaluator leaves unwritten add nothing to the sum.
    float4 radiance[kMaxSamples] = {};
    float2 uvs[kMaxSamples];
    RandomNumberGenRNG rng(kEmissionSeed);
    for (int s = 0; s < samples; ++s)
    {
        const float r1 = rng.draw();
        const float r2 = rng.draw();
        if (c.count == 4)
        {
            points[s] = blendQuad(c.p, r1, r2);
            normals[s] = blendQuad(c.n, r1, r2);
            uvs[s] = blendQuad(c.uv, r1, r2);
        }
        else
        {
            points[s] = blendTriangle(c.p, r1, r2);
            normals[s] = blendTriangle(c.n, r1, r2);
            uvs[s] = blendTriangle(c.uv, r1, r2);
        }
    }
    if (!materials) return {0.f, 0.f, 0.f, 0.f};
    // A graph the evaluator cannot handle contributes nothing rather than
    // leaving the registration half done.
    try
    {
        materials->evaluateEmissive(material, samples, points, normals, uvs, radiance);
    }
    catch (const Exception&)
    {
        return {0.f, 0.f, 0.f, 0.f};
    }
    float4 sum = {0.f, 0.f, 0.f, 0.f};
    for (int s = 0; s < samples; ++s) sum += radiance[s];
    const float4 mean = sum * (1.f / static_cast<float>(samples));
    // Clamping follows averaging, so negative samples still count: 3 and -1 give 1, not 1.5.
    return {std::max(mean.x, 0.f), std::max(mean.y, 0.f), std::max(mean.z, 0.f), std::max(mean.w, 0.f)};
}
} // namespace MeshLightFace
} // namespace Tarnel
