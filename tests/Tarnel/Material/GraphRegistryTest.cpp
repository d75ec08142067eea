// The graph material system's registry: the default material, registration
// and release, closures by kind, layered descriptions, inputs set by name,
// emission and volume queries, the closure kinds in use and user code.
#include "Color/ColorUtils.h"
#include "Material/GraphMaterialSystem/GraphMaterialDesc.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystemImpl.h"
#include "Material/GraphMaterialSystem/GraphWalk.h"
#include "Material/GraphMaterialSystem/ShaderNodeCatalogue.h"
#include "Scene/Scene.h"
#include "Tarnel/EngineServices.h"

#include "ExpectFloat4.h"
#include "Light/LightTestSupport.h"
#include "TarnelTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace Tarnel;
using Tarnel::gm::GraphMaterialDesc;
using Tarnel::gm::ShaderNodeBase;

namespace
{

// Reads the four lanes of a constant node. A function that returns a value can't use ASSERT, so a
// null node is recorded as a failure and then answered with zeros instead of being dereferenced.
float4 regConstantOf(const ShaderNodeBase* node)
{
    EXPECT_NE(node, nullptr);
    if (!node) return {};
    EXPECT_EQ(node->m_type, NODE_CONSTANT_TEXTURE);
    return {node->getInputFloat(0), node->getInputFloat(1), node->getInputFloat(2), node->getInputFloat(3)};
}

// Yields null when the node is null or of another kind, so a wrong result type shows up as a
// failed null check in the test.
GraphMaterialDesc* regDesc(MaterialNode* node) { return dynamic_cast<GraphMaterialDesc*>(node); }
ShaderNodeBase* regNode(MaterialNode* node) { return dynamic_cast<ShaderNodeBase*>(node); }

// Reports its own destruction through a flag owned by the test. The flag must outlive the object.
struct RegCountedDesc : GraphMaterialDesc
{
    explicit RegCountedDesc(bool* destroyed) : m_destroyed(destroyed) {}
    ~RegCountedDesc() override { *m_destroyed = true; }
    bool* m_destroyed;
};
} // namespace

TEST(GraphRegistry, FreshSystemHoldsTheDefaultMaterial)
{
    GraphMaterialSystem graphs;
    // The two nodes are a diffuse closure and the constant that supplies its colour. Later tests
    // rely on this order, with the closure at index 0 and the constant at index 1.
    ASSERT_EQ(graphs.getMaterialNodeSize(), 2u);
    ASSERT_EQ(graphs.getGraphMaterialDescCount(), 1u);
    GraphMaterialDesc* def = graphs.getGraphMaterialDescAt(0);
    EXPECT_STREQ(def->getName(), "DefaultMaterialDesc");
    EXPECT_EQ(def->m_id, 0);
    EXPECT_EQ(def->m_surface, graphs.m_nodes[0]);
    EXPECT_EQ(def->m_emissive, nullptr);
    EXPECT_EQ(graphs.m_nodes[0]->m_type, NODE_CLOSURE_DIFFUSE);
    EXPECT_STREQ(graphs.m_nodes[0]->getName(), "grey");
    EXPECT_EQ(graphs.m_nodes[0]->getInputNode(0), graphs.m_nodes[1]);
    TarnelTest::expectNear(regConstantOf(graphs.m_nodes[1]), {0.5f, 0.5f, 0.5f, 0.5f});

    EXPECT_EQ(graphs.query("DefaultMaterialDesc"), def);
    EXPECT_EQ(graphs.query("other"), nullptr);
    EXPECT_EQ(graphs.indexOf(def), 0u);
    // A null node stands for the default material and so gives index 0, while a node that is not a
    // description gives the not-found value 0xFFFFFFFF.
    EXPECT_EQ(graphs.indexOf(nullptr), 0u);
    EXPECT_EQ(graphs.indexOf(graphs.m_nodes[0]), 0xFFFFFFFFu);
    EXPECT_EQ(graphs.m_systemType, 2u);
    EXPECT_EQ(graphs.getMaxStackSize(), 32);
    EXPECT_EQ(graphs.m_maxStackSizeLimit, 160);
    EXPECT_FALSE(graphs.hasChanged());
    EXPECT_EQ(graphs.getTempDataSizeInByte(), 80u);
    EXPECT_EQ(graphs.getUserTextureCode(1), "out=make_float4(1.f,0.f,0.f,0.f);");
    tarneltest::expectEngineCode([&] { graphs.getSizeOfMaterialDesc(); }, 5);
    graphs.pushBack(static_cast<const Material*>(nullptr), nullptr); // no material, nothing converted
    EXPECT_EQ(graphs.getGraphMaterialDescCount(), 1u);

    GraphMaterialSystem emptied;
    GraphMaterialDesc* removed = emptied.getGraphMaterialDescAt(0);
    emptied.removeDesc(removed); // removal leaves the release to the caller
    // With no description left there is no default for null to fall back on, so even null is not
    // found.
    EXPECT_EQ(emptied.indexOf(nullptr), 0xFFFFFFFFu);
    removed->removeReference();
}

// Ownership is checked from both sides: the system must release what was handed to it, but must
// not destroy a node that somebody else still holds.
TEST(GraphRegistry, DestructionReleasesEveryReference)
{
    bool destroyed = false;
    ShaderNodeBase* shared = gm::createShaderNode(NODE_CLOSURE_WARD);
    // The creating reference goes to the system below; this extra one keeps the node alive beyond
    // the inner scope.
    shared->addReference(); // a second owner outside the system
    {
        GraphMaterialSystem graphs;
        graphs.pushBack(shared);
        graphs.pushBackDesc(new RegCountedDesc(&destroyed));
        // Two default nodes and the shared one. Descriptions are kept in a list of their own and
        // don't count here.
        EXPECT_EQ(graphs.getMaterialNodeSize(), 3u);
    }
    EXPECT_TRUE(destroyed);
    // The count is 0 while the test still holds one reference, so zero here means a single owner
    // and not a dead object. The next call gives up that last reference.
    EXPECT_EQ(shared->getRefCount(), 0);
    shared->removeReference();
}

TEST(GraphRegistry, DuplicateRegistrationIsLoggedOnce)
{
    // Created before the system so that it covers everything logged from here on.
    tarneltest::EngineLog log;
    GraphMaterialSystem graphs;
    ShaderNodeBase* node = gm::createShaderNode(NODE_CLOSURE_DIFFUSE);
    node->setName("m");
    graphs.pushBack(node);
    // The second registration is refused and logged; the null after it is dropped silently. That
    // leaves the 2 default nodes plus 1.
    graphs.pushBack(node);
    graphs.pushBack(nullptr);
    EXPECT_EQ(graphs.getMaterialNodeSize(), 3u);
    auto* desc = new GraphMaterialDesc("d");
    graphs.pushBackDesc(desc);
    graphs.pushBackDesc(desc);
    EXPECT_EQ(graphs.getGraphMaterialDescCount(), 2u);
    const std::string text = log.text();
    EXPECT_NE(text.find("gm::ShaderNodeBase m already exists\n"), std::string::npos);
    EXPECT_NE(text.find("gm::GraphMaterialDesc d already exists\n"), std::string::npos);
    // Each duplicate is logged once.
    int lines = 0;
    // Each search resumes one character past the last hit, so every message is counted once and
    // the loop ends when no further one is found.
    for (size_t at = text.find("already exists"); at != std::string::npos; at = text.find("already exists", at + 1))
        ++lines;
    EXPECT_EQ(lines, 2);
}

// Covers both overloads: one takes a BRDF kind and tolerates unknown values, the other takes a
// node type and refuses those that are not closures.
TEST(GraphRegistry, CreateMaterialByKind)
{
    tarneltest::EngineLog log;
    GraphMaterialSystem graphs;
    // Each row maps a kind to the node type it must create. Kinds without a closure of their own,
    // and out-of-range ones such as 1000, fall back to 255, the plain diffuse closure, while kind
    // 19 gives 262, which is 0x106.
    const std::pair<uint32_t, uint32_t> kinds[] = {
        {0, 255},  {1, 255},  {2, 258},  {3, 263},  {4, 264},  {5, 267},  {6, 255},  {7, 255},
        {8, 257},  {9, 265},  {10, 270}, {11, 268}, {12, 255}, {13, 255}, {14, 260}, {15, 266},
        {16, 255}, {17, 256}, {18, 261}, {19, 262}, {20, 259}, {21, 255}, {1000, 255}};
    for (const auto& [kind, nodeType] : kinds)
    {
        const uint64_t before = graphs.getMaterialNodeSize();
        ShaderNodeBase* node = regNode(graphs.createMaterial("m", static_cast<BrdfType>(kind)));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->m_type, nodeType) << kind;
        EXPECT_STREQ(node->getName(), "m");
        EXPECT_EQ(graphs.getMaterialNodeSize(), before + 1);
        // New nodes are appended, so the old count is the index of the new one.
        EXPECT_EQ(graphs.m_nodes[before], node);
    }
    // The fallback to diffuse happens without a message.
    EXPECT_TRUE(log.text().empty());
    // A name of 300 characters is too long. The node is still created but carries a fixed
    // replacement name.
    EXPECT_STREQ(graphs.createMaterial(std::string(300, 'x').c_str(), NODE_CLOSURE_PHONG)->getName(),
                 "NAME_LENGTH_ERROR");

    const uint64_t count = graphs.getMaterialNodeSize();
    // The values probe the edges of the closure range: 254 lies just below the first type, 255,
    // and 271 is the end marker just after 270. The root type 0 and 513, an arithmetic node, are
    // real types but not closures.
    for (uint32_t bad : {0u, 254u, 271u, 513u, 0xFFFFFFFFu})
        tarneltest::expectEngineCode([&] { graphs.createMaterial("bad", bad); }, 5);
    // A refused call must not leave a node behind.
    EXPECT_EQ(graphs.getMaterialNodeSize(), count);
}

// The last two arguments, ior0 and ior1, and the presence of base and top decide whether the
// closure is used as it is, copied and scaled by a Fresnel term, or blended with the other one.
TEST(GraphRegistry, LayeredDescriptionsByIndicesOfRefraction)
{
    GraphMaterialSystem graphs;
    ShaderNodeBase* diffuse = regNode(graphs.createMaterial("d", BRDF_LAMBERT));
    // Setting a colour by name puts a constant node into input 0.
    graphs.set(diffuse, "kd", float4{0.2f, 0.4f, 0.6f, 1.f});
    ShaderNodeBase* colour = diffuse->getInputNode(0);
    ShaderNodeBase* emissive = regNode(graphs.createMaterial("e", BRDF_EMISSIVE));
    ShaderNodeBase* gloss = regNode(graphs.createMaterial("g", BRDF_MICROFACET));

    // Neither: an empty registered description.
    GraphMaterialDesc* empty = regDesc(graphs.createMaterialDesc("n", nullptr, nullptr, 1.f, 1.f));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->m_surface, nullptr);
    EXPECT_EQ(graphs.indexOf(empty), 1u);

    // A refracting base: a copy scaled by 1 - Fresnel(1.5); the original stays.
    GraphMaterialDesc* scaled = regDesc(graphs.createMaterialDesc("s", diffuse, nullptr, 1.5f, 1.5f));
    ASSERT_NE(scaled, nullptr);
    ShaderNodeBase* copy = scaled->m_surface;
    // Scaling works on a copy because the base may be used by other descriptions. Only the closure
    // is duplicated: the product's first input is the very same colour node.
    ASSERT_NE(copy, diffuse);
    EXPECT_EQ(copy->m_type, NODE_CLOSURE_DIFFUSE);
    EXPECT_EQ(diffuse->getInputNode(0), colour);
    ShaderNodeBase* product = copy->getInputNode(0);
    ASSERT_EQ(product->m_type, NODE_ARITHMETIC);
    EXPECT_EQ(product->getInputCode(4), static_cast<uint32_t>(OP_MUL));
    EXPECT_EQ(product->getInputNode(0), colour);
    ShaderNodeBase* oneMinus = product->getInputNode(1);
    // Subtraction takes slot 0 minus slot 1, so the constant 1 must be in slot 0 and the Fresnel
    // node in slot 1. The new colour is therefore colour * (1 - Fresnel).
    ASSERT_EQ(oneMinus->m_type, NODE_ARITHMETIC);
    EXPECT_EQ(oneMinus->getInputCode(4), static_cast<uint32_t>(OP_SUB));
    TarnelTest::expectNear(regConstantOf(oneMinus->getInputNode(0)), {1.f, 1.f, 1.f, 1.f});
    ShaderNodeBase* fresnel = oneMinus->getInputNode(1);
    ASSERT_EQ(fresnel->m_type, NODE_FRESNEL);
    // Slot 2 of the Fresnel node is the index of refraction, repeated in all four lanes.
    TarnelTest::expectNear(regConstantOf(fresnel->getInputNode(2)), {1.5f, 1.5f, 1.5f, 1.5f});

    // A top alone over ior1 != 1: the copy's empty colour becomes Fresnel itself.
    GraphMaterialDesc* topOnly = regDesc(graphs.createMaterialDesc("t", nullptr, gloss, 1.3f, 1.5f));
    ASSERT_NE(topOnly, nullptr);
    EXPECT_EQ(topOnly->m_surface->getInputNode(0)->m_type, NODE_FRESNEL);
    // The two indices differ on purpose: ior1 of 1.5 only triggers the scaling, while the Fresnel
    // node gets ior0, 1.3.
    TarnelTest::expectNear(regConstantOf(topOnly->m_surface->getInputNode(0)->getInputNode(2)), {1.3f, 1.3f, 1.3f, 1.3f});

    // Plain descriptions: base at ior0 1 (emission found), glossy base and top at ior1 1.
    GraphMaterialDesc* plain = regDesc(graphs.createMaterialDesc("p", emissive, nullptr, 1.f, 2.f));
    EXPECT_EQ(plain->m_surface, emissive);
    EXPECT_EQ(plain->m_emissive, emissive);
    EXPECT_EQ(regDesc(graphs.createMaterialDesc("q", gloss, nullptr, 1.5f, 1.f))->m_surface, gloss);
    GraphMaterialDesc* top = regDesc(graphs.createMaterialDesc("r", nullptr, emissive, 1.5f, 1.f));
    EXPECT_EQ(top->m_surface, emissive);
    // An emitter passed only as the top becomes the surface but is not entered as the emissive
    // link, unlike an emitting base.
    EXPECT_EQ(top->m_emissive, nullptr);
    // A description as the top stands for its surface.
    EXPECT_EQ(regDesc(graphs.createMaterialDesc("u", nullptr, plain, 1.5f, 1.f))->m_surface, emissive);
    // The given top resolves to no surface, so nothing can be built and null is returned. Two null
    // arguments, in contrast, give an empty description.
    EXPECT_EQ(graphs.createMaterialDesc("v", nullptr, empty, 1.f, 1.f), nullptr);

    // Both: a blend picked by Fresnel(ior0); the emitting base wins the emissive link.
    GraphMaterialDesc* both = regDesc(graphs.createMaterialDesc("b", emissive, gloss, 1.4f, 1.f));
    ShaderNodeBase* blend = both->m_surface;
    ASSERT_EQ(blend->m_type, NODE_BLEND_CLOSURE);
    EXPECT_EQ(blend->getInputNode(0)->m_type, NODE_FRESNEL);
    EXPECT_EQ(blend->getInputNode(1), emissive);
    EXPECT_EQ(blend->getInputNode(2), gloss);
    EXPECT_EQ(both->m_emissive, emissive);
    // When the base doesn't emit, the emissive link goes to an emitting top.
    EXPECT_EQ(regDesc(graphs.createMaterialDesc("c", gloss, emissive, 1.4f, 1.f))->m_emissive, emissive);
}

TEST(GraphRegistry, LayeredDescriptionsByWeight)
{
    GraphMaterialSystem graphs;
    ShaderNodeBase* base = regNode(graphs.createMaterial("b", BRDF_LAMBERT));
    ShaderNodeBase* top = regNode(graphs.createMaterial("t", BRDF_REFLECT));
    GraphMaterialDesc* asDesc = regDesc(graphs.createMaterialDesc("x", nullptr, nullptr, 1.f, 1.f));
    const uint64_t descs = graphs.getGraphMaterialDescCount();

    // Descriptions do not count as materials for these overloads.
    EXPECT_EQ(graphs.createMaterialDesc("n", asDesc, nullptr, 0.5f), nullptr);
    // The cast selects the texture overload; the call above uses the constant-weight one.
    EXPECT_EQ(graphs.createMaterialDesc("n", nullptr, asDesc, static_cast<const TextureBase*>(nullptr)), nullptr);
    // Failed calls register nothing.
    EXPECT_EQ(graphs.getGraphMaterialDescCount(), descs);

    // Constant weight: closure0 is the top here.
    GraphMaterialDesc* constant = regDesc(graphs.createMaterialDesc("w", base, top, 0.25f));
    ShaderNodeBase* blend = constant->m_surface;
    TarnelTest::expectNear(regConstantOf(blend->getInputNode(0)), {0.25f, 0.25f, 0.25f, 0.25f});
    // The order is the reverse of the texture overload below and of the form with indices of
    // refraction, where slot 1 holds the base.
    EXPECT_EQ(blend->getInputNode(1), top);
    EXPECT_EQ(blend->getInputNode(2), base);

    // Texture weight: base in closure0, top in closure1, the texture behind an image node.
    TarnelTest::ProbeTexture texture;
    GraphMaterialDesc* textured = regDesc(graphs.createMaterialDesc("tx", base, top, &texture));
    ASSERT_NE(textured, nullptr);
    blend = textured->m_surface;
    ASSERT_EQ(blend->m_type, NODE_BLEND_CLOSURE);
    ASSERT_EQ(blend->getInputNode(0)->m_type, NODE_IMAGE_TEXTURE);
    EXPECT_EQ(blend->getInputNode(0)->getInputPointer(0), &texture);
    EXPECT_EQ(blend->getInputNode(1), base);
    EXPECT_EQ(blend->getInputNode(2), top);
    // Only the two successful calls have added a description.
    EXPECT_EQ(graphs.getGraphMaterialDescCount(), descs + 2);
}

// Setting a weight or an index of refraction on a description reshapes its surface graph, while
// the volume names only change links on the description itself.
TEST(GraphRegistry, SetOnDescriptions)
{
    GraphMaterialSystem graphs;
    ShaderNodeBase* diffuse = regNode(graphs.createMaterial("d", BRDF_LAMBERT));
    GraphMaterialDesc* desc = regDesc(graphs.createMaterialDesc("x", diffuse, nullptr, 1.f, 1.f));
    ASSERT_EQ(desc->m_surface, diffuse);

    const uint64_t nodes = graphs.getMaterialNodeSize();
    // A null node, an unknown name and a null description are each ignored: the surface stays the
    // same and no node is added. The cast picks the overload that takes a node.
    graphs.set(desc, "weight", static_cast<Node*>(nullptr));
    graphs.set(desc, "colour", float4{1.f, 0.f, 0.f, 0.f});
    graphs.set(nullptr, "weight", float4{1.f, 0.f, 0.f, 0.f});
    EXPECT_EQ(desc->m_surface, diffuse);
    EXPECT_EQ(graphs.getMaterialNodeSize(), nodes);

    // The surface is replaced by a new blend whose weight is the x lane, 0.3, repeated four times.
    // The former surface is not carried over, so both closure inputs start empty until base and
    // top are set.
    graphs.set(desc, "weight", float4{0.3f, 0.f, 0.f, 0.f});
    ShaderNodeBase* blend = desc->m_surface;
    ASSERT_EQ(blend->m_type, NODE_BLEND_CLOSURE);
    TarnelTest::expectNear(regConstantOf(blend->getInputNode(0)), {0.3f, 0.3f, 0.3f, 0.3f});
    EXPECT_EQ(blend->getInputNode(1), nullptr);
    EXPECT_EQ(blend->getInputNode(2), nullptr);

    // This replaces the constant weight with a Fresnel node. The following baseior call finds that
    // node and only changes its index, from 1.5 to 1.2, so the pointer stays the same.
    graphs.set(desc, "topior", float4{1.5f, 0.f, 0.f, 0.f});
    ShaderNodeBase* fresnel = blend->getInputNode(0);
    ASSERT_EQ(fresnel->m_type, NODE_FRESNEL);
    graphs.set(desc, "baseior", float4{1.2f, 0.f, 0.f, 0.f});
    EXPECT_EQ(blend->getInputNode(0), fresnel);
    TarnelTest::expectNear(regConstantOf(fresnel->getInputNode(2)), {1.2f, 1.2f, 1.2f, 1.2f});

    graphs.set(desc, "base", diffuse);
    // Accepting the blend as its own input would make a cycle, so slot 2 must remain null.
    graphs.set(desc, "top", desc); // a description stands for its surface: the blend itself, refused
    EXPECT_EQ(blend->getInputNode(1), diffuse);
    EXPECT_EQ(blend->getInputNode(2), nullptr);

    // Volumes: a shader node, a heterogeneous volume, and nulls to clear.
    ShaderNodeBase* volume = regNode(graphs.createMaterial("v", BRDF_LAMBERT));
    TarnelTest::ProbeTexture texture;
    EXPECT_FALSE(graphs.hasVolume(desc));
    // A texture is not a shader node, so this name ignores it and the volume link stays empty.
    graphs.set(desc, "map_vol", &texture);
    EXPECT_EQ(desc->m_volume, nullptr);
    graphs.set(desc, "map_vol", volume);
    EXPECT_EQ(desc->m_volume, volume);
    EXPECT_TRUE(graphs.hasVolume(desc));
    Node hetero;
    hetero.setType(NODE_HETERO_VOLUME);
    graphs.set(desc, "heterovol", &hetero);
    // The two volume links are independent: clearing this one leaves the heterogeneous volume, and
    // hasVolume stays true until both are gone.
    graphs.set(desc, "map_vol", static_cast<Node*>(nullptr));
    EXPECT_EQ(desc->m_heteroVolume, &hetero);
    EXPECT_TRUE(graphs.hasVolume(desc));
    graphs.set(desc, "heterovol", static_cast<Node*>(nullptr));
    EXPECT_FALSE(graphs.hasVolume(desc));
    // Only descriptions can have a volume; a bare closure gives false.
    EXPECT_FALSE(graphs.hasVolume(diffuse));
}

// The same name is converted differently by closure: the microfacet closure inverts x, while the
// Oren-Nayar one keeps it and spreads it over all lanes.
TEST(GraphRegistry, SetConstantsOnClosures)
{
    GraphMaterialSystem graphs;
    ShaderNodeBase* gloss = regNode(graphs.createMaterial("g", BRDF_MICROFACET));
    // The x lane is stored as 1 - 0.2 = 0.8 and the other lanes pass through unchanged.
    graphs.set(gloss, "ns", float4{0.2f, 0.f, 0.f, 1.f});
    TarnelTest::expectNear(regConstantOf(gloss->getInputNode(3)), {0.8f, 0.f, 0.f, 1.f});
    // A value above 1 is limited, so 1.7 ends as 0 and not as -0.7. The second lane keeps its 0.5.
    graphs.set(gloss, "ns", float4{1.7f, 0.5f, 0.f, 1.f});
    TarnelTest::expectNear(regConstantOf(gloss->getInputNode(3)), {0.f, 0.5f, 0.f, 1.f});

    ShaderNodeBase* oren = regNode(graphs.createMaterial("o", BRDF_DIFFUSE_ORENNAYAR));
    // Here x is limited to 1 without being inverted, and the closure takes it in slot 2 instead of
    // slot 3.
    graphs.set(oren, "ns", float4{1.7f, 0.f, 0.f, 0.f});
    TarnelTest::expectNear(regConstantOf(oren->getInputNode(2)), {1.f, 1.f, 1.f, 1.f});

    // Names a closure lacks are ignored and make no node.
    ShaderNodeBase* ward = regNode(graphs.createMaterial("w", BRDF_WARD));
    const uint64_t nodes = graphs.getMaterialNodeSize();
    graphs.set(ward, "ns", float4{0.5f, 0.f, 0.f, 0.f});
    graphs.set(gloss, "temperature", float4{3000.f, 2.f, 0.f, 0.f});
    EXPECT_EQ(graphs.getMaterialNodeSize(), nodes);

    ShaderNodeBase* light = regNode(graphs.createMaterial("e", BRDF_EMISSIVE));
    // The x lane is the temperature and y a strength. The blackbody colour is divided by its RGB
    // length and multiplied by 2; the w lane is scaled by the same factor though it doesn't enter
    // the length.
    graphs.set(light, "temperature", float4{3000.f, 2.f, 0.f, 0.f});
    const float4 rgb = ColorUtils::blackbodyRGB(3000.f);
    const float len = std::sqrt(rgb.x * rgb.x + rgb.y * rgb.y + rgb.z * rgb.z);
    TarnelTest::expectNear(regConstantOf(light->getInputNode(0)),
                           {2.f * rgb.x / len, 2.f * rgb.y / len, 2.f * rgb.z / len, 2.f * rgb.w / len});

    // Named setters cover closures only.
    ShaderNodeBase* sum = gm::createShaderNode(NODE_ARITHMETIC);
    graphs.pushBack(sum);
    // The arithmetic node is properly registered, but it is not a closure and is refused.
    tarneltest::expectEngineCode([&] { graphs.set(sum, "kd", float4{}); }, 5);
}

TEST(GraphRegistry, SetTexturesOnClosures)
{
    GraphMaterialSystem graphs;
    TarnelTest::ProbeTexture texture;
    // Each row gives a closure kind, an input name, the slot it must fill and the node type
    // expected there. The same name can lead to different wrappers: height gives a normal map on a
    // Lambert closure but a bump map on a microfacet one.
    const struct
    {
        BrdfType kind;
        const char* name;
        int slot;
        uint32_t wrapper; // the map node around the image, or the image itself
    } cases[] = {
        {BRDF_LAMBERT, "map_kd", 0, NODE_IMAGE_TEXTURE},
        {BRDF_LAMBERT, "bump", 1, NODE_NORMAL_MAP},
        {BRDF_LAMBERT, "height", 1, NODE_NORMAL_MAP},
        {BRDF_MICROFACET, "bump", 1, NODE_NORMAL_MAP},
        {BRDF_MICROFACET, "height", 1, NODE_BUMP_MAP},
        {BRDF_WARD, "map_ks", 0, NODE_IMAGE_TEXTURE},
        {BRDF_EMISSIVE, "ke", 0, NODE_IMAGE_TEXTURE},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Every case gets a new closure, so none sees an input left by an earlier row.
        ShaderNodeBase* closure = regNode(graphs.createMaterial("c", c.kind));
        graphs.set(closure, c.name, &texture);
        ShaderNodeBase* input = closure->getInputNode(c.slot);
        ASSERT_NE(input, nullptr);
        EXPECT_EQ(input->m_type, c.wrapper);
        // Map nodes hold their image in slot 0; for a plain colour the input is the image itself.
        ShaderNodeBase* image = c.wrapper == NODE_IMAGE_TEXTURE ? input : input->getInputNode(0);
        ASSERT_EQ(image->m_type, NODE_IMAGE_TEXTURE);
        EXPECT_EQ(image->getInputPointer(0), &texture);
    }

    // An emission colour already set is kept and multiplied by the texture.
    ShaderNodeBase* light = regNode(graphs.createMaterial("e", BRDF_EMISSIVE));
    graphs.set(light, "ke", float4{4.f, 4.f, 4.f, 1.f});
    ShaderNodeBase* colour = light->getInputNode(0);
    // The second call uses the same name with a texture. It must not discard the constant: the old
    // colour goes to slot 0 of a product and the image to slot 1.
    graphs.set(light, "ke", &texture);
    ShaderNodeBase* product = light->getInputNode(0);
    ASSERT_EQ(product->m_type, NODE_ARITHMETIC);
    EXPECT_EQ(product->getInputCode(4), static_cast<uint32_t>(OP_MUL));
    EXPECT_EQ(product->getInputNode(0), colour);
    EXPECT_EQ(product->getInputNode(1)->m_type, NODE_IMAGE_TEXTURE);

    // Only textures may be set as nodes; unknown names are ignored.
    ShaderNodeBase* diffuse = regNode(graphs.createMaterial("d", BRDF_LAMBERT));
    // The name is valid for this closure, so it is the null node that is refused, and in the next
    // call a node that is not a texture.
    tarneltest::expectEngineCode([&] { graphs.set(diffuse, "map_kd", static_cast<Node*>(nullptr)); }, 5);
    tarneltest::expectEngineCode([&] { graphs.set(diffuse, "map_kd", light); }, 5);
    const uint64_t nodes = graphs.getMaterialNodeSize();
    // The Ward closure above accepts this name but the Lambert one does not, so neither an image
    // node nor an input may appear.
    graphs.set(diffuse, "map_ks", &texture);
    EXPECT_EQ(graphs.getMaterialNodeSize(), nodes);
    EXPECT_EQ(diffuse->getInputNode(0), nullptr);
}

TEST(GraphRegistry, EmissionQueries)
{
    GraphMaterialSystem graphs;
    ShaderNodeBase* light = regNode(graphs.createMaterial("e", BRDF_EMISSIVE));
    ShaderNodeBase* uv = gm::createShaderNode(NODE_INPUT_LOOKUP);
    // The emitter's colour is a uv lookup, so each evaluated point should return its own uv and a
    // mixed-up order would show.
    uv->setInputCode(0, INPUT_UV);
    graphs.pushBack(uv);
    light->connectInput(0, uv);
    ShaderNodeBase* diffuse = regNode(graphs.createMaterial("d", BRDF_LAMBERT));
    GraphMaterialDesc* desc = regDesc(graphs.createMaterialDesc("m", diffuse, light, 0.5f));
    // Clearing the link forces hasEmissive to search the blend for the emitter. The query then
    // stores what it found, as the check on m_emissive shows.
    desc->m_emissive = nullptr;

    EXPECT_TRUE(graphs.hasEmissive(desc));
    EXPECT_EQ(desc->m_emissive, light);
    EXPECT_FALSE(graphs.hasEmissive(graphs.getGraphMaterialDescAt(0)));
    // Only descriptions are examined; the emitter closure itself and null both give false.
    EXPECT_FALSE(graphs.hasEmissive(light));
    EXPECT_FALSE(graphs.hasEmissive(nullptr));
    EXPECT_TRUE(EngineServices::hasEmissive(&graphs, desc));

    const float4 points[2] = {{0, 0, 0, 1}, {1, 0, 0, 1}};
    const float4 normals[2] = {{0, 0, 1, 0}, {0, 1, 0, 0}};
    const float2 uvs[2] = {{0.25f, 0.5f}, {0.75f, 1.f}};
    float4 out[2];
    graphs.evaluateEmissive(desc, 2, points, normals, uvs, out);
    // The result is the emitter's own colour (u, v, 0, 0). The blend weight of 0.5 is not applied,
    // otherwise the first lane would be 0.125.
    TarnelTest::expectNear(out[0], {0.25f, 0.5f, 0.f, 0.f});
    TarnelTest::expectNear(out[1], {0.75f, 1.f, 0.f, 0.f});
    // For a material without emission the output is still written, with zeros, so the values of
    // the previous call don't survive.
    graphs.evaluateEmissive(graphs.getGraphMaterialDescAt(0), 2, points, normals, uvs, out);
    TarnelTest::expectNear(out[0], {0.f, 0.f, 0.f, 0.f});

    // The texture behind an emission colour.
    EXPECT_EQ(graphs.getEmissiveTexture(desc), nullptr);
    TarnelTest::ProbeTexture texture;
    // This replaces the uv lookup with a constant, and the next call multiplies it by the texture.
    // The query therefore has to look through the product node to find the image.
    graphs.set(light, "ke", float4{2.f, 2.f, 2.f, 1.f});
    graphs.set(light, "ke", &texture);
    EXPECT_EQ(graphs.getEmissiveTexture(desc), &texture);
    EXPECT_EQ(graphs.getEmissiveTexture(light), nullptr);
}

// The result is a bit mask, and the masks of several materials combine by OR.
TEST(GraphRegistry, FindUsedBrdfs)
{
    GraphMaterialSystem graphs;
    ShaderNodeBase* ggx = regNode(graphs.createMaterial("g", BRDF_MICROFACET));
    ShaderNodeBase* lambert = regNode(graphs.createMaterial("l", BRDF_LAMBERT));
    GraphMaterialDesc* blend = regDesc(graphs.createMaterialDesc("b", lambert, ggx, 0.5f));
    // 14 is 2 + 4 + 8, so bits 1, 2 and 3 are set.
    EXPECT_EQ(graphs.findUsedBrdfs(blend), 14u);

    ShaderNodeBase* glass = regNode(graphs.createMaterial("r", BRDF_MICROFACET_ANISOTROPIC_REFRACTION));
    ShaderNodeBase* volume = gm::createShaderNode(NODE_CLOSURE_VOLUME);
    graphs.pushBack(volume);
    GraphMaterialDesc* refr = regDesc(graphs.createMaterialDesc("r", nullptr, glass, 1.f, 1.f));
    graphs.set(refr, "map_vol", volume);
    Node hetero;
    hetero.setType(NODE_HETERO_VOLUME);
    graphs.set(refr, "heterovol", &hetero);
    // Bit 19 matches the closure's kind number, the one that creates node type 262 in the table
    // above. Both volume links are set here as well, and the whole mask is 0x90010.
    EXPECT_EQ(graphs.findUsedBrdfs(refr), (1u << 19) | (1u << 4) | (1u << 16));
    EXPECT_EQ(graphs.findUsedBrdfs(ggx), 0u);
    // The cast is needed because there is also an overload for scenes, and a bare nullptr would be
    // ambiguous between them.
    EXPECT_EQ(graphs.findUsedBrdfs(static_cast<const MaterialNode*>(nullptr)), 0u);

    // Over the scene: every description, and bit 9 once there are textures.
    const uint32_t all = 14u | (1u << 19) | (1u << 4) | (1u << 16);
    EXPECT_EQ(graphs.findUsedBrdfs(static_cast<const Scene*>(nullptr)), all);
    auto* scene = new Scene;
    auto* textures = new TarnelTest::ListTextureSystem;
    scene->set(textures);
    // A texture system with no textures in it doesn't change the mask; the bit appears only after
    // the first texture is added.
    EXPECT_EQ(graphs.findUsedBrdfs(scene), all);
    auto* texture = new TarnelTest::ProbeTexture;
    textures->pushBack2(texture);
    // Gives up the creating reference, leaving the texture to the list that is still using it.
    texture->removeReference();
    EXPECT_EQ(graphs.findUsedBrdfs(scene), all | (1u << 9));
    // The scene goes first; the test still has its own reference to the texture system and gives
    // that up separately.
    scene->removeReference();
    textures->removeReference();
}

TEST(GraphRegistry, RemovalAndEnvironmentMaterial)
{
    GraphMaterialSystem graphs;
    ShaderNodeBase* volume = regNode(graphs.createMaterial("v", BRDF_LAMBERT));
    GraphMaterialDesc* d[3];
    // The descriptions take indices 1 to 3 behind the default one, and all of them link to the
    // same volume.
    for (auto& desc : d)
    {
        desc = regDesc(graphs.createMaterialDesc("x", nullptr, nullptr, 1.f, 1.f));
        graphs.set(desc, "map_vol", volume);
    }
    graphs.removeDesc(d[0]);
    EXPECT_EQ(graphs.getGraphMaterialDescCount(), 3u);
    // Indices are not stable across a removal: the one at index 3 now answers to index 1, so an
    // index kept from before must be looked up again.
    EXPECT_EQ(graphs.getGraphMaterialDescAt(1), d[2]); // the last moved into the gap
    // Removing one description also clears the volume links of those that remain.
    EXPECT_EQ(d[1]->m_volume, nullptr);
    EXPECT_EQ(d[2]->m_volume, nullptr);
    graphs.removeDesc(d[0]); // absent: ignored
    d[0]->removeReference();

    const uint64_t nodes = graphs.getMaterialNodeSize();
    graphs.removeNode(graphs.m_nodes[0]);
    EXPECT_EQ(graphs.getMaterialNodeSize(), nodes - 1);
    // Nodes close the gap the same way: the last one, the volume at index 2, takes index 0.
    EXPECT_EQ(graphs.m_nodes[0], volume);
    EXPECT_EQ(graphs.getGraphMaterialDescAt(0)->m_surface->m_type, NODE_CLOSURE_DIFFUSE); // left to its owner
    // The system no longer lists this node, so registering it again puts it back under the
    // system's care for destruction.
    graphs.pushBack(graphs.getGraphMaterialDescAt(0)->m_surface);

    tarneltest::EngineLog log;
    // This call changes nothing in the registry and only writes the message checked next.
    graphs.remove(volume);
    EXPECT_NE(log.text().find("GraphMaterialSystem::remove is not implemented\n"), std::string::npos);

    TarnelTest::ProbeTexture texture;
    GraphMaterialDesc* ibl = nullptr;
    uint32_t index = 0;
    // The description pointer is passed by reference. As it is null, a new description with an
    // emissive closure is made, registered last and written back together with its index.
    EXPECT_EQ(graphs.compileIbl(&texture, ibl, index), ibl);
    ASSERT_NE(ibl, nullptr);
    EXPECT_EQ(index, graphs.getGraphMaterialDescCount() - 1);
    EXPECT_EQ(ibl->m_surface->m_type, NODE_CLOSURE_EMISSIVE);
    EXPECT_STREQ(ibl->m_surface->getName(), "ibl");
    EXPECT_EQ(ibl->m_surface->getInputNode(0)->getInputPointer(0), &texture);
    GraphMaterialDesc* again = ibl;
    // A description that already exists is reused, so the pointer must come back unchanged.
    graphs.compileIbl(&texture, again, index);
    EXPECT_EQ(again, ibl);
    // This description was never registered with the system, so the index comes back as the
    // not-found value.
    GraphMaterialDesc foreign;
    GraphMaterialDesc* outside = &foreign;
    graphs.compileIbl(&texture, outside, index);
    EXPECT_EQ(index, 0xFFFFFFFFu);
}

TEST(GraphRegistry, UserTextureCode)
{
    GraphMaterialSystem graphs;
    graphs.setUserTextureCode(2, "out = x;");
    // Every space becomes an empty block comment. It still separates tokens for the compiler but
    // leaves the text without blanks.
    EXPECT_EQ(graphs.getUserTextureCode(2), "out/**/=/**/x;");
    // There are four user slots, 0 to 3. Indices on either side, 4 and -1, are ignored without an
    // error, and the neighbouring slot 3 keeps its default code.
    graphs.setUserTextureCode(4, "out = y;");
    graphs.setUserTextureCode(-1, "out = y;");
    EXPECT_EQ(graphs.getUserTextureCode(3), "out=make_float4(0.f,0.f,1.f,0.f);");
    // Characters that would end or escape the compiler definition.
    for (const char* code : {"out=1;\t-DX", "out=1;\n", "out=\"a\";", "out='a';", "out=1;\\", "a\rb"})
    {
        tarneltest::expectEngineCode([&] { graphs.setUserTextureCode(2, code); }, 5);
        // The check comes before the store, so a refused text leaves the earlier code in place.
        EXPECT_EQ(graphs.getUserTextureCode(2), "out/**/=/**/x;");
    }
}

TEST(GraphRegistry, EngineServicesUseTheGraphSystem)
{
    MaterialSystemBase* system = GraphMaterialSystem::create(DeviceList());
    ASSERT_NE(dynamic_cast<GraphMaterialSystem*>(system), nullptr);
    Node* made = EngineServices::createMaterial(system, "m", BRDF_WARD);
    // The service returns a plain Node, so it is first cast down to MaterialNode and then tested
    // for being a shader node.
    ASSERT_NE(regNode(static_cast<MaterialNode*>(made)), nullptr);
    EXPECT_EQ(regNode(static_cast<MaterialNode*>(made))->m_type, NODE_CLOSURE_WARD);
    // Without a material system nothing can be created, and the answer is null.
    EXPECT_EQ(EngineServices::createMaterial(nullptr, "m", BRDF_WARD), nullptr);
    // The system came from create() as a base pointer and is given back through the service
    // instead of being deleted directly.
    EngineServices::release(system);
}
