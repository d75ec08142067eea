/*
 * Translates enumeration values between the KZR API and the engine's numbering. Most conversions
 * index a constexpr table by the source value, with kNone marking values that have no counterpart,
 * and orFail turns that marker into a thrown error carrying the caller's scene node. Where both
 * sides share their numbers, below only checks the range. Lookups, transforms, uv types and
 * arithmetic operations also convert back, so the two directions of such a pair have to change
 * together.
 */
#include "Enums/EnumConversions.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <limits>

#include <Kaltor.h>
#include <ObException.h>

#include "engineplugin/InputChecks.h"

namespace Tarnel
{
namespace
{
// The smallest int32_t is used because 0 is a real result: POST_EFFECT_TONE_MAPPING, for one, is
// 0.
constexpr int32_t kNone = std::numeric_limits<int32_t>::min();
constexpr const char* kInvalidValue = "invalid KZR value";

// The entry of `table` at `value`, or kNone for values outside it.
template <size_t N>
int32_t lookup(const std::array<int32_t, N>& table, uint64_t value)
{
    // Callers cast enums to uint32_t first, so a negative value such as -1 arrives as 4294967295
    // and fails this one comparison.
    return value < N ? table[value] : kNone;
}

// `value` when it is below `count`, else kNone: for the tables that pass values unchanged.
int32_t below(uint64_t value, uint32_t count)
{
    // The bound is exclusive: with a count of 7, 6 passes and 7 gives kNone.
    return value < count ? static_cast<int32_t>(value) : kNone;
}

// The noreturn mark lets a function end in a call to fail without a return value, as
// KZRtoTarnel_textureFilter does. It holds only as long as KZR_THROW leaves by throwing.
[[noreturn]] void fail(int status, const char* message, SGNode* node)
{
    KZR_THROW(status, message, node);
}

// Compares with kNone alone, so 0 passes through as a valid result.
int32_t orFail(int32_t result, const char* message, SGNode* node)
{
    if (result == kNone)
        fail(KZR_ERROR_INTERNAL_ERROR, message, node);
    return result;
}

// Indexed by the core type, and the orders differ: core 1 gives POST_EFFECT_COLOR_SPACE, which is
// 3, and core 5 gives POST_EFFECT_BLOOM, which is 7. The down sampler and shadow normalization
// have no core value that leads to them.
constexpr std::array<int32_t, 6> kPostEffects = {
    POST_EFFECT_TONE_MAPPING,    POST_EFFECT_COLOR_SPACE,      POST_EFFECT_SIMPLE_TONE_MAPPING,
    POST_EFFECT_NORMALIZATION,   POST_EFFECT_GAMMA_CORRECTION, POST_EFFECT_BLOOM,
};

// Core type 0 has no engine node and is rejected like values of 15 and above.
constexpr std::array<int32_t, 15> kComposites = {
    kNone,              CNODE_ARITHMETIC,     CNODE_LERP_VALUE,       CNODE_INVERSE,
    CNODE_NORMALIZE,    CNODE_GAMMA_CORRECTION, CNODE_EXPOSURE,       CNODE_CONTRAST,
    CNODE_SIDE_BY_SIDE, CNODE_TONEMAP_ACES,   CNODE_TONEMAP_REINHARD, CNODE_TONEMAP_LINEAR,
    CNODE_FRAMEBUFFER,  CNODE_CONSTANT,       CNODE_LUT,
};

// Core AOV -> engine channel, from the channel list; the two core AOVs
// without a channel (the colour and the view shading normal) have their own
// texts.
constexpr std::array<int32_t, 31> kAovs = [] {
    // Filled during constant evaluation, so a channel list entry whose output is 31 or more stops
    // the build instead of writing past the table.
    std::array<int32_t, 31> table{};
    // Without this the gaps would read as 0, which could pass for a channel.
    table.fill(kNone);
#define TN_AOV_OUTPUT(name, channel, output) table[output] = name;
    KALTOR_AOV_CHANNELS(TN_AOV_OUTPUT)
#undef TN_AOV_OUTPUT
    return table;
}();
// Keeps the table in step with ObrinRenderToTarnelAOV, which rejects these two before it looks
// anything up.
static_assert(kAovs[KZR_AOV_COLOR] == kNone && kAovs[KZR_AOV_VIEW_SHADING_NORMAL] == kNone);

// Core lookup -> engine lookup; core 4 (the outgoing vector) has no engine value.
constexpr std::array<int32_t, 13> kLookups = {
    INPUT_UV,      INPUT_N,       INPUT_P,       INPUT_IN,           kNone,        INPUT_UV1, INPUT_P_LOCAL,
    INPUT_VALUE0,  INPUT_VALUE1,  INPUT_VALUE2,  INPUT_VALUE3,       INPUT_SHAPE_RANDOM, INPUT_USER_ID,
};

// The position is the core operation's number, so the order matters: core 7 gives OP_BC_X and core
// 33 gives LE_OP. A new operation needs kArithmeticReverse enlarged as well.
constexpr std::array<int32_t, 42> kArithmetic = {
    OP_ADD,       OP_SUB,          OP_MUL,          OP_DIV,          OP_SIN,       OP_COS,        OP_TAN,
    OP_BC_X,      OP_BC_Y,         OP_BC_Z,         OP_COMBINE,      OP_DOT3,      OP_CROSS3,     OP_LENGTH3,
    OP_NORMALIZE3, OP_POW,         OP_ACOS,         OP_ASIN,         OP_ATAN,      OP_AVERAGE_XYZ, OP_AVERAGE,
    OP_MIN,       OP_MAX,          OP_FLOOR,        OP_MOD,          OP_ABS,       OP_SHUFFLE_YZWX, OP_SHUFFLE_ZWXY,
    OP_SHUFFLE_WXYZ, OP_MAT_MUL,   OP_BC_W,         OP_DOT4,         OP_LOG,       LE_OP,         LT_OP,
    GE_OP,        GT_OP,           EQ_OP,           NE_OP,           AND_OP,       OR_OP,         TERNARY_OP,
};

// The exact inverse of kArithmetic over engine values 0 to 41.
constexpr std::array<int32_t, 42> kArithmeticReverse = [] {
    std::array<int32_t, 42> r{};
    for (auto& v : r)
        v = kNone;
    // Swaps index and entry: kArithmetic[33] is LE_OP, so slot LE_OP receives 33. An engine code
    // above 41 would index past the array and fail to compile.
    for (size_t core = 0; core < kArithmetic.size(); ++core)
        r[static_cast<size_t>(kArithmetic[core])] = static_cast<int32_t>(core);
    return r;
}();
static_assert([] {
    // 42 core values go into 42 slots, so if no slot is left empty, no two operations share an
    // engine code. Converting there and back therefore returns the starting value.
    for (int32_t v : kArithmeticReverse)
        if (v == kNone)
            return false;
    return true;
}(), "the arithmetic table is a permutation");

// The trailing numbers are the core values used as index. The mapping can't be inverted, since 1
// and 43 both give NODE_CLOSURE_DIFFUSE; 0, 21 and 26 are rejected.
constexpr std::array<int32_t, 47> kMaterialTypes = {
    kNone,                                           // 0
    NODE_CLOSURE_DIFFUSE,                            // 1 DIFFUSE
    NODE_CLOSURE_MICROFACET,                         // 2 MICROFACET
    NODE_CLOSURE_REFLECTION,                         // 3 REFLECTION
    NODE_CLOSURE_REFRACTION,                         // 4 REFRACTION
    NODE_CLOSURE_MICROFACET_REFRACTION,              // 5
    NODE_CLOSURE_TRANSPARENT,                        // 6
    NODE_CLOSURE_EMISSIVE,                           // 7
    NODE_CLOSURE_WARD,                               // 8
    NODE_ADD_CLOSURE,                                // 9 ADD
    NODE_BLEND_CLOSURE,                              // 10 BLEND
    NODE_ARITHMETIC,                                 // 11
    NODE_FRESNEL,                                    // 12
    NODE_NORMAL_MAP,                                 // 13
    NODE_IMAGE_TEXTURE,                              // 14
    NODE_NOISE2D_TEXTURE,                            // 15
    NODE_DOT_TEXTURE,                                // 16
    NODE_GRADIENT_TEXTURE,                           // 17
    NODE_CHECKER_TEXTURE,                            // 18
    NODE_CONSTANT_TEXTURE,                           // 19
    NODE_INPUT_LOOKUP,                               // 20
    kNone,                                           // 21
    NODE_LERP_VALUE,                                 // 22 BLEND_VALUE
    NODE_CLOSURE_PASSTHROUGH,                        // 23
    NODE_CLOSURE_DIFFUSE_OREN_NAYAR,                 // 24
    NODE_FRESNEL_SCHLICK_REFLECTANCE,                // 25
    kNone,                                           // 26
    NODE_CLOSURE_DIFFUSE_REFRACTION,                 // 27
    NODE_BUMP_MAP,                                   // 28
    NODE_CLOSURE_VOLUME,                             // 29
    NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFLECTION,  // 30
    NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFRACTION,  // 31
    NODE_SELECT_SIDE_CLOSURE,                        // 32 TWOSIDED
    NODE_UV_PROCEDURAL,                              // 33
    NODE_CLOSURE_MICROFACET_BECKMANN,                // 34
    NODE_CLOSURE_PHONG,                              // 35
    NODE_BUFFER_SAMPLER,                             // 36
    NODE_UV_TRIPLANAR,                               // 37
    NODE_AO_MAP,                                     // 38
    NODE_USER_TEXTURE_0,                             // 39
    NODE_USER_TEXTURE_1,                             // 40
    NODE_USER_TEXTURE_2,                             // 41
    NODE_USER_TEXTURE_3,                             // 42
    NODE_CLOSURE_DIFFUSE,                            // 43 UBERV2
    NODE_TRANSFORM,                                  // 44
    NODE_RGB_TO_HSV,                                 // 45
    NODE_HSV_TO_RGB,                                 // 46
};

// Entries are option bits, not consecutive numbers: core 3 gives 16 and core 5 gives 64. Core 0
// and 4 are rejected, and TEXTURE_WRAP_CLAMP_TO_BORDER is not reachable from here.
constexpr std::array<int32_t, 7> kTextureWraps = {
    kNone, TEXTURE_WRAP_REPEAT, TEXTURE_WRAP_MIRRORED_REPEAT, TEXTURE_WRAP_CLAMP_TO_EDGE, kNone,
    TEX_WRAP_CLAMP_ZERO, TEX_WRAP_CLAMP_ONE,
};
} // namespace

PostEffectType ObToTarnelPostEffectType(kzr_post_effect_type type, SGNode* node)
{
    return static_cast<PostEffectType>(orFail(lookup(kPostEffects, static_cast<uint32_t>(type)), kInvalidValue, node));
}

CompNodeType ObToTarnelCompositeType(kzr_composite_type type, SGNode* node)
{
    return static_cast<CompNodeType>(orFail(lookup(kComposites, static_cast<uint32_t>(type)), kInvalidValue, node));
}

uint32_t ObToTarnelToneMappingType(uint32_t op, SGNode* node)
{
    // Operators 0 to 6 have the same number on both sides.
    return static_cast<uint32_t>(orFail(below(op, 7), kInvalidValue, node));
}

ImageFilterType ObToTarnelImageFilterType(uint32_t filter, SGNode* node)
{
    // The count matches the seven ImageFilterType entries, IF_NONE to IF_BLACKMANHARRIS, and has
    // to grow with them.
    return static_cast<ImageFilterType>(orFail(below(filter, 7), kInvalidValue, node));
}

uint32_t ObToTarnelColorSpace(uint32_t space, SGNode* node)
{
    // Core spaces count from 1 and engine spaces from 0, so 1 to 4 become 0 to 3. Rejecting 0
    // first keeps the subtraction from wrapping round.
    if (space < 1 || space > 4)
        fail(KZR_ERROR_INTERNAL_ERROR, kInvalidValue, node);
    return space - 1;
}

// The caller's buffer needs at least 7 bytes, for "random" and its terminator. The names are the
// ones GlobalOption::setSamplerName accepts.
void ObToTarnelSamplerType(uint32_t type, SGNode* node, char* out)
{
    static constexpr const char* kNames[] = {nullptr, "sobol", "random", "cmj"};
    // Also keeps index 0, the null entry, from reaching strlen.
    if (type < 1 || type > 3)
        fail(KZR_ERROR_INTERNAL_ERROR, kInvalidValue, node);
    std::memcpy(out, kNames[type], std::strlen(kNames[type]) + 1);
}

FrameBufferType ObToTarnelFrameBufferType(const kzr_framebuffer_format& format, SGNode* node)
{
    checkFrameBufferFormat(format, node);
    // Any component type other than FLOAT16 ends up as float4, so the format check has to come
    // first.
    return format.type == KZR_COMPONENT_TYPE_FLOAT16 ? FRAMEBUFFER_HALF4 : FRAMEBUFFER_FLOAT4;
}

ShaderNodeType ObToTarnelMaterialType(kzr_material_node_type type, SGNode* node)
{
    return static_cast<ShaderNodeType>(orFail(lookup(kMaterialTypes, static_cast<uint32_t>(type)), kInvalidValue, node));
}

AOVChannel ObrinRenderToTarnelAOV(kzr_aov aov, SGNode* node)
{
    const uint32_t value = static_cast<uint32_t>(aov);
    if (value == 0)
        fail(KZR_ERROR_INTERNAL_ERROR, "no Tarnel key for KZR_AOV_COLOR.", node);
    if (value == 29)
        fail(KZR_ERROR_INTERNAL_ERROR, "VIEW_SHADING_NORMAL is not supported by Tarnel", node);
    const int32_t channel = lookup(kAovs, value);
    // Reached for the other gaps in the table and for values of 31 and above; the number in the
    // text tells them apart.
    if (channel == kNone)
    {
        char text[1024];
        std::snprintf(text, sizeof text, "no Tarnel key for aov %d.", static_cast<int>(aov));
        fail(KZR_ERROR_INTERNAL_ERROR, text, node);
    }
    return static_cast<AOVChannel>(channel);
}

uint32_t KZRtoTarnel_subdinterop(kzr_subdiv_boundary_interfop_type rule, SGNode* node)
{
    const uint32_t value = static_cast<uint32_t>(rule);
    // Rules 1 and 2 are numbered alike on both sides; anything else, 0 included, is refused.
    if (value != 1 && value != 2)
        fail(KZR_ERROR_INTERNAL_ERROR, "no Tarnel key for kzr_subdiv_boundary_interfop_type", node);
    return value;
}

InputLookups KZRtoTarnel_lookup(uint32_t lookupValue, SGNode* node)
{
    // kLookups has kNone here as well; the early test only gives this value a message of its own.
    if (lookupValue == 4)
        fail(KZR_ERROR_INTERNAL_ERROR, "no Tarnel key for KZR_MATERIAL_NODE_LOOKUP_OUTVEC", node);
    return static_cast<InputLookups>(
        orFail(lookup(kLookups, lookupValue), "no Tarnel key for kzr_material_node_lookup_value", node));
}

uint32_t TarneltoKZR_lookup(InputLookups lookupValue, SGNode* node)
{
    const uint32_t value = static_cast<uint32_t>(lookupValue);
    if (value > INPUT_USER_ID)
        fail(KZR_ERROR_INTERNAL_ERROR, "no Tarnel key for InputLookups", node);
    // Undoes kLookups by arithmetic: the engine has no value for core 4, so entries from INPUT_UV1
    // on move up by one and INPUT_UV1 lands on core 5. This relies on the engine enumerators
    // following the table's order, which no assertion checks.
    return value < INPUT_UV1 ? value : value + 1;
}

TransformTypes KZRtoTarnel_MaterialTransform(uint32_t op, SGNode* node)
{
    // Core 1 is the only transform with an engine counterpart, and TarneltoKZR_MaterialTransform
    // returns that same 1.
    if (op != 1)
        fail(KZR_ERROR_INTERNAL_ERROR, "no Tarnel key for kzr_material_node_transform_op", node);
    return T_ROTATE_L_TO_W;
}

uint32_t TarneltoKZR_MaterialTransform(TransformTypes op, SGNode* node)
{
    if (op != T_ROTATE_L_TO_W)
        fail(KZR_ERROR_INTERNAL_ERROR, "no Tarnel key for MaterialTransform", node);
    return 1;
}

UvProceduralTypes KZRtoTarnel_uvtype(uint32_t type, SGNode* node)
{
    // The four uv types, 0 to 3, keep their numbers in both directions, so the count here and in
    // TarneltoKZR_uvtype must agree.
    return static_cast<UvProceduralTypes>(orFail(below(type, 4), "no Tarnel key for kzr_material_node_uvtype_value", node));
}

uint32_t TarneltoKZR_uvtype(UvProceduralTypes type, SGNode* node)
{
    return static_cast<uint32_t>(orFail(below(static_cast<uint32_t>(type), 4), "no Tarnel key for uvtype", node));
}

uint32_t KZRtoTarnel_textureWrap(kzr_image_wrap_type wrap, SGNode* node)
{
    return static_cast<uint32_t>(
        orFail(lookup(kTextureWraps, static_cast<uint32_t>(wrap)), "no Tarnel key for kzr_image_wrap_type", node));
}

// The result shares no bits with those of KZRtoTarnel_textureWrap, so the two can be combined:
// linear with repeat is 2 | 4 = 6.
uint32_t KZRtoTarnel_textureFilter(kzr_image_filter_type filter, SGNode* node)
{
    const uint32_t value = static_cast<uint32_t>(filter);
    if (value == 1)
        return TEXTURE_FILTER_NEAREST;
    if (value == 2)
        return TEXTURE_FILTER_LINEAR;
    fail(KZR_ERROR_INTERNAL_ERROR, "no Tarnel key for kzr_image_filter_type", node);
}

ArithmeticOps KZRtoTarnel_arithmeticOp(kzr_material_node_arithmetic_operation op, SGNode* node)
{
    return static_cast<ArithmeticOps>(orFail(lookup(kArithmetic, static_cast<uint32_t>(op)),
                                             "no Tarnel key for kzr_material_node_arithmetic_operation", node));
}

kzr_material_node_arithmetic_operation TarneltoKZR_arithmeticOp(ArithmeticOps op, SGNode* node)
{
    // The cast to uint32_t sends negative codes out of range, so they fail in the lookup together
    // with codes of 42 and above.
    return static_cast<kzr_material_node_arithmetic_operation>(
        orFail(lookup(kArithmeticReverse, static_cast<uint32_t>(op)), "no Tarnel key for ArithmeticOps", node));
}
} // namespace Tarnel
