// The default material system: conversion of imported materials into trees,
// look-ups, description creation and the emission walks.
#include "Material/DefaultMaterialSystem/DefaultMaterialSystem.h"

#include "Texture/Texture.h"
#include "Texture/TextureSystem/DefaultTextureSystem.h"
#include "Util/PathManager.h"

#include "TarnelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Tarnel;

namespace
{
// An imported material as a material-file reader leaves it.
Material dmsImported(const char* name, float4 kd, float d, float ns)
{
    // The type stays BRDF_DEFAULT, so the leaf kinds in the tests come from the colour, d, ns and
    // slot kinds, not from a type the caller chose.
    Material m(name, BRDF_DEFAULT);
    m.m_kd.m_value = kd;
    m.m_d = d;
    m.m_ni = 1.5f;
    m.m_ns.m_value = {ns, ns, ns, ns};
    // A non-zero specular colour in every imported material lets a test tell a leaf that kept the
    // slot (0.9) from one whose slot was cleared or replaced.
    m.m_ks.m_value = {0.9f, 0.9f, 0.9f, 1.f};
    return m;
}

// Names and kinds of the materials the last push appended, and its description.
struct DmsTree
{
    // Kept in push order, so the base and top positions of the conversion table can index it.
    std::vector<std::pair<std::string, uint32_t>> materials;
    const MaterialDesc* desc = nullptr;
};

DmsTree dmsPush(DefaultMaterialSystem& system, const Material& m, TextureSystemBase* textures = nullptr)
{
    // Both counts are read before the push, so what the system already holds, its own first
    // entries or earlier trees, stays out of the result.
    const uint64_t firstMaterial = system.getMaterialCount();
    const uint64_t firstDesc = system.getDescCount();
    // The push may write into the caller's object although it is passed as const:
    // ConversionDetails expects the emission slot of its material to change. Hand in a material
    // that is not itself declared const.
    system.pushBack(&m, textures);
    DmsTree t;
    for (uint64_t i = firstMaterial; i < system.getMaterialCount(); ++i)
        t.materials.emplace_back(system.getMaterialAt(i)->getName(), system.getMaterialAt(i)->brdfType());
    // The description is reported just when the push appended exactly one; with none or several it
    // stays null, which the callers test before they use it.
    if (system.getDescCount() == firstDesc + 1) t.desc = system.getDescAt(firstDesc);
    return t;
}

using DmsNames = std::vector<std::pair<std::string, uint32_t>>;
} // namespace

// Each row pushes one material and compares the whole tree. d below 1 brings a refraction leaf,
// and the exponent picks the second one: 100 a reflection, 10 or 50 a microfacet, 0 or NaN none. A
// black diffuse colour drops the Lambert leaf, and a channel of 2 replaces everything by a single
// emitter.
TEST(DefaultMaterialSystem, ConversionTable)
{
    struct Case
    {
        const char* label;
        float4 kd;
        float d, ns;
        DmsNames materials;
        // base and top as positions in materials (-1 none), weight, iors, mode
        int base, top;
        // The weight is the share of the base: 1 when there is a base alone, 0 when there is a top
        // alone, and 0.5 in the rows with both.
        float weight, baseIor, topIor;
        MaterialDesc::Mode mode;
    };
    const float4 grey{0.8f, 0.8f, 0.8f, 1.f};
    const float4 none{0.f, 0.f, 0.f, 1.f};
    const Case cases[] = {
        {"glossy", grey, 1.f, 50.f, {{"n_SYSmf", BRDF_MICROFACET}, {"n_SYSlb", BRDF_LAMBERT}}, 1, 0, 0.5f, 1.5f, 1.5f,
         MaterialDesc::MODE_ADD},
        {"specular only", none, 1.f, 50.f, {{"n_SYSmf", BRDF_MICROFACET}}, -1, 0, 0.f, 0.f, 0.f,
         MaterialDesc::MODE_ADD},
        {"mirror", none, 1.f, 100.f, {{"n_SYSref", BRDF_REFLECT}}, -1, 0, 0.f, 1.5f, 1.5f, MaterialDesc::MODE_ADD},
        {"mirror over diffuse", grey, 1.f, 100.f, {{"n_SYSref", BRDF_REFLECT}, {"n_SYSlb", BRDF_LAMBERT}}, 1, 0, 0.5f,
         1.5f, 1.5f, MaterialDesc::MODE_ADD},
        {"matte", grey, 1.f, 0.f, {{"n_SYSlb", BRDF_LAMBERT}}, 0, -1, 1.f, 1.5f, 1.5f, MaterialDesc::MODE_ADD},
        {"rough glass", grey, 0.5f, 10.f, {{"n_SYStra", BRDF_REFRACT}, {"n_SYSmf", BRDF_MICROFACET}}, 0, 1, 0.5f, 1.5f,
         0.f, MaterialDesc::MODE_ADD},
        {"glass", grey, 0.5f, 100.f, {{"n_SYStra", BRDF_REFRACT}, {"n_SYSref", BRDF_REFLECT}}, 0, 1, 0.5f, 1.5f, 1.5f,
         MaterialDesc::MODE_ADD},
        {"glass without exponent", grey, 0.5f, std::nanf(""), {{"n_SYStra", BRDF_REFRACT}}, 0, -1, 1.f, 1.5f, 0.f,
         MaterialDesc::MODE_ADD},
        {"emitter from bright diffuse", {2.f, 0.5f, 0.5f, 1.f}, 1.f, 50.f, {{"n_SYSemi", BRDF_EMISSIVE}}, 0, -1, 1.f,
         0.f, 0.f, MaterialDesc::MODE_BLEND},
    };
    for (const Case& k : cases)
    {
        // A new system per row keeps the positions fixed: the row's first leaf is always material
        // 1, behind the one the system starts with.
        DefaultMaterialSystem system;
        Material m = dmsImported("n", k.kd, k.d, k.ns);
        const DmsTree t = dmsPush(system, m);
        EXPECT_EQ(t.materials, k.materials) << k.label;
        ASSERT_NE(t.desc, nullptr) << k.label;
        EXPECT_STREQ(t.desc->getName(), "n");
        // Turns a table position into the expected pointer: -1 becomes null, and 0 becomes
        // material 1. Comparing pointers proves that the description refers to the system's own
        // leaves and not to copies.
        auto at = [&](int i) -> const MaterialNode* { return i < 0 ? nullptr : system.getMaterialAt(1 + i); };
        EXPECT_EQ(t.desc->m_base, at(k.base)) << k.label;
        EXPECT_EQ(t.desc->m_top, at(k.top)) << k.label;
        // Exact comparison works here because 0, 0.5, 1 and 1.5 have exact float values.
        EXPECT_EQ(t.desc->m_weight.m_value.x, k.weight) << k.label;
        EXPECT_EQ(t.desc->m_baseIor, k.baseIor) << k.label;
        EXPECT_EQ(t.desc->m_topIor, k.topIor) << k.label;
        EXPECT_EQ(t.desc->m_mode, k.mode) << k.label;
    }
}

// All pushes share one system, so the positions below depend on their order: 0 is there from the
// start, 1 is the emitter, 2 and 3 are the refraction and microfacet leaves of "g", and 4 is the
// Lambert leaf of "m". A push inserted between them shifts the later numbers.
TEST(DefaultMaterialSystem, ConversionDetails)
{
    DefaultMaterialSystem system;
    // The bright diffuse colour moves into the caller's emission slot.
    Material bright = dmsImported("b", {2.f, 0.5f, 0.5f, 1.f}, 1.f, 0.f);
    dmsPush(system, bright);
    EXPECT_EQ(bright.m_ke.m_value.x, 2.f);
    EXPECT_EQ(system.getMaterialAt(1)->m_ke.m_value.y, 0.5f);
    // The Lambert copy loses its specular slot, the refraction takes the diffuse one.
    Material glossy = dmsImported("g", {0.3f, 0.4f, 0.5f, 1.f}, 0.5f, 10.f);
    // This result is kept for the look-ups at the end, which need the first tree named "g".
    const DmsTree t = dmsPush(system, glossy);
    const Material* rf = system.getMaterialAt(2);
    // 0.4 is the green of the diffuse colour; had the leaf kept the imported specular slot, this
    // would read 0.9.
    EXPECT_EQ(rf->m_ks.m_value.y, 0.4f);
    // The microfacet leaf of the same tree keeps the imported specular colour.
    EXPECT_EQ(system.getMaterialAt(3)->m_ks.m_value.x, 0.9f);
    Material matte = dmsImported("m", {0.3f, 0.4f, 0.5f, 1.f}, 1.f, 0.f);
    dmsPush(system, matte);
    EXPECT_EQ(system.getMaterialAt(4)->m_ks.m_value.x, 0.f);
    // Fur from the ambient field.
    Material fur = dmsImported("f", {0.3f, 0.4f, 0.5f, 1.f}, 1.f, 0.f);
    // Apart from this field the material equals the matte one above, so the fur leaf must come
    // from it. Its name gets the plain suffix "fur" instead of one with "_SYS".
    fur.m_ambientType.y = 1.f;
    EXPECT_EQ(dmsPush(system, fur).materials, (DmsNames{{"ffur", BRDF_FUR}}));
    // An opaque material with a texture exponent makes nothing.
    Material textured = dmsImported("t", {0.3f, 0.4f, 0.5f, 1.f}, 1.f, 0.f);
    // The value in the slot is still 0, which gave a Lambert leaf for "m"; only the kind of the
    // slot differs, and that alone stops the conversion.
    textured.m_ns.m_kind = ParamSlot::KIND_PATH;
    std::snprintf(textured.m_ns.m_path, ParamSlot::kPathSize, "rough.png");
    const DmsTree none = dmsPush(system, textured);
    EXPECT_TRUE(none.materials.empty());
    EXPECT_EQ(none.desc, nullptr);

    // Look-ups: the first of a name, -1 and null when absent; a second push
    // makes a second tree of the same name.
    dmsPush(system, glossy);
    EXPECT_EQ(system.query("g"), t.desc);
    EXPECT_EQ(system.query("zzz"), nullptr);
    // Description 0 exists from the start, "b" took 1 and "g" took 2; the push that made nothing
    // and the second "g" do not move it.
    EXPECT_EQ(system.indexOf(t.desc), 2u);
    // A leaf is no description, so the search ends without a match and gives -1 as an unsigned
    // number.
    EXPECT_EQ(system.indexOf(system.getMaterialAt(0)), 0xFFFFFFFFu);
    EXPECT_EQ(system.indexOf(nullptr), 0xFFFFFFFFu);
}

// In the w channel 0 means no transparency here: a texture with w 0 throughout leaves a plain
// Lambert leaf, while a single texel with w 1 adds a transparent layer weighted by that texture.
TEST(DefaultMaterialSystem, AlphaOfDiffuseTextureMakesTransparency)
{
    PathManager::init();
    PathManager::getInstance()->pushBack("");
    tarneltest::TempDir dir;
    {
        // The inner block ends the life of both systems before PathManager::quit() runs.
        DefaultMaterialSystem system;
        DefaultTextureSystem textures;
        auto add = [&](const char* name, float alpha) {
            auto* t = new Texture2DFloat4;
            std::vector<float4> p(6, float4{0.5f, 0.5f, 0.5f, 0.f});
            // Only the last of the 3 x 2 texels is changed, so a scan that stops early would miss
            // it.
            p[5].w = alpha;
            t->load(p.data(), {3, 2});
            t->setName(name);
            textures.pushBack(t);
            // Drops the reference from new; the texture system's own keeps the texture alive for
            // the queries below.
            t->removeReference();
        };
        add("cut.tex", 1.f);
        add("opaque.tex", 0.f);
        struct Case
        {
            const char* path;
            DmsNames materials;
            bool weightTexture;
        };
        // Must outlive the table, which holds only the pointer from c_str().
        const std::string missing = (dir.path() / "missing.png").string();
        const Case cases[] = {
            {"cut.tex", {{"n_SYSlb", BRDF_LAMBERT}, {"n_SYStransp", BRDF_TRANSPARENT}}, true},
            {"opaque.tex", {{"n_SYSlb", BRDF_LAMBERT}}, false},
            {missing.c_str(), {{"n_SYSlb", BRDF_LAMBERT}}, false},
        };
        for (const Case& k : cases)
        {
            // With d 1 and exponent 0 this is a matte material, so a second leaf can only come
            // from the texture.
            Material m = dmsImported("n", {0.5f, 0.5f, 0.5f, 1.f}, 1.f, 0.f);
            m.m_kd.m_kind = ParamSlot::KIND_PATH;
            std::snprintf(m.m_kd.m_path, ParamSlot::kPathSize, "%s", k.path);
            const DmsTree t = dmsPush(system, m, &textures);
            EXPECT_EQ(t.materials, k.materials) << k.path;
            ASSERT_NE(t.desc, nullptr);
            EXPECT_EQ(t.desc->m_weight.m_kind == ParamSlot::KIND_TEXTURE, k.weightTexture) << k.path;
            if (k.weightTexture)
            {
                // The path is resolved by the name of a texture already in the system, and the
                // weight shares that very object.
                EXPECT_EQ(t.desc->m_weight.texture(), textures.query(k.path));
                EXPECT_EQ(t.desc->m_weight.m_value.x, 0.5f);
                EXPECT_EQ(t.desc->m_mode, MaterialDesc::MODE_BLEND);
                // The transparent layer is a default material, not a copy.
                EXPECT_EQ(system.getMaterialAt(system.getMaterialCount() - 1)->m_kd.m_value.x, 0.f);
            }
        }
    }
    PathManager::quit();
}

// Giving two iors makes an additive description with weight 0.5; giving a weight or a texture
// makes a blend.
TEST(DefaultMaterialSystem, CreateMaterialDescOverloads)
{
    DefaultMaterialSystem system;
    auto* a = static_cast<Material*>(system.createMaterial("a", BRDF_LAMBERT));
    auto* b = static_cast<Material*>(system.createMaterial("b", BRDF_LAMBERT));
    auto* add = static_cast<MaterialDesc*>(system.createMaterialDesc("add", a, b, 1.2f, 1.3f));
    EXPECT_EQ(add->m_mode, MaterialDesc::MODE_ADD);
    EXPECT_EQ(add->m_weight.m_value.x, 0.5f);
    EXPECT_EQ(add->m_topIor, 1.3f);
    auto* blend = static_cast<MaterialDesc*>(system.createMaterialDesc("blend", add, b, 0.25f));
    EXPECT_EQ(blend->m_weight.m_value.y, 0.25f);
    // The base is itself a description, so its flag is off; the Lambert top is a leaf. The walks
    // need this to know which children to open.
    EXPECT_FALSE(blend->m_baseIsLeaf);
    EXPECT_TRUE(blend->m_topIsLeaf);
    // Without a base the requested 0.25 is replaced by 0, which gives the top the full share.
    auto* onlyTop = static_cast<MaterialDesc*>(system.createMaterialDesc("t", nullptr, b, 0.25f));
    EXPECT_EQ(onlyTop->m_weight.m_value.x, 0.f);
    // The cast selects the overload that takes a texture. A null one leaves the weight a constant
    // but still makes a blend.
    auto* noTexture = static_cast<MaterialDesc*>(system.createMaterialDesc("x", a, b, (const TextureBase*)nullptr));
    EXPECT_EQ(noTexture->m_weight.m_kind, int32_t(ParamSlot::KIND_CONSTANT));
    EXPECT_EQ(noTexture->m_mode, MaterialDesc::MODE_BLEND);
}

TEST(DefaultMaterialSystem, EmissionWalk)
{
    DefaultMaterialSystem system;
    auto emitter = [&](const char* name, float value) {
        auto* m = static_cast<Material*>(system.createMaterial(name, BRDF_EMISSIVE));
        system.set(m, "ke", float4{value, value, value, 1.f});
        return m;
    };
    Material* e1 = emitter("e1", 1.f);
    Material* e2 = emitter("e2", 2.f);
    auto* lambert = system.createMaterial("l", BRDF_LAMBERT);
    auto* root = static_cast<MaterialDesc*>(system.createMaterialDesc("root", e1, e2, 0.3f));
    float4 out[3];
    system.evaluateEmissive(root, 3, nullptr, nullptr, nullptr, out);
    // This is not a mix: 0.3 * 1 + 0.7 * 2 would give 1.7.
    EXPECT_EQ(out[2].x, 2.f); // the top leaf is collected last, with path weight 1
    EXPECT_TRUE(system.hasEmissive(root));
    EXPECT_FALSE(system.hasEmissive(e1)); // only descriptions

    // Nested: the inner emitter carries the branch weight of the outer blend.
    auto* inner = system.createMaterialDesc("inner", lambert, e1, 0.5f);
    // The base share of 0.25 leaves 0.75 for the top, and the emitter's value 1 gives 0.75. The
    // inner weight of 0.5 is not applied to the last leaf, or the result would be 0.375.
    auto* outer = static_cast<MaterialDesc*>(system.createMaterialDesc("outer", lambert, inner, 0.25f));
    system.evaluateEmissive(outer, 1, nullptr, nullptr, nullptr, out);
    EXPECT_FLOAT_EQ(out[0].x, 0.75f);
    // A weight of 1 skips the top.
    auto* baseOnly = system.createMaterialDesc("baseOnly", lambert, e1, 1.f);
    EXPECT_FALSE(system.hasEmissive(baseOnly));
    system.evaluateEmissive(baseOnly, 1, nullptr, nullptr, nullptr, out);
    // The array still held 0.75 from the call before, so the walk writes black itself when it
    // finds no emitter.
    EXPECT_EQ(out[0].x, 0.f);

    // Cycles and very deep trees end, with bounded work.
    auto* a = static_cast<MaterialDesc*>(system.createMaterialDesc("a", lambert, lambert, 0.5f));
    auto* b = static_cast<MaterialDesc*>(system.createMaterialDesc("b", a, lambert, 0.5f));
    // Closes the loop a -> b -> a, which is possible only after both exist. All leaves are
    // Lambert, so no emitter can end the search early.
    system.set(a, "top", b);
    EXPECT_FALSE(system.hasEmissive(a));
    const MaterialNode* chain = e1;
    // Each level lacks a base and so has weight 0; the path weight stays 1 through all 5000 levels
    // and the emitter's value arrives unchanged.
    for (int i = 0; i < 5000; ++i) chain = system.createMaterialDesc("deep", nullptr, chain, 0.5f);
    EXPECT_TRUE(system.hasEmissive(chain)); // walked without recursion
    system.evaluateEmissive(chain, 1, nullptr, nullptr, nullptr, out);
    EXPECT_EQ(out[0].x, 1.f);
    // At most 16 leaves are collected: diffuse leaves above hide the emitter.
    const MaterialNode* crowded = e1;
    // The base is collected before the top, so the 16 Lambert leaves fill the limit before the
    // walk reaches e1 at the bottom.
    for (int i = 0; i < 16; ++i) crowded = system.createMaterialDesc("crowded", lambert, crowded, 0.5f);
    EXPECT_FALSE(system.hasEmissive(crowded));
    // A wide tree needing more than the pending bound is cut, not overrun.
    const MaterialNode* wide = e2;
    // Each level hangs a description with two leaves beside the rest of the chain, so the nodes
    // waiting for a visit pile up. Where the cut falls is left open; only a finite result is
    // required.
    for (int i = 0; i < 40; ++i)
        wide = system.createMaterialDesc("wide", system.createMaterialDesc("leafy", lambert, lambert, 0.5f), wide, 0.5f);
    system.evaluateEmissive(wide, 1, nullptr, nullptr, nullptr, out);
    EXPECT_TRUE(std::isfinite(out[0].x));
}
