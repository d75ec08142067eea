/*
 * Translates between the core's material node types and the engine's, and tells which inputs each
 * type declares. Types below 0x1000 take their inputs from the first engine's table, while the
 * MaterialX types from 0x1000 up are listed here. The engine type comes from one of two places:
 * kEngineTypes, read by KzrToZephaneMaterialType, or the map from makeMaterialTypeTable for
 * MaterialX types that also need a name or a lookup value. A new type has to be entered in its
 * input list, in one of these two and in supportedMaterialNodeTypes.
 */
#include "Core/KzrPlugin/MaterialNodeTables.h"

#include "Core/KernelTypes.h"
#include "Core/KzrPlugin/RendererErrors.h"

#include <Kaltor.h>

#include <initializer_list>

namespace RendererTarnelNext
{
namespace
{
using Input = Tarnel::MaterialNodeInput;

// Turns a list of input keys into input descriptions through the first engine's helper, so the
// MaterialX lists below need to name nothing but keys.
std::vector<Input> references(std::initializer_list<uint32_t> keys)
{
    return Tarnel::materialNodeReferences(keys);
}

// The MaterialX node types (0x1000 to 0x1014); the first engine's table
// holds the others.
std::optional<std::vector<Input>> materialXInputs(uint32_t type)
{
    switch (type)
    {
    case KZR_MATERIAL_NODE_MATX_DIFFUSE_BRDF:
        return references({KZR_MATERIAL_INPUT_WEIGHT, KZR_MATERIAL_INPUT_COLOR, KZR_MATERIAL_INPUT_ROUGHNESS,
                           KZR_MATERIAL_INPUT_NORMAL});
    case KZR_MATERIAL_NODE_MATX_DIELECTRIC_BRDF:
        return references({KZR_MATERIAL_INPUT_WEIGHT, KZR_MATERIAL_INPUT_TINT, KZR_MATERIAL_INPUT_IOR,
                           KZR_MATERIAL_INPUT_ROUGHNESS, KZR_MATERIAL_INPUT_NORMAL, KZR_MATERIAL_INPUT_TANGENT,
                           KZR_MATERIAL_INPUT_DISTRIBUTION, KZR_MATERIAL_INPUT_BASE});
    case KZR_MATERIAL_NODE_MATX_GENERALIZED_SCHLICK_BRDF:
        return references({KZR_MATERIAL_INPUT_COLOR0, KZR_MATERIAL_INPUT_COLOR1, KZR_MATERIAL_INPUT_EXPONENT,
                           KZR_MATERIAL_INPUT_ROUGHNESS, KZR_MATERIAL_INPUT_WEIGHT, KZR_MATERIAL_INPUT_NORMAL,
                           KZR_MATERIAL_INPUT_TANGENT, KZR_MATERIAL_INPUT_DISTRIBUTION, KZR_MATERIAL_INPUT_BASE});
    case KZR_MATERIAL_NODE_MATX_NOISE3D:
        return references({KZR_MATERIAL_INPUT_AMPLITUDE, KZR_MATERIAL_INPUT_PIVOT, KZR_MATERIAL_INPUT_POSITION});
    // These three types are known but take no inputs. They return an empty list, which differs
    // from the nullopt that an unknown type gets.
    case KZR_MATERIAL_NODE_MATX_TANGENT:
    case KZR_MATERIAL_NODE_MATX_NORMAL:
    case KZR_MATERIAL_NODE_MATX_POSITION: return std::vector<Input>{};
    case KZR_MATERIAL_NODE_MATX_ROUGHNESS_ANISOTROPY:
        return references({KZR_MATERIAL_INPUT_ROUGHNESS, KZR_MATERIAL_INPUT_ANISOTROPIC});
    case KZR_MATERIAL_NODE_MATX_ROTATE3D:
        return references({KZR_MATERIAL_INPUT_0, KZR_MATERIAL_INPUT_AMOUNT, KZR_MATERIAL_INPUT_AXIS});
    // Its one input is keyed as COLOR, whereas CONVERT and LUMINANCE take theirs under
    // KZR_MATERIAL_INPUT_0.
    case KZR_MATERIAL_NODE_MATX_NORMALIZE: return references({KZR_MATERIAL_INPUT_COLOR});
    case KZR_MATERIAL_NODE_MATX_IFGREATER:
        return references(
            {KZR_MATERIAL_INPUT_COLOR0, KZR_MATERIAL_INPUT_COLOR1, KZR_MATERIAL_INPUT_0, KZR_MATERIAL_INPUT_1});
    case KZR_MATERIAL_NODE_MATX_SHEEN_BRDF:
        return references({KZR_MATERIAL_INPUT_WEIGHT, KZR_MATERIAL_INPUT_COLOR, KZR_MATERIAL_INPUT_ROUGHNESS,
                           KZR_MATERIAL_INPUT_NORMAL, KZR_MATERIAL_INPUT_BASE});
    case KZR_MATERIAL_NODE_MATX_DIFFUSE_BTDF:
        return references({KZR_MATERIAL_INPUT_WEIGHT, KZR_MATERIAL_INPUT_COLOR, KZR_MATERIAL_INPUT_NORMAL});
    case KZR_MATERIAL_NODE_MATX_CONVERT: return references({KZR_MATERIAL_INPUT_0});
    case KZR_MATERIAL_NODE_MATX_SUBSURFACE_BRDF:
        return references({KZR_MATERIAL_INPUT_WEIGHT, KZR_MATERIAL_INPUT_COLOR, KZR_MATERIAL_INPUT_RADIUS,
                           KZR_MATERIAL_INPUT_ANISOTROPIC, KZR_MATERIAL_INPUT_NORMAL});
    // Easily confused with the BRDF of the same name: this one has COLOR where that has TINT, and
    // ends with INTERIOR where that ends with BASE. The other six keys are the same.
    case KZR_MATERIAL_NODE_MATX_DIELECTRIC_BTDF:
        return references({KZR_MATERIAL_INPUT_WEIGHT, KZR_MATERIAL_INPUT_COLOR, KZR_MATERIAL_INPUT_IOR,
                           KZR_MATERIAL_INPUT_ROUGHNESS, KZR_MATERIAL_INPUT_NORMAL, KZR_MATERIAL_INPUT_TANGENT,
                           KZR_MATERIAL_INPUT_DISTRIBUTION, KZR_MATERIAL_INPUT_INTERIOR});
    case KZR_MATERIAL_NODE_MATX_CONDUCTOR_BRDF:
        return references({KZR_MATERIAL_INPUT_WEIGHT, KZR_MATERIAL_INPUT_REFLECTIVITY,
                           KZR_MATERIAL_INPUT_EDGE_COLOR, KZR_MATERIAL_INPUT_ROUGHNESS, KZR_MATERIAL_INPUT_NORMAL,
                           KZR_MATERIAL_INPUT_TANGENT, KZR_MATERIAL_INPUT_DISTRIBUTION});
    case KZR_MATERIAL_NODE_MATX_FRESNEL:
        return references({KZR_MATERIAL_INPUT_IOR, KZR_MATERIAL_INPUT_NORMAL, KZR_MATERIAL_INPUT_VIEW_DIRECTION});
    case KZR_MATERIAL_NODE_MATX_LUMINANCE: return references({KZR_MATERIAL_INPUT_0, KZR_MATERIAL_INPUT_LUMACOEFF});
    case KZR_MATERIAL_NODE_MATX_FRACTAL3D:
        return references({KZR_MATERIAL_INPUT_AMPLITUDE, KZR_MATERIAL_INPUT_OCTAVES, KZR_MATERIAL_INPUT_LACUNARITY,
                           KZR_MATERIAL_INPUT_DIMINISH, KZR_MATERIAL_INPUT_POSITION});
    case KZR_MATERIAL_NODE_MATX_MIX:
        return references({KZR_MATERIAL_INPUT_COLOR0, KZR_MATERIAL_INPUT_COLOR1, KZR_MATERIAL_INPUT_WEIGHT});
    // Reached by any type outside the list, such as 0x1015, so the caller can tell it from a type
    // without inputs.
    default: return std::nullopt;
    }
}

// Pairs a core node type with the engine node type that carries it out.
struct TypePair
{
    uint32_t core;
    uint32_t engine;
};

using namespace TarnelNext;

// Several core types may share an engine type: 0x1 and 0x2B both give NODE_CLOSURE_DIFFUSE, and
// 0x27 to 0x2A all give NODE_CUSTOM_TEXTURE, so the table cannot be read backwards to recover the
// core type. There are no rows for 0x15 and 0x1A. The nine rows from 0x1000 up cover the MaterialX
// types that need nothing beyond an engine type; the other twelve are in makeMaterialTypeTable.
constexpr TypePair kEngineTypes[] = {
    {0x1, NODE_CLOSURE_DIFFUSE},
    {0x2, NODE_CLOSURE_MICROFACET},
    {0x3, NODE_CLOSURE_REFLECTION},
    {0x4, NODE_CLOSURE_REFRACTION},
    {0x5, NODE_CLOSURE_MICROFACET_REFRACTION},
    {0x6, NODE_CLOSURE_TRANSPARENT},
    {0x7, NODE_CLOSURE_EMISSIVE},
    {0x8, NODE_CLOSURE_WARD},
    {0x9, NODE_ADD_CLOSURE},
    {0xA, NODE_BLEND_CLOSURE},
    {0xB, NODE_ARITHMETIC},
    {0xC, NODE_FRESNEL},
    {0xD, NODE_NORMAL_MAP},
    {0xE, NODE_IMAGE_TEXTURE},
    {0xF, NODE_NOISE2D_TEXTURE},
    {0x10, NODE_DOT_TEXTURE},
    {0x11, NODE_GRADIENT_TEXTURE},
    {0x12, NODE_CHECKER_TEXTURE},
    {0x13, NODE_CONSTANT_TEXTURE},
    {0x14, NODE_INPUT_LOOKUP},
    {0x16, NODE_LERP_VALUE},
    {0x17, NODE_CLOSURE_PASSTHROUGH},
    {0x18, NODE_CLOSURE_DIFFUSE_OREN_NAYAR},
    {0x19, NODE_FRESNEL_SCHLICK_REFLECTANCE},
    {0x1B, NODE_CLOSURE_DIFFUSE_REFRACTION},
    {0x1C, NODE_BUMP_MAP},
    {0x1D, NODE_CLOSURE_VOLUME},
    {0x1E, NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFLECTION},
    {0x1F, NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFRACTION},
    {0x20, NODE_SELECT_SIDE_CLOSURE},
    {0x21, NODE_UV_PROCEDURAL},
    {0x22, NODE_CLOSURE_MICROFACET_BECKMANN},
    {0x23, NODE_CLOSURE_PHONG},
    {0x24, NODE_BUFFER_SAMPLER},
    {0x25, NODE_UV_TRIPLANAR},
    {0x26, NODE_AO_MAP},
    {0x27, NODE_CUSTOM_TEXTURE},
    {0x28, NODE_CUSTOM_TEXTURE},
    {0x29, NODE_CUSTOM_TEXTURE},
    {0x2A, NODE_CUSTOM_TEXTURE},
    {0x2B, NODE_CLOSURE_DIFFUSE},
    {0x2C, NODE_TRANSFORM},
    {0x2D, NODE_RGB_TO_HSV},
    {0x2E, NODE_HSV_TO_RGB},
    {0x1000, MATX_CLOSURE_DIFFUSE},
    {0x1001, MATX_CLOSURE_DIELECTRIC_BRDF},
    {0x1002, MATX_CLOSURE_GENERALIZED_SCHLICK},
    {0x100B, MATX_CLOSURE_SHEEN_BRDF},
    {0x100C, MATX_CLOSURE_DIFFUSE_BTDF},
    {0x100E, MATX_CLOSURE_SUBSURFACE_BRDF},
    {0x100F, MATX_CLOSURE_DIELECTRIC_BTDF},
    {0x1010, MATX_CLOSURE_CONDUCTOR_BRDF},
    {0x1011, MATX_UTIL_FRESNEL},
};
} // namespace

// Gives the inputs of a core type, or nullopt when the type is unknown. The split at 0x1000
// selects the source.
std::optional<std::vector<Tarnel::MaterialNodeInput>> materialNodeInputs(uint32_t type)
{
    if (type >= 0x1000)
        return materialXInputs(type);
    // Every core type below 0x1000 that the engine takes declares inputs.
    std::vector<Input> inputs = Tarnel::materialNodeInputs(type);
    // On this side an empty list means that the type is unknown, unlike on the MaterialX side,
    // where TANGENT, NORMAL and POSITION properly return one.
    if (inputs.empty())
        return std::nullopt;
    return inputs;
}

// Searches kEngineTypes from the start; 0xB, for example, gives NODE_ARITHMETIC. A MaterialX type
// kept in the other table, such as 0x1003, has no row here and ends in the error, so callers must
// look in that table for those types. The node is used for nothing but the error report.
uint32_t KzrToZephaneMaterialType(uint32_t type, void* node)
{
    for (const TypePair& pair : kEngineTypes)
        if (pair.core == type)
            return pair.engine;
    // No value is returned after this line, so the function relies on fail not coming back.
    fail(KZR_ERROR_INTERNAL_ERROR, "invalid KZR value", node);
}

// Builds a new map on each call and returns it by value, so a caller that looks up many types
// should keep the result.
std::unordered_map<uint32_t, ZQ_TYPE_AND_INTEGER> makeMaterialTypeTable()
{
    std::unordered_map<uint32_t, ZQ_TYPE_AND_INTEGER> table;
    const std::pair<uint32_t, const char*> customTextures[] = {
        {KZR_MATERIAL_NODE_MATX_NOISE3D, "noise3d"},
        {KZR_MATERIAL_NODE_MATX_FRACTAL3D, "fractal3d"},
        {KZR_MATERIAL_NODE_MATX_ROUGHNESS_ANISOTROPY, "roughness_anisotropy"},
        {KZR_MATERIAL_NODE_MATX_ROTATE3D, "rotate3d"},
        {KZR_MATERIAL_NODE_MATX_IFGREATER, "ifgreater"},
        {KZR_MATERIAL_NODE_MATX_CONVERT, "convert"},
        {KZR_MATERIAL_NODE_MATX_LUMINANCE, "luminance"},
        {KZR_MATERIAL_NODE_MATX_NORMALIZE, "normalize"},
        {KZR_MATERIAL_NODE_MATX_MIX, "mix"},
    };
    // All nine share NODE_CUSTOM_TEXTURE and -1, so the name is what tells one from another.
    for (const auto& [type, name] : customTextures)
        table[type] = {NODE_CUSTOM_TEXTURE, -1, name};
    // These three become input lookups, where the integer picks the value to read and the name
    // stays empty.
    table[KZR_MATERIAL_NODE_MATX_TANGENT] = {NODE_INPUT_LOOKUP, INPUT_MATX_TAN, ""};
    table[KZR_MATERIAL_NODE_MATX_NORMAL] = {NODE_INPUT_LOOKUP, INPUT_N, ""};
    table[KZR_MATERIAL_NODE_MATX_POSITION] = {NODE_INPUT_LOOKUP, INPUT_P, ""};
    return table;
}

// Lists the types in ascending order: 44 below 0x1000 and 21 MaterialX types, 65 in all.
std::vector<uint32_t> supportedMaterialNodeTypes()
{
    std::vector<uint32_t> types;
    // Skips the same two types that kEngineTypes has no row for; listing them would offer types
    // whose translation fails.
    for (uint32_t type = 0x1; type <= 0x2E; ++type)
        if (type != 0x15 && type != 0x1A)
            types.push_back(type);
    // The whole range is taken without gaps, matching the 21 cases of materialXInputs.
    for (uint32_t type = 0x1000; type <= 0x1014; ++type)
        types.push_back(type);
    return types;
}
} // namespace RendererTarnelNext
