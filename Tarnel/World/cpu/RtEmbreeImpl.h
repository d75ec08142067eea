#pragma once

// What the CPU path tracer knows about a ray and its hit, as free functions
// over the engine's ray record: ray set-up and flags, hit tests, the hit
// shape, face and material, texture coordinates, per-vertex values, texture
// differentials, the tangent frame and the normals. They own no data and
// read the world's shape list, the renderer's instance-to-shape table and
// the shapes' geometry.
//
// Normals come back in the hit shape's own frame, corrected for its scale
// but not rotated; positions used internally are taken to world space with
// the shape's transform.
//
// Interpolation over a hit: a quad (0, 1, 2, 3) is the triangle pair
// (0, 1, 3) and (2, 3, 1); a hit with u + v > 1 lies in the second, whose own
// weights are (1 - u, 1 - v). A triangle uses corners (0, 1, 2) and weights
// (u, v). A value A is A(c0) + (A(c1) - A(c0)) s + (A(c2) - A(c0)) t.
#include <cstdint>

#include <emmintrin.h>

#include "Base/LightType.h"
#include "Math/VectorTypes.h"
#include "World/cpu/ERay.h"
#include "World/cpu/RayBuild.h"

namespace Tarnel
{
class LightBase;
class MaterialNode;
class RtEmbree;
class Scene;
class ShapeBase;
class WorldRT;
struct Face;
struct FaceUvs;
struct ShaderInputs;

namespace RtEmbreeImpl
{
// The corners and weights of the triangle a hit lies in.
struct HitTriangle
{
    int c[3];
    float s, t;
};

// A hit looked up once, for the functions below that take it instead of the
// world, ray and renderer: each of those would otherwise find the instance,
// shape and face again.
struct HitLookup
{
    // The hit shape (getHitShape); null without one.
    const ShapeBase* shape = nullptr;
    // The shape whose geometry it shows (its parent for an instance).
    const ShapeBase* mesh = nullptr;
    // The ray names a primitive.
    bool primitive = false;
    bool curve = false;
    // The hit face of a mesh, null for misses, curves and primitive ids the
    // shape does not have; tri is set when it is not null.
    const Face* face = nullptr;
    // The face's uv entries and its area light (-1 for none), set with the
    // face.
    const FaceUvs* uvs = nullptr;
    int32_t light = -1;
    HitTriangle tri{};
    // The normal entries the face indexes (the mesh's), set with the face.
    const half4* normals = nullptr;
    uint64_t nNormals = 0;
};
HitLookup lookUpHit(const WorldRT* world, const ERay& ray, const RtEmbree* rt);

// Segment (0, 0), engine word 0, no geometry, primitive or instance.
inline void clear(ERay& ray)
{
    ray.tnear = ray.tfar = 0.f;
    ray.m_engineWord = 0;
    ray.geomID = ray.primID = ray.instID = ERay::kInvalidId;
}
// A cleared ray from origin along direction (xyz), every mask bit set.
// Inline: every bounce and light sample makes one, and a record built in
// the caller's frame is not copied out of a call's.
inline ERay setRay(const float4& origin, const float4& direction, float tnear, float tfar, float time)
{
    ERay ray;
    buildRay(ray, origin, direction, tnear, tfar, time, 0xFFFFFFFFu);
    return ray;
}
inline void setTNear(ERay& ray, float tnear) { ray.tnear = tnear; }
inline void setRayMask(ERay& ray, uint32_t mask) { ray.mask = mask; }
inline uint32_t getRayMask(const ERay& ray) { return ray.mask; }
inline void enableRayFlag(ERay& ray, uint32_t bits) { ray.mask |= bits; }
inline void disableRayFlag(ERay& ray, uint32_t bits) { ray.mask &= ~bits; }
// Origin and direction (w 0), put together in a register: an aggregate of
// the three floats may be built on the stack and read back whole, a load
// that waits on the stores.
inline float4 getFrom(const ERay& ray)
{
    float4 r;
    _mm_store_ps(&r.x, _mm_setr_ps(ray.org[0], ray.org[1], ray.org[2], 0.f));
    return r;
}
inline float4 getDir(const ERay& ray)
{
    float4 r;
    _mm_store_ps(&r.x, _mm_setr_ps(ray.dir[0], ray.dir[1], ray.dir[2], 0.f));
    return r;
}
inline bool hasHit(const ERay& ray) { return ray.instID != ERay::kInvalidId && ray.geomID != ERay::kInvalidId; }
inline bool hasSecondTriHit(const ERay& ray) { return hasHit(ray) && ray.u + ray.v > 1.f; }
inline uint32_t getEmbreeInstID(const ERay& ray) { return ray.instID; }
// A synthetic hit at distance (a scattering event inside a volume): ids 0,
// normal (0, 1, 0).
void fillHit(ERay& ray, float distance);
// Points the ray at world shape index directly (primitive 0).
void setShapeIdx(ERay& ray, const RtEmbree* rt, uint32_t index);
// The world shape index of the hit instance; 0xFFFFFFFF for an instance id
// outside the table (a cleared ray among them).
uint32_t getShapeIdx(const ERay& ray, const RtEmbree* rt);

// The hit shape, its face record and its material; null without a hit (or
// when the instance id names no shape).
const ShapeBase* getHitShape(const WorldRT* world, const ERay& ray, const RtEmbree* rt);
const Face* getHitFace(const WorldRT* world, const ERay& ray, const RtEmbree* rt);
const MaterialNode* getMaterial(const WorldRT* world, const ERay& ray, const RtEmbree* rt);
// Index of the hit material in the scene's material system; 0 without a
// material or a material system.
uint32_t getMaterialIdx(const WorldRT* world, const ERay& ray, const RtEmbree* rt);

// Texture coordinates of uv set 0 or 1 (any set but 0 reads set 1).
float3 getUv(const WorldRT* world, const ERay& ray, const RtEmbree* rt, int uvSet);
// Interpolated per-vertex value of a channel; 0 for curves and misses.
float getVtxValue(const WorldRT* world, const ERay& ray, const RtEmbree* rt, int channel);
// (du/dx, dv/dx, du/dy, dv/dy): uv set 0 where the two offset rays meet the
// hit face's plane, less the uv of the ray itself. Zero for curves, shapes
// without uv set 0, faces of zero area and offset rays parallel to the face.
float4 ComputeTextureDifferentials(const WorldRT* world, const ERay& ray, const RtEmbree* rt, float4 rxOrigin,
                                   float4 rxDir, float4 ryOrigin, float4 ryDir);
// Tangent and bitangent about the shading normal inputs.m_n: from vertex
// tangents, else from the uv parameterisation, else a fixed basis.
void calcTangentAxi(const WorldRT* world, const ERay& ray, const RtEmbree* rt, const ShaderInputs& inputs,
                    float4& tangent, float4& bitangent);
// Unit normals in the shape's frame, scale applied; (0, 1, 0, 0) without a
// primitive.
float4 getGeomNormal(const WorldRT* world, const ERay& ray, const RtEmbree* rt);
float4 getShadingNormal(const WorldRT* world, const ERay& ray, const RtEmbree* rt);

// The same values from a hit looked up once (ray is the ray of the lookup).
float3 getUv(const HitLookup& hit, const ERay& ray, int uvSet);
float getVtxValue(const HitLookup& hit, int channel);
float4 ComputeTextureDifferentials(const HitLookup& hit, const ERay& ray, float4 rxOrigin, float4 rxDir,
                                   float4 ryOrigin, float4 ryDir);
void calcTangentAxi(const HitLookup& hit, const ShaderInputs& inputs, float4& tangent, float4& bitangent);
float4 getGeomNormal(const HitLookup& hit, const ERay& ray);
float4 getShadingNormal(const HitLookup& hit, const ERay& ray);
// Both normals as the shading inputs take them: getSurfaceNormals in
// World/cpu/HitNormals.h.

// Nearest hit in the renderer's top-level scene; the world is not used.
void intersect(const RtEmbree* rt, const WorldRT* world, ERay& ray);

// The first scene light of the type, or null.
const LightBase* getLightByType(const Scene* scene, LightType type);
} // namespace RtEmbreeImpl
} // namespace Tarnel
