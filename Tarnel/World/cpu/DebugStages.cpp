/*
 * Turns the state of a hit into a false-colour contribution to the pixel. The stage in the options
 * selects one case of a switch; the simple views copy or remap shading inputs, while wireframe,
 * texture detail and ambient occlusion go through helpers that read the hit record, the
 * differential rays or a new probe ray. Values are added, not assigned, so the caller's pixel
 * accumulates. Nothing is kept between calls, and the hit fields of the ray are read only once a
 * hit is confirmed.
 */
#include "World/cpu/DebugStages.h"

#include "Material/closures/ShaderInputs.h"
#include "Math/VectorMath.h"
#include "RayCast/RayCastUtils.h"
#include "EngineBase/Option.h"
#include "Shape/Face.h"
#include "Shape/ShapeBase.h"
#include "EngineBase/PathSampling.h"
#include "World/cpu/RtEmbree.h"
#include "World/cpu/RtEmbreeImpl.h"
#include "World/cpu/WorldRT.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Tarnel::RtEmbreePtImpl
{
namespace
{
using namespace RtEmbreeImpl;

void addXyz(float4& pixel, const float4& v)
{
    pixel.x += v.x;
    pixel.y += v.y;
    pixel.z += v.z;
}

// Maps components from [-1, 1] to [0, 1] so that negative directions stay visible: -1 becomes 0, 0
// becomes 0.5.
float4 halfShifted(const float4& v) { return {(v.x + 1.f) * 0.5f, (v.y + 1.f) * 0.5f, (v.z + 1.f) * 0.5f, 0.f}; }

bool allZero(const float4& v) { return v.x == 0.f && v.y == 0.f && v.z == 0.f && v.w == 0.f; }

// The argument order matters for NaN: std::max(0.f, v) returns its first argument when the
// comparison fails, so NaN becomes 0.
float clamp01(float v) { return std::min(1.f, std::max(0.f, v)); }

// Where the ray origin + t dir meets the plane.
float4 onPlane(const float4& plane, const float4& origin, const float4& dir)
{
    const float t = RayCastUtils::castRay(plane, origin, origin + dir);
    return origin + t * dir;
}

// 1 away from the hit face's edges, falling to 0 on them over one pixel
// footprint.
float wireframeWeight(const ERay& ray, const WorldRT* world, const RtEmbree* rt, const float4& ng, const float4& p,
                      const float4& rxOrigin, const float4& rxDir, const float4& ryOrigin, const float4& ryDir,
                      bool& hasFace)
{
    const ShapeBase* shape = getHitShape(world, ray, rt);
    const Face* face = getHitFace(world, ray, rt);
    hasFace = shape != nullptr && face != nullptr;
    if (!hasFace) return 0.f;

    // Plane through p with normal ng, in the form dot(ng, x) + w = 0. Meeting it with the two
    // differential rays shows how far one pixel step moves on the surface.
    const float4 plane = {ng.x, ng.y, ng.z, -dot3(ng, p)};
    const float4 p1 = onPlane(plane, rxOrigin, rxDir);
    const float4 p2 = onPlane(plane, ryOrigin, ryDir);
    const float footprint = std::min(length3(p1 - p), length3(p2 - p));

    const float4* vertices = shape->getVtxPtr();
    const int nVertices = shape->getNVtx();
    float4 c[4];
    for (int k = 0; k < 4; ++k)
    {
        const int v = face->m_v[k];
        // A triangle may have no valid fourth index, so an index out of range reads as the local
        // origin instead of memory outside the vertex array.
        const float4 local = vertices != nullptr && v >= 0 && v < nVertices ? vertices[v] : float4{0, 0, 0, 0};
        c[k] = shape->transform(local);
    }
    int edges[3][2] = {{0, 1}, {1, 2}, {2, 0}};
    int nEdges = 3;
    if (face->m_type == FACE_QUAD)
    {
        // The quad's diagonal (c0, c2) is not an edge.
        nEdges = 2;
        // The quad is split along c0-c2, and v > u selects the half holding c2-c3 and c3-c0;
        // otherwise c0-c1 and c1-c2 remain.
        if (ray.v > ray.u)
            edges[0][0] = 2, edges[0][1] = 3, edges[1][0] = 3, edges[1][1] = 0;
    }
    float least = std::numeric_limits<float>::max();
    for (int e = 0; e < nEdges; ++e) least = std::min(least, dist2(c[edges[e][0]], c[edges[e][1]], p));
    const float d = std::sqrt(least);
    // With a footprint of 0.02 and a distance of 0.005 the weight is 0.25. A zero footprint takes
    // the other branch, so it never divides.
    return footprint > d ? d / footprint : 1.f;
}

float4 lodView(const ERay& ray, const WorldRT* world, const RtEmbree* rt, const float4& rxOrigin,
               const float4& rxDir, const float4& ryOrigin, const float4& ryDir)
{
    const float4 g = ComputeTextureDifferentials(world, ray, rt, rxOrigin, rxDir, ryOrigin, ryDir);
    // Lengths of the two texture-coordinate steps, in texels of a 1024-wide texture. The longer
    // one decides: 1/128 gives 8 texels, hence level 3. A zero step gives minus infinity, which
    // the ramp shows as red.
    const float lx = 1024.f * std::sqrt(g.x * g.x + g.y * g.y);
    const float ly = 1024.f * std::sqrt(g.z * g.z + g.w * g.w);
    return textureLodColor(std::log2(std::max(lx, ly)));
}

// (1, 1, 1) when a cosine-weighted probe from the side the ray came from
// escapes within the ambient-occlusion length.
bool aoProbeEscapes(const RtEmbree* rt, const ERay& ray, const WorldRT* world, const ShaderInputs& inputs,
                    const float4& n, const float4& ng, const float4& p, RandomNumberGenBase& generator,
                    const Option& options)
{
    // Picks the side of the surface facing the incoming ray; the same sign turns both the
    // hemisphere and the offset.
    const float s = dot3(-1.f * inputs.m_inVec, ng) > 0.f ? 1.f : -1.f;
    const float4 direction = getRandomHemiSphericalCosWeighted(s * n, &generator);
    // The probe starts at distance 0, so the offset along ng is what keeps it from hitting its own
    // surface.
    ERay probe = setRay(p + (s * options.m_rayCastEpsilon) * ng, direction, 0.f, options.m_aoRayLength, ray.time);
    intersect(rt, world, probe);
    return !RtEmbreeImpl::hasHit(probe);
}
} // namespace

bool isDebugStage(uint32_t stage)
{
    // Relies on the stages from ray direction to bitangent having consecutive values; a view added
    // to the switch must be covered here too.
    return (stage >= STAGE_RAY_DIRECTION && stage <= STAGE_BITANGENT) || stage == STAGE_AMBIENT_OCCLUSION;
}

float4 textureLodColor(float D)
{
    // Written as a negation so that NaN is caught here as well; D <= 0 would let it through.
    if (!(D > 0.f)) return {1.f, 0.f, 0.f, 0.f};
    if (D > 7.f) return {0.f, 0.f, 1.f, 0.f};
    // Falls from 2 at D = 0 to 0 at D = 7, and both halves give pure green at a = 1, so the ramp
    // has no jump at 3.5. D = 1.75 gives a = 1.5, which is yellow.
    const float a = (7.f - D) / 3.5f;
    if (D < 3.5f) return {clamp01(2.f * (a - 1.f)), clamp01(2.f * (2.f - a)), 0.f, 0.f};
    return {0.f, clamp01(2.f * a), clamp01(2.f * (1.f - a)), 0.f};
}

bool processNonGI(RtEmbree* rt, ERay& ray, const WorldRT* world, const ShaderInputs& inputs, const float4& n,
                  const float4& ng, const float4& p, RandomNumberGenBase& generator, int2, float4& pixel,
                  const Option& options, bool hasHit, float, const float4& rxOrigin, const float4& rxDir,
                  const float4& ryOrigin, const float4& ryDir)
{
    const uint32_t stage = options.m_stage;
    if (!hasHit) return missEndsPath(stage);
    switch (stage)
    {
    case STAGE_RAY_DIRECTION:
        pixel.x += inputs.m_inVec.x;
        pixel.y += inputs.m_inVec.y;
        return true;
    case STAGE_POSITION:
        addXyz(pixel, p);
        return true;
    case STAGE_NORMAL:
        addXyz(pixel, halfShifted(n));
        return true;
    case STAGE_TEXCOORD:
        // Keeps the fractional part, also for negative coordinates: -0.25 becomes 0.75.
        pixel.x += inputs.m_uv.x - std::floor(inputs.m_uv.x);
        pixel.y += inputs.m_uv.y - std::floor(inputs.m_uv.y);
        return true;
    case STAGE_MATERIAL_COLOR:
        addXyz(pixel, world->lookupColorTable(static_cast<int>(getMaterialIdx(world, ray, rt))));
        return true;
    case STAGE_WIREFRAME:
    {
        bool hasFace = false;
        const float w = wireframeWeight(ray, world, rt, inputs.m_ng, p, rxOrigin, rxDir, ryOrigin, ryDir, hasFace);
        if (hasFace) addXyz(pixel, {w, w, w, 0.f});
        return true;
    }
    case STAGE_TEXTURE_LOD:
        addXyz(pixel, lodView(ray, world, rt, rxOrigin, rxDir, ryOrigin, ryDir));
        return true;
    case STAGE_TANGENT:
        // A zero tangent would be shifted to mid grey and look like a real direction, so nothing
        // is added for it.
        if (!allZero(inputs.m_dpdu)) addXyz(pixel, halfShifted(inputs.m_dpdu));
        return true;
    case STAGE_BITANGENT:
        if (!allZero(inputs.m_dpdv)) addXyz(pixel, halfShifted(inputs.m_dpdv));
        return true;
    case STAGE_AMBIENT_OCCLUSION:
        // One probe gives only 0 or 1; the grey levels come from averaging over samples.
        if (aoProbeEscapes(rt, ray, world, inputs, n, ng, p, generator, options)) addXyz(pixel, {1.f, 1.f, 1.f, 0.f});
        return true;
    default:
        return false;
    }
}
} // namespace Tarnel::RtEmbreePtImpl
