#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "MatxNode.h"

// How the translator sets up the material node of one MaterialX category:
// the inputs it presets before reading the element, and which input children
// (by "name") feed which material-node input.
struct MatxInputRow
{
    const char* name;
    kzr_material_node_input key;
};

struct MatxPreset
{
    bool isOperation;            // true: the arithmetic operation as an unsigned value
    kzr_material_node_input key; // the input preset
    kzr_uint operation;          // used when isOperation
    float vector[4];             // used otherwise
};

struct MatxCategoryRule
{
    const char* category;
    size_t presetCount;
    MatxPreset presets[4];
    size_t inputCount;
    MatxInputRow inputs[9];

    std::span<const MatxPreset> Presets() const { return {presets, presetCount}; }
    std::span<const MatxInputRow> Inputs() const { return {inputs, inputCount}; }
};

// The rule of a category (exact case), or null for a category the translator
// does not turn into a material node.
const MatxCategoryRule* FindMatxCategoryRule(std::string_view category);

// Every rule, in table order.
std::span<const MatxCategoryRule> MatxCategoryRules();

// The material-node type that translates `element`, looked up by its tag in
// g_matxCategoryNodeTypes; false when the category has none. A "mix" whose
// first "fg" and first "bg" children both have type BSDF becomes a blend.
bool MatxElementNodeType(const nodeX& element, kzr_material_node_type& type);
