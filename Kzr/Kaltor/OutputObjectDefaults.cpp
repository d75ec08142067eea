#include "OutputObjectDefaults.h"

#include <cstdint>
#include <variant>

namespace {

// One initial property: its key and its typed initial value.
using InitialValue = std::variant<SGNode*, SGUInt, float, Kaltor::float3, kzr_material_node_arithmetic_operation>;

struct InitialProperty
{
    uint32_t owner; // the compositing or post-effect type
    uint32_t key;
    InitialValue value;
};

constexpr SGNode* kNoInput = nullptr;

const InitialProperty kCompositeInputs[] = {
    {KZR_COMPOSITE_ARITHMETIC, 9, kNoInput},   // arithmetic.color0
    {KZR_COMPOSITE_ARITHMETIC, 10, kNoInput},  // arithmetic.color1
    {KZR_COMPOSITE_ARITHMETIC, 11, static_cast<kzr_material_node_arithmetic_operation>(0)}, // arithmetic.op
    {KZR_COMPOSITE_LERP_VALUE, 6, kNoInput},   // lerp.color0
    {KZR_COMPOSITE_LERP_VALUE, 7, kNoInput},   // lerp.color1
    {KZR_COMPOSITE_LERP_VALUE, 8, kNoInput},   // lerp.weight
    {KZR_COMPOSITE_NORMALIZE, 3, kNoInput},    // normalize.color
    {KZR_COMPOSITE_NORMALIZE, 4, SGUInt{0}},   // normalize.aovtype
    {KZR_COMPOSITE_GAMMA_CORRECTION, 12, kNoInput}, // gammacorrection.color
    {KZR_COMPOSITE_FRAMEBUFFER, 2, kNoInput},  // framebuffer.input
    {KZR_COMPOSITE_CONSTANT, 5, Kaltor::float3(0.0f, 0.0f, 0.0f, 0.0f)}, // constant.input
    {KZR_COMPOSITE_LUT, 13, kNoInput},         // lut.lut
    {KZR_COMPOSITE_LUT, 14, kNoInput},         // lut.color
};

const InitialProperty kPostEffectParameters[] = {
    {KZR_POST_EFFECT_WHITE_BALANCE, 4, SGUInt{1}},  // colorspace
    {KZR_POST_EFFECT_WHITE_BALANCE, 5, 6500.0f},    // colortemp
    {KZR_POST_EFFECT_SIMPLE_TONEMAP, 6, 0.0f},      // exposure
    {KZR_POST_EFFECT_SIMPLE_TONEMAP, 7, 1.0f},      // contrast
    {KZR_POST_EFFECT_SIMPLE_TONEMAP, 8, SGUInt{0}}, // tonemap
    {KZR_POST_EFFECT_BLOOM, 9, 0.1f},               // radius
    {KZR_POST_EFFECT_BLOOM, 10, 1.0f},              // threshold
    {KZR_POST_EFFECT_BLOOM, 11, 0.1f},              // weight
};

template <size_t N>
void AddInitialProperties(SGPropertySet& properties, const InitialProperty (&table)[N], uint32_t owner)
{
    for (const InitialProperty& row : table) {
        if (row.owner != owner)
            continue;
        std::visit([&](const auto& value) { properties.AddProperty(row.key, value); }, row.value);
    }
}

} // namespace

void AddCompositeInputs(SGPropertySet& properties, kzr_composite_type type)
{
    AddInitialProperties(properties, kCompositeInputs, static_cast<uint32_t>(type));
}

void AddPostEffectParameters(SGPropertySet& properties, kzr_post_effect_type type)
{
    AddInitialProperties(properties, kPostEffectParameters, static_cast<uint32_t>(type));
}
