#pragma once

// The kernel records on the host: the texts KernelDefines, KernelConstants,
// Aabb, Types, SoaAccess, s_Ray, LpeTypes and PathState compiled as C++
// inside namespace TarnelNext with CPU_IMPLEMENTATION defined, so that host
// code fills device buffers with the very layouts the kernels read. What the
// texts skip on the host comes from the host headers included first: the
// camera record, the common library's box, node and light kinds, texture
// kinds and limits, the light-path-expression limits and automaton state,
// the environment-override slots.
#ifndef CPU_IMPLEMENTATION
#define CPU_IMPLEMENTATION 1
#endif

#include "Common/Regex.h"
#include "Common/VectorTypes.h"
#include "Core/ClKernels/Camera.h"
#include "Core/IblOverride.h"
#include "Core/LpeConstants.h"
#include "Material/Texture/TextureTypes.h"

#include <Base/LightType.h>
#include <Base/NodeType.h>
#include <Math/Aabb.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace TarnelNext
{
typedef uint64_t u64;
typedef uint32_t u32;
typedef uint16_t u16;
typedef uint8_t u8;
typedef int64_t i64;
typedef int32_t i32;
typedef int16_t i16;
typedef int8_t i8;
using Tarnel::Aabb;
using Tarnel::float3;
using Tarnel::uint2;
using Tarnel::LightType;
using Tarnel::NodeType;
using enum Tarnel::LightType;
using enum Tarnel::NodeType;
} // namespace TarnelNext

#include "Core/ClKernels/KernelDefines.cl"

namespace TarnelNext
{
#include "Core/ClKernels/KernelConstants.cl"
#include "Core/ClKernels/Aabb.cl"
#include "Core/ClKernels/Types.cl"
#include "Core/ClKernels/SoaAccess.cl"
#include "Core/ClKernels/s_Ray.cl"
#include "Core/ClKernels/LpeTypes.cl"
#include "Core/ClKernels/PathState.cl"

// The layouts the device programs read (checked against the device compiler
// by the layout probe of the tests).
static_assert(sizeof(LpePath) == 48 && offsetof(LpePath, m_throuputx) == 36 && sizeof(LpePathSet) == 772);
static_assert(sizeof(LpePathData) == 52 && offsetof(LpePathData, m_localIdx) == 48);
static_assert(sizeof(State) == 16 && sizeof(FiltersAovs) == 1032);
static_assert(sizeof(PathData) == 80 && offsetof(PathData, m_prevN) == 40 && offsetof(PathData, m_accumulation) == 64);
static_assert(offsetof(PathData, m_lightNum) == 70 && sizeof(ShadowRayData) == 32);
static_assert(sizeof(XformShapeData) == 48 && sizeof(XformLightData) == 32);
static_assert(sizeof(XformNodeHeader) == 176 && alignof(XformNodeHeader) == 16);
static_assert(offsetof(XformNodeHeader, m_translation) == 16 && offsetof(XformNodeHeader, m_scale1) == 96);
static_assert(offsetof(XformNodeHeader, m_visibility) == 112 && offsetof(XformNodeHeader, m_flags) == 116);
static_assert(offsetof(XformNodeHeader, m_transmissionx) == 120 && offsetof(XformNodeHeader, m_uid) == 126);
static_assert(offsetof(XformNodeHeader, u) == 128);
static_assert(offsetof(XformShapeData, m_vtxOffsets) == 16 && offsetof(XformShapeData, m_auxOffset) == 28);
static_assert(offsetof(XformShapeData, m_uvBufferStride) == 32 && offsetof(XformShapeData, m_padds) == 36);
static_assert(offsetof(XformCurveData, m_strandAttributeExistence) == 24);
static_assert(offsetof(XformLightData, m_intensity) == 16);
static_assert(sizeof(CameraDataType) == 128);
static_assert(sizeof(TrianglePairNode) == 64 && offsetof(TrianglePairNode, shape_id) == 48);
static_assert(sizeof(TextureNodeHeader) == 64);
static_assert(offsetof(TextureNodeHeader, m_maxMipLevel) == 16 && offsetof(TextureNodeHeader, m_mipDataOffsets) == 20);
static_assert(offsetof(TextureNodeHeader, m_dataOffset) == 48 && offsetof(TextureNodeHeader, m_gamma) == 52);
static_assert(offsetof(TextureNodeHeader, m_padds) == 56);
static_assert(sizeof(FaceHeader) == 16);
static_assert(sizeof(Ray) == 32);
static_assert(sizeof(Hit) == 28 && offsetof(Hit, m_bx) == 12 && offsetof(Hit, m_nx) == 20);
static_assert(sizeof(HitMin) == 12);
static_assert(sizeof(RayCone) == 16);
static_assert(sizeof(ShaderInputs) == 192 && offsetof(ShaderInputs, cone) == 128);
static_assert(offsetof(ShaderInputs, m_shapeIdx) == 152 && offsetof(ShaderInputs, m_uv) == 160);
static_assert(offsetof(ShaderInputs, m_uv1) == 168 && offsetof(ShaderInputs, m_materialIdx) == 176);
static_assert(offsetof(ShaderInputs, m_traverseLoopCount) == 180 && offsetof(ShaderInputs, m_padd2) == 188);
static_assert(sizeof(ShaderInputsHot) == 40 && offsetof(ShaderInputsHot, m_materialIdx) == 36);
static_assert(sizeof(ShaderInputsCold) == 32 && offsetof(ShaderInputsCold, m_uvx) == 12);
static_assert(offsetof(ShaderInputsCold, m_uv1x) == 18 && offsetof(ShaderInputsCold, m_bvhCount) == 24);
static_assert(sizeof(MaterialBits) == 20 && offsetof(MaterialBits, u) == 8);
static_assert(sizeof(MaterialHeader) == 20 && offsetof(MaterialHeader, m_flags) == 12);
static_assert(offsetof(MaterialHeader, m_userId) == 16);
static_assert(sizeof(Curve) == 80 && offsetof(Curve, m_rs) == 64 && offsetof(Curve, m_strandid) == 76);
static_assert(sizeof(Aabb) == 32 && offsetof(Aabb, m_max) == 0 && offsetof(Aabb, m_min) == 16);
static_assert(NODE_NULL == 0xffffffffu && NODE_CLOSURE_TRANSPARENT == 41 && NODE_HSV_TO_RGB == 525);
static_assert(NODE_CUSTOM_TEXTURE == 776 && MATX_CLOSURE_END == 13 && NODE_CLOSURE_END == 47);
} // namespace TarnelNext
