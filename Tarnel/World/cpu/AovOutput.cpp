/*
 * Turns a camera vertex or a light contribution into sums in the auxiliary output buffers.
 * fillAOVs walks the channels, skips those without a target and asks hitValue or missValue for the
 * others, while accumulateColor sorts a contribution by depth, first opaque closure and light
 * group. Both reach the pixel through aovTarget, which uses either the table made for the pass or
 * a fresh lookup in the options.
 */
#include "World/cpu/AovOutput.h"

#include <cmath>

#include <Math/Quaternion.h>
#include <Math/VectorMath.h>

#include "Camera/Camera.h"
#include "FrameBuffer/FrameBufferHost.h"
#include "Light/LightBase.h"
#include "Material/closures/ShaderInputs.h"
#include "EngineBase/Option.h"
#include "Scene/Scene.h"
#include "Shape/ShapeBase.h"
#include "Texture/TextureBase.h"
#include "World/cpu/LightConnection.h"
#include "EngineBase/PathSampling.h"
#include "World/cpu/RtEmbree.h"
#include "World/cpu/RtEmbreeImpl.h"
#include "World/cpu/WorldRT.h"

namespace Tarnel::RtEmbreePtImpl
{
using namespace RtEmbreeImpl;

namespace
{
using HostFloat4Buffer = FrameBufferHostBase<float4, pixel_f4>;

// The fourth lane is cleared so that a w carried by a position or normal does not enter the
// arithmetic that follows.
float4 xyz(const float4& v) { return {v.x, v.y, v.z, 0.f}; }
float4 xyz(const float3& v) { return {v.x, v.y, v.z, 0.f}; }
float4 all(float v) { return {v, v, v, v}; }

// A normal of the hit turned by the shape's rotation at time 0, mapped from
// [-1, 1] to [0, 1].
float4 encodedNormal(const ShapeBase* shape, const float4& n, bool normalise)
{
    float4 turned = xyz(rotateByMotion(shape->m_quaternion, shape->m_angularMotion, n, 0.f));
    if (normalise) turned = normalize3(turned);
    // Scale and bias of one half: a turned normal of (0, 0, 1) is stored as (0.5, 0.5, 1).
    return turned * 0.5f + float4{0.5f, 0.5f, 0.5f, 0.f};
}

// Distance of the hit along the camera's viewing axis, log2.
float4 depthOf(const Camera* camera, const float4& position)
{
    if (!camera) return all(0.f);
    const float4 eye = camera->getPos(0.f);
    const float4 axis = normalize3(camera->getLookAt(0.f) - eye);
    // The distance is the projection on the axis, not the length of the ray: a hit 8 units ahead
    // gives log2(8) = 3 however far it lies to the side.
    return all(std::log2(dot3(position - eye, axis)));
}

// 1 when a cosine-weighted probe about the side of the surface facing the
// viewer leaves the scene within the probe length, else 0.
float4 ambientOcclusion(const RtEmbree* rt, const WorldRT* world, const ERay& ray, const ShaderInputs& inputs,
                        RandomNumberGenBase& generator, const Option& options)
{
    // The geometric normal decides which side is seen, and the shading normal is flipped to that
    // side before the probe direction is drawn about it.
    const float side = dot3(-inputs.m_inVec, inputs.m_ng) > 0.f ? 1.f : -1.f;
    const float4 direction = getRandomHemiSphericalCosWeighted(xyz(inputs.m_n) * side, &generator);
    // The direction was drawn about the shading normal and may still cross the geometric surface,
    // so the origin is moved to the side the probe really leaves by. Otherwise the probe could hit
    // its own surface at once.
    const float offset = dot3(direction, inputs.m_ng) > 0.f ? options.m_rayCastEpsilon : -options.m_rayCastEpsilon;
    ERay probe = setRay(xyz(inputs.m_p) + xyz(inputs.m_ng) * offset, direction, 0.f, options.m_aoRayLength, ray.time);
    intersect(rt, world, probe);
    return hasHit(probe) ? all(0.f) : float4{1.f, 1.f, 1.f, 0.f};
}

// The light seen along the camera ray: the background texture, else the
// background or environment light.
float4 background(RtEmbree* rt, const WorldRT* world, GraphMaterialSystem::EvalInput* evalInput, const ERay& ray,
                  const ShaderInputs& inputs, RandomNumberGenBase& generator, float2 imageUv)
{
    const Scene* scene = world->getScene();
    if (!scene) return all(0.f);
    if (const TextureBase* texture = scene->getBackgroundTexture()) return texture->fetch(imageUv.x, imageUv.y, 0);
    const Node* node = scene->getBackground();
    if (!node) node = scene->getEnvLight(0xFFFFFFFFu);
    const auto* light = dynamic_cast<const LightBase*>(node);
    float4 radiance = all(0.f);
    // When evalEmissive reports false, whatever it left in radiance is discarded. A node that is
    // not a light gives zero as well.
    if (light && !evalEmissive(radiance, getFrom(ray), inputs, light, rt, world, evalInput, &generator))
        radiance = all(0.f);
    return radiance;
}

// How far the hit point moves under the shape's motion: the point taken
// back through the motion and the inverse placement, compared with itself.
float4 velocity(const ShapeBase* shape, const float4& p)
{
    const float4& linear = shape->m_linearMotion;
    const float4& angular = shape->m_angularMotion;
    const float4& scale = shape->m_scaleMotion;
    // A shape at rest ends here. Without this exit the inverse placement below would give a
    // nonzero value for a shape that is merely placed away from the origin.
    if (linear == float4{0.f, 0.f, 0.f, 0.f} && angular.w == 0.f && scale.x == 0.f && scale.y == 0.f &&
        scale.z == 0.f)
        return all(0.f);
    // The placement is undone from the outside in: translation, motion rotation, own rotation,
    // scale. With no translation or rotation, unit scale and a linear motion of (2, 0, 0), the
    // point (5, 1, 0) goes back to (3, 1, 0) and the result is (2, 0, 0).
    float4 p1 = p - xyz(shape->m_translation + linear);
    p1 = qtRotate(qtSet(angular, -angular.w), p1);
    p1 = qtRotate(qtConjugate(shape->m_quaternion), p1);
    p1 = {p1.x / shape->m_scale.x, p1.y / shape->m_scale.y, p1.z / shape->m_scale.z, 0.f};
    return {std::fabs(p1.x - p.x), std::fabs(p1.y - p.y), std::fabs(p1.z - p.z), 0.f};
}

float4 emission(const gm::ClosureParams& closure, const ShaderInputs& inputs)
{
    const uint32_t type = uint32_t(closure.m_type);
    // Closures that neither emit nor pass light through are not evaluated and give zero.
    if (!gm::brdfIsEmissive(type) && !gm::brdfIsPassthrough(type)) return all(0.f);
    return GraphMaterialSystem::eval(closure, inputs, nullptr, nullptr, nullptr, nullptr);
}

// The value of one output channel for a camera vertex with a hit.
float4 hitValue(int channel, RtEmbree* rt, const WorldRT* world, GraphMaterialSystem::EvalInput* evalInput,
                const ERay& ray, const ShaderInputs& inputs, RandomNumberGenBase& generator, float2 imageUv,
                const Option& options, const CurrentHitInfo& hit)
{
    // After a hit tfar holds the hit distance, so the point is rebuilt from the ray alone.
    const float4 position = getFrom(ray) + getDir(ray) * ray.tfar;
    const ShapeBase* shape = getHitShape(world, ray, rt);
    switch (channel)
    {
    case AOV_WORLD_COORD: return position;
    case AOV_UV: return xyz(getUv(world, ray, rt, 0));
    case AOV_MATERIAL_IDX: return world->lookupColorTable(int(getMaterialIdx(world, ray, rt)));
    case AOV_DIFFUSE_ALBEDO:
    {
        const gm::ClosureParams& c = hit.m_closure;
        // A zero m_pdf is turned away before the division below. With m_pdf at 0.5, a coefficient
        // of 0.2 is written as 0.4.
        if (!gm::brdfIsDiffuseReflection(uint32_t(c.m_type)) || c.m_pdf == 0.f) return all(0.f);
        return float4{c.m_coeffx, c.m_coeffy, c.m_coeffz, 0.f} / c.m_pdf;
    }
    case AOV_GEOM_NORMAL: return shape ? encodedNormal(shape, getGeomNormal(world, ray, rt), false) : all(0.f);
    case AOV_SHADING_NORMAL: return shape ? encodedNormal(shape, getShadingNormal(world, ray, rt), true) : all(0.f);
    case AOV_DEPTH: return depthOf(world->getCamera(), position);
    case AOV_OBJECT_ID:
        if (!shape) return all(0.f);
        // An m_shapeId of 0xFFFF falls back on the index of the shape that was hit, so such shapes
        // still get a colour.
        return world->lookupColorTable(shape->m_shapeId == 0xFFFF ? int(getShapeIdx(ray, rt)) : int(shape->m_shapeId));
    case AOV_OBJECT_GROUP_ID: return shape ? world->lookupColorTable(int(shape->m_objectGroupId)) : all(0.f);
    case AOV_AO: return ambientOcclusion(rt, world, ray, inputs, generator, options);
    // The background is evaluated for hits too, so this output shows it behind the geometry as
    // well.
    case AOV_BACKGROUND: return background(rt, world, evalInput, ray, inputs, generator, imageUv);
    case AOV_VELOCITY: return shape ? velocity(shape, position) : all(0.f);
    case AOV_EMISSION: return emission(hit.m_closure, inputs);
    default: return all(0.f);
    }
}

float4 missValue(int channel, RtEmbree* rt, const WorldRT* world, GraphMaterialSystem::EvalInput* evalInput,
                 const ERay& ray, const ShaderInputs& inputs, RandomNumberGenBase& generator, float2 imageUv)
{
    switch (channel)
    {
    case AOV_DEPTH:
        // The same log2 scale as depthOf, so misses compare with hits: a far distance of 1024
        // gives 10.
        return world->getCamera() ? all(std::log2(world->getCamera()->getFar())) : all(0.f);
    case AOV_BACKGROUND: return background(rt, world, evalInput, ray, inputs, generator, imageUv);
    default: return all(0.f);
    }
}

float4* aovTarget(const Option& options, const AovTargets* targets, int channel, int pixel)
{
    // A given table decides alone: a channel that is absent from it is not looked up in the
    // options.
    return targets ? targets->pixel(channel, pixel) : getAovPixel(options, channel, pixel);
}

void add(const Option& options, const AovTargets* targets, int channel, int pixel, const float4& value)
{
    if (float4* p = aovTarget(options, targets, channel, pixel)) *p += value;
}
} // namespace

float4* getAovPixel(const Option& options, int channel, int pixel)
{
    if (channel < 0 || channel >= AOV_MAX || pixel < 0) return nullptr;
    auto* buffer = dynamic_cast<HostFloat4Buffer*>(options.m_aovs[channel]);
    if (!buffer || uint64_t(pixel) >= buffer->getPixels().getSize()) return nullptr;
    return buffer->begin() + pixel;
}

AovTargets::AovTargets(const Option& options)
{
    // Channels that do not qualify keep the null base and zero size of the member initialisers, so
    // pixel returns null for them. The table holds raw pointers into the buffers and goes stale
    // when one is reallocated or released.
    for (int channel = 0; channel < AOV_MAX; ++channel)
        if (auto* buffer = dynamic_cast<HostFloat4Buffer*>(options.m_aovs[channel]))
        {
            m_base[channel] = buffer->begin();
            m_size[channel] = buffer->getPixels().getSize();
        }
}

void fillAOVs(RtEmbree* rt, const WorldRT* world, GraphMaterialSystem::EvalInput* evalInput, const ERay& ray,
              const ShaderInputs& inputs, RandomNumberGenBase& generator, int pixel, float2 imageUv,
              const Option& options, const CurrentHitInfo& hit, const AovTargets* targets)
{
    const bool hitSomething = hasHit(ray);
    for (int channel = AOV_WORLD_COORD; channel <= AOV_LIGHT_GROUP3; ++channel)
    {
        if (channel == AOV_VARIANCE) continue;
        float4* target = aovTarget(options, targets, channel, pixel);
        // The target is checked before the value is computed, so a channel that is off costs no
        // probe ray and takes no random numbers.
        if (!target) continue;
        float4 v = hitSomething
                       ? hitValue(channel, rt, world, evalInput, ray, inputs, generator, imageUv, options, hit)
                       : missValue(channel, rt, world, evalInput, ray, inputs, generator, imageUv);
        // Any w the value brought is replaced by 1, so after three samples w is 3 and the mean is
        // the sum divided by it. Channels that hitValue and missValue do not handle, the light
        // groups among them, receive only this count here; accumulateColor adds their colour.
        v.w = 1.f;
        *target += v;
    }
}

void accumulateColor(const float4& value, int pixel, const CurrentHitInfo& hit, const Option& options, int depth,
                     int lightGroup, bool hasVolume, const AovTargets* targets)
{
    // A non-finite contribution would poison every later sum of the pixel;
    // it is dropped, as the path's own colour drops it.
    if (!std::isfinite(value.x) || !std::isfinite(value.y) || !std::isfinite(value.z) || !std::isfinite(value.w))
        return;
    // The type belongs to the path's first opaque closure whatever the current depth, so light
    // found after several bounces is still filed under that surface. The tests below do not
    // exclude each other, and one value can go into several outputs.
    const uint32_t t = hit.m_firstOpaqueType;
    const bool direct = depth < 1;
    add(options, targets, direct ? AOV_DIRECT_ILLUMINATION : AOV_INDIRECT_ILLUMINATION, pixel, value);
    if (gm::brdfIsDiffuseReflection(t))
        add(options, targets, direct ? AOV_DIRECT_DIFFUSE : AOV_INDIRECT_DIFFUSE, pixel, value);
    if (gm::brdfIsReflection(t)) add(options, targets, direct ? AOV_DIRECT_REFLECT : AOV_INDIRECT_REFLECT, pixel, value);
    const bool refracted = gm::brdfIsDiffuseRefraction(t) || gm::brdfIsRefraction(t);
    if (refracted) add(options, targets, AOV_REFRACT, pixel, value);
    // A refracted path with hasVolume set is added here in addition to the refraction output.
    if (t == BRDF_VOLUME || (hasVolume && refracted)) add(options, targets, AOV_VOLUME, pixel, value);
    // The unsigned cast makes a negative group very large, so one comparison refuses both -1 and
    // 4.
    if (uint32_t(lightGroup) <= 3u) add(options, targets, AOV_LIGHT_GROUP0 + lightGroup, pixel, value);
}
} // namespace Tarnel::RtEmbreePtImpl
