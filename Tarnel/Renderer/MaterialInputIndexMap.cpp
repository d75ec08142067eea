/*
 * Answers lookups from a two-level table, material node type first and input key second.
 * buildIndexMap fills the table once, through inOrder where an input's index is its place in the
 * list and through numbered where the indices are written out. GetTarnelPropertyIndexFromKZR then
 * only reads it, so lookups need no lock. The order of keys in an inOrder list is therefore data:
 * moving or inserting a key renumbers the inputs after it.
 */
#include "Renderer/MaterialInputIndexMap.h"

#include <initializer_list>
#include <map>
#include <utility>

#include <Kaltor.h>

#include "Plugin/MaterialInputKeys.h"

namespace Tarnel
{
namespace
{
using InputIndices = std::map<uint32_t, uint32_t>;

// Inputs numbered by their listed position.
InputIndices inOrder(std::initializer_list<uint32_t> inputs)
{
    // Example: {COLOR, NORMAL, IOR, ROUGHNESS} yields COLOR 0, NORMAL 1, IOR 2 and ROUGHNESS 3.
    InputIndices indices;
    uint32_t i = 0;
    // emplace keeps the first entry of a repeated key, but i still advances, so a duplicate would
    // use up an index and shift the inputs after it.
    for (uint32_t input : inputs)
        indices.emplace(input, i++);
    return indices;
}

// Inputs with an explicit index each.
InputIndices numbered(std::initializer_list<std::pair<const uint32_t, uint32_t>> pairs) { return InputIndices(pairs); }

// The named lists below are shared by node types whose inputs are numbered alike. Changing one
// changes each type that uses it in the returned table; a type that needs its own numbering needs
// its own list.
std::map<uint32_t, InputIndices> buildIndexMap()
{
    using namespace MaterialInputKey;

    // Roughness is input 2 here but input 3 in the microfacet list, where IOR comes before it. The
    // same key can thus have a different index per node type, which is why the table is keyed by
    // type first.
    const InputIndices diffuse = inOrder({COLOR, NORMAL, ROUGHNESS});
    const InputIndices microfacet = inOrder({COLOR, NORMAL, IOR, ROUGHNESS});
    const InputIndices colourOnly = inOrder({COLOR});
    // Extends the microfacet order: the first four indices agree with it, then anisotropy is 4 and
    // rotation 5.
    const InputIndices anisotropic =
        inOrder({COLOR, NORMAL, IOR, ROUGHNESS, KZR_MATERIAL_INPUT_ANISOTROPIC, ROTATION});
    // UV is input 1 for these samplers because the data source takes 0, while the procedural
    // textures that use uvOnly have UV at 0.
    const InputIndices sampler = inOrder({DATA, UV});
    const InputIndices uvOnly = inOrder({UV});

    // The principled material: its inputs in parameter order, where the
    // reflection normal (11) comes before the metalness (12) and the
    // scattering weight (38) before the three scattering inputs.
    const InputIndices uber = numbered({
        {KZR_MATERIAL_INPUT_UBER_DIFFUSE_COLOR, 0},
        {KZR_MATERIAL_INPUT_UBER_DIFFUSE_WEIGHT, 1},
        {KZR_MATERIAL_INPUT_UBER_DIFFUSE_ROUGHNESS, 2},
        {KZR_MATERIAL_INPUT_UBER_DIFFUSE_NORMAL, 3},
        {KZR_MATERIAL_INPUT_UBER_REFLECTION_COLOR, 4},
        {KZR_MATERIAL_INPUT_UBER_REFLECTION_WEIGHT, 5},
        {KZR_MATERIAL_INPUT_UBER_REFLECTION_ROUGHNESS, 6},
        {KZR_MATERIAL_INPUT_UBER_REFLECTION_ANISOTROPY, 7},
        {KZR_MATERIAL_INPUT_UBER_REFLECTION_ANISOTROPY_ROTATION, 8},
        {KZR_MATERIAL_INPUT_UBER_REFLECTION_MODE, 9},
        {KZR_MATERIAL_INPUT_UBER_REFLECTION_IOR, 10},
        {KZR_MATERIAL_INPUT_UBER_REFLECTION_METALNESS, 12},
        {KZR_MATERIAL_INPUT_UBER_REFLECTION_NORMAL, 11},
        {KZR_MATERIAL_INPUT_UBER_REFRACTION_COLOR, 13},
        {KZR_MATERIAL_INPUT_UBER_REFRACTION_WEIGHT, 14},
        {KZR_MATERIAL_INPUT_UBER_REFRACTION_ROUGHNESS, 15},
        {KZR_MATERIAL_INPUT_UBER_REFRACTION_IOR, 16},
        {KZR_MATERIAL_INPUT_UBER_REFRACTION_NORMAL, 17},
        {KZR_MATERIAL_INPUT_UBER_REFRACTION_THIN_SURFACE, 18},
        {KZR_MATERIAL_INPUT_UBER_REFRACTION_ABSORPTION_COLOR, 19},
        {KZR_MATERIAL_INPUT_UBER_REFRACTION_ABSORPTION_DISTANCE, 20},
        {KZR_MATERIAL_INPUT_UBER_REFRACTION_CAUSTICS, 21},
        {KZR_MATERIAL_INPUT_UBER_COATING_COLOR, 22},
        {KZR_MATERIAL_INPUT_UBER_COATING_WEIGHT, 23},
        {KZR_MATERIAL_INPUT_UBER_COATING_ROUGHNESS, 24},
        {KZR_MATERIAL_INPUT_UBER_COATING_MODE, 25},
        {KZR_MATERIAL_INPUT_UBER_COATING_IOR, 26},
        {KZR_MATERIAL_INPUT_UBER_COATING_METALNESS, 27},
        {KZR_MATERIAL_INPUT_UBER_COATING_NORMAL, 28},
        {KZR_MATERIAL_INPUT_UBER_COATING_TRANSMISSION_COLOR, 29},
        {KZR_MATERIAL_INPUT_UBER_COATING_THICKNESS, 30},
        {KZR_MATERIAL_INPUT_UBER_SHEEN, 31},
        {KZR_MATERIAL_INPUT_UBER_SHEEN_TINT, 32},
        {KZR_MATERIAL_INPUT_UBER_SHEEN_WEIGHT, 33},
        {KZR_MATERIAL_INPUT_UBER_EMISSION_COLOR, 34},
        {KZR_MATERIAL_INPUT_UBER_EMISSION_WEIGHT, 35},
        {KZR_MATERIAL_INPUT_UBER_EMISSION_MODE, 36},
        {KZR_MATERIAL_INPUT_UBER_TRANSPARENCY, 37},
        {KZR_MATERIAL_INPUT_UBER_SSS_WEIGHT, 38},
        {KZR_MATERIAL_INPUT_UBER_SSS_SCATTER_COLOR, 39},
        {KZR_MATERIAL_INPUT_UBER_SSS_SCATTER_DISTANCE, 40},
        {KZR_MATERIAL_INPUT_UBER_SSS_SCATTER_DIRECTION, 41},
        {KZR_MATERIAL_INPUT_UBER_SSS_MULTISCATTER, 42},
        {KZR_MATERIAL_INPUT_UBER_BACKSCATTER_WEIGHT, 43},
        {KZR_MATERIAL_INPUT_UBER_BACKSCATTER_COLOR, 44},
        {KZR_MATERIAL_INPUT_SCHLICK_APPROXIMATION, 45},
    });

    // The four user texture node types share this numbering, so the key KZR_MATERIAL_INPUT_3 gives
    // index 3 for each of them.
    const InputIndices userTexture = inOrder({KZR_MATERIAL_INPUT_0, KZR_MATERIAL_INPUT_1, KZR_MATERIAL_INPUT_2,
                                              KZR_MATERIAL_INPUT_3, KZR_MATERIAL_INPUT_4});

    // Each initialiser copies its list into the returned map, so the local lists may go out of
    // scope. If a type were listed twice, the map would keep a single entry for it, so a new node
    // type needs exactly one line here.
    return {
        {KZR_MATERIAL_NODE_DIFFUSE, diffuse},
        {KZR_MATERIAL_NODE_ORENNAYAR, diffuse},
        {KZR_MATERIAL_NODE_MICROFACET, microfacet},
        {KZR_MATERIAL_NODE_MICROFACET_BECKMANN, microfacet},
        {KZR_MATERIAL_NODE_PHONG, microfacet},
        {KZR_MATERIAL_NODE_REFLECTION, inOrder({COLOR, NORMAL})},
        {KZR_MATERIAL_NODE_REFRACTION, inOrder({COLOR, NORMAL, IOR, CAUSTICS})},
        {KZR_MATERIAL_NODE_MICROFACET_REFRACTION, inOrder({COLOR, NORMAL, IOR, ROUGHNESS, CAUSTICS})},
        {KZR_MATERIAL_NODE_MICROFACET_ANISOTROPIC_REFLECTION, anisotropic},
        {KZR_MATERIAL_NODE_MICROFACET_ANISOTROPIC_REFRACTION, anisotropic},
        {KZR_MATERIAL_NODE_TRANSPARENT, colourOnly},
        {KZR_MATERIAL_NODE_EMISSIVE, colourOnly},
        {KZR_MATERIAL_NODE_PASSTHROUGH, colourOnly},
        {KZR_MATERIAL_NODE_WARD,
         inOrder({COLOR, NORMAL, KZR_MATERIAL_INPUT_ROUGHNESS_X, KZR_MATERIAL_INPUT_ROUGHNESS_Y, ROTATION})},
        {KZR_MATERIAL_NODE_ADD, inOrder({COLOR0, COLOR1})},
        {KZR_MATERIAL_NODE_BLEND,
         inOrder({WEIGHT, COLOR0, COLOR1, KZR_MATERIAL_INPUT_TRANSMISSION_COLOR, KZR_MATERIAL_INPUT_THICKNESS})},
        {KZR_MATERIAL_NODE_ARITHMETIC,
         inOrder({COLOR0, COLOR1, KZR_MATERIAL_INPUT_COLOR2, KZR_MATERIAL_INPUT_COLOR3, KZR_MATERIAL_INPUT_OP})},
        {KZR_MATERIAL_NODE_FRESNEL, inOrder({INVEC, NORMAL, IOR, KZR_MATERIAL_INPUT_SCHLICK_APPROXIMATION})},
        // The scale of a normal map is its input 2; nothing maps to 1.
        {KZR_MATERIAL_NODE_NORMAL_MAP, numbered({{COLOR, 0}, {SCALE, 2}})},
        {KZR_MATERIAL_NODE_UV_PROCEDURAL,
         inOrder({KZR_MATERIAL_INPUT_UV_TYPE, KZR_MATERIAL_INPUT_ORIGIN, ZAXIS, XAXIS, UV_SCALE,
                  KZR_MATERIAL_INPUT_THRESHOLD})},
        {KZR_MATERIAL_NODE_UV_TRIPLANAR, inOrder({KZR_MATERIAL_INPUT_OFFSET, ZAXIS, XAXIS, UV_SCALE, WEIGHT})},
        {KZR_MATERIAL_NODE_IMAGE_TEXTURE, sampler},
        {KZR_MATERIAL_NODE_BUFFER_SAMPLER, sampler},
        {KZR_MATERIAL_NODE_NOISE2D_TEXTURE, uvOnly},
        {KZR_MATERIAL_NODE_DOT_TEXTURE, uvOnly},
        {KZR_MATERIAL_NODE_GRADIENT_TEXTURE, inOrder({UV, COLOR0, COLOR1})},
        {KZR_MATERIAL_NODE_CHECKER_TEXTURE, uvOnly},
        {KZR_MATERIAL_NODE_INPUT_LOOKUP, inOrder({KZR_MATERIAL_INPUT_VALUE})},
        {KZR_MATERIAL_NODE_BLEND_VALUE, inOrder({WEIGHT, COLOR0, COLOR1})},
        {KZR_MATERIAL_NODE_BUMP_MAP, inOrder({COLOR, SCALE})},
        {KZR_MATERIAL_NODE_AO_MAP, inOrder({KZR_MATERIAL_INPUT_RADIUS, KZR_MATERIAL_INPUT_SIDE})},
        {KZR_MATERIAL_NODE_FRESNEL_SCHLICK, inOrder({INVEC, NORMAL, KZR_MATERIAL_INPUT_REFLECTANCE})},
        {KZR_MATERIAL_NODE_DIFFUSE_REFRACTION, diffuse},
        {KZR_MATERIAL_NODE_VOLUME,
         inOrder({KZR_MATERIAL_INPUT_SIGMAS, KZR_MATERIAL_INPUT_SIGMAA, KZR_MATERIAL_INPUT_EMISSION,
                  KZR_MATERIAL_INPUT_G, KZR_MATERIAL_INPUT_MULTISCATTER})},
        {KZR_MATERIAL_NODE_TWOSIDED, inOrder({KZR_MATERIAL_INPUT_FRONTFACE, KZR_MATERIAL_INPUT_BACKFACE})},
        {KZR_MATERIAL_NODE_USER_TEXTURE_0, userTexture},
        {KZR_MATERIAL_NODE_USER_TEXTURE_1, userTexture},
        {KZR_MATERIAL_NODE_USER_TEXTURE_2, userTexture},
        {KZR_MATERIAL_NODE_USER_TEXTURE_3, userTexture},
        {KZR_MATERIAL_NODE_TRANSFORM, inOrder({KZR_MATERIAL_INPUT_OP, COLOR0})},
        {KZR_MATERIAL_NODE_RGB_TO_HSV, colourOnly},
        {KZR_MATERIAL_NODE_HSV_TO_RGB, colourOnly},
        {KZR_MATERIAL_NODE_UBERV2, uber},
    };
}

// Built when the library loads and only read afterwards.
const std::map<uint32_t, InputIndices> s_indexMap = buildIndexMap();
} // namespace

// Both lookups use find rather than operator[], which would insert an empty entry and can't be
// used on the const table. The table is filled during static initialisation, so static
// initialisers in other source files can't count on it being ready. Example:
// KZR_MATERIAL_NODE_NORMAL_MAP with SCALE gives 2, while the same node with UV gives
// kNoMaterialInputIndex.
uint32_t GetTarnelPropertyIndexFromKZR(uint32_t type, uint32_t input)
{
    const auto entry = s_indexMap.find(type);
    // An unknown type and an unknown input give the same result, so a caller can't tell the two
    // apart. Zero can't serve as the marker because it is a valid index, the first input of a
    // node.
    if (entry == s_indexMap.end())
        return kNoMaterialInputIndex;
    // The key is looked up only within the lists of this type; there is no fallback to another
    // type's numbering.
    const auto index = entry->second.find(input);
    return index == entry->second.end() ? kNoMaterialInputIndex : index->second;
}
} // namespace Tarnel
