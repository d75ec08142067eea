#include "World/cpu/LightConnection.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <Math/Quaternion.h>
#include <Math/VectorMath.h>

#include "Camera/Camera.h"
#include "ClKernels/Random.h"
#include "ClKernels/ShapeDataFlags.h"
#include "Light/DirectionalLight.h"
#include "Light/MeshLight.h"
#include "Material/closures/ShaderInputs.h"
#include "EngineBase/Option.h"
#include "Sampling/RandomNumberGenBase.h"
#include "Scene/Scene.h"
#include "Shape/ShapeBase.h"
#include "World/cpu/AovOutput.h"
#include "World/cpu/EmbreeAdapter.h"
#include "World/cpu/LightTable.h"
#include "World/cpu/LobeVisibility.h"
#include "World/cpu/MaterialIndexTable.h"
#include "World/cpu/PathBounce.h"
#include "World/cpu/SurfaceInputNeeds.h"
#include "World/cpu/RayBuild.h"
#include "World/cpu/RtEmbree.h"
#include "World/cpu/RtEmbreeImpl.h"
#include "World/cpu/ShadowRay.h"
#include "World/cpu/WorldRT.h"

namespace Tarnel::RtEmbreePtImpl
{
using namespace RtEmbreeImpl;

namespace
{
// Render stage of direct lighting without shadows.
constexpr uint32_t kNoShadowStage = 255;
// Only surfaces visible to shadow rays stop them.
constexpr uint32_t kShadowRayMask = 0x8;
constexpr float kInvFourPi = 0.07957747f;
constexpr float kMaxAsymmetry = 0.999f;

float4 xyz(const float4& v) { return {v.x, v.y, v.z, 0.f}; }
float sum3(const float4& v) { return v.x + v.y + v.z; }
float mean3(const float4& v) { return sum3(v) / 3.f; }

const MeshLight* meshLightOf(const LightBase* light)
{
    return light->getLightType() == LIGHT_MESH ? dynamic_cast<const MeshLight*>(light) : nullptr;
}

const MeshLight* emissiveMeshLight(const LightBase* light)
{
    const MeshLight* mesh = meshLightOf(light);
    return mesh && mesh->getMaterialDesc() ? mesh : nullptr;
}

uint32_t emissionMaterialIndex(const WorldRT* world, const MeshLight* mesh, const MaterialIndexTable* materialIndex)
{
    if (materialIndex) return materialIndex->of(mesh->getMaterialDesc());
    const Scene* scene = world->getScene();
    const MaterialSystemBase* materials = scene ? scene->getMaterialSystem() : nullptr;
    return materials ? materials->indexOf(mesh->getMaterialDesc()) : 0;
}

// Runs the mesh light's emission material on a copy of inputs; the closure
// and the throughput factor the program reports.
gm::ClosureParams shadeEmission(ShaderInputs& shaded, uint32_t emissionMaterial, RtEmbree* rt,
                                GraphMaterialSystem::EvalInput* evalInput, RandomNumberGenBase* generator,
                                float roughnessClamp, float4* throughputMul)
{
    shaded.m_rng = generator;
    return GraphMaterialSystem::execute(shaded, emissionMaterial, rt->m_programs, rt->m_materialDescs, evalInput, 1,
                                        roughnessClamp, true, throughputMul);
}

// What a constant emission (LightTable::constantEmission) gives at a point
// with shading normal n, geometric normal ng and incoming direction inVec,
// as its program would: no closure for a degenerate normal, black from
// behind.
bool constantEmissionAt(const float4& colour, const float4& n, const float4& ng, const float4& inVec, float4& radiance)
{
    if (dot3(n, n) < 0.1f) return false;
    radiance = dot3(ng, inVec) > 0.f ? float4{0.f, 0.f, 0.f, 0.f} : colour;
    return true;
}

// A point on an emissive mesh light seen from origin at time t: its
// radiance toward origin (invArea is 1 / its area, 0 without one), the vector to it, that vector's length and unit
// direction (both 0 for a zero vector), and its solid-angle density.
// constantEmission, when not null, is the colour the emission program gives
// everywhere; it then does not run. An emission program that runs sees the
// inputs with outVec as their outgoing direction.
[[gnu::always_inline]] inline float4 sampleMeshLight(const MeshLight* mesh, float invArea, uint32_t emissionMaterial,
                                                   const float4* constantEmission, const float4& origin,
                                                   float time, const ShaderInputs& inputs, const float4& outVec,
                                                   RtEmbree* rt, const WorldRT* world,
                                                   GraphMaterialSystem::EvalInput* evalInput, const Option& options,
                                                   RandomNumberGenBase* generator, bool readsUv, float4& d,
                                                   float& distance, float4& w, float& pdf)
{
    float4 x, n;
    mesh->sampleArea(&x, &n, generator);
    const Camera* camera = world->getCamera();
    if (camera && camera->getShutterInterval() > 0.f)
    {
        const float4 grow = float4{1.f, 1.f, 1.f, 1.f} + mesh->m_scaleMotion * time;
        const float4 spin = qtSet(mesh->m_angularMotion, mesh->m_angularMotion.w * time);
        x = qtRotate(spin, x * grow);
        n = qtRotate(spin, n * grow);
        x += mesh->m_linearMotion * time;
    }
    const float eps = options.m_rayCastEpsilon;
    x = xyz(x) + (dot3(x - origin, n) < 0.f ? xyz(n) * eps : xyz(n) * -eps);
    d = x - xyz(origin);
    const float distance2 = dot3(d, d);
    // normalize3(d), as the connection uses it.
    distance = std::sqrt(distance2);
    w = distance > 0.f ? xyz(d) / distance : float4{0.f, 0.f, 0.f, 0.f};
    const float cosL = dot3(n, -w);
    const float invCos = cosL != 0.f ? 1.f / std::fabs(cosL) : 0.f;
    pdf = distance2 * invCos * invArea;

    if (mesh->hasEnvLight())
        return dot3(-d, n) >= 0.f ? mesh->getIntensity(origin, w) : float4{0.f, 0.f, 0.f, 0.f};

    if (constantEmission)
    {
        float4 radiance = {0.f, 0.f, 0.f, 0.f};
        return constantEmissionAt(*constantEmission, n, n, d, radiance) ? radiance : float4{0.f, 0.f, 0.f, 0.f};
    }

    float2 uv = {0.f, 0.f};
    if (readsUv) mesh->getUV(uv, origin, d);
    ShaderInputs shaded = inputs;
    shaded.m_n = xyz(n);
    shaded.m_n.w = dot3(origin - x, n) > 0.f ? 1.f : -1.f;
    shaded.m_ng = xyz(n);
    shaded.m_inVec = d;
    shaded.m_outVec = outVec;
    shaded.m_uv = {uv.x, uv.y, 0.f};
    float4 throughputMul = {1.f, 1.f, 1.f, 1.f};
    const gm::ClosureParams emission =
        shadeEmission(shaded, emissionMaterial, rt, evalInput, generator, options.m_roughnessCap, &throughputMul);
    if (emission.m_type != BRDF_EMISSIVE) return {0.f, 0.f, 0.f, 0.f};
    return xyz(GraphMaterialSystem::eval(emission, shaded, nullptr, nullptr, nullptr, nullptr) * throughputMul);
}

// The light to connect to in place of an image-based environment light:
// the scene's reflection or refraction override for those closures.
const LightBase* environmentOverride(const LightBase* light, uint32_t type, const LightBase* reflection,
                                     const LightBase* refraction)
{
    if (light->getLightType() != LIGHT_IBL) return light;
    if (gm::brdfIsReflection(type) && reflection) return reflection;
    if (gm::brdfIsRefraction(type) && refraction) return refraction;
    return light;
}

// The light connection (see explicitConnection), made in line in each of
// its two entries.
[[gnu::always_inline]] inline void connectLights(RtEmbree* rt, const WorldRT* world,
                                                 GraphMaterialSystem::EvalInput* evalInput, const Option& options,
                                                 const ERay& ray, const float4& throughput, const ShaderInputs& inputs,
                                                 RandomNumberGenBase* generator, const CurrentHitInfo& hit,
                                                 SamplingType samplingType, int& closureType, float4& colour,
                                                 int pixelIndex, bool shadowCatcherAov, uint32_t emissionInputs,
                                                 const EnvironmentLights* environment, bool aovs,
                                                 const MaterialIndexTable* materialIndex,
                                                 const AovTargets* aovTargets)
{
    if (rt->m_lights.getSize() == 0 || !rt->m_lightSampler) return;
    const LightTable& table = rt->m_lightTable;
    const EnvironmentLights found = environment ? EnvironmentLights() : EnvironmentLights(world->getScene());
    const EnvironmentLights& env = environment ? *environment : found;
    const LightBase* reflectionOverride = env.m_reflection;
    const LightBase* refractionOverride = env.m_refraction;
    const float clampValue = hit.m_opaqueDepth != 0 ? options.m_radianceClamp : FLT_MAX;
    const float eps = options.m_rayCastEpsilon;
    const float side = inputs.m_n.w;
    const float time = ray.time;
    const uint32_t vertexType = uint32_t(hit.m_closure.m_type);
    const int maxHits = options.m_multiHitCap == 0 ? 1 : int(std::min<uint32_t>(options.m_multiHitCap, 0x7FFFFFFF));
    const bool traceShadows = hit.m_segmentScattered || options.m_stage != kNoShadowStage;
    // Where every occluder is opaque a shadow ray is one occlusion query
    // (what traceShadowRay makes of it), made here on the ray as built: its
    // start is then kShadowRaySameHit, the least start traceShadowRay gives
    // the query.
    const EmbreeAdapter* opaqueQuery = rt->m_opaqueShadows && rt->m_rtcScene ? rt->m_device.get() : nullptr;
    const float shadowNear = opaqueQuery ? kShadowRaySameHit : 0.f;
    // Only the volume output reads it.
    bool hasVolume = false;
    if (aovs && options.m_aovs[AOV_VOLUME] != nullptr && hit.m_material)
    {
        const Scene* scene = world->getScene();
        const MaterialSystemBase* materials = scene ? scene->getMaterialSystem() : nullptr;
        hasVolume = materials && materials->hasVolume(hit.m_material);
    }
    const ELightSamplerBase& sampler = *rt->m_lightSampler;
    // The outgoing direction the closure is evaluated for: the last light's.
    float4 outVec = inputs.m_outVec;

    const int sets = table.shadowRayCasts(sampler);
    const bool overrides = reflectionOverride != nullptr || refractionOverride != nullptr;
    for (int set = 0; set < sets; ++set)
    {
        int lightIndex = -1;
        float selectionPdf = 0.f;
        // A set of one light is picked whatever the draw; the draw is still
        // taken, so the sequence's later dimensions stay where they were.
        if (table.fixedPick(sampler, set, lightIndex, selectionPdf))
            generator->draw();
        else
            sampler.sample(lightIndex, selectionPdf, set, generator);
        if (lightIndex < 0 || uint64_t(lightIndex) >= rt->m_lights.getSize()) continue;
        const LightBase* light = rt->m_lights[lightIndex];
        if (!light) continue;

        const LightTable::Entry entry = table.light(uint64_t(lightIndex), light, world);
        const MeshLight* mesh = entry.mesh;
        uint32_t emissionMaterial = entry.emissionMaterial;
        const float4* constantEmission = entry.constantEmission;
        bool singular = entry.singular;
        float invArea = entry.invArea;
        if (mesh)
        {
            const uint32_t bit = lobeVisibilityBit(vertexType);
            if (bit && !(entry.shapeFlags & bit)) continue;
        }
        if (const LightBase* connected =
                overrides ? environmentOverride(light, vertexType, reflectionOverride, refractionOverride) : light;
            connected != light)
        {
            light = connected;
            const LightTable::Entry overridden = LightTable::entryOf(light, world);
            mesh = overridden.mesh;
            emissionMaterial = overridden.emissionMaterial;
            constantEmission = overridden.constantEmission;
            singular = overridden.singular;
            invArea = overridden.invArea;
        }

        const float4 origin = xyz(inputs.m_p) + xyz(inputs.m_ng) * (side * eps);
        float4 d = {0.f, 0.f, 0.f, 0.f};
        float lightPdf = 0.f;
        float distance = 0.f;
        float4 w = {0.f, 0.f, 0.f, 0.f};
        float4 le;
        if (mesh && mesh->getMaterialDesc())
        {
            // A mesh light gives its direction and distance with the sample.
            le = sampleMeshLight(mesh, invArea, emissionMaterial, constantEmission, origin, time, inputs, outVec, rt, world,
                                 evalInput, options, generator, (emissionInputs & SHADER_INPUT_UV) != 0, d, distance,
                                 w, lightPdf);
        }
        else
        {
            le = light->sample(inputs.m_n * side, origin, d, lightPdf, eps, *generator);
            if (light->getLightType() == LIGHT_DIRECTIONAL) d = d * options.m_worldExtent;
            distance = length3(d);
            w = distance > 0.f ? xyz(d) / distance : float4{0.f, 0.f, 0.f, 0.f};
        }
        // Below the threshold the light sample counts by Russian roulette.
        const float survival = gm::randomThresholdSurvival(lightPdf, options.m_pdfThreshold);
        if (survival < 1.f && !(generator->draw() < survival)) continue;

        outVec = w;
        float closurePdf = 0.f;
        float4 closureNormal = {0.f, 0.f, 0.f, 0.f};
        int type = 0;
        bool transmits = false;
        const float4 f =
            GraphMaterialSystem::eval(hit.m_closure, inputs.m_inVec, w, &closurePdf, &closureNormal, &type, &transmits);
        // A surface closure that sends nothing toward this light sample
        // drops the sample; the other light sets are still connected (each
        // set, say the environment and the local lights, has its own sample,
        // and one lying below the surface says nothing about the others). A
        // medium's closure has no value of its own (the phase function below
        // stands in for it), so it drops nothing.
        if (hit.m_shape && sum3(f) == 0.f) continue;

        const float pL = lightPdf * selectionPdf;
        const float invPdf = pL > 0.f ? 1.f / (pL * survival) : 0.f;
        const float far = (1.f - eps) * distance;
        ERay shadowRay;
        buildRay(shadowRay, origin, w, shadowNear, far, time, kShadowRayMask);

        float4 fc;
        if (hit.m_shape)
        {
            closureType = type;
            const float cosine = dot3(closureNormal, w);
            if (type == BRDF_PASSTHROUGH)
            {
                colour += float4{std::min(clampValue, f.x * throughput.x), std::min(clampValue, f.y * throughput.y),
                                 std::min(clampValue, f.z * throughput.z), f.w * throughput.w};
                return;
            }
            if (!transmits)
            {
                if (cosine < 0.f) continue;
                fc = f * cosine;
            }
            else
            {
                buildRay(shadowRay, xyz(inputs.m_p) - xyz(inputs.m_ng) * (side * eps), w, shadowNear, far, time,
                         kShadowRayMask);
                const bool otherSide = dot3(-inputs.m_inVec, closureNormal) * dot3(w, closureNormal) <= 0.f;
                fc = otherSide ? f * std::fabs(cosine) : float4{0.f, 0.f, 0.f, 0.f};
            }
        }
        else
        {
            const float p = henyeyGreenstein(hit.m_volumeG.x, dot3(-inputs.m_inVec, w));
            fc = {p, p, p, 0.f};
            closurePdf = p;
        }

        float weight = 1.f;
        if (samplingType == SAMPLING_MIS && !singular)
            weight = closurePdf + pL != 0.f ? pL / (closurePdf + pL) : 0.f;
        if (sum3(fc) == 0.f || closurePdf == 0.f) continue;

        float4 tr = {1.f, 1.f, 1.f, 1.f};
        if (traceShadows && opaqueQuery)
        {
            if (opaqueQuery->occluded(rt->m_rtcScene, shadowRay)) tr = {0.f, 0.f, 0.f, 0.f};
        }
        else if (traceShadows)
            traceShadowRay(tr, rt, world, evalInput, options, shadowRay, maxHits, generator, materialIndex);

        const float4 raw = tr * throughput * le * fc * (weight * invPdf);
        const float4 c = {std::min(clampValue, raw.x), std::min(clampValue, raw.y), std::min(clampValue, raw.z), 0.f};
        colour += c;

        if (!aovs) continue;
        if (!hit.m_segmentScattered && shadowCatcherAov)
        {
            if (float4* catcher = aovTargets ? aovTargets->pixel(AOV_SHADOW_CATCHER, pixelIndex)
                                             : getAovPixel(options, AOV_SHADOW_CATCHER, pixelIndex))
            {
                if (hit.m_shape && (hit.m_shape->m_flags & SHAPEDATA_FLAG_SHADOW_CATCHER))
                {
                    const float cs = std::max(0.f, dot3(normalize3(getDir(shadowRay)), closureNormal));
                    *catcher += float4{mean3(tr * le) * cs * invPdf, mean3(le) * cs * invPdf, 1.f, 0.f};
                }
                else
                    *catcher += float4{0.f, 0.f, 0.f, 1.f};
            }
        }
        accumulateColor(c, pixelIndex, hit, options, hit.m_opaqueDepth, light->m_lightGroup, hasVolume, aovTargets);
    }
}
} // namespace

float henyeyGreenstein(float g, float cosine)
{
    g = std::clamp(g, -kMaxAsymmetry, kMaxAsymmetry);
    const float g2 = g * g;
    return (1.f - g2) * kInvFourPi / std::pow(1.f + g2 + 2.f * g * cosine, 1.5f);
}

void explicitConnection(RtEmbree* rt, const WorldRT* world, GraphMaterialSystem::EvalInput* evalInput,
                        const Option& options, const ERay& ray, const float4& throughput, const ShaderInputs& inputs,
                        RandomNumberGenBase* generator, const CurrentHitInfo& hit, const SamplingType& samplingType,
                        int& closureType, float4& colour, int pixelIndex, bool shadowCatcherAov,
                        uint32_t emissionInputs, const EnvironmentLights* environment, bool aovs,
                        const MaterialIndexTable* materialIndex, const AovTargets* aovTargets)
{
    connectLights(rt, world, evalInput, options, ray, throughput, inputs, generator, hit, samplingType, closureType,
                  colour, pixelIndex, shadowCatcherAov, emissionInputs, environment, aovs, materialIndex, aovTargets);
}

void explicitConnection(const PassContext& c, const ERay& ray, const float4& throughput, const ShaderInputs& inputs,
                        RandomNumberGenBase* generator, const CurrentHitInfo& hit, int& closureType, float4& colour,
                        int pixelIndex, bool shadowCatcherAov)
{
    connectLights(c.rt, c.world, c.evalInput, *c.options, ray, throughput, inputs, generator, hit, SAMPLING_MIS,
                  closureType, colour, pixelIndex, shadowCatcherAov, c.inputs->lights(), &c.environment, c.aovs,
                  c.materialIndex, c.aovTargets);
}

bool evalEmissive(float4& radiance, const float4& point, const ShaderInputs& inputs, const LightBase* light,
                  RtEmbree* rt, const WorldRT* world, GraphMaterialSystem::EvalInput* evalInput,
                  RandomNumberGenBase* generator, const MaterialIndexTable* materialIndex)
{
    if (const MeshLight* mesh = emissiveMeshLight(light); mesh && !mesh->hasEnvLight())
    {
        const uint32_t emissionMaterial = emissionMaterialIndex(world, mesh, materialIndex);
        if (const float4* colour = rt->m_lightTable.constantEmission(emissionMaterial))
            return constantEmissionAt(*colour, inputs.m_n, inputs.m_ng, inputs.m_inVec, radiance);
        ShaderInputs shaded = inputs;
        const gm::ClosureParams emission =
            shadeEmission(shaded, emissionMaterial, rt, evalInput, generator, 0.f, nullptr);
        if (emission.m_type != BRDF_EMISSIVE) return false;
        radiance = xyz(GraphMaterialSystem::eval(emission, shaded, nullptr, nullptr, nullptr, nullptr));
        return true;
    }
    // An image light applies the texture gamma the scene handed it when it
    // was compiled.
    radiance = light->getIntensity(point, inputs.m_inVec);
    return true;
}
} // namespace Tarnel::RtEmbreePtImpl
