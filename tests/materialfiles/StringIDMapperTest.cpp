#include <iterator>

#include <gtest/gtest.h>

#include "KZRStringIDMapper.h"

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

TEST(StringIDMapper, MaterialInputNamesFoldCaseAndKeepTheLaterNameOfAValue)
{
    KZRStringIDMapper m;
    for (const char* name : {"diffuse.color", "DIFFUSE.COLOR", "Diffuse.Color", "uberv2.diffuse_color",
                             "UBERV2.DIFFUSE_COLOR"})
        EXPECT_EQ(m.KZRMaterialInput_string_to_id(name), 0x910u) << name;
    EXPECT_EQ(m.KZRMaterialInput_string_to_id("uberv2.reflection_anysotropy_rotation"), 0x916u);
    EXPECT_EQ(m.KZRMaterialInput_string_to_id("reflection.anistropyrotation"), 0x916u);
    EXPECT_EQ(m.KZRMaterialInput_string_to_id("schlickapprox"), 0x2Cu);
    EXPECT_EQ(m.KZRMaterialInput_string_to_id("reflection.dielectricreflectance"), 0x93Eu);

    const std::pair<uint32_t, const char*> back[] = {
        {0x910, "diffuse.color"},          {0x916, "reflection.anistropyrotation"},
        {0x91D, "refraction.thinsurface"}, {0x926, "transparency"},
        {0x2C, "schlickapprox"},           {0x0, "color"},
        {0x3F, "diminish"},                {0x93D, "backscatter.color"},
    };
    std::string out;
    for (const auto& [id, name] : back) {
        m.KZRMaterialInput_id_to_string(id, out);
        EXPECT_EQ(out, name) << id;
    }
}

TEST(StringIDMapper, MaterialTypesMapBackWithTheirCapitals)
{
    KZRStringIDMapper m;
    for (const char* name : {"matx_diffuseBrdf", "matx_diffusebrdf", "MATX_DIFFUSEBRDF"})
        EXPECT_EQ(static_cast<uint32_t>(m.KZRMaterialType_string_to_id(name)), 0x1000u) << name;
    std::string out;
    m.KZRMaterialType_id_to_string(KZR_MATERIAL_NODE_MATX_DIFFUSE_BRDF, out);
    EXPECT_EQ(out, "matx_diffuseBrdf");
    m.KZRMaterialType_id_to_string(KZR_MATERIAL_NODE_MATX_GENERALIZED_SCHLICK_BRDF, out);
    EXPECT_EQ(out, "matx_generalizedSchlickBrdf");
    m.KZRMaterialType_id_to_string(KZR_MATERIAL_NODE_UBERV2, out);
    EXPECT_EQ(out, "uberv2");
    EXPECT_EQ(static_cast<uint32_t>(m.KZRMaterialType_string_to_id("Image_Texture")), 0xEu);
}

TEST(StringIDMapper, ContextParameterNames)
{
    KZRStringIDMapper m;
    EXPECT_EQ(m.KZRContextInput_string_to_id("Kzr_Api_Version"), 0x141u);
    EXPECT_EQ(m.KZRContextInput_string_to_id("beautymotionblur"), 0x17Du);
    EXPECT_EQ(m.KZRContextInput_string_to_id("tonemapping.exponential.intensity"), 0x130u);
    std::string out;
    m.KZRContextInput_id_to_string(0x14A, out);
    EXPECT_EQ(out, "kzr_api_version_minor");
    m.KZRContextInput_id_to_string(0x601, out);
    EXPECT_EQ(out, "compilecallbackfunc");
    m.KZRContextInput_id_to_string(0x10B, out);
    EXPECT_EQ(out, "iterations");
}

TEST(StringIDMapper, UnknownNamesGiveAllBitsSet)
{
    KZRStringIDMapper m;
    for (const char* name : {"", "nosuchname", " color", "color ", "diffuse.color\t"}) {
        EXPECT_EQ(m.KZRMaterialInput_string_to_id(name), kNone) << '"' << name << '"';
        EXPECT_EQ(m.KZRContextInput_string_to_id(name), kNone);
        EXPECT_EQ(static_cast<uint32_t>(m.KZRMaterialType_string_to_id(name)), kNone);
    }
    EXPECT_EQ(m.KZRContextInput_string_to_id(" iterations"), kNone);
    EXPECT_EQ(static_cast<uint32_t>(m.KZRMaterialType_string_to_id("diffuse ")), kNone);
    // A name with an embedded NUL is a different name.
    EXPECT_EQ(m.KZRMaterialInput_string_to_id(std::string("color\0x", 7)), kNone);
}

TEST(StringIDMapper, ValuesWithoutARowClearTheOutput)
{
    KZRStringIDMapper m;
    std::string out = "stale";
    m.KZRMaterialType_id_to_string(static_cast<kzr_material_node_type>(0x15), out);
    EXPECT_EQ(out, "");
    out = "stale";
    m.KZRMaterialType_id_to_string(static_cast<kzr_material_node_type>(0x1003), out);
    EXPECT_EQ(out, "");
    out = "stale";
    m.KZRMaterialInput_id_to_string(0x936, out);
    EXPECT_EQ(out, "");
    out = "stale";
    m.KZRContextInput_id_to_string(0x100, out);
    EXPECT_EQ(out, "");
    out = "stale";
    m.KZRMaterialInput_id_to_string(kNone, out);
    EXPECT_EQ(out, "");
}

// Every name maps to a value that maps back to a name mapping to the same
// value, across all three tables; the row counts are those of the tables.
// The rows of each name table, gathered once so that every row is checked in a
// loop rather than by a separate expansion of the assertions per row.
struct NameRow {
    const char* name;
    uint32_t id;
};

const NameRow kMaterialInputRows[] = {
#define KZR_MATERIAL_INPUT_NAME_ROW(name, id) {name, id##u},
#include "MaterialInputNameRows.inc"
#undef KZR_MATERIAL_INPUT_NAME_ROW
};

const NameRow kContextParameterRows[] = {
#define KZR_CONTEXT_PARAMETER_NAME_ROW(name, id) {name, id##u},
#include "ContextParameterNameRows.inc"
#undef KZR_CONTEXT_PARAMETER_NAME_ROW
};

const NameRow kMaterialNodeTypeRows[] = {
#define KZR_MATERIAL_NODE_TYPE_NAME_ROW(name, id) {name, id##u},
#include "MaterialNodeTypeNameRows.inc"
#undef KZR_MATERIAL_NODE_TYPE_NAME_ROW
};

TEST(StringIDMapper, RoundTripsOverEveryRow)
{
    KZRStringIDMapper m;
    std::string back;

    EXPECT_EQ(std::size(kMaterialInputRows), 138u);
    for (const NameRow& row : kMaterialInputRows) {
        EXPECT_EQ(m.KZRMaterialInput_string_to_id(row.name), row.id) << row.name;
        m.KZRMaterialInput_id_to_string(row.id, back);
        EXPECT_EQ(m.KZRMaterialInput_string_to_id(back), row.id) << row.name;
    }

    EXPECT_EQ(std::size(kContextParameterRows), 117u);
    for (const NameRow& row : kContextParameterRows) {
        m.KZRContextInput_id_to_string(row.id, back);
        EXPECT_EQ(back, row.name);
        EXPECT_EQ(m.KZRContextInput_string_to_id(row.name), row.id) << row.name;
    }

    EXPECT_EQ(std::size(kMaterialNodeTypeRows), 47u);
    for (const NameRow& row : kMaterialNodeTypeRows) {
        m.KZRMaterialType_id_to_string(static_cast<kzr_material_node_type>(row.id), back);
        EXPECT_EQ(back, row.name);
        EXPECT_EQ(static_cast<uint32_t>(m.KZRMaterialType_string_to_id(row.name)), row.id) << row.name;
    }
}

} // namespace
