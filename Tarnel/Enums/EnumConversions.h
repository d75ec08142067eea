#pragma once

// Conversions between core enumeration values and engine values. Each is a
// pure function; a value outside its table never falls back to a default
// but raises ObException naming the offending node (status -18, frame-buffer
// formats -8).
#include <cstdint>

#include <KaltorTypes.h>
#include <SGTypes.h>

#include "Enums/EngineEnums.h"
// The render context's stage mask, shared with the second engine.
#include "engineplugin/RenderModes.h"

namespace Tarnel
{
PostEffectType ObToTarnelPostEffectType(kzr_post_effect_type type, SGNode* node);
CompNodeType ObToTarnelCompositeType(kzr_composite_type type, SGNode* node);
// Tone-mapping operators 0 to 6 pass unchanged.
uint32_t ObToTarnelToneMappingType(uint32_t op, SGNode* node);
ImageFilterType ObToTarnelImageFilterType(uint32_t filter, SGNode* node);
// Core colour spaces 1 to 4 give engine 0 to 3 (sRGB, Adobe RGB, Rec. 2020, DCI-P3).
uint32_t ObToTarnelColorSpace(uint32_t space, SGNode* node);
// Writes "sobol", "random" or "cmj" with its terminator; out holds at least 7 bytes.
void ObToTarnelSamplerType(uint32_t type, SGNode* node, char* out);
FrameBufferType ObToTarnelFrameBufferType(const kzr_framebuffer_format& format, SGNode* node);
ShaderNodeType ObToTarnelMaterialType(kzr_material_node_type type, SGNode* node);

// The conversions the renderer offers as members (they name the renderer's
// context node in their errors).
AOVChannel ObrinRenderToTarnelAOV(kzr_aov aov, SGNode* node);
uint32_t KZRtoTarnel_subdinterop(kzr_subdiv_boundary_interfop_type rule, SGNode* node);
InputLookups KZRtoTarnel_lookup(uint32_t lookup, SGNode* node);
uint32_t TarneltoKZR_lookup(InputLookups lookup, SGNode* node);
TransformTypes KZRtoTarnel_MaterialTransform(uint32_t op, SGNode* node);
uint32_t TarneltoKZR_MaterialTransform(TransformTypes op, SGNode* node);
UvProceduralTypes KZRtoTarnel_uvtype(uint32_t type, SGNode* node);
uint32_t TarneltoKZR_uvtype(UvProceduralTypes type, SGNode* node);
uint32_t KZRtoTarnel_textureWrap(kzr_image_wrap_type wrap, SGNode* node);
uint32_t KZRtoTarnel_textureFilter(kzr_image_filter_type filter, SGNode* node);
ArithmeticOps KZRtoTarnel_arithmeticOp(kzr_material_node_arithmetic_operation op, SGNode* node);
kzr_material_node_arithmetic_operation TarneltoKZR_arithmeticOp(ArithmeticOps op, SGNode* node);
} // namespace Tarnel
