// Dot dumps of graph materials and of compiled trees.
#include "Material/MaterialSystem.h"
#include "Material/MaterialSystem/CompiledMaterial.h"
#include "Material/MaterialSystem/GraphMaterialDesc.h"
#include "Material/MaterialSystem/GraphMaterialPrinterImpl.h"
#include "Material/MaterialSystem/ShaderNodeKinds.h"
#include "MaterialBackendFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace TarnelNext;

// Creates nodes directly in the back end's material system and keeps a list of them, so tests can
// wire raw pointers without releasing anything themselves.
class MaterialGraphDump : public ::testing::Test
{
protected:
    ~MaterialGraphDump() override
    {
        // Runs before m_backend is destroyed, so the material system still exists while references
        // are given up. The newest go first, which releases a root before the nodes below it.
        for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) static_cast<Tarnel::Node*>(*it)->removeReference();
    }
    MaterialSystem& ms() { return m_backend.m_system; }
    ShaderNodeBase* node(uint32_t type)
    {
        ShaderNodeBase* n = ms().createMaterialNode(type);
        m_made.push_back(n);
        return n;
    }
    GraphMaterialDesc* root(const ShaderNodeBase* surface)
    {
        GraphMaterialDesc* m = ms().createMaterialRoot();
        m_made.push_back(m);
        // Set directly on the description instead of through a keyed input; null stands for a
        // material without a surface.
        m->m_surface = surface;
        return m;
    }
    static size_t count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        // The search resumes one character after each hit, so overlapping matches would count too.
        for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
        return n;
    }

    materialtest::MaterialBackend m_backend;
    std::vector<void*> m_made;
};

TEST_F(MaterialGraphDump, SingleDiffuseExactly)
{
    const GraphMaterialDesc* m = root(node(NODE_CLOSURE_DIFFUSE));
    // The material is P0 and its surface P1. Arrows run from input to user, which is why the edge
    // reads P1->P0.
    EXPECT_EQ(ms().compileGraph(m, MaterialSystem::Option{}),
              "\ndigraph G {\nrankdir=\"RL\";\nnode[shape = box, style = \"rounded\"];\nP0->root\n"
              "subgraph cluster0{\nP0[label=\"mat0\"]\nP1->P0[label=\"surface\"]\n"
              "P1[label=NODE_CLOSURE_DIFFUSE];\n}\n}\n\n");
    // Without a surface the edge line is still written and uses up number 1, but no label line for
    // P1 follows.
    const std::string empty = ms().compileGraph(root(nullptr), MaterialSystem::Option{});
    EXPECT_NE(empty.find("P1->P0[label=\"surface\"]\n}\n}\n"), std::string::npos);
    EXPECT_EQ(ms().compileGraph(nullptr, MaterialSystem::Option{}), "");
}

TEST_F(MaterialGraphDump, LabelsOfConstantsAndArithmetic)
{
    auto* k = static_cast<ConstantTexture*>(node(NODE_CONSTANT_TEXTURE));
    k->setValue({0.5f, 0.25f, 1.f, 0.f});
    auto* mul = static_cast<Arithmetic*>(node(NODE_ARITHMETIC));
    mul->setOp(OP_MUL);
    mul->connectInput(0, k);
    ShaderNodeBase* diffuse = node(NODE_CLOSURE_DIFFUSE);
    // Gives the chain constant, multiply, diffuse, numbered P3, P2 and P1 below the material's P0.
    // Edge labels are input slots, and a constant's label has two decimals.
    diffuse->connectInput(0, mul);
    const std::string text = ms().compileGraph(root(diffuse), MaterialSystem::Option{});
    EXPECT_NE(text.find("P2->P1 [label=0];\nP2[label=OP_MUL];\nP3->P2 [label=0];\n"
                        "P3[label=\"0.50, 0.25, 1.00, 0.00\"];\n"),
              std::string::npos)
        << text;
}

TEST_F(MaterialGraphDump, SharedTexturePrintedPerPathButExpandedOnceWhenCompiled)
{
    ShaderNodeBase* image = node(NODE_IMAGE_TEXTURE);
    auto* k = static_cast<ConstantTexture*>(node(NODE_CONSTANT_TEXTURE));
    k->setValue({0.5f, 0.5f, 0.5f, 0.5f});
    ShaderNodeBase* a = node(NODE_CLOSURE_DIFFUSE);
    ShaderNodeBase* b = node(NODE_CLOSURE_DIFFUSE);
    a->connectInput(0, image);
    b->connectInput(0, image);
    ShaderNodeBase* add = node(NODE_ADD_CLOSURE);
    add->connectInput(0, a);
    add->connectInput(1, b);
    const GraphMaterialDesc* m = root(add);
    const std::string text = ms().compileGraph(m, MaterialSystem::Option{});
    // One label line for each diffuse that uses the image.
    EXPECT_EQ(count(text, "[label=IMAGE];\n"), 2u) << text;
    // Both lines carry the same number. The material is 0, the add 1, the diffuses 2 and 3, and
    // the image 4, so both diffuses are numbered before the inputs of either.
    EXPECT_EQ(count(text, "P4[label=IMAGE];\n"), 2u) << text;

    std::unique_ptr<CompiledMaterial> compiled(ms().compile(m));
    ASSERT_NE(compiled, nullptr);
    const std::string tree = compiled->getGraph();
    ASSERT_FALSE(tree.empty());
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // The compiled tree has no material node: P0 is already a shader node.
    EXPECT_EQ(tree.rfind("\ndigraph G {\nrankdir=\"RL\";\nnode[shape = box, style = \"rounded\"];\nP0[label=", 0), 0u)
        << tree;
    EXPECT_EQ(tree.substr(tree.size() - 3), "}\n\n");
    // The image is a leaf: no edges leave from it, whatever the sharing.
    EXPECT_GE(count(tree, "[label=IMAGE];\n"), 1u) << tree;
}

// A blend of two black closures leaves nothing to shade: the compiler drops
// the whole tree and its dump is empty, while the graph's own dump still
// shows what was asked for.
TEST_F(MaterialGraphDump, TreeTheCompilerRemovesDumpsEmpty)
{
    auto* black = static_cast<ConstantTexture*>(node(NODE_CONSTANT_TEXTURE));
    black->setValue({0.f, 0.f, 0.f, 1.f});
    auto* half = static_cast<ConstantTexture*>(node(NODE_CONSTANT_TEXTURE));
    // A weight of 0 or 1 would let the blend collapse to one side; 0.5 leaves the black closures
    // as the reason for the removal.
    half->setValue({0.5f, 0.5f, 0.5f, 0.5f});
    ShaderNodeBase* a = node(NODE_CLOSURE_DIFFUSE);
    ShaderNodeBase* b = node(NODE_CLOSURE_DIFFUSE);
    a->connectInput(0, black);
    b->connectInput(0, black);
    ShaderNodeBase* blend = node(NODE_BLEND_CLOSURE);
    blend->connectInput(0, half);
    blend->connectInput(1, a);
    blend->connectInput(2, b);
    const GraphMaterialDesc* m = root(blend);
    EXPECT_EQ(count(ms().compileGraph(m, MaterialSystem::Option{}), "[label=NODE_CLOSURE_DIFFUSE];\n"), 2u);

    std::unique_ptr<CompiledMaterial> compiled(ms().compile(m));
    // The compiled material itself exists even when its tree is empty, so callers get an empty
    // string and not a null object.
    ASSERT_NE(compiled, nullptr);
    EXPECT_EQ(compiled->getGraph(), "");
}

TEST_F(MaterialGraphDump, CycleIsCut)
{
    auto* a = static_cast<Arithmetic*>(node(NODE_ARITHMETIC));
    auto* b = static_cast<Arithmetic*>(node(NODE_ARITHMETIC));
    a->connectInput(0, b);
    b->connectInput(0, a);
    ShaderNodeBase* diffuse = node(NODE_CLOSURE_DIFFUSE);
    // The diffuse is P1, a is P2 and b is P3. The edge from b into a is printed once, and the one
    // from a back into b, which would close the loop, is left out.
    diffuse->connectInput(0, a);
    const std::string text = ms().compileGraph(root(diffuse), MaterialSystem::Option{});
    EXPECT_EQ(count(text, "P3->P2 [label=0];\n"), 1u) << text;
    EXPECT_EQ(count(text, "P2->P3"), 0u) << text;
}

TEST(MaterialGraphIndexer, NumbersInOrderOfFirstSight)
{
    GraphMaterialPrinterImpl::PointerToSequencialIndex indexer;
    int x = 0, y = 0;
    EXPECT_EQ(indexer(&x), 0u);
    EXPECT_EQ(indexer(&y), 1u);
    // A pointer seen before gets its old number back and uses up no new one, so m_next stays at 2.
    EXPECT_EQ(indexer(&x), 0u);
    EXPECT_EQ(indexer.m_next, 2u);
}
} // namespace
