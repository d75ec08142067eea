#pragma once

// Types and constants the material-file tools need from the core interface.
// The public headers do not yet carry the material-node input keys, so the
// ones these tools use are defined here, with the values and names of the
// interface; once Kaltor.h defines them this block steps aside.

#include "Kaltor.h"

#ifndef KZR_MATERIAL_INPUT_COLOR
typedef kzr_uint kzr_material_node_input;

#define KZR_MATERIAL_INPUT_COLOR 0x0u
#define KZR_MATERIAL_INPUT_COLOR0 0x1u
#define KZR_MATERIAL_INPUT_COLOR1 0x2u
#define KZR_MATERIAL_INPUT_NORMAL 0x3u
#define KZR_MATERIAL_INPUT_DATA 0x5u
#define KZR_MATERIAL_INPUT_ROUGHNESS 0x6u
#define KZR_MATERIAL_INPUT_IOR 0x7u
#define KZR_MATERIAL_INPUT_WEIGHT 0xBu
#define KZR_MATERIAL_INPUT_OP 0xCu
#define KZR_MATERIAL_INPUT_VALUE 0xFu
#define KZR_MATERIAL_INPUT_ANISOTROPIC 0x19u
#define KZR_MATERIAL_INPUT_RADIUS 0x22u
#define KZR_MATERIAL_INPUT_0 0x27u
#define KZR_MATERIAL_INPUT_1 0x28u
#define KZR_MATERIAL_INPUT_TANGENT 0x2Eu
#define KZR_MATERIAL_INPUT_DISTRIBUTION 0x2Fu
#define KZR_MATERIAL_INPUT_BASE 0x30u
#define KZR_MATERIAL_INPUT_TINT 0x31u
#define KZR_MATERIAL_INPUT_EXPONENT 0x32u
#define KZR_MATERIAL_INPUT_AMPLITUDE 0x33u
#define KZR_MATERIAL_INPUT_PIVOT 0x34u
#define KZR_MATERIAL_INPUT_POSITION 0x35u
#define KZR_MATERIAL_INPUT_AMOUNT 0x36u
#define KZR_MATERIAL_INPUT_AXIS 0x37u
#define KZR_MATERIAL_INPUT_LUMACOEFF 0x38u
#define KZR_MATERIAL_INPUT_REFLECTIVITY 0x39u
#define KZR_MATERIAL_INPUT_EDGE_COLOR 0x3Au
#define KZR_MATERIAL_INPUT_VIEW_DIRECTION 0x3Bu
#define KZR_MATERIAL_INPUT_INTERIOR 0x3Cu
#define KZR_MATERIAL_INPUT_OCTAVES 0x3Du
#define KZR_MATERIAL_INPUT_LACUNARITY 0x3Eu
#define KZR_MATERIAL_INPUT_DIMINISH 0x3Fu
#endif

