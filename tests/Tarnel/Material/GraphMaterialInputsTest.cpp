// The shading inputs a compiled material reads: every node the interpreter
// can reach counts, both sides of a choice, the height code of a bump map
// and the volume tree; a node type the walk does not know counts as reading
// everything.
#include "Material/GraphCompilerSupport.h"
#include "Material/closures/ShaderInputs.h"

#include <gtest/gtest.h>

#include <string>

using namespace Tarnel;
using Tarnel::gm::GraphMaterialDesc;
using Tarnel::gm::GraphMaterialDescCmp;
using Tarnel::gm::ShaderNodeBase;
using TarnelTest::GraphBuilder;
using TarnelTest::N;

namespace
{
// The inputs of the one description compiled from surface (and volume).
uint32_t inputsOf(GraphBuilder& g, ShaderNodeBase* surface, ShaderNodeBase* volume = nullptr)
{
    GraphMaterialDesc* d = g.desc("m", surface, volume);
    const GraphMaterialDescCmp record = g.compile(*d);
    return GraphMaterialSystem::getMaterialInputs(g.program, record);
}
} // namespace

TEST(GraphMaterialInputs, CompiledMaterialsReadWhatTheirReachableNodesRead)
{
    struct Case
    {
        const char* name;
        ShaderNodeBase* (*build)(GraphBuilder&);
        uint32_t expected;
    };
    static const Case cases[] = {
        {"constant colour", [](GraphBuilder& g) { return g.node(NODE_CLOSURE_DIFFUSE, {{0, g.constant(0.5f)}}); }, 0u},
        {"uv set 1 also reads the third lane of set 0",
         [](GraphBuilder& g) { return g.node(NODE_CLOSURE_DIFFUSE, {{0, g.lookup(INPUT_UV1)}}); },
         SHADER_INPUT_UV | SHADER_INPUT_UV1},
        {"vertex value", [](GraphBuilder& g) { return g.node(NODE_CLOSURE_DIFFUSE, {{0, g.lookup(INPUT_VALUE3)}}); },
         SHADER_INPUT_VERTEX_VALUES},
        {"position and normal are always there",
         [](GraphBuilder& g) {
             return g.node(NODE_CLOSURE_DIFFUSE,
                           {{0, g.arithmetic(OP_ADD, g.lookup(INPUT_P), g.lookup(INPUT_N))}});
         },
         0u},
        {"both sides of a blend",
         [](GraphBuilder& g) {
             ShaderNodeBase* a = g.node(NODE_CLOSURE_DIFFUSE, {{0, g.lookup(INPUT_P_LOCAL)}});
             ShaderNodeBase* b = g.node(NODE_CLOSURE_WARD);
             return g.node(NODE_BLEND_CLOSURE, {{0, g.constant(0.5f)}, {1, a}, {2, b}});
         },
         SHADER_INPUT_LOCAL_POSITION | SHADER_INPUT_TANGENTS},
        {"both sides of an add",
         [](GraphBuilder& g) {
             ShaderNodeBase* a = g.node(NODE_CLOSURE_DIFFUSE, {{0, g.lookup(INPUT_UV)}});
             ShaderNodeBase* b = g.node(NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFLECTION);
             return g.node(NODE_ADD_CLOSURE, {{0, a}, {1, b}});
         },
         SHADER_INPUT_UV | SHADER_INPUT_TANGENTS},
    };
    for (const Case& c : cases)
    {
        GraphBuilder g;
        EXPECT_EQ(inputsOf(g, c.build(g)), c.expected) << c.name;
    }

    // The volume tree counts too.
    GraphBuilder g;
    ShaderNodeBase* volume = g.node(NODE_CLOSURE_VOLUME, {{0, g.lookup(INPUT_VALUE0)}});
    EXPECT_EQ(inputsOf(g, g.node(NODE_CLOSURE_DIFFUSE), volume), uint32_t(SHADER_INPUT_VERTEX_VALUES));
}

TEST(GraphMaterialInputs, HandWrittenPrograms)
{
    const auto program = [](std::initializer_list<uint4> words) {
        Array<uint4> p;
        for (const uint4& w : words) p.pushBack(w);
        return p;
    };
    const uint4 diffuse = {NODE_CLOSURE_DIFFUSE, N, N, N};
    const uint4 uv1 = {NODE_INPUT_LOOKUP, INPUT_UV1, N, N};
    // A root past the end, or none, reads nothing.
    const Array<uint4> one = program({diffuse});
    EXPECT_EQ(GraphMaterialSystem::getProgramInputs(one, 1), 0u);
    EXPECT_EQ(GraphMaterialSystem::getProgramInputs(one, N), 0u);
    // Words behind the leaf the interpreter stops at are not reached.
    EXPECT_EQ(GraphMaterialSystem::getProgramInputs(program({diffuse, uv1}), 0), 0u);
    // An unknown node type may read anything.
    EXPECT_EQ(GraphMaterialSystem::getProgramInputs(program({{0x7777, N, N, N}, diffuse}), 0),
              uint32_t(SHADER_INPUT_ALL));
    // A select-side node whose choices jump to each other and to itself
    // ends the walk; the look-up behind the second choice counts.
    EXPECT_EQ(GraphMaterialSystem::getProgramInputs(
                  program({{NODE_SELECT_SIDE_CLOSURE, 0, 1, N}, {NODE_ADD_CLOSURE, 0, 2, N}, uv1, diffuse}), 0),
              uint32_t(SHADER_INPUT_UV | SHADER_INPUT_UV1));
    // A bump map reruns the height code before it (word w); that code's
    // reads count along with the bump map's own.
    const uint4 vertexValue = {NODE_INPUT_LOOKUP, INPUT_VALUE0, N, N};
    const uint4 bump = {NODE_BUMP_MAP, 0, N, 0};
    EXPECT_EQ(GraphMaterialSystem::getProgramInputs(program({vertexValue, bump, diffuse}), 1),
              uint32_t(SHADER_INPUT_VERTEX_VALUES | SHADER_INPUT_UV | SHADER_INPUT_TANGENTS |
                       SHADER_INPUT_RAY_DIFFERENTIALS));
}
