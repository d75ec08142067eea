#include "World/cpu/PathBounce.h"

#include "ClKernels/Random.h"
#include "ClKernels/ShapeDataFlags.h"
#include "Light/LightBase.h"
#include "Light/MeshLight.h"
#include "Material/closures/MaterialStack.h"
#include "Material/closures/ShaderInputs.h"
#include "Math/VectorMath.h"
#include "EngineBase/Option.h"
#include "Scene/Scene.h"
#include "Shape/Face.h"
#include "Shape/ShapeBase.h"
#include "Texture/TextureBase.h"
#include "Texture/TextureSystem/TextureSystemBase.h"
#include "Volume/HeteroVolumeNode.h"
#include "World/cpu/AovOutput.h"
#include "World/cpu/CurrentHitInfo.h"
#include "World/cpu/DebugStages.h"
#include "World/cpu/FreshRecord.h"
#include "World/cpu/GridMedium.h"
#include "World/cpu/HitLookup.h"
#include "World/cpu/HitNormals.h"
#include "World/cpu/LightConnection.h"
#include "World/cpu/LightSamplers.h"
#include "World/cpu/LightTable.h"
#include "World/cpu/LobeVisibility.h"
#include "World/cpu/MaterialIndexTable.h"
#include "EngineBase/PathSampling.h"
#include "World/cpu/RayBuild.h"
#include "World/cpu/RtEmbree.h"
#include "World/cpu/RtEmbreeImpl.h"
#include "World/cpu/SurfaceClosureTable.h"
#include "World/cpu/SurfaceInputNeeds.h"
#include "World/cpu/VolumeScatter.h"
#include "World/cpu/WorldRT.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace Tarnel
{
namespace RtEmbreePtImpl
{
using namespace RtEmbreeImpl;

namespace
{
// MIS density of a ray whose emission hits are not weighted.
constexpr float IS_NOT_USE_MIS = 123.0f;
constexpr uint32_t kStageIndirect = 257;
constexpr uint32_t kStageDiffuse = 258;

// Ray mask of a continuation ray by the lobe that sampled it: every bit
// for lobes the visibility word does not filter.
uint32_t lobeRayMask(uint32_t lobe)
{
    const uint32_t bit = lobeVisibilityBit(lobe);
    return bit != 0 ? bit : uint32_t(SHAPEDATA_FLAG_VISIBLE_ALL);
}

float4 xyz(const float4& v) { return {v.x, v.y, v.z, 0.f}; }
float4 splat(float v) { return {v, v, v, v}; }

// The scene light made from a hit face, or null; index receives its
// position in the scene's light list.
const LightBase* faceLight(const Scene& scene, const HitLookup& hit, int64_t& index)
{
    index = -1;
    if (hit.face == nullptr || hit.light < 0) return nullptr;
    const Array<LightBase*>& lights = scene.getLights();
    if (uint64_t(hit.light) >= lights.getSize()) return nullptr;
    index = hit.light;
    return lights[uint64_t(hit.light)];
}

// The environment light a missed ray sees, by the lobe that sent it.
// selectedAs receives the light the light samplers know it by: an environment override is never sampled
// itself, the light connection samples the environment light and connects
// to the override in its place, so a ray that reaches an override takes the
// environment light's selection probability.
const LightBase* missLight(const Scene& scene, const EnvironmentLights& env, bool primary, uint32_t lastLobe,
                           const LightBase** selectedAs)
{
    const LightBase* light = (scene.getBackground() != nullptr && primary) ? env.m_background : env.m_environment;
    *selectedAs = light;
    if (light == nullptr) return nullptr;
    if (env.m_reflection && gm::brdfIsReflection(lastLobe)) return env.m_reflection;
    if (env.m_refraction && gm::brdfIsRefraction(lastLobe)) return env.m_refraction;
    if (env.m_transparency && gm::brdfIsTransparent(lastLobe)) return env.m_transparency;
    return light;
}

// Path state of one sample besides the vertex record.
struct PathState
{
    float4 throughput = {1.f, 1.f, 1.f, 1.f};
    float misDensity = 1.f;
    uint32_t lastLobe = 0;
    float4 previousNormal = {0.f, 0.f, 0.f, 0.f};
    int4 materialDepth = {0, 0, 0, 0};
    int bounces = 0;
    int scatterCount = 0;
    const MaterialNode* medium = nullptr;
    bool primary = true;
    bool reflectionCatcherHit = false;
};

// One segment of length tHit through a grid volume by delta tracking: a
// scatter point weighted by the albedo there (zero where the density's
// transmittance underflows) and the emission there; without a collision
// the segment passes unweighted and dark.
MediumStep gridStep(const HeteroVolumeNode& grid, const float4& o, const float4& direction, float tHit,
                    RandomNumberGenBase& generator, float4& emission)
{
    MediumStep step;
    const float ts = findScatterLocation(&grid, o, direction, &generator, 0.f, tHit);
    emission = {0.f, 0.f, 0.f, 0.f};
    step.m_distance = std::min(ts, tHit);
    if (!(ts < tHit)) return step;
    step.m_scatter = true;
    const float4 q = grid.invTransform(o + direction * step.m_distance);
    float4 albedo, density = {0.f, 0.f, 0.f, 0.f};
    sampleGridChannel(grid, HeteroVolumeNode::GRID_DENSITY, q, density);
    if (density.x != 0.f && sampleGridChannel(grid, HeteroVolumeNode::GRID_ALBEDO, q, albedo))
    {
        const float T = std::exp(-ts * density.x);
        const float keep = T != 0.f ? T / T : 0.f;
        step.m_weight = {albedo.x * keep, albedo.y * keep, albedo.z * keep, 1.f};
    }
    float4 e;
    if (sampleGridChannel(grid, HeteroVolumeNode::GRID_EMISSION, q, e)) emission = xyz(e);
    return step;
}

// The medium segment of the current ray, origin o, ending at the ray's far
// distance. Scatters by filling the ray's hit at the scatter point.
void crossMedium(const PassContext& c, PathState& s, CurrentHitInfo& hit, ERay& ray, const float4& o,
                 const ShapeBase*& shape, RandomNumberGenBase& generator, float4& pixel)
{
    ShaderInputs in{};
    in.m_p = o;
    in.m_inVec = getDir(ray);
    in.m_n = in.m_ng = {1.f, 0.f, 0.f, 0.f};
    in.m_rng = &generator;
    if (shape != nullptr)
    {
        in.m_uv = getUv(c.world, ray, c.rt, 0);
        const Aabb box = shape->getWorldAabb();
        in.m_origin = (box.m_min + box.m_max) * 0.5f;
    }
    const uint32_t index = c.materialIndex->of(s.medium);
    float4 unused = {1.f, 1.f, 1.f, 1.f};
    const gm::ClosureParams closure = GraphMaterialSystem::execute(in, index, c.rt->m_programs,
                                                                   c.rt->m_materialDescs, c.evalInput, 0, 0.f,
                                                                   false, &unused);
    if (closure.m_type != BRDF_VOLUME)
    {
        hit.clearMedium();
        return;
    }
    const HeteroVolumeNode* grid = heteroVolumeOf(s.medium);
    hit.m_heteroVolume = grid;
    hit.m_volumeKind = grid != nullptr ? CurrentHitInfo::kHeterogeneousVolume : CurrentHitInfo::kHomogeneousVolume;
    hit.m_singleScatter = closure.m_coeffx == 0.f ? 1 : 0;
    float4 sigmaS, sigmaA, emission, g;
    gm::getVolumeProps(&closure, &sigmaS, &sigmaA, &emission, &g);
    hit.m_volumeSigmaS = {std::max(sigmaS.x, 0.f), std::max(sigmaS.y, 0.f), std::max(sigmaS.z, 0.f), 0.f};
    hit.m_volumeSigmaA = {std::max(sigmaA.x, 0.f), std::max(sigmaA.y, 0.f), std::max(sigmaA.z, 0.f), 0.f};
    hit.m_volumeEmission = {std::max(emission.x, 0.f), std::max(emission.y, 0.f), std::max(emission.z, 0.f), 0.f};
    hit.m_volumeG = g;

    const float tHit = ray.tfar;
    MediumStep step;
    float4 E = hit.m_volumeEmission;
    if (grid != nullptr)
        step = gridStep(*grid, o, getDir(ray), tHit, generator, E);
    else
        step = homogeneousStep(hit.m_volumeSigmaS, hit.m_volumeSigmaA, tHit, s.scatterCount, hit.m_singleScatter == 1,
                               generator);
    pixel = pixel + xyz(E * s.throughput);
    if (step.m_scatter)
    {
        fillHit(ray, step.m_distance);
        hit.m_atScatterPoint = true;
        s.scatterCount += 1;
        shape = nullptr;
        hit.m_segmentScattered = true;
    }
    else
    {
        hit.m_atScatterPoint = false;
        s.scatterCount = 0;
        s.medium = nullptr;
    }
    s.throughput = s.throughput * step.m_weight;
}

// Fraction of cosine-weighted probes about the shading normal (or its
// reverse) that leave the surface within the material's falloff distance.
void probeAmbientOcclusion(const PassContext& c, const gm::GraphMaterialDescCmp& desc, ShaderInputs& in, float tau,
                           RandomNumberGenBase& generator)
{
    if (desc.m_aoFalloff == 0.f && desc.m_aoFalloffInv == 0.f) return;
    const float4 n = xyz(in.m_n) * in.m_n.w;
    const bool normalSide = desc.m_aoFalloff != 0.f;
    const float4 axis = normalSide ? n : -n;
    const float length = normalSide ? desc.m_aoFalloff : desc.m_aoFalloffInv;
    const uint32_t count = std::max(c.options->m_aoRayCount, 1u);
    uint32_t misses = 0;
    for (uint32_t k = 0; k < count; ++k)
    {
        const float4 direction = getRandomHemiSphericalCosWeighted(axis, &generator);
        ERay probe;
        buildRay(probe, in.m_p + axis * c.options->m_rayCastEpsilon, direction, 0.f, length, tau, 0xFFFFFFFFu);
        intersect(c.rt, c.world, probe);
        misses += hasHit(probe) ? 0u : 1u;
    }
    const float fraction = float(misses) / float(count);
    if (normalSide)
        in.m_aoDist = fraction;
    else
        in.m_aoInvDist = fraction;
}

void writeCatcherOutputs(const PassContext& c, const PathState& s, const CurrentHitInfo& hit, const ERay& ray,
                         int pixelIndex)
{
    if (float4* opacity = c.aovTargets->pixel(AOV_OPACITY, pixelIndex))
    {
        const uint32_t flags = hit.m_shape != nullptr ? hit.m_shape->m_flags : 0u;
        const bool opaqueSurface = hit.m_closure.m_type != BRDF_TRANSPARENT &&
                                   (flags & (SHAPEDATA_FLAG_SHADOW_CATCHER | SHAPEDATA_FLAG_REFLECTION_CATCHER)) == 0 &&
                                   s.materialDepth.z == 0;
        const bool inVolume = s.medium != nullptr && c.materials->hasVolume(s.medium);
        const float v = hasHit(ray) && s.primary && (opaqueSurface || inVolume) ? 1.f : 0.f;
        *opacity = *opacity + float4{v, v, v, hit.m_depth == 0 ? 1.f : 0.f};
    }
    if (float4* catcher = c.aovTargets->pixel(AOV_REFLECTION_CATCHER, pixelIndex))
    {
        const float v = s.reflectionCatcherHit && hasHit(ray) ? 1.f : 0.f;
        *catcher = *catcher + float4{v, v, v, 0.f};
    }
}

// Background texture seen by a camera ray at the sample's image position.
float4 backgroundTexel(const Scene& scene, const TextureBase& texture, const CameraSample& cam, int2 resolution)
{
    float4 colour = texture.fetch(cam.m_screen.x / float(resolution.x), 1.f - cam.m_screen.y / float(resolution.y), 0);
    const TextureSystemBase* textures = scene.getTextureSystem();
    const float gamma = texture.m_gamma > 0.f ? texture.m_gamma : (textures ? textures->m_textureGamma : 0.f);
    if (gamma > 0.f)
        colour = {std::pow(colour.x, gamma), std::pow(colour.y, gamma), std::pow(colour.z, gamma), colour.w};
    return xyz(colour);
}

// Shading inputs of a surface hit at the end of ray (hit is its lookup),
// from origin o, at shutter time t; the camera sample's differential rays
// give the footprint.
// Of the fields that only some readers need, only the ShaderInputGroup bits
// of inputs are filled; the others keep their values.
// In line in the path loop, which is its only caller: every hit runs it.
[[gnu::always_inline]] inline void fillSurfaceInputs(ShaderInputs& in, const HitLookup& hit, const ERay& ray,
                                                     const ShapeBase& shape, const float4& o, float t,
                                                     const CameraSample& cam, uint32_t inputs)
{
    // The ray's direction read once, before any store to the inputs; the
    // position lane by lane o + tHit d in one vector (w 0), from the record's
    // own 16 bytes rather than a float4 assembled on the stack, which a whole
    // load would wait on.
    const float d0 = ray.dir[0], d1 = ray.dir[1], d2 = ray.dir[2];
    const float tHit = ray.tfar;
    const __m128 p = _mm_add_ps(_mm_load_ps(&o.x), _mm_mul_ps(_mm_set1_ps(tHit), _mm_load_ps(ray.dir)));
    _mm_store_ps(&in.m_p.x, hitvec::vxyz(p));
    getSurfaceNormals(hit, ray, shape, t, in.m_ng, in.m_n);
    in.m_n.w = d0 * in.m_ng.x + d1 * in.m_ng.y + d2 * in.m_ng.z < 0.f ? 1.f : -1.f;
    in.m_shape = &shape;
    in.m_shapeIdx = shape.m_sortedIdx;
    // The inputs only some programs read (the tangent frame reads the
    // shading normal's direction, not the sign set above).
    if ((inputs & SHADER_INPUT_ALL) == 0) return;
    if (inputs & SHADER_INPUT_ORIGIN)
    {
        const Aabb box = shape.getWorldAabb();
        in.m_origin = (box.m_min + box.m_max) * 0.5f;
    }
    if (inputs & SHADER_INPUT_RAY_DIFFERENTIALS)
    {
        const float4 diff =
            ComputeTextureDifferentials(hit, ray, cam.m_originX, cam.m_directionX, cam.m_originY, cam.m_directionY);
        in.m_rayDiffX[0] = half(diff.x), in.m_rayDiffX[1] = half(diff.y);
        in.m_rayDiffY[0] = half(diff.z), in.m_rayDiffY[1] = half(diff.w);
    }
    if (inputs & SHADER_INPUT_UV) in.m_uv = getUv(hit, ray, 0);
    if (inputs & SHADER_INPUT_UV1) in.m_uv1 = getUv(hit, ray, 1);
    if (inputs & SHADER_INPUT_TANGENTS) calcTangentAxi(hit, in, in.m_dpdu, in.m_dpdv);
    if (inputs & SHADER_INPUT_LOCAL_POSITION) in.m_pLocal = shape.invTransform(in.m_p);
    if (inputs & SHADER_INPUT_VERTEX_VALUES)
        for (int k = 0; k < MAX_VTX_VALUES && k < 4; ++k) in.m_vtxValues[k] = half(getVtxValue(hit, k));
}
} // namespace

void tracePath(const PassContext& c, ERay ray, const CameraSample& cam, float t, float tau,
               RandomNumberGenBase& generator, float4& pixel, int pixelIndex)
{
    const Option& o = *c.options;
    RtEmbree* rt = c.rt;
    const Scene& scene = *c.world->getScene();
    const int maxRecursion = static_cast<int32_t>(o.m_maxRecursion);
    const int4 depthLimits = {int(o.m_maxDiffuseDepth), int(o.m_maxGlossyDepth), int(o.m_maxRefractionDepth),
                              int(o.m_maxGlossyRefractionDepth)};
    PathState s;
    FreshRecord<CurrentHitInfo> vertex;
    CurrentHitInfo& hit = vertex.value;
    // The vertex record's medium fields hold no medium (as made, or cleared
    // since the last segment through a medium): only crossMedium sets them.
    bool mediumClear = true;
    MaterialStack stack;
    const bool aovs = c.aovs;
    const bool allInputs = isDebugStage(o.m_stage);

    for (;;)
    {
        const float4 origin = getFrom(ray);
        intersect(rt, c.world, ray);
        // The instance, shape and face of the hit, found once for the vertex.
        const HitLookup found = lookUpHitInline(c.world, ray, rt);
        const ShapeBase* shape = found.shape;
        hit.m_segmentScattered = false;
        hit.m_atScatterPoint = false;
        if (s.medium != nullptr)
        {
            crossMedium(c, s, hit, ray, origin, shape, generator, pixel);
            mediumClear = false;
        }
        else if (!mediumClear)
        {
            hit.clearMedium();
            mediumClear = true;
        }

        FreshRecord<ShaderInputs> shading;
        ShaderInputs& in = shading.value;
        in.m_inVec = getDir(ray);
        in.m_rng = &generator;
        // A shape left after the medium is the one the ray hit.
        const MaterialNode* material = shape != nullptr ? shape->getMaterial(int(ray.primID)) : nullptr;
        const uint32_t materialIndex =
            shape == nullptr || o.m_stage == kStageDiffuse ? 0u : c.materialIndex->of(material);
        if (shape != nullptr)
        {
            // Debug stages and the camera vertex's output channels read any field.
            const uint32_t inputs =
                allInputs || (aovs && hit.m_depth == 0) ? uint32_t(SHADER_INPUT_ALL) : c.inputs->of(materialIndex);
            fillSurfaceInputs(in, found, ray, *shape, origin, t, cam, inputs);
        }
        else if (hit.m_atScatterPoint)
            in.m_p = xyz(origin + getDir(ray) * ray.tfar);
        hit.m_shape = shape;

        // Outside the debug stages a surface hit is never a stage's own
        // output: only misses are asked about.
        if (shape == nullptr ? missEndsPath(o.m_stage)
                             : allInputs && processNonGI(rt, ray, c.world, in, in.m_n, in.m_ng, in.m_p, generator,
                                                         c.resolution, pixel, o, true, tau, cam.m_originX,
                                                         cam.m_directionX, cam.m_originY, cam.m_directionY))
            return;

        // Mesh lights standing in for the environment are not seen by camera rays.
        if (hit.m_depth == 0 && rt->m_lights.getSize() != 0 && shape != nullptr &&
            (scene.getBackgroundTexture() != nullptr || scene.getBackground() != nullptr))
        {
            int64_t unused = -1;
            const auto* mesh = dynamic_cast<const MeshLight*>(faceLight(scene, found, unused));
            if (mesh != nullptr && mesh->hasEnvLight())
            {
                clear(ray);
                shape = nullptr;
                hit.m_shape = nullptr;
            }
        }

        if (shape == nullptr)
            hit.m_closure = gm::ClosureParams{};
        else
        {
            hit.m_material = material;
            const uint32_t index = materialIndex;
            const gm::GraphMaterialDescCmp* desc =
                index < rt->m_materialDescs.getSize() ? &rt->m_materialDescs[index] : nullptr;
            const float ior = desc != nullptr ? desc->m_materialIor : 1.f;
            stack.updateInputInfo(int(index), ior, in);
            if (desc != nullptr) probeAmbientOcclusion(c, *desc, in, tau, generator);
            float4 mul = {1.f, 1.f, 1.f, 1.f};
            // A program whose record is the same at every hit but for the
            // hit's normal and sides is not run again.
            if (!rt->m_surfaceClosures.shade(in, index, hit.m_depth, o.m_roughnessCap, hit.m_closure))
                hit.m_closure = GraphMaterialSystem::execute(in, index, rt->m_programs, rt->m_materialDescs,
                                                             c.evalInput, hit.m_depth, o.m_roughnessCap, true, &mul);
            s.throughput = s.throughput * mul;
            GraphMaterialSystem::updateMaterialData(in, int(index), ior, hit.m_closure, stack);
        }

        if (aovs)
        {
            if (hit.m_depth == 0)
                fillAOVs(rt, c.world, c.evalInput, ray, in, generator, pixelIndex,
                         {cam.m_screen.x / float(c.resolution.x), 1.f - cam.m_screen.y / float(c.resolution.y)}, o,
                         hit, c.aovTargets);
            writeCatcherOutputs(c, s, hit, ray, pixelIndex);
        }

        const bool rayHit = hasHit(ray);
        if (!rayHit && s.primary && scene.getBackgroundTexture() != nullptr)
        {
            pixel = pixel + backgroundTexel(scene, *scene.getBackgroundTexture(), cam, c.resolution);
            return;
        }

        // Emission found by the path.
        const float clampValue = hit.m_opaqueDepth < 2 ? FLT_MAX : o.m_radianceClamp;
        const LightBase* light = nullptr;
        const LightBase* selectedAs = nullptr;
        // The scene list's index of a light the path hit on a face.
        int64_t sceneLightIndex = -1;
        if (!rayHit && !hit.m_atScatterPoint)
        {
            if ((getRayMask(ray) & SHAPEDATA_FLAG_VISIBLE_PRIMARY) != 0 && o.m_transparentBackground) return;
            light = missLight(scene, c.environment, s.primary, s.lastLobe, &selectedAs);
            if (light == nullptr) return;
        }
        else if (shape != nullptr && hit.m_closure.m_type == BRDF_PASSTHROUGH)
        {
            const float4 coeff = gm::getCoeff(&hit.m_closure) * s.throughput;
            const float inv = hit.m_closure.m_pdf != 0.f ? 1.f / hit.m_closure.m_pdf : 0.f;
            pixel = pixel + float4{std::min(clampValue, coeff.x * inv), std::min(clampValue, coeff.y * inv),
                                   std::min(clampValue, coeff.z * inv), 0.f};
            return;
        }
        else if (shape != nullptr)
        {
            light = faceLight(scene, found, sceneLightIndex);
            selectedAs = light;
        }
        if (light != nullptr)
        {
            const float pB = s.misDensity == IS_NOT_USE_MIS ? 1.f : s.misDensity;
            float w = 1.f;
            if (!((s.lastLobe == 0 || gm::brdfIsSingular(s.lastLobe)) && pB == 1.f))
            {
                const ELightSamplerBase* sampler = rt->m_lightSampler.get();
                float selection = rt->m_lightTable.sceneLightSelection(sceneLightIndex);
                if (selection < 0.f) selection = rt->m_lightTable.environmentSelection(sampler, selectedAs);
                if (selection < 0.f)
                    selection = sampler != nullptr ? sampler->calcLightSelectionProbability(
                                                         selectedAs, sampler->getLightSetIndex(selectedAs))
                                                   : 1.f;
                const float pL = light->getPdf(s.previousNormal, origin, getDir(ray));
                const float denominator = selection * pL + pB;
                w = denominator != 0.f ? pB / denominator : 0.f;
            }
            float4 radiance = {0.f, 0.f, 0.f, 0.f};
            if (evalEmissive(radiance, origin, in, light, rt, c.world, c.evalInput, &generator, c.materialIndex))
            {
                // throughput * radiance * w, clamped in x, y and z, in vector
                // lanes: the same products; min(clamp, c) is std::min(c, clamp)
                // lane by lane (c where c is NaN). The record assembled from
                // scalar lanes would be stored in halves and read back whole,
                // a load that waits for both stores to complete; the radiance
                // is read in the halves a light's answer is stored in.
                using namespace hitvec;
                const __m128 product =
                    _mm_mul_ps(_mm_mul_ps(vload(s.throughput), vloadHalves(radiance)), _mm_set1_ps(w));
                float4 C = vstore(product);
                if (hit.m_opaqueDepth >= 2 || o.m_stage != kStageIndirect)
                {
                    const __m128 clamped = vxyz(_mm_min_ps(_mm_set1_ps(clampValue), product));
                    C = vstore(_mm_or_ps(clamped, _mm_andnot_ps(vxyzMask(), product)));
                    pixel = vstore(_mm_add_ps(vload(pixel), clamped));
                }
                if (aovs)
                    accumulateColor(C, pixelIndex, hit, o, hit.m_opaqueDepth - 1, light->m_lightGroup,
                                    o.m_aovs[AOV_VOLUME] != nullptr && c.materials->hasVolume(hit.m_material),
                                    c.aovTargets);
                return;
            }
        }

        // Continuation.
        if (!(rayHit || hit.m_segmentScattered) || hit.m_depth == maxRecursion) return;
        const bool scatterPoint = hit.m_atScatterPoint && shape == nullptr;
        if (scatterPoint) hit.m_closure.m_type = BRDF_VOLUME;
        if (hit.m_firstOpaqueType == 0 && hit.m_closure.m_type != BRDF_TRANSPARENT)
            hit.m_firstOpaqueType = uint32_t(hit.m_closure.m_type);
        if (c.materials->incrementMaterialDepth(hit.m_closure.m_type, depthLimits, &s.materialDepth)) return;
        // The normal this vertex's light samples are drawn about: the shading
        // normal on the side the path arrived from (zero inside a medium).
        const float4 lightNormal = xyz(in.m_n) * in.m_n.w;
        if (hit.m_depth != 0 || o.m_stage != kStageIndirect)
        {
            int lobe = int(s.lastLobe);
            explicitConnection(c, ray, s.throughput, in, &generator, hit, lobe, pixel, pixelIndex, s.primary);
        }

        float4 direction, factor, nOut = {0.f, 0.f, 0.f, 0.f};
        float density = 0.f;
        uint32_t lobe = 0;
        float v = 0.f;
        if (scatterPoint)
        {
            const PhaseSample phase = sampleHenyeyGreenstein(in.m_inVec, hit.m_volumeG.x, generator);
            direction = phase.m_direction;
            density = phase.m_density;
            factor = splat(phase.m_density);
        }
        else
        {
            if (!s.primary && hit.m_closure.m_type == BRDF_REFRACT &&
                hit.m_closure.m_params.m_refraction.m_caustics == 0.f)
                hit.m_closure.m_type = BRDF_TRANSPARENT;
            const float4 f = GraphMaterialSystem::sampleSurface(hit.m_closure, in, direction, density, lobe, &nOut);
            // A diffuse closure's cosine sample about a unit normal (nOut) is
            // unit to rounding already; another normalisation would only
            // lengthen the chain of steps the next ray waits on.
            const bool unitSample = (lobe == BRDF_LAMBERT || lobe == BRDF_LAMBERT_REFRACTION) && isUnitNormal(nOut);
            direction = unitSample ? xyz(direction) : normalize3(direction);
            s.lastLobe = lobe;
            s.medium = dot3(direction, in.m_ng) < 0.f ? hit.m_material : nullptr;
            v = dot3(direction, in.m_ng) > 0.f ? 1.f : -1.f;
            factor = f * std::fabs(dot3(direction, nOut));
        }
        // Below the threshold the path goes on by Russian roulette.
        const float survival = gm::randomThresholdSurvival(density, o.m_pdfThreshold);
        if (survival < 1.f && !(generator.draw() < survival)) return;

        s.throughput = s.throughput * (factor / (density * survival));
        const bool shadowVisible = shape != nullptr && (shape->m_flags & SHAPEDATA_FLAG_VISIBLE_SHADOW) != 0;
        const float q = (!scatterPoint && hit.m_depth != 0 && !shadowVisible) ? IS_NOT_USE_MIS : density;
        // A light the path reaches weighs its density against this bounce's
        // with the normal its own sample at this vertex was drawn about, so
        // that a density which depends on the normal (an environment drawn
        // about it) is the density of that draw; a pass through a
        // transparent surface keeps both, as the light samples pass it too.
        if (lobe != BRDF_TRANSPARENT)
        {
            s.misDensity = q;
            s.previousNormal = scatterPoint ? float4{0.f, 0.f, 0.f, 0.f} : lightNormal;
        }
        buildRay(ray, in.m_p + xyz(in.m_ng) * (v * o.m_rayCastEpsilon), direction, 0.f, o.m_worldExtent, tau,
                 lobeRayMask(lobe));
        if (s.primary)
        {
            const bool catcher = shape != nullptr && (shape->m_flags & SHAPEDATA_FLAG_REFLECTION_CATCHER) != 0;
            s.reflectionCatcherHit = catcher && gm::brdfIsReflection(lobe);
            s.primary = gm::brdfIsSingular(lobe) && gm::brdfIsTransmission(lobe);
        }
        else
        {
            s.reflectionCatcherHit = false;
        }
        hit.m_depth += 1;
        s.bounces += 1;
        if (hit.m_closure.m_type != BRDF_TRANSPARENT) hit.m_opaqueDepth += 1;
        if (maxRecursion < s.bounces) return;
    }
}
} // namespace RtEmbreePtImpl
} // namespace Tarnel
