// Material node changes reach the engine's material nodes: the input
// tables, colours through constant nodes that are reused, node links, the
// arithmetic and lookup codes, constant textures, and uber materials with
// their pending set.
#include "MadeNodesFixture.h"

#include "Core/KzrPlugin/KZRNodeEx_Material.h"
#include "Core/KzrPlugin/MaterialNodeTables.h"
#include "Material/MaterialSystem.h"

#include <Kaltor.h>

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace nexttest
{
namespace materialchange
{
using RendererTarnelNext::findMirror;
using RendererTarnelNext::handleOf;

class MaterialChangeTest : public MadeNodesFixture
{
protected:
    // Each test starts with its own context and an initialised renderer, so node changes have an
    // engine to go to. Two threads are enough for the tiny render below.
    void SetUp() override { initialize(0x10, 2); }
    SGNode* material(uint32_t type)
    {
        // The type is put on the node inside CreateNode, so it is there before any test changes an
        // input. The lambda captures the type by value. Adding the node to made lets TearDown
        // delete it before the context.
        SGNode* n = graph->CreateNode(NodeTypes::MaterialNode, SGraph::InitFunction([type](SGNode* m) {
                                          put(m, KZR_MATERIAL_NODE_TYPE, static_cast<kzr_material_node_type>(type));
                                      }),
                                      nullptr);
        made.push_back(n);
        return n;
    }
    template <class T>
    void change(SGNode* target, uint32_t key, T value)
    {
        // The value must be stored before the notification, which passes on just the key. An
        // ObException raised by the renderer's handling comes out of this call, and the tests for
        // refused values catch it here.
        put(target, key, std::move(value));
        target->NotifyPropertyChanged(key, nullptr);
    }
    // The name is the engine's input name, not the core key, and the result is an engine object,
    // so compare it with handleOf of a node.
    void* link(SGNode* n, const char* name)
    {
        void* out = nullptr;
        facade().onGetN(handleOf(n), name, &out);
        return out;
    }
    // Takes an engine object, not a graph node. The -1 start values are in no expected colour, so
    // a failed read cannot pass for a match.
    std::array<float, 4> colour(void* constant)
    {
        std::array<float, 4> c = {-1, -1, -1, -1};
        system().getInputF(constant, "color", c[0], c[1], c[2], c[3]);
        return c;
    }
    // Both arithmetic and lookup nodes keep their code under "op", so one reader serves the two.
    int code(SGNode* n)
    {
        int v = -1;
        system().getInputI(handleOf(n), "op", &v);
        return v;
    }
    TarnelNext::MaterialSystem& system() { return *facade().GetMaterialSystem(); }
    // n must be a material node: the result of the cast is dereferenced directly.
    RendererTarnelNext::KZRNodeEx_Material& mirror(SGNode* n)
    {
        return *dynamic_cast<RendererTarnelNext::KZRNodeEx_Material*>(findMirror(n));
    }

};

TEST_F(MaterialChangeTest, InputTablesHoldEveryTypeAndInput)
{
    const auto& tables = renderer->GetMaterialInputTables();
    size_t entries = 0;
    for (const auto& [type, inputs] : tables)
        entries += inputs.size();
    EXPECT_EQ(tables.size(), 60u);
    EXPECT_EQ(entries, 208u);
    struct Case
    {
        uint32_t type, input;
        const char* name;
    };
    // The same core input can have a different engine name depending on the material type. The
    // normal is "n" on a microfacet but "normal" on the dielectric, and the first colour of a mix
    // is "in1", so a lookup needs both the type and the input.
    const Case cases[] = {
        {KZR_MATERIAL_NODE_MICROFACET, KZR_MATERIAL_INPUT_NORMAL, "n"},
        {KZR_MATERIAL_NODE_MATX_DIELECTRIC_BRDF, KZR_MATERIAL_INPUT_NORMAL, "normal"},
        {KZR_MATERIAL_NODE_MATX_GENERALIZED_SCHLICK_BRDF, KZR_MATERIAL_INPUT_COLOR1, "color90"},
        {KZR_MATERIAL_NODE_MATX_MIX, KZR_MATERIAL_INPUT_COLOR0, "in1"},
        {KZR_MATERIAL_NODE_VOLUME, 0x15, "g"},
        {KZR_MATERIAL_NODE_UV_TRIPLANAR, KZR_MATERIAL_INPUT_ZAXIS, "z"},
        {KZR_MATERIAL_NODE_USER_TEXTURE_3, KZR_MATERIAL_INPUT_4, "in4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tables.at(c.type).at(c.input).name, c.name) << c.type << " " << c.input;
    // Uber materials have no input table; their changes go through the renderer's pending set,
    // which the last test follows.
    EXPECT_EQ(tables.count(KZR_MATERIAL_NODE_UBERV2), 0u);
}

TEST(MaterialTypes, CoreTypesToEngineTypes)
{
    // The mapping is not one to one. Diffuse and uber both give 31, and user textures 0 and 3
    // share 776, so a core type cannot be recovered from an engine type.
    const std::pair<uint32_t, uint32_t> mapped[] = {
        {KZR_MATERIAL_NODE_DIFFUSE, 31},          {KZR_MATERIAL_NODE_UBERV2, 31},
        {KZR_MATERIAL_NODE_USER_TEXTURE_0, 776},  {KZR_MATERIAL_NODE_USER_TEXTURE_3, 776},
        {KZR_MATERIAL_NODE_TWOSIDED, 3},          {KZR_MATERIAL_NODE_BLEND_VALUE, 512},
        {KZR_MATERIAL_NODE_CONSTANT_TEXTURE, 1279}, {KZR_MATERIAL_NODE_MATX_CONDUCTOR_BRDF, 9},
        {KZR_MATERIAL_NODE_MATX_FRESNEL, 1791},
    };
    for (const auto& [core, engine] : mapped)
        EXPECT_EQ(RendererTarnelNext::KzrToZephaneMaterialType(core, nullptr), engine) << core;
    // Types without an engine counterpart raise an error and do not fall back to a default type.
    for (uint32_t refused : {0x15u, 0x1Au, 0x2Fu, uint32_t(KZR_MATERIAL_NODE_MATX_NOISE3D), 0x100Du, 0x1014u})
        EXPECT_EQ(obFailure([&] { RendererTarnelNext::KzrToZephaneMaterialType(refused, nullptr); }),
                  failure(KZR_ERROR_INTERNAL_ERROR, "invalid KZR value"))
            << refused;
}

TEST_F(MaterialChangeTest, ColourMakesOneConstantNodeAndReusesIt)
{
    SGNode* diffuse = material(KZR_MATERIAL_NODE_DIFFUSE);
    change(diffuse, KZR_MATERIAL_INPUT_COLOR, Kaltor::float3(1.0f, 0.0f, 0.0f, 1.0f));
    // This is a reference to the live table, so the checks after the second change see its current
    // content without fetching it again.
    auto& constants = mirror(diffuse).GetConstantNodes();
    ASSERT_EQ(constants.count(KZR_MATERIAL_INPUT_COLOR), 1u);
    void* c = constants.at(KZR_MATERIAL_INPUT_COLOR);
    EXPECT_EQ(link(diffuse, "color"), c);
    EXPECT_EQ(colour(c), (std::array<float, 4>{1, 0, 0, 1}));
    // The second colour must go into the node that already exists. If each change made a new one,
    // the count would grow and the link would move away from c.
    const size_t count = constants.size();

    change(diffuse, KZR_MATERIAL_INPUT_COLOR, Kaltor::float3(0.0f, 0.5f, 0.0f, 1.0f));
    EXPECT_EQ(constants.size(), count);
    EXPECT_EQ(constants.at(KZR_MATERIAL_INPUT_COLOR), c);
    EXPECT_EQ(link(diffuse, "color"), c);
    EXPECT_EQ(colour(c), (std::array<float, 4>{0, 0.5f, 0, 1}));
    // The colour change has to be noted in the renderer's change word as well; the bit with value
    // 8 is the one checked.
    EXPECT_NE(renderer->GetChangeWord() & 8u, 0u);
}

TEST_F(MaterialChangeTest, NodeLinksUseTheEngineNameAndNullKeepsThem)
{
    SGNode* microfacet = material(KZR_MATERIAL_NODE_MICROFACET);
    SGNode* dielectric = material(KZR_MATERIAL_NODE_MATX_DIELECTRIC_BRDF);
    SGNode* map = material(KZR_MATERIAL_NODE_NORMAL_MAP);
    // One map node feeds two materials. The core key is the same for both, but the link must
    // appear under the name that each material type uses.
    change(microfacet, KZR_MATERIAL_INPUT_NORMAL, map);
    change(dielectric, KZR_MATERIAL_INPUT_NORMAL, map);
    EXPECT_EQ(link(microfacet, "n"), handleOf(map));
    EXPECT_EQ(link(dielectric, "normal"), handleOf(map));
    // Setting null does not unlink: the engine keeps the map it had.
    change(microfacet, KZR_MATERIAL_INPUT_NORMAL, static_cast<SGNode*>(nullptr));
    EXPECT_EQ(link(microfacet, "n"), handleOf(map));
}

TEST_F(MaterialChangeTest, OperationAndLookupCodes)
{
    SGNode* arithmetic = material(KZR_MATERIAL_NODE_ARITHMETIC);
    SGNode* lookup = material(KZR_MATERIAL_NODE_INPUT_LOOKUP);
    struct Case
    {
        SGNode* node;
        uint32_t key, value;
        int want; // -1: refused with -18
    };
    // The codes are translated, not copied: arithmetic 10 becomes 11, 30 becomes 10 and 31 becomes
    // 13, while 7 and 41 stay as they are. Lookup 5 becomes 4 and 13 becomes 11. Values with no
    // translation, such as 42, are refused.
    const Case cases[] = {
        {arithmetic, KZR_MATERIAL_INPUT_OP, 7, 7},   {arithmetic, KZR_MATERIAL_INPUT_OP, 10, 11},
        {arithmetic, KZR_MATERIAL_INPUT_OP, 30, 10}, {arithmetic, KZR_MATERIAL_INPUT_OP, 31, 13},
        {arithmetic, KZR_MATERIAL_INPUT_OP, 41, 41}, {arithmetic, KZR_MATERIAL_INPUT_OP, 42, -1},
        {lookup, KZR_MATERIAL_INPUT_VALUE, 5, 4},    {lookup, KZR_MATERIAL_INPUT_VALUE, 13, 11},
        {lookup, KZR_MATERIAL_INPUT_VALUE, 4, -1},   {lookup, KZR_MATERIAL_INPUT_VALUE, 12, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        // The rows share two nodes, so the code carries over from row to row. Operation 42 follows
        // 41 and must leave 41; lookup 4 follows 13 and must leave 11.
        const int before = code(c.node);
        // The failure is caught and returned, so an accepted value, with code 0, and a refused one
        // can go through the same call.
        const auto result = obFailure([&] { change(c.node, c.key, SGUInt(c.value)); });
        if (c.want < 0)
        {
            EXPECT_EQ(result.first, KZR_ERROR_INTERNAL_ERROR);
            EXPECT_EQ(code(c.node), before);
        }
        else
        {
            EXPECT_EQ(result.first, 0) << result.second;
            EXPECT_EQ(code(c.node), c.want);
        }
    }
}

TEST_F(MaterialChangeTest, ConstantTextureAndRefusedInputs)
{
    SGNode* constant = material(KZR_MATERIAL_NODE_CONSTANT_TEXTURE);
    // A constant texture takes the value itself, so it can be read back from its own engine
    // object, and no extra constant node is made for it.
    change(constant, KZR_MATERIAL_INPUT_VALUE, Kaltor::float3(0.25f, 0.5f, 0.75f, 1.0f));
    EXPECT_EQ(colour(handleOf(constant)), (std::array<float, 4>{0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_TRUE(mirror(constant).GetConstantNodes().empty());
    // The colour input belongs to other material types; on this one it is refused with an error,
    // not ignored.
    EXPECT_EQ(obFailure([&] { change(constant, KZR_MATERIAL_INPUT_COLOR, Kaltor::float3(1, 1, 1, 1)); }),
              failure(KZR_ERROR_INVALID_PARAMETER, "wrong input"));
}

TEST_F(MaterialChangeTest, UberMaterialIsPendingOnceAndRefusesImages)
{
    // RenderTile needs a target: 4 by 4 pixels with four float components, matching the tile
    // bounds used below.
    SGNode* fb = create(NodeTypes::FrameBuffer, SGraph::InitFunction([](SGNode* n) {
                            put(n, KZR_FRAMEBUFFER_FORMAT, kzr_framebuffer_format{4, KZR_COMPONENT_TYPE_FLOAT32});
                            put(n, KZR_FRAMEBUFFER_DESC, kzr_framebuffer_desc{4, 4});
                        }));
    renderer->SetColorFrameBuffer(handleOf(fb));
    SGNode* uber = material(KZR_MATERIAL_NODE_UBERV2);
    // This render empties the pending set of whatever creating the material put there, so the
    // later counts come from the changes alone.
    renderer->RenderTile(0, 4, 0, 4);
    ASSERT_TRUE(renderer->GetUberMaterials().empty());

    change(uber, KZR_MATERIAL_INPUT_UBER_REFLECTION_METALNESS, Kaltor::float3(0.5f, 0.5f, 0.5f, 1.0f));
    change(uber, KZR_MATERIAL_INPUT_UBER_REFLECTION_DIELECTRIC_REFLECTANCE, Kaltor::float3(1, 1, 1, 1));
    // Two inputs were changed, yet the material is listed once, because the set holds materials
    // and not single changes.
    ASSERT_EQ(renderer->GetUberMaterials().size(), 1u);
    EXPECT_EQ(renderer->GetUberMaterials().begin()->get(), findMirror(uber));
    // Rendering takes up the pending materials and clears the set, so a material comes back into
    // it only after another change.
    renderer->RenderTile(0, 4, 0, 4);
    ASSERT_TRUE(renderer->GetUberMaterials().empty());

    // An image on an uber input is refused and the material is not pending.
    SGNode* image = create(NodeTypes::Image);
    EXPECT_EQ(obFailure([&] { change(uber, KZR_MATERIAL_INPUT_UBER_DIFFUSE_COLOR, image); }),
              failure(KZR_ERROR_INVALID_PARAMETER_TYPE, ""));
    // The refusal has to come before the material is listed. Otherwise the next render would
    // process a change that was reported as failed.
    EXPECT_TRUE(renderer->GetUberMaterials().empty());
}
} // namespace materialchange
} // namespace nexttest
