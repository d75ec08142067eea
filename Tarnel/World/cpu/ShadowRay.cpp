#include "World/cpu/ShadowRay.h"

#include "World/cpu/GridMedium.h"
#include "World/cpu/MaterialIndexTable.h"

#include <algorithm>
#include <cmath>

#include <xmmintrin.h>

#include <Math/Half.h>
#include <Math/VectorMath.h>

#include "Material/closures/ShaderInputs.h"
#include "EngineBase/Option.h"
#include "Scene/Scene.h"
#include "Shape/ShapeBase.h"
#include "Volume/HeteroVolumeNode.h"
#include "EngineBase/PathSampling.h"
#include "World/cpu/RtEmbree.h"
#include "World/cpu/RtEmbreeImpl.h"
#include "World/cpu/WorldRT.h"

namespace Tarnel::RtEmbreePtImpl
{
using namespace RtEmbreeImpl;

namespace
{
// Render stage that shades every surface with material 0.
constexpr uint32_t kDiffuseStage = 258;

float4 normalized(const float4& v)
{
    const float length = length3(v);
    return length != 0.f ? float4{v.x / length, v.y / length, v.z / length, 0.f} : float4{v.x, v.y, v.z, 0.f};
}

float4 rotateAtTimeZero(const ShapeBase* shape, const float4& v)
{
    return rotateByMotion(shape->m_quaternion, shape->m_angularMotion, v, 0.f);
}

float4 clampedCoefficients(float x, float y, float z)
{
    return {std::fmax(x, 0.f), std::fmax(y, 0.f), std::fmax(z, 0.f), 0.f};
}

// What a shadow-ray hit looks like to a material program.
struct ShadowHit
{
    const ERay& given; // the shadow ray as the caller gave it
    const ERay& hit;   // the working copy holding the hit
    const ShapeBase* shape;
    float4 ng;
};

ShaderInputs shadingInputs(const ShadowHit& h, const RtEmbree* rt, const WorldRT* world,
                           RandomNumberGenBase* generator, bool vertexValues)
{
    ShaderInputs in{};
    const HitLookup hit = lookUpHit(world, h.hit, rt);
    const float4 dir = getDir(h.given);
    in.m_p = getFrom(h.given) + dir * h.hit.tfar;
    in.m_p.w = 0.f;
    in.m_inVec = dir;
    in.m_ng = h.ng;
    in.m_n = normalized(rotateAtTimeZero(h.shape, getShadingNormal(hit, h.hit)));
    in.m_n.w = dot3(-dir, h.ng) > 0.f ? 1.f : -1.f;
    in.m_origin = h.shape->getWorldAabb().getCenter();
    in.m_pLocal = h.shape->invTransform(in.m_p);
    in.m_uv = getUv(hit, h.hit, 0);
    in.m_uv1 = getUv(hit, h.hit, 1);
    calcTangentAxi(hit, in, in.m_dpdu, in.m_dpdv);
    in.m_shapeIdx = getShapeIdx(h.hit, rt);
    in.m_rng = generator;
    in.m_shape = h.shape;
    if (vertexValues)
        for (int channel = 0; channel < MAX_VTX_VALUES; ++channel)
            in.m_vtxValues[channel] = half(getVtxValue(hit, channel));
    return in;
}

// The walk through the surfaces along shadowRay, for the worlds whose
// occluders are not all opaque (see traceShadowRay). Kept out of line: the
// occlusion query before it then needs none of its stack frame and saved
// registers.
[[gnu::noinline]] void traceShadowRayThroughSurfaces(float4& transmittance, const RtEmbree* rt, const WorldRT* world,
                                                     const GraphMaterialSystem::EvalInput* evalInput,
                                                     const Option& options, const ERay& shadowRay, int maxHits,
                                                     RandomNumberGenBase* generator,
                                                     const MaterialIndexTable* materialIndex)
{
    const MaterialSystemBase* materials = world->getScene() ? world->getScene()->getMaterialSystem() : nullptr;
    const float4 dir = getDir(shadowRay);
    ERay ray = shadowRay;
    float previous = 0.f;
    bool volumeOpen = false;

    for (int hits = 0; hits < maxHits; ++hits)
    {
        intersect(rt, world, ray);
        if (!hasHit(ray)) return;
        const float distance = ray.tfar;
        if (std::fabs(distance - previous) < kShadowRaySameHit) continue;

        const ShapeBase* shape = getHitShape(world, ray, rt);
        if (!shape) return; // an instance that names no shape: nothing to shade
        const MaterialNode* material = getMaterial(world, ray, rt);
        const uint32_t index =
            materials && material ? (materialIndex ? materialIndex->of(material) : materials->indexOf(material)) : 0;
        const uint32_t surfaceIndex = options.m_stage == kDiffuseStage ? 0 : index;
        // Only a surface tree with a transmitting closure can let the ray
        // pass; any other surface blocks it, whatever a medium behind it
        // would have contributed.
        const uint64_t descs = rt->m_materialDescs.getSize();
        if (descs == 0 || rt->m_materialDescs[surfaceIndex < descs ? surfaceIndex : 0].m_hasTransmission == 0)
        {
            transmittance = {0.f, 0.f, 0.f, 0.f};
            return;
        }
        const ShadowHit hit{shadowRay, ray, shape, normalized(rotateAtTimeZero(shape, getGeomNormal(world, ray, rt)))};

        if (materials && material && materials->hasVolume(material))
        {
            if (dot3(dir, hit.ng) <= 0.f)
                volumeOpen = true; // entering the medium
            else
            {
                const float start = volumeOpen ? previous : 0.f;
                ShaderInputs in = shadingInputs(hit, rt, world, generator, true);
                const gm::ClosureParams c = GraphMaterialSystem::execute(in, index, rt->m_programs, rt->m_materialDescs,
                                                                         evalInput, 0, 0.f, false, nullptr);
                if (c.m_type == BRDF_VOLUME)
                {
                    const gm::ClosureVolumeParams& v = c.m_params.m_volume;
                    const float4 sigmaT = clampedCoefficients(v.m_sSx, v.m_sSy, v.m_sSz) +
                                          clampedCoefficients(v.m_sAx, v.m_sAy, v.m_sAz);
                    if (const HeteroVolumeNode* volume = heteroVolumeOf(material))
                    {
                        if (findScatterLocation(volume, getFrom(shadowRay), getDir(shadowRay), generator, start,
                                                distance) < distance)
                            transmittance = transmittance * 0.f;
                    }
                    else
                    {
                        const float length = distance - start;
                        const auto beer = [length](float s) { return s == 0.f ? 1.f : std::exp(-s * length); };
                        transmittance = transmittance * float4{beer(sigmaT.x), beer(sigmaT.y), beer(sigmaT.z), 1.f};
                    }
                }
                volumeOpen = false;
            }
        }

        ShaderInputs in = shadingInputs(hit, rt, world, generator, true);
        const gm::ClosureParams c = GraphMaterialSystem::execute(in, surfaceIndex, rt->m_programs, rt->m_materialDescs,
                                                                 evalInput, 0, 0.f, true, nullptr);
        const bool passes = c.m_type == BRDF_TRANSPARENT ||
                            (c.m_type == BRDF_REFRACT && c.m_params.m_refraction.m_caustics == 0.f);
        // A passing closure with no probability carries no light either.
        if (!passes || !(c.m_pdf > 0.f))
        {
            transmittance = {0.f, 0.f, 0.f, 0.f};
            return;
        }
        transmittance = transmittance * float4{c.m_coeffx, c.m_coeffy, c.m_coeffz, 0.f} / c.m_pdf;

        ray = shadowRay;
        ray.tnear = distance + options.m_rayCastEpsilon;
        previous = distance;
    }
}
} // namespace

void traceShadowRay(float4& transmittance, const RtEmbree* rt, const WorldRT* world,
                    const GraphMaterialSystem::EvalInput* evalInput, const Option& options, ERay& shadowRay,
                    int maxHits, RandomNumberGenBase* generator, const MaterialIndexTable* materialIndex)
{
    transmittance = {1.f, 1.f, 1.f, 1.f};
    if (maxHits <= 0) return;
    // Hits closer than kShadowRaySameHit to the start are never taken for
    // occluders by the walk through the surfaces; the occlusion query skips
    // them too.
    if (rt->m_opaqueShadows && rt->m_device && rt->m_rtcScene)
    {
        // query.tnear = std::max(tnear, kShadowRaySameHit), written with
        // the rest of its 16-byte block (tnear, tfar, time, mask): the
        // adapter reads the block whole at once, which a store of the single
        // field could not be forwarded to.
        ERay query = shadowRay;
        const __m128 segment = _mm_load_ps(&shadowRay.tnear);
        _mm_store_ps(&query.tnear, _mm_move_ss(segment, _mm_max_ss(_mm_set_ss(kShadowRaySameHit), segment)));
        if (rt->m_device->occluded(rt->m_rtcScene, query)) transmittance = {0.f, 0.f, 0.f, 0.f};
        return;
    }
    traceShadowRayThroughSurfaces(transmittance, rt, world, evalInput, options, shadowRay, maxHits, generator,
                                  materialIndex);
}
} // namespace Tarnel::RtEmbreePtImpl
