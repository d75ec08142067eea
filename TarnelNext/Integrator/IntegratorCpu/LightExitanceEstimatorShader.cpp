/*
 * Estimates a face's exitance by sampling: it resolves the material id, fetches corners and
 * texture coordinates through the base class, then runs the material program once per stratified
 * point, along the normal of the side measured. Emission is summed over the samples, invalid ones
 * are left out, and the mean is scaled by pi. Failures are logged and show in the returned number,
 * which can be NaN.
 */
#include "Integrator/IntegratorCpu/LightExitanceEstimatorShader.h"

#include "Common/LogWriter.h"
#include "Core/KernelLibrary.h"
#include "Core/ShapeBase.h"
#include "Material/MaterialSystem/GraphMaterialDesc.h"

#include <Sampling/RandomNumberCmj.h>
#include <Sampling/Tea.h>

#include <cmath>
#include <limits>

namespace TarnelNext
{
namespace
{
constexpr int kExitanceClosures = 6;
constexpr float kExitancePi = 3.1415927f;

uint32_t exitanceMaterialId(const void* material)
{
    // The pointer is cast to Tarnel::Node first because dynamic_cast can't start from void; a null
    // material or one of another class falls back to id 0.
    const auto* desc = material ? dynamic_cast<const GraphMaterialDesc*>(static_cast<const Tarnel::Node*>(material))
                                : nullptr;
    return desc ? desc->m_matId : 0u;
}

} // namespace

float LightExitanceEstimatorShader::estimate(const ShapeBase* shape, int faceIdx, bool backSide,
                                             unsigned gridSize) const
{
    if (!shape) return 0.f;
    const uint32_t matId = exitanceMaterialId(shape->getMaterial(faceIdx));
    const unsigned uid = shape->getXformId();
    float4 c[4];
    float3 t[4];
    getShapeVtxs(shape, faceIdx, c);
    getShapeUvs(shape, faceIdx, t);
    float4 n = cross3(c[1] - c[0], c[2] - c[0]);
    const float len = length3(n);
    // A triangle of zero area keeps a zero normal instead of dividing by zero.
    if (len != 0.f) n = n * (1.f / len);
    n.w = 0.f;

    // The seed is fixed, so every face gets the same pattern for a given grid size and repeated
    // runs draw the same points.
    uint2 seed{123u, 456u};
    const uint2 patternSeed = Tarnel::drawTEA_uint2(seed);
    // The pattern takes 1 to s_maxStrata strata per axis; another grid size
    // draws no sample and so gives an invalid exitance.
    const bool drawable = gridSize >= 1 && gridSize <= Tarnel::RandomNumberCmj::s_maxStrata;
    Tarnel::RandomNumberCmj rng(patternSeed, drawable ? gridSize : 1u);
    const uint64_t samples = drawable ? uint64_t(gridSize) * gridSize : 0u;
    const MaterialHeader& header = m_materialHeaders[matId];
    const auto* bits = reinterpret_cast<const MaterialBits*>(m_materialBits + header.m_surface);
    const tnMap<u32, CustomTextureFunc> noCustomTextures;
    double sum = 0.0;
    uint64_t counted = 0;
    for (uint64_t s = 0; s < samples; ++s)
    {
        const float2 b01 = square2triangleBcrd(rng.draw2d());
        const float b2 = 1.f - b01.x - b01.y;
        const float4 p = c[0] * b01.x + c[1] * b01.y + c[2] * b2;
        const float3 uv{t[0].x * b01.x + t[1].x * b01.y + t[2].x * b2, t[0].y * b01.x + t[1].y * b01.y + t[2].y * b2,
                        t[0].z * b01.x + t[1].z * b01.y + t[2].z * b2};
        ShaderInputs in{};
        in.m_p = in.m_origin = p;
        in.m_ns = in.m_ng = n;
        // Both directions lie along the normal; the back side swaps them, so the outgoing one
        // points away from the side being measured.
        in.m_inVec = backSide ? n : n * -1.f;
        in.m_outVec = backSide ? n * -1.f : n;
        in.m_uv[0] = in.m_uv1[0] = TN_HALF_BITS(uv.x);
        in.m_uv[1] = in.m_uv1[1] = TN_HALF_BITS(uv.y);
        in.m_uv[2] = in.m_uv1[2] = TN_HALF_BITS(uv.z);
        in.m_materialIdx = matId;
        const float xi = rng.draw();
        ClosureParams closures[kExitanceClosures] = {};
        const int count = shaderExec(0, m_textureHeaders, m_textureData, m_aux, bits, header.m_flags, &in, closures,
                                     4.f, xi, noCustomTextures, nullptr);
        float v = 0.f;
        for (int k = 0; k < std::min(count, kExitanceClosures); ++k)
        {
            if (closures[k].m_type != NODE_CLOSURE_EMISSIVE) continue;
            const float4 rgb = decodeRgb(closures[k].m_coeffxyz);
            v += std::max(rgb.x, std::max(rgb.y, rgb.z));
        }
        // A bad sample is left out of both the sum and the count: with a grid of 4 and one bad
        // value, the mean is taken over 15, not 16.
        if (!std::isfinite(v))
            LogWriter::getInstance().print(LOG_ERROR, "Light BVH building, light[uid=%u] has invalid radiance: %g\n",
                                           uid, double(v));
        else
        {
            sum += double(v);
            ++counted;
        }
        rng.next();
    }
    // With nothing counted this is 0/0, a NaN, which is logged and still returned. Pi turns mean
    // radiance into exitance as for a surface emitting equally in all directions: a mean of 2
    // gives about 6.28.
    const float result = float(sum) / float(counted) * kExitancePi;
    if (!std::isfinite(result))
        LogWriter::getInstance().print(LOG_ERROR, "Light BVH building, light[uid=%u] exitance is invalid: %g\n", uid,
                                       double(result));
    return result;
}
} // namespace TarnelNext
