#pragma once

// Limits and channel numbers that the host side of light path expressions,
// the AOV descriptors and the resolve share with the device kernels.
#include <cstdint>

namespace TarnelNext
{
// Expressions one sample can be filtered against.
constexpr int32_t MAX_LPE_PER_SAMPLE = 16;
// States of one expression in a per-sample filter record.
constexpr int32_t COMPILED_REG_SIZE = 64;
// Bytes of a recorded path, its terminator included.
constexpr int32_t MAX_LPE_STATES = 32;
// Bytes of an expression text and of its translation, terminator included.
constexpr int32_t MAX_LPE_LENGTH = 128;
// Entries of the colour table of the id AOVs.
constexpr int32_t TNN_COLOR_TABLE_SIZE = 65536;

// The engine's own numbering of output channels: the ones the resolve gives
// their own rule (every other channel is a plain average) and the ones the
// CPU integrator fills.
enum AovChannel : uint32_t
{
    AOV_OPACITY = 0,
    AOV_WORLD_COORD = 1,
    AOV_UV = 2,
    AOV_MATERIAL_ID = 3,
    AOV_DIFFUSE_ALBEDO = 4,
    AOV_GEOM_NORMAL = 5,
    AOV_SHADING_NORMAL = 6,
    AOV_DEPTH = 7,
    AOV_OBJECT_ID = 8,
    AOV_SHADOW_CATCHER = 11,
    AOV_REFLECTION_CATCHER = 12,
    AOV_BACKGROUND = 13,
    AOV_VELOCITY = 14,
    AOV_LPE = 29,
    AOV_COLOR = 35,
};
} // namespace TarnelNext
