// The host ray query of the CPU integrator and the ray cones of its paths.
#include "Integrator/IntegratorCpu/IntegratorCpuShared.h"

#include "Core/Camera.h"
#include "Core/KernelLibrary.h"
#include "Core/Options.h"
#include "Core/WorldGpu.h"
#include "RayCast/RayCastCurve.h"
#include "RayCast/RayCastSimple.h"

#include <cmath>
#include <optional>

namespace TarnelNext
{
namespace
{
const void* hostView(const kvn::BufferBase* buffer)
{
    return buffer && buffer->isAllocated() ? buffer->getHandle() : nullptr;
}

float4 mul4(const float4& a, const float4& b)
{
    return float4{a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w};
}

// The casters' form of a segment: its start with the time in w, and its unit
// direction with the length in w (zero for an empty segment).
TN_FORCE_INLINE void castSegment(const IntegratorCpuShared::RayCastInputs& inputs, float4& o, float4& dir)
{
    o = inputs.m_from;
    o.w = inputs.m_time;
    float4 d = inputs.m_to - inputs.m_from;
    d.w = 0.f;
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    dir = len > 0.f ? float4{d.x / len, d.y / len, d.z / len, len} : float4{0.f, 0.f, 0.f, 0.f};
}
} // namespace

IntegratorCpuShared::HostRayScene IntegratorCpuShared::hostRayScene(const WorldGpu* world) const
{
    HostRayScene scene;
    if (world)
    {
        scene.m_xformHeaders = world->getBuffer(WorldGpu::BUFFER_HEADER);
        scene.m_aux = world->getBuffer(WorldGpu::BUFFER_AUX);
        scene.m_textureHeaders =
            static_cast<const TextureNodeHeader*>(hostView(world->getBuffer(WorldGpu::BUFFER_TEXTURE_HEADER)));
        scene.m_textureData = static_cast<const char*>(hostView(world->getBuffer(WorldGpu::BUFFER_TEXTURE_DATA)));
        scene.m_needTransmissionEval = world->needTransmissionEval();
    }
    scene.m_prepared = true;
    scene.m_curves = m_curveCaster->hasShape();
    scene.m_triangles = m_triangleCaster->hostView(scene.m_xformHeaders, scene.m_aux);
    return scene;
}

ShaderInputs IntegratorCpuShared::castRay(const RayCastInputs& inputs, const WorldGpu* world, float4& transmission,
                                          const Options& options, const Tarnel::RandomNumberCmj& rng,
                                          const RayCone& cone, unsigned acceptedShape) const
{
    return castRay(inputs, hostRayScene(world), transmission, options, rng, cone, acceptedShape);
}

ShaderInputs IntegratorCpuShared::castRay(const RayCastInputs& inputs, const HostRayScene& scene,
                                          float4& transmission, const Options& options,
                                          const Tarnel::RandomNumberCmj& rng, const RayCone& cone,
                                          unsigned acceptedShape) const
{
    // The common cast, a closest hit without curves: the triangle hit as the
    // scene's readers need it, through its view, built in the caller's record.
    if (scene.m_prepared && !scene.m_curves && !(inputs.m_rayFlags & XF_VISIBLE_SHADOW))
    {
        float4 o, dir;
        castSegment(inputs, o, dir);
        transmission = float4{1.f, 1.f, 1.f, 1.f};
        return m_triangleCaster->castRay(scene.m_triangles, o, dir, dir.w, o.w, inputs.m_rayFlags, &transmission,
                                         inputs.m_ignoredShape, scene.m_fill);
    }
    return castRayWith(inputs, scene, transmission, options, rng, cone, acceptedShape, true);
}

float4 IntegratorCpuShared::castShadowRay(const RayCastInputs& inputs, const HostRayScene& scene,
                                          const Options& options, const Tarnel::RandomNumberCmj& rng,
                                          const RayCone& cone, unsigned acceptedShape) const
{
    // The common shadow ray: without curves, and where no surface can carry
    // it on (no transmission to evaluate, or no second cast allowed), a ray
    // blocked by anything but the accepted shape passes nothing, and one not
    // blocked the transmission of its one cast.
    if (scene.m_prepared && !scene.m_curves && (inputs.m_rayFlags & XF_VISIBLE_SHADOW) &&
        (!scene.m_needTransmissionEval || options.m_maxrecursionShadow < 2))
    {
        float4 o, dir;
        castSegment(inputs, o, dir);
        float4 seg{1.f, 1.f, 1.f, 1.f};
        const u32 shape = m_triangleCaster->castShadowShape(scene.m_triangles, o, dir, dir.w, o.w, inputs.m_rayFlags,
                                                            &seg, inputs.m_ignoredShape, acceptedShape, true);
        const bool blocked = shape != TN_INVALID_IDX && shape != acceptedShape;
        return blocked ? float4{0.f, 0.f, 0.f, 0.f} : mul4(float4{1.f, 1.f, 1.f, 1.f}, seg);
    }
    float4 transmission;
    castRayWith(inputs, scene, transmission, options, rng, cone, acceptedShape, !(inputs.m_rayFlags & XF_VISIBLE_SHADOW));
    return transmission;
}

ShaderInputs IntegratorCpuShared::castRayWith(const RayCastInputs& inputs, const HostRayScene& scene,
                                              float4& transmission, const Options& options,
                                              const Tarnel::RandomNumberCmj& rngIn, const RayCone& coneIn,
                                              unsigned acceptedShape, bool wholeHit) const
{
    float4 o, dir;
    castSegment(inputs, o, dir);
    transmission = float4{1.f, 1.f, 1.f, 1.f};
    u32 flags = inputs.m_rayFlags;

    // The triangle hit, then the nearer curve hit if any (a caster without
    // curves gives the triangle hit back). A shadow hit alone carries what
    // the loop below reads of it. Without curves the caster's record is
    // built in place: a 192-byte hit is cast several times per bounce.
    const bool curves = scene.m_prepared ? scene.m_curves : m_curveCaster->hasShape();
    // A shadow hit on the accepted shape alone blocks nothing: the caster may
    // then skip that shape and give a miss (not where a curve hit, compared
    // with the triangle hit, could lie beyond it). Where no material can
    // carry a blocked ray on, the loop below reads of a blocked cast only
    // that it is blocked.
    const unsigned skippable = curves ? TN_INVALID_IDX : acceptedShape;
    const bool blockedOnly = options.m_maxrecursionShadow < 2 || !scene.m_needTransmissionEval;
    const auto triangleCast = [&](float4* triangleTransmission, bool whole) -> ShaderInputs {
        if (whole && scene.m_prepared)
            return m_triangleCaster->castRay(scene.m_triangles, o, dir, dir.w, o.w, flags, triangleTransmission,
                                             inputs.m_ignoredShape, HitFill{});
        return whole ? m_triangleCaster->castRay(o, dir, dir.w, o.w, flags, triangleTransmission, scene.m_xformHeaders,
                                                 scene.m_aux, inputs.m_ignoredShape)
                     : m_triangleCaster->castShadowRay(o, dir, dir.w, o.w, flags, triangleTransmission,
                                                       scene.m_xformHeaders, scene.m_aux, inputs.m_ignoredShape,
                                                       skippable, blockedOnly);
    };
    const auto cast = [&](float4* triangleTransmission, float4* curveTransmission, bool whole) -> ShaderInputs {
        if (!curves) return triangleCast(triangleTransmission, whole);
        const ShaderInputs triangle = triangleCast(triangleTransmission, whole);
        return m_curveCaster->castRay(o, dir, dir.w, o.w, flags, curveTransmission, scene.m_xformHeaders, scene.m_aux,
                                      triangle, inputs.m_ignoredShape);
    };
    // Every return below gives back `hit` itself, which the caller's record
    // then is: no copy of it on the way out.
    const bool shadow = (flags & XF_VISIBLE_SHADOW) != 0;
    // A limit below 1 allows one cast as well.
    const int limit = std::max(options.m_maxrecursionShadow, 1);
    float4 seg{1.f, 1.f, 1.f, 1.f};
    ShaderInputs hit = shadow ? cast(&seg, &transmission, wholeHit) : cast(&transmission, &transmission, true);
    if (!shadow) return hit;
    // The caller's generator and cone, copied where the ray is carried on:
    // each surface it passes draws a number and widens the cone.
    std::optional<Tarnel::RandomNumberCmj> rng;
    RayCone cone = coneIn;
    for (int k = 1;; ++k)
    {
        transmission = mul4(transmission, seg);
        const bool blocked = hit.m_shapeIdx != TN_INVALID_IDX && hit.m_shapeIdx != acceptedShape;
        if (!blocked) return hit;
        // A ray carried on up to the limit keeps the transmission gathered
        // so far, whatever its last cast hit (the device's extended shadow
        // rays do the same). A single cast has been carried through nothing:
        // any hit but the accepted light blocks it.
        if (k >= limit)
        {
            if (limit < 2) transmission = float4{0.f, 0.f, 0.f, 0.f};
            return hit;
        }
        // What a carried-on ray reads, looked up only when one is.
        const auto* xforms = static_cast<const XformNodeHeader*>(hostView(scene.m_xformHeaders));
        const auto* aux = static_cast<const char*>(hostView(scene.m_aux));
        const auto* programs = static_cast<const u8*>(hostView(&m_materialPrograms));
        const auto* materials = static_cast<const MaterialHeader*>(hostView(&m_materialHeaders));
        const uint64_t materialCount = uint64_t(m_materialHeaders.getByteSize()) / sizeof(MaterialHeader);
        const u32 materialIdx = hit.m_materialIdx;
        if (!scene.m_needTransmissionEval || !xforms || !programs || !materials || materialIdx == TN_INVALID_IDX ||
            materialIdx >= materialCount || !(materials[materialIdx].m_flags & MAT_FLAG_NEED_RAY_EXTENSION))
        {
            transmission = float4{0.f, 0.f, 0.f, 0.f};
            return hit;
        }
        // The material runs on the whole record: the same cast again, its
        // transmissions already counted.
        if (!wholeHit)
        {
            float4 counted{1.f, 1.f, 1.f, 1.f};
            hit = cast(&counted, &counted, true);
        }
        updateRayCone(hit, cone, 0.f);
        if (!rng) rng.emplace(rngIn);
        const float xi = rng->draw();
        const float4 t = extendRay(0, aux, xforms, scene.m_textureHeaders, scene.m_textureData, programs, materials,
                                   &hit, materialIdx, nullptr, &o, &dir, options.m_rayCastEpsilon,
                                   options.m_mipmapLodOffset, xi, m_customTextureFuncs, nullptr);
        transmission = mul4(transmission, t);
        if (t.x <= 0.f && t.y <= 0.f && t.z <= 0.f) return hit;
        flags |= XF_VISIBLE_SPECULAR_TRANSMISSION;
        seg = float4{1.f, 1.f, 1.f, 1.f};
        hit = cast(&seg, &transmission, wholeHit);
    }
}

RayCone IntegratorCpuShared::calcFirstRayCone(const Camera* camera, int2 resolution, ShaderInputs& hit)
{
    return firstRayCone(firstRayConeSpread(camera, resolution), hit);
}

float IntegratorCpuShared::firstRayConeSpread(const Camera* camera, int2 resolution)
{
    const float fov = camera ? camera->getData().m_fov : 0.f;
    float a = atan2f(2.f * tanf(0.5f * fov), float(resolution.y));
    if (resolution.y > 0 && resolution.y < resolution.x) a *= float(resolution.x / resolution.y);
    return a;
}

RayCone IntegratorCpuShared::firstRayCone(float a, ShaderInputs& hit)
{
    hit.cone.spreadAngle = a;
    hit.cone.width = hit.cone.m_t * a;
    return RayCone{hit.cone.m_t, hit.cone.m_ta_pa, hit.cone.m_t * a, a};
}

void IntegratorCpuShared::updateRayCone(ShaderInputs& hit, RayCone& cone, float spreadDelta)
{
    cone.spreadAngle += spreadDelta;
    hit.cone.spreadAngle = cone.spreadAngle;
    cone.width += cone.spreadAngle * hit.cone.m_t;
    hit.cone.width = cone.width;
}
} // namespace TarnelNext
