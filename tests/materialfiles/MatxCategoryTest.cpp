/*
 * Checks the tables that map element categories to node types, preset inputs and input keys, along
 * with the helpers that widen values and build paths. The type table and the rule table are
 * separate, so the first test ties them together by requiring the same set of categories in both.
 * The later tests pin single rows, the choice of node type for an element, including the one
 * choice that depends on its children, and the path joining rules. They are table driven and build
 * their input records by hand, so no document is parsed and no core is called.
 */
#include <gtest/gtest.h>

#include <set>

#include "MatxCategoryNodeTypes.h"
#include "MatxCategoryRules.h"
#include "MatxGraphTranslator.h"
#include "MatxPaths.h"

namespace {

TEST(MatxCategories, TypeTableAndRuleTableCoverTheSameFortyTwoCategories)
{
    EXPECT_EQ(g_matxCategoryNodeTypes.size(), 42u);
    std::set<std::string> ruled;
    // Three checks together prove that the two tables hold equal sets: no rule category repeats,
    // each one exists in the type table, and both counts are 42. A category added to one table
    // alone breaks a count or the lookup.
    for (const MatxCategoryRule& rule : MatxCategoryRules()) {
        EXPECT_TRUE(ruled.insert(rule.category).second) << rule.category;
        EXPECT_TRUE(g_matxCategoryNodeTypes.count(rule.category)) << rule.category;
        // Within a category every input name feeds a different key.
        std::set<kzr_material_node_input> keys;
        for (const MatxInputRow& in : rule.Inputs())
            EXPECT_TRUE(keys.insert(in.key).second) << rule.category << " " << in.name;
    }
    EXPECT_EQ(ruled.size(), 42u);
}

TEST(MatxCategories, LookupIsExactCase)
{
    EXPECT_NE(FindMatxCategoryRule("multiply"), nullptr);
    EXPECT_EQ(FindMatxCategoryRule("Multiply"), nullptr);
    // An image element has no rule and no entry in the type table, so both kinds of lookup report
    // it as not found.
    EXPECT_EQ(FindMatxCategoryRule("image"), nullptr);
    EXPECT_EQ(FindMatxCategoryRule("output"), nullptr);
    EXPECT_EQ(g_matxCategoryNodeTypes.count("Multiply"), 0u);
}

// Builds a record in memory with one "input" child per name and type pair, kept in the given
// order. The order matters for the case with two "fg" children.
nodeX Element(const std::string& tag, std::vector<std::pair<std::string, int32_t>> children = {})
{
    nodeX e;
    e.tag = tag;
    for (auto& [name, type] : children) {
        auto c = std::make_shared<nodeX>();
        c->tag = "input";
        c->name = name;
        c->valueType = type;
        e.children.push_back(c);
    }
    return e;
}

TEST(MatxCategories, ElementNodeTypes)
{
    struct Case
    {
        nodeX element;
        bool found;
        uint32_t type;
    };
    // A mix becomes a blend only if both "fg" and "bg" are present with the BSDF type. One colour
    // input or a missing "bg" is enough to fall back to the plain mix node.
    const Case cases[] = {
        {Element("diffuse_brdf"), true, KZR_MATERIAL_NODE_MATX_DIFFUSE_BRDF},
        {Element("uniform_edf"), true, KZR_MATERIAL_NODE_EMISSIVE},
        {Element("normalmap"), true, KZR_MATERIAL_NODE_NORMAL_MAP},
        {Element("constant"), true, KZR_MATERIAL_NODE_CONSTANT_TEXTURE},
        {Element("range"), true, KZR_MATERIAL_NODE_ARITHMETIC},
        {Element("mix", {{"fg", MATX_TYPE_BSDF}, {"bg", MATX_TYPE_BSDF}}), true, KZR_MATERIAL_NODE_BLEND},
        {Element("mix", {{"fg", MATX_TYPE_COLOR3}, {"bg", MATX_TYPE_COLOR3}}), true, KZR_MATERIAL_NODE_MATX_MIX},
        {Element("mix", {{"fg", MATX_TYPE_BSDF}, {"bg", MATX_TYPE_COLOR3}}), true, KZR_MATERIAL_NODE_MATX_MIX},
        {Element("mix", {{"fg", MATX_TYPE_BSDF}}), true, KZR_MATERIAL_NODE_MATX_MIX},
        // Only the first "fg" counts.
        {Element("mix", {{"fg", MATX_TYPE_COLOR3}, {"fg", MATX_TYPE_BSDF}, {"bg", MATX_TYPE_BSDF}}), true,
         KZR_MATERIAL_NODE_MATX_MIX},
        {Element("image"), false, 0},
        {Element("Mix"), false, 0},
    };
    for (const Case& c : cases) {
        // The type is reset for each case so that a result left by the previous element can't pass
        // as the answer. When nothing is found the type is not compared.
        kzr_material_node_type type = static_cast<kzr_material_node_type>(0);
        EXPECT_EQ(MatxElementNodeType(c.element, type), c.found) << c.element.tag;
        if (c.found) {
            EXPECT_EQ(static_cast<uint32_t>(type), c.type) << c.element.tag;
        }
    }
}

TEST(MatxCategories, ArithmeticPresetsAndInputs)
{
    struct Case
    {
        const char* category;
        uint32_t op;
        bool zeroColor1;
        std::vector<std::pair<std::string, kzr_material_node_input>> inputs;
    };
    // Categories with a single operand that use ADD carry a second preset of zero for COLOR1, so
    // the sum returns the operand unchanged. For invert the key order is significant: "amount"
    // goes to COLOR0 and "in" to COLOR1, and swapping them would reverse the subtraction.
    const Case cases[] = {
        {"add", KZR_MATERIAL_NODE_OP_ADD, false, {{"in1", KZR_MATERIAL_INPUT_COLOR0}, {"in2", KZR_MATERIAL_INPUT_COLOR1}}},
        {"power", KZR_MATERIAL_NODE_OP_POW, false, {{"in1", KZR_MATERIAL_INPUT_COLOR0}, {"in2", KZR_MATERIAL_INPUT_COLOR1}}},
        {"dotproduct", KZR_MATERIAL_NODE_OP_DOT3, false, {{"in1", KZR_MATERIAL_INPUT_COLOR0}, {"in2", KZR_MATERIAL_INPUT_COLOR1}}},
        {"asin", KZR_MATERIAL_NODE_OP_ASIN, false, {{"in", KZR_MATERIAL_INPUT_COLOR0}}},
        {"acos", KZR_MATERIAL_NODE_OP_ACOS, false, {{"in", KZR_MATERIAL_INPUT_COLOR0}}},
        {"invert", KZR_MATERIAL_NODE_OP_SUB, false, {{"amount", KZR_MATERIAL_INPUT_COLOR0}, {"in", KZR_MATERIAL_INPUT_COLOR1}}},
        {"clamp", KZR_MATERIAL_NODE_OP_MAX, false, {{"in", KZR_MATERIAL_INPUT_COLOR0}, {"low", KZR_MATERIAL_INPUT_COLOR1}}},
        {"surface", KZR_MATERIAL_NODE_OP_ADD, false, {{"bsdf", KZR_MATERIAL_INPUT_COLOR0}, {"edf", KZR_MATERIAL_INPUT_COLOR1}}},
        {"displacement", KZR_MATERIAL_NODE_OP_ADD, true, {{"displacement", KZR_MATERIAL_INPUT_COLOR0}}},
        {"saturate", KZR_MATERIAL_NODE_OP_ADD, true, {{"in", KZR_MATERIAL_INPUT_COLOR0}}},
        {"extract", KZR_MATERIAL_NODE_OP_ADD, true, {{"in", KZR_MATERIAL_INPUT_COLOR0}}},
        {"range", KZR_MATERIAL_NODE_OP_ADD, true, {{"in", KZR_MATERIAL_INPUT_COLOR0}}},
    };
    for (const Case& c : cases) {
        const MatxCategoryRule* rule = FindMatxCategoryRule(c.category);
        ASSERT_NE(rule, nullptr) << c.category;
        // The count is asserted before presets[1] is read below. Only the rows with a zero COLOR1
        // have that second entry.
        ASSERT_EQ(rule->presetCount, c.zeroColor1 ? 2u : 1u) << c.category;
        EXPECT_TRUE(rule->presets[0].isOperation);
        EXPECT_EQ(rule->presets[0].key, KZR_MATERIAL_INPUT_OP);
        EXPECT_EQ(rule->presets[0].operation, c.op) << c.category;
        if (c.zeroColor1) {
            EXPECT_FALSE(rule->presets[1].isOperation);
            EXPECT_EQ(rule->presets[1].key, KZR_MATERIAL_INPUT_COLOR1);
            for (float v : rule->presets[1].vector)
                EXPECT_EQ(v, 0.0f);
        }
        // Inputs are compared by position, so reordering the rows of a rule fails here even when
        // the names and keys still match.
        ASSERT_EQ(rule->inputCount, c.inputs.size()) << c.category;
        for (size_t i = 0; i < c.inputs.size(); ++i) {
            EXPECT_EQ(rule->inputs[i].name, c.inputs[i].first) << c.category;
            EXPECT_EQ(rule->inputs[i].key, c.inputs[i].second) << c.category;
        }
    }
    const MatxCategoryRule* fractal = FindMatxCategoryRule("fractal3d");
    ASSERT_EQ(fractal->presetCount, 4u);
    EXPECT_EQ(fractal->presets[1].key, KZR_MATERIAL_INPUT_OCTAVES);
    EXPECT_EQ(fractal->presets[3].vector[0], 0.5f);
    EXPECT_EQ(fractal->presets[3].vector[3], 0.0f);
    const MatxCategoryRule* schlick = FindMatxCategoryRule("generalized_schlick_brdf");
    EXPECT_STREQ(schlick->inputs[1].name, "color90");
    EXPECT_EQ(schlick->inputs[1].key, KZR_MATERIAL_INPUT_COLOR1);
}

TEST(MatxValues, WideningByType)
{
    struct Case
    {
        int32_t type;
        bool sets;
        float expected[4];
    };
    // A float is repeated over the first three components and leaves the fourth at zero, while
    // wider types copy their own components and fill up with zeros. From 1, 2, 3, 4, 5 a float
    // therefore gives 1, 1, 1, 0 and a COLOR2 gives 1, 2, 0, 0. Types without numbers return
    // false.
    const Case cases[] = {
        {MATX_TYPE_FLOAT, true, {1, 1, 1, 0}},   {MATX_TYPE_COLOR2, true, {1, 2, 0, 0}},
        {MATX_TYPE_VECTOR2, true, {1, 2, 0, 0}}, {MATX_TYPE_COLOR3, true, {1, 2, 3, 0}},
        {MATX_TYPE_VECTOR3, true, {1, 2, 3, 0}}, {MATX_TYPE_COLOR4, true, {1, 2, 3, 4}},
        {MATX_TYPE_VECTOR4, true, {1, 2, 3, 4}}, {MATX_TYPE_BSDF, false, {}},
        {MATX_TYPE_FILENAME, false, {}},         {MATX_TYPE_STRING, false, {}},
        {MATX_TYPE_NONE, false, {}},             {MATX_TYPE_SURFACESHADER, false, {}},
    };
    for (const Case& c : cases) {
        nodeX input;
        input.valueType = c.type;
        input.values = {1, 2, 3, 4, 5};
        // Starting from -1 makes a component that was not written stand out, since the expected
        // fill value is zero.
        float out[4] = {-1, -1, -1, -1};
        EXPECT_EQ(WidenMatxValue(input, out), c.sets) << c.type;
        if (c.sets) {
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(out[i], c.expected[i]) << c.type << "[" << i << "]";
        }
    }
}

TEST(MatxPaths, ResourceFolderAndImagePaths)
{
    // An empty folder stays empty instead of turning into "/", which would make relative image
    // names absolute. A trailing backslash already counts as a separator.
    EXPECT_EQ(NormaliseMatxResourceFolder(""), "");
    EXPECT_EQ(NormaliseMatxResourceFolder("tex"), "tex/");
    EXPECT_EQ(NormaliseMatxResourceFolder("tex/"), "tex/");
    EXPECT_EQ(NormaliseMatxResourceFolder("tex\\"), "tex\\");
    EXPECT_EQ(NormaliseMatxResourceFolder("/abs/tex"), "/abs/tex/");

    // A file name is used without the folder if it starts with "/" or with a single letter, a
    // colon and something after it. A leading backslash does not count as absolute, so such a name
    // still gets the folder in front.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"tex/", "maps/a.png", "tex/maps/a.png"},
        {"", "maps/a.png", "maps/a.png"},
        {"tex/", "C:/maps/a.png", "C:/maps/a.png"},
        {"tex/", "/maps/a.png", "/maps/a.png"},
        {"tex/", "a:", "tex/a:"},          // a drive letter needs a name after it
        {"tex/", "ab:c.png", "tex/ab:c.png"},
        {"tex/", "", "tex/"},
        {"tex/", "\\maps\\a.png", "tex/\\maps\\a.png"},
    };
    for (const auto& [folder, file, expected] : cases)
        EXPECT_EQ(JoinMatxImagePath(folder, file), expected) << folder << " + " << file;
}

} // namespace
