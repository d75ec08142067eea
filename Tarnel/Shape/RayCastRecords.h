#pragma once

// The records the GPU casters exchange with the path tracer and the scene
// kernels: rays, hits, hit normals and one ShapeData per bound shape. Sizes
// and offsets are fixed; the device programs read the same bytes.
#include "Math/VectorTypes.h"
#include "Shape/Face.h"

#include <cstddef>
#include <cstdint>

namespace Tarnel
{
// A segment from m_from to m_to. m_from.w is 1 for a live ray, 0 for a dead
// one; m_to.w is the ray's time within the shutter interval.
struct Ray
{
    float4 m_from;
    float4 m_to;
};
static_assert(sizeof(Ray) == 32);

struct Hit
{
    // m_idx of a curve hit; -1 is no hit.
    static constexpr int32_t kNoHit = -1;
    static constexpr int32_t kCurveHit = -2;
    // m_subShapeIdx of a path that was terminated.
    static constexpr int32_t kTerminated = -2;

    float m_fraction; // segment fraction of the closest hit, 1 for none
    int32_t m_idx;    // face index plus the shape's face index shift
    int32_t m_subShapeIdx;

    static Hit cleared() { return {1.f, -1, -1}; }
};
static_assert(sizeof(Hit) == 12);

struct HitNormal
{
    float4 m_ng;
    float4 m_ns;
    float4 m_uv;  // (u, v, w, w) of set 0
    float4 m_uv1; // same form, set 1
    uint32_t m_flags; // bit 0: second triangle of a quad
    uint32_t m_materialIdx;
    uint16_t m_vtxValues[4]; // halves of value sets 0..3
};
static_assert(sizeof(HitNormal) == 80);

struct ShapeData
{
    static constexpr uint32_t kNoRoot = 0xFFFFFFFFu;
    static constexpr uint32_t kPerFaceMaterial = 0xFFFFFFFFu;

    float4 m_translation;
    float4 m_quaternion;
    float4 m_linearMotion;
    float4 m_angularMotion; // axis xyz, rate in w (radians per unit time)
    float4 m_scaleMotion;
    uint32_t m_rootIdx;
    uint32_t m_materialIdx;
    uint64_t m_shapeAddr;
    float4 m_scale;
    float4 m_origin;
    float4 m_uvRangeMin;
    float4 m_uvRangeMax;
    float4 m_uv1RangeMin;
    float4 m_uv1RangeMax;
    uint32_t m_flags;
    uint8_t m_hasUv;
    uint8_t m_padd00;
    uint16_t m_objectGroupId;
    uint16_t m_userIdx;
    uint16_t m_renderLayerMask;
    uint32_t m_faceIndexShift;
    uint32_t m_vOffset;
    uint32_t m_nOffset;
    uint32_t m_t0Offset;
    uint32_t m_t1Offset;
    uint32_t m_faceOffset;
    uint32_t m_tangentOffset;
    uint32_t m_nVtx;
    uint32_t m_nVtxValueSets;
};
static_assert(sizeof(ShapeData) == 240);
static_assert(offsetof(ShapeData, m_rootIdx) == 80);
static_assert(offsetof(ShapeData, m_shapeAddr) == 88);
static_assert(offsetof(ShapeData, m_scale) == 96);
static_assert(offsetof(ShapeData, m_flags) == 192);
static_assert(offsetof(ShapeData, m_objectGroupId) == 198);
static_assert(offsetof(ShapeData, m_faceIndexShift) == 204);
static_assert(offsetof(ShapeData, m_vOffset) == 208);
static_assert(offsetof(ShapeData, m_nVtxValueSets) == 236);
static_assert(offsetof(HitNormal, m_flags) == 64);
static_assert(offsetof(HitNormal, m_vtxValues) == 72);
} // namespace Tarnel
