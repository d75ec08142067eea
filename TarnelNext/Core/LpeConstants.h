#pragma once

// Limits and channel numbers that the host side of light path expressions,
// the AOV descriptors and the resolve share with the device kernels.
#include <FrameBuffer/AovChannels.h>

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

// The engine's numbering of output channels, that of its device code
// (Core/ClKernels/Types.cl): the engines' shared list, the light path
// expression channel, then the trailing channels. AOV_COLOR is the colour
// frame buffer and AOV_MATERIAL_ID the material index channel.
enum AovChannel : uint32_t
{
    KALTOR_AOV_CHANNELS(KALTOR_AOV_ENUMERATOR)
    AOV_LPE,
    KALTOR_AOV_TRAILING_CHANNELS(KALTOR_AOV_TRAILING_ENUMERATOR)
    AOV_COLOR = AOV_FRAMEBUFFER,
    AOV_MATERIAL_ID = AOV_MATERIAL_IDX,
};
static_assert(AOV_LPE == KALTOR_AOV_CHANNEL_COUNT && AOV_COLOR == 35);
} // namespace TarnelNext
