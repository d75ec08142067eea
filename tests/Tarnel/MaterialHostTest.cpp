// Materials, composites and post effects made by a host through the core
// library with the engine loaded as its plug-in.
#include <gtest/gtest.h>

#include <string>

#include <Kaltor.h>

#include "LoadedLibrary.h"

namespace
{
// The core's entry of that name.
#define MATHOST_FN(core, name) (core).get<decltype(&name)>(#name)

// Loads the core library, registers the engine library with it as a plug-in and creates a context
// on that plug-in, then calls entry points looked up by name. One test walks through material
// nodes in a material system, a lookup table with composites, and post effects. Library, context
// and object creation are mostly checked with ASSERT, because later steps use the resulting
// handles; the setters use EXPECT, so one refusal does not hide the next. Deletion comes last and
// ends with the context.
TEST(MaterialHost, DiffuseGlossyEmissiveAndCompositesThroughTheCore)
{
    // The function pointers fetched below point into this library, so it is declared first and has
    // to stay loaded until the last deletion.
    tarneltest::LoadedLibrary core(KALTOR64_PATH);
    ASSERT_TRUE(core) << dlerror();
    // An id of 0 is accepted. Context creation reads it through a pointer with a count of 1, so it
    // is a list with one plug-in.
    const int id = MATHOST_FN(core, kzrRegisterPlugin)(TARNEL64_PATH);
    ASSERT_GE(id, 0);
    kzr_context_t context = nullptr;
    ASSERT_EQ(MATHOST_FN(core, kzrCreateContext)(KZR_API_VERSION, &id, 1, KZR_CREATION_FLAGS_ENABLE_CPU, nullptr,
                                                 nullptr, &context),
              KZR_SUCCESS);
    // These entries are called repeatedly, so they are looked up once. The macro takes each
    // pointer's type from the header's declaration.
    auto createNode = MATHOST_FN(core, kzrMaterialSystemCreateNode);
    auto setF = MATHOST_FN(core, kzrMaterialNodeSetInputFByKey);
    auto setN = MATHOST_FN(core, kzrMaterialNodeSetInputNByKey);
    auto setU = MATHOST_FN(core, kzrMaterialNodeSetInputUByKey);
    auto deleteObject = MATHOST_FN(core, kzrObjectDelete);

    kzr_material_system_t system = nullptr;
    ASSERT_EQ(MATHOST_FN(core, kzrContextCreateMaterialSystem)(context, kzr_material_system_type(0), &system),
              KZR_SUCCESS);
    kzr_material_node_t diffuse = nullptr, glossy = nullptr, emissive = nullptr, uber = nullptr, blend = nullptr;
    ASSERT_EQ(createNode(system, KZR_MATERIAL_NODE_DIFFUSE, &diffuse), KZR_SUCCESS);
    ASSERT_EQ(createNode(system, KZR_MATERIAL_NODE_MICROFACET, &glossy), KZR_SUCCESS);
    ASSERT_EQ(createNode(system, KZR_MATERIAL_NODE_EMISSIVE, &emissive), KZR_SUCCESS);
    ASSERT_EQ(createNode(system, KZR_MATERIAL_NODE_UBERV2, &uber), KZR_SUCCESS);
    ASSERT_EQ(createNode(system, KZR_MATERIAL_NODE_BLEND, &blend), KZR_SUCCESS);

    // Inputs that start as node references take values, and back.
    EXPECT_EQ(setF(diffuse, KZR_MATERIAL_INPUT_COLOR, 0.7f, 0.7f, 0.7f, 1.0f), KZR_SUCCESS);
    // Scalar inputs go through the same four-float setter; the value is repeated in all four
    // components.
    EXPECT_EQ(setF(glossy, KZR_MATERIAL_INPUT_ROUGHNESS, 0.2f, 0.2f, 0.2f, 0.2f), KZR_SUCCESS);
    EXPECT_EQ(setF(glossy, KZR_MATERIAL_INPUT_IOR, 1.5f, 1.5f, 1.5f, 1.5f), KZR_SUCCESS);
    EXPECT_EQ(setF(emissive, KZR_MATERIAL_INPUT_COLOR, 5.0f, 5.0f, 5.0f, 1.0f), KZR_SUCCESS);
    EXPECT_EQ(setF(uber, KZR_MATERIAL_INPUT_UBER_REFLECTION_WEIGHT, 1.0f, 1.0f, 1.0f, 1.0f), KZR_SUCCESS);
    EXPECT_EQ(setU(uber, KZR_MATERIAL_INPUT_UBER_REFLECTION_MODE, 1), KZR_SUCCESS);
    EXPECT_EQ(setN(blend, KZR_MATERIAL_INPUT_COLOR0, diffuse), KZR_SUCCESS);
    EXPECT_EQ(setN(blend, KZR_MATERIAL_INPUT_COLOR1, glossy), KZR_SUCCESS);
    EXPECT_EQ(setF(blend, KZR_MATERIAL_INPUT_WEIGHT, 0.5f, 0.5f, 0.5f, 0.5f), KZR_SUCCESS);
    // Null clears an input that is already set, and the input must accept a node again afterwards.
    EXPECT_EQ(setN(blend, KZR_MATERIAL_INPUT_COLOR1, nullptr), KZR_SUCCESS);
    EXPECT_EQ(setN(blend, KZR_MATERIAL_INPUT_COLOR1, glossy), KZR_SUCCESS);
    // The apply-surface switch of a blend has no engine input index, but
    // its unsigned value is taken.
    EXPECT_EQ(setU(blend, KZR_MATERIAL_INPUT_APPLYSURFACE, 1), KZR_SUCCESS);
    EXPECT_EQ(setF(blend, KZR_MATERIAL_INPUT_APPLYSURFACE, 1, 1, 1, 1), KZR_ERROR_INVALID_PARAMETER);

    // A lookup table from text and composites that read it.
    std::string cube = "LUT_3D_SIZE 2\n";
    // The three bits of i give the row: i = 5 writes "1 0 1". Red changes fastest, and each of the
    // 2 x 2 x 2 corners maps to its own colour.
    for (int i = 0; i < 8; ++i)
        cube += std::to_string(i & 1) + " " + std::to_string((i >> 1) & 1) + " " + std::to_string(i >> 2) + "\n";
    kzr_lut_t lut = nullptr;
    EXPECT_EQ(MATHOST_FN(core, kzrContextCreateLUTFromData)(context, cube.c_str(), &lut), KZR_SUCCESS);
    kzr_composite_t table = nullptr, constant = nullptr, exposure = nullptr;
    auto createComposite = MATHOST_FN(core, kzrContextCreateComposite);
    ASSERT_EQ(createComposite(context, KZR_COMPOSITE_LUT, &table), KZR_SUCCESS);
    ASSERT_EQ(createComposite(context, KZR_COMPOSITE_CONSTANT, &constant), KZR_SUCCESS);
    ASSERT_EQ(createComposite(context, KZR_COMPOSITE_EXPOSURE, &exposure), KZR_SUCCESS);
    EXPECT_EQ(MATHOST_FN(core, kzrCompositeSetInputLUT)(table, "lut.lut", lut), KZR_SUCCESS);
    EXPECT_EQ(MATHOST_FN(core, kzrCompositeSetInput4f)(constant, "constant.input", 1, 2, 3, 4), KZR_SUCCESS);
    // One composite can be the input of another, and null takes it away again.
    EXPECT_EQ(MATHOST_FN(core, kzrCompositeSetInputC)(table, "lut.color", constant), KZR_SUCCESS);
    EXPECT_EQ(MATHOST_FN(core, kzrCompositeSetInputC)(table, "lut.color", nullptr), KZR_SUCCESS);

    // White balance takes a temperature; a bloom has no exposure.
    kzr_post_effect_t white = nullptr, bloom = nullptr;
    auto createEffect = MATHOST_FN(core, kzrContextCreatePostEffect);
    ASSERT_EQ(createEffect(context, KZR_POST_EFFECT_WHITE_BALANCE, &white), KZR_SUCCESS);
    ASSERT_EQ(createEffect(context, KZR_POST_EFFECT_BLOOM, &bloom), KZR_SUCCESS);
    auto set1f = MATHOST_FN(core, kzrPostEffectSetParameter1f);
    EXPECT_EQ(set1f(white, "colortemp", 500.0f), KZR_SUCCESS);
    EXPECT_EQ(MATHOST_FN(core, kzrPostEffectSetParameter1u)(white, "colorspace", 2), KZR_SUCCESS);
    EXPECT_EQ(set1f(bloom, "radius", 0.2f), KZR_SUCCESS);
    EXPECT_NE(set1f(bloom, "exposure", 1.0f), KZR_SUCCESS);

    // Users go before what they use: the table before the LUT, the blend before its glossy and
    // diffuse inputs, and the nodes before their system. The casts give the different handle types
    // one common type, which the braced list needs.
    for (void* object : {static_cast<void*>(white), static_cast<void*>(bloom), static_cast<void*>(table),
                         static_cast<void*>(constant), static_cast<void*>(exposure), static_cast<void*>(lut),
                         static_cast<void*>(blend), static_cast<void*>(uber), static_cast<void*>(emissive),
                         static_cast<void*>(glossy), static_cast<void*>(diffuse), static_cast<void*>(system)})
        EXPECT_EQ(deleteObject(object), KZR_SUCCESS);
    EXPECT_EQ(deleteObject(context), KZR_SUCCESS);
}
} // namespace
