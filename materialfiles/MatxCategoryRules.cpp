/*
 * Keeps a compile-time table that tells, for each MaterialX category in it, which material-node
 * inputs get preset values and which named children feed which inputs. Short-lived macros spell
 * the rows, Rule packs them into fixed arrays with counts, and callers get either the whole table
 * or a pointer to one row, found through a hash index. Choosing the node type is a separate lookup
 * in g_matxCategoryNodeTypes, so success in one lookup does not imply success in the other.
 */
#include "MatxCategoryRules.h"

#include <initializer_list>
#include <string>
#include <unordered_map>

#include "MatxCategoryNodeTypes.h"

namespace {

// Value-initialising the rule zeroes the unused slots, and the counts tell readers where the
// filled ones end. Because kRules is constexpr, this runs in the compiler: a fifth preset or a
// tenth input would index past its array and stop the build, so the array sizes in the header must
// grow with the longest row.
constexpr MatxCategoryRule Rule(const char* category, std::initializer_list<MatxPreset> presets,
                                std::initializer_list<MatxInputRow> inputs)
{
    MatxCategoryRule rule{};
    rule.category = category;
    for (const MatxPreset& p : presets)
        rule.presets[rule.presetCount++] = p;
    for (const MatxInputRow& in : inputs)
        rule.inputs[rule.inputCount++] = in;
    return rule;
}

// The key is pasted as text, not used as a number: IN("in", 0) means KZR_MATERIAL_INPUT_0, which
// is 0x27, while the value 0x0 is KZR_MATERIAL_INPUT_COLOR.
#define IN(name, key) MatxInputRow{name, KZR_MATERIAL_INPUT_##key}
#define OP(op) MatxPreset{true, KZR_MATERIAL_INPUT_OP, KZR_MATERIAL_NODE_OP_##op, {0, 0, 0, 0}}
#define VEC(key, x, y, z, w) MatxPreset{false, KZR_MATERIAL_INPUT_##key, 0, {x, y, z, w}}
// Second operand for one-input rows that use ADD: x + 0 leaves x as it is.
#define ZERO_COLOR1 VEC(COLOR1, 0, 0, 0, 0)

// Operand order matters where the operation is not symmetric: "invert" puts "amount" first, so
// amount 1 and in 0.25 give 1 - 0.25 = 0.75. "mix" likewise sends "bg" to COLOR0 and "fg" to
// COLOR1. In "fractal3d" the preset keys also appear among the inputs, so the presets act as
// defaults for children the element leaves out.
constexpr MatxCategoryRule kRules[] = {
    Rule("diffuse_brdf", {},
         {IN("color", COLOR), IN("weight", WEIGHT), IN("roughness", ROUGHNESS), IN("normal", NORMAL)}),
    Rule("dielectric_brdf", {},
         {IN("weight", WEIGHT), IN("tint", TINT), IN("ior", IOR), IN("roughness", ROUGHNESS),
          IN("normal", NORMAL), IN("tangent", TANGENT), IN("distribution", DISTRIBUTION), IN("base", BASE)}),
    Rule("generalized_schlick_brdf", {},
         {IN("color0", COLOR0), IN("color90", COLOR1), IN("exponent", EXPONENT), IN("roughness", ROUGHNESS),
          IN("weight", WEIGHT), IN("normal", NORMAL), IN("tangent", TANGENT), IN("distribution", DISTRIBUTION),
          IN("base", BASE)}),
    Rule("noise3d", {}, {IN("amplitude", AMPLITUDE), IN("pivot", PIVOT), IN("position", POSITION)}),
    Rule("tangent", {}, {}),
    Rule("normal", {}, {}),
    Rule("position", {}, {}),
    Rule("roughness_anisotropy", {}, {IN("roughness", ROUGHNESS), IN("anisotropy", ANISOTROPIC)}),
    Rule("rotate3d", {}, {IN("in", 0), IN("amount", AMOUNT), IN("axis", AXIS)}),
    Rule("normalize", {}, {IN("in", COLOR)}),
    Rule("ifgreater", {}, {IN("value1", 0), IN("value2", 1), IN("in1", COLOR0), IN("in2", COLOR1)}),
    Rule("sheen_brdf", {},
         {IN("weight", WEIGHT), IN("color", COLOR), IN("roughness", ROUGHNESS), IN("normal", NORMAL),
          IN("base", BASE)}),
    Rule("diffuse_btdf", {}, {IN("weight", WEIGHT), IN("color", COLOR), IN("normal", NORMAL)}),
    Rule("convert", {}, {IN("in", 0)}),
    Rule("subsurface_brdf", {},
         {IN("weight", WEIGHT), IN("color", COLOR), IN("radius", RADIUS), IN("anisotropy", ANISOTROPIC),
          IN("normal", NORMAL)}),
    Rule("dielectric_btdf", {},
         {IN("weight", WEIGHT), IN("tint", COLOR), IN("ior", IOR), IN("roughness", ROUGHNESS),
          IN("normal", NORMAL), IN("tangent", TANGENT), IN("distribution", DISTRIBUTION),
          IN("interior", INTERIOR)}),
    Rule("conductor_brdf", {},
         {IN("weight", WEIGHT), IN("reflectivity", REFLECTIVITY), IN("edge_color", EDGE_COLOR),
          IN("roughness", ROUGHNESS), IN("normal", NORMAL), IN("tangent", TANGENT),
          IN("distribution", DISTRIBUTION)}),
    Rule("fresnel", {}, {IN("ior", IOR), IN("normal", NORMAL), IN("viewdirection", VIEW_DIRECTION)}),
    Rule("luminance", {}, {IN("in", 0), IN("lumacoeffs", LUMACOEFF)}),
    Rule("fractal3d",
         {VEC(AMPLITUDE, 1, 1, 1, 0), VEC(OCTAVES, 3, 3, 3, 0), VEC(LACUNARITY, 2, 2, 2, 0),
          VEC(DIMINISH, 0.5f, 0.5f, 0.5f, 0)},
         {IN("amplitude", AMPLITUDE), IN("octaves", OCTAVES), IN("lacunarity", LACUNARITY),
          IN("diminish", DIMINISH), IN("position", POSITION)}),
    Rule("mix", {}, {IN("fg", COLOR1), IN("bg", COLOR0), IN("mix", WEIGHT)}),
    Rule("uniform_edf", {}, {}),
    Rule("normalmap", {}, {IN("in", COLOR)}),
    Rule("constant", {}, {IN("value", VALUE)}),
    Rule("add", {OP(ADD)}, {IN("in1", COLOR0), IN("in2", COLOR1)}),
    Rule("subtract", {OP(SUB)}, {IN("in1", COLOR0), IN("in2", COLOR1)}),
    Rule("multiply", {OP(MUL)}, {IN("in1", COLOR0), IN("in2", COLOR1)}),
    Rule("divide", {OP(DIV)}, {IN("in1", COLOR0), IN("in2", COLOR1)}),
    Rule("dotproduct", {OP(DOT3)}, {IN("in1", COLOR0), IN("in2", COLOR1)}),
    Rule("power", {OP(POW)}, {IN("in1", COLOR0), IN("in2", COLOR1)}),
    Rule("sin", {OP(SIN)}, {IN("in", COLOR0)}),
    Rule("cos", {OP(COS)}, {IN("in", COLOR0)}),
    Rule("tan", {OP(TAN)}, {IN("in", COLOR0)}),
    Rule("asin", {OP(ASIN)}, {IN("in", COLOR0)}),
    Rule("acos", {OP(ACOS)}, {IN("in", COLOR0)}),
    // No upper bound is read: a clamp becomes the maximum of "in" and "low".
    Rule("clamp", {OP(MAX)}, {IN("in", COLOR0), IN("low", COLOR1)}),
    Rule("invert", {OP(SUB)}, {IN("amount", COLOR0), IN("in", COLOR1)}),
    Rule("surface", {OP(ADD)}, {IN("bsdf", COLOR0), IN("edf", COLOR1)}),
    Rule("displacement", {OP(ADD), ZERO_COLOR1}, {IN("displacement", COLOR0)}),
    Rule("saturate", {OP(ADD), ZERO_COLOR1}, {IN("in", COLOR0)}),
    Rule("extract", {OP(ADD), ZERO_COLOR1}, {IN("in", COLOR0)}),
    Rule("range", {OP(ADD), ZERO_COLOR1}, {IN("in", COLOR0)}),
};

#undef ZERO_COLOR1
#undef VEC
#undef OP
#undef IN

} // namespace

std::span<const MatxCategoryRule> MatxCategoryRules()
{
    // The span views the static table, so it stays valid after the call.
    return kRules;
}

const MatxCategoryRule* FindMatxCategoryRule(std::string_view category)
{
    // Built once, on the first call; C++ makes that initialisation thread-safe, and later calls
    // only read. The keys view string literals and the values point into kRules, so neither can
    // dangle.
    static const std::unordered_map<std::string_view, const MatxCategoryRule*> byCategory = [] {
        std::unordered_map<std::string_view, const MatxCategoryRule*> map;
        // The loop variable must stay a reference, since the address of a copy would be stored
        // otherwise. emplace keeps the first row if a category is ever listed twice.
        for (const MatxCategoryRule& rule : kRules)
            map.emplace(rule.category, &rule);
        return map;
    }();
    const auto it = byCategory.find(category);
    return it != byCategory.end() ? it->second : nullptr;
}

bool MatxElementNodeType(const nodeX& element, kzr_material_node_type& type)
{
    // When the tag is not found, type keeps whatever the caller had in it.
    const auto it = g_matxCategoryNodeTypes.find(element.tag);
    if (it == g_matxCategoryNodeTypes.end())
        return false;
    type = it->second;
    // The tag alone cannot settle a mix: two BSDF children select the blend node, while a missing
    // child or one of another type, such as a BSDF "fg" over a colour "bg", keeps the type from
    // the map.
    if (element.tag == "mix") {
        const nodeXPtr fg = FindChildByName(&element, "fg");
        const nodeXPtr bg = FindChildByName(&element, "bg");
        if (fg && bg && fg->valueType == MATX_TYPE_BSDF && bg->valueType == MATX_TYPE_BSDF)
            type = KZR_MATERIAL_NODE_BLEND;
    }
    return true;
}
