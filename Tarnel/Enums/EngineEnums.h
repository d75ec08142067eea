#pragma once

// Engine-side enumerations whose numbers the front end converts core values
// into. The values are compiled into the engine's kernel sources as well, so
// they never change.
#include "ClKernels/CompTypes.h"
#include "ClKernels/MaterialTypes.h"
#include "FrameBuffer/AovChannels.h"

#include <cstdint>

namespace Tarnel
{
enum PostEffectType : int32_t
{
    POST_EFFECT_TONE_MAPPING = 0,
    POST_EFFECT_DOWN_SAMPLER = 1,
    POST_EFFECT_NORMALIZATION = 2,
    POST_EFFECT_COLOR_SPACE = 3,
    POST_EFFECT_GAMMA_CORRECTION = 4,
    POST_EFFECT_SIMPLE_TONE_MAPPING = 5,
    POST_EFFECT_SHADOW_NORMALIZATION = 6,
    POST_EFFECT_BLOOM = 7,
};

enum FrameBufferType : int32_t
{
    FRAMEBUFFER_FLOAT4 = 0,
    FRAMEBUFFER_HALF4 = 1,
};

// The output channels: the engines' shared list, then the trailing channels.
enum AOVChannel : int32_t
{
    KALTOR_AOV_CHANNELS(KALTOR_AOV_ENUMERATOR)
    KALTOR_AOV_TRAILING_CHANNELS(KALTOR_AOV_TRAILING_ENUMERATOR)
};
static_assert(AOV_DEBUG0 == KALTOR_AOV_CHANNEL_COUNT);
static_assert(AOV_FRAMEBUFFER == 34);

// Texture option bits.
enum TextureOptions : uint32_t
{
    TEXTURE_FILTER_NEAREST = 1,
    TEXTURE_FILTER_LINEAR = 2,
    TEXTURE_WRAP_REPEAT = 4,
    TEXTURE_WRAP_MIRRORED_REPEAT = 8,
    TEXTURE_WRAP_CLAMP_TO_EDGE = 16,
    TEXTURE_WRAP_CLAMP_TO_BORDER = 32,
    TEX_WRAP_CLAMP_ZERO = 64,
    TEX_WRAP_CLAMP_ONE = 128,
};

// The material enumerations (shader node types, arithmetic operations,
// input look-ups, uv and transform codes) are shared with the device code
// and live in ClKernels/MaterialTypes.h; these are the front end's names.
using InputLookups = Inputs;
using ArithmeticOps = Ops;
} // namespace Tarnel

// The engine's pixel filters (outside the engine namespace, as the kernels
// name them).
enum ImageFilterType : int32_t
{
    IF_NONE = 0,
    IF_BOX,
    IF_TRIANGLE,
    IF_GAUSSIAN,
    IF_MITCHELL,
    IF_LANCZOS,
    IF_BLACKMANHARRIS,
};
