// The shading inputs a compiled material reads: every node the interpreter
// can reach counts, both sides of a choice, the height code of a bump map
// and the volume tree; a node type the walk does not know counts as reading
// everything. And which emission programs give one colour everywhere.
#include "Material/GraphCompilerSupport.h"
#include "Material/closures/ShaderInputs.h"
#include "Math/VectorMath.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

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

// An emission whose program reads nothing of the point is found once and
// gives what the program gives at every point; anything that may differ
// between points (a side choice, a texture, a shading input, a random
// choice) is not taken as constant.
TEST(GraphMaterialInputs, ConstantEmissionOnlyForProgramsThatReadNothingOfThePoint)
{
    struct Case
    {
        const char* name;
        ShaderNodeBase* (*build)(GraphBuilder&);
        bool constant;
    };
    static const Case cases[] = {
        {"constant colour",
         [](GraphBuilder& g) { return g.node(NODE_CLOSURE_EMISSIVE, {{0, g.constant(2.f, 3.f, 4.f, 1.f)}}); }, true},
        {"unconnected colour", [](GraphBuilder& g) { return g.node(NODE_CLOSURE_EMISSIVE); }, true},
        {"arithmetic on constants",
         [](GraphBuilder& g) {
             return g.node(NODE_CLOSURE_EMISSIVE,
                           {{0, g.arithmetic(OP_MUL, g.constant(0.5f, 1.f, 2.f, 1.f), g.constant(3.f))}});
         },
         true},
        {"two-sided",
         [](GraphBuilder& g) {
             ShaderNodeBase* front = g.node(NODE_CLOSURE_EMISSIVE, {{0, g.constant(1.f)}});
             ShaderNodeBase* back = g.node(NODE_CLOSURE_EMISSIVE, {{0, g.constant(2.f)}});
             return g.node(NODE_SELECT_SIDE_CLOSURE, {{0, front}, {1, back}});
         },
         false},
        {"textured", [](GraphBuilder& g) { return g.node(NODE_CLOSURE_EMISSIVE, {{0, g.node(NODE_CHECKER_TEXTURE)}}); },
         false},
        {"uv input", [](GraphBuilder& g) { return g.node(NODE_CLOSURE_EMISSIVE, {{0, g.lookup(INPUT_UV)}}); }, false},
        {"position input",
         [](GraphBuilder& g) {
             return g.node(NODE_CLOSURE_EMISSIVE, {{0, g.arithmetic(OP_MUL, g.lookup(INPUT_P), g.constant(2.f))}});
         },
         false},
        {"normal input", [](GraphBuilder& g) { return g.node(NODE_CLOSURE_EMISSIVE, {{0, g.lookup(INPUT_N)}}); },
         false},
        {"random choice of two emissions",
         [](GraphBuilder& g) {
             ShaderNodeBase* a = g.node(NODE_CLOSURE_EMISSIVE, {{0, g.constant(1.f)}});
             ShaderNodeBase* b = g.node(NODE_CLOSURE_EMISSIVE, {{0, g.constant(1.f)}});
             return g.node(NODE_ADD_CLOSURE, {{0, a}, {1, b}});
         },
         false},
        {"not an emission", [](GraphBuilder& g) { return g.node(NODE_CLOSURE_DIFFUSE, {{0, g.constant(1.f)}}); },
         false},
    };
    // Points on both sides, with and without a degenerate shading normal.
    struct Point
    {
        float4 n, ng, inVec, p;
        float3 uv;
    };
    const Point points[] = {
        {{0.f, 0.f, 1.f, 1.f}, {0.f, 0.f, 1.f, 0.f}, {0.f, 0.f, -1.f, 0.f}, {0.f, 0.f, 0.f, 1.f}, {0.f, 0.f, 0.f}},
        {{0.6f, 0.f, 0.8f, 1.f}, {0.f, 0.f, 1.f, 0.f}, {0.3f, 0.1f, -0.9f, 0.f}, {5.f, -2.f, 1.f, 1.f},
         {0.7f, 0.2f, 0.f}},
        {{0.f, 1.f, 0.f, -1.f}, {0.f, 1.f, 0.f, 0.f}, {0.f, 0.8f, 0.6f, 0.f}, {1.f, 1.f, 1.f, 1.f}, {0.3f, 0.9f, 0.f}},
        {{0.f, 0.f, 0.f, 1.f}, {0.f, 0.f, 1.f, 0.f}, {0.f, 0.f, -1.f, 0.f}, {0.f, 0.f, 0.f, 1.f}, {0.f, 0.f, 0.f}},
    };
    for (const Case& c : cases)
    {
        GraphBuilder g;
        GraphMaterialDesc* d = g.desc("m", c.build(g));
        Array<GraphMaterialDescCmp> records;
        ASSERT_TRUE(records.pushBack(g.compile(*d)));
        float4 colour = {-1.f, -1.f, -1.f, -1.f};
        ASSERT_EQ(GraphMaterialSystem::getConstantEmission(g.program, records[0], colour), c.constant) << c.name;
        if (!c.constant) continue;
        for (const Point& at : points)
        {
            ShaderInputs in{};
            in.m_n = at.n;
            in.m_ng = at.ng;
            in.m_inVec = at.inVec;
            in.m_p = at.p;
            in.m_uv = at.uv;
            in.m_rng = nullptr;
            in.m_shape = nullptr;
            float4 mul;
            const gm::ClosureParams e =
                GraphMaterialSystem::execute(in, 0, g.program, records, nullptr, 1, 0.f, true, &mul);
            const bool degenerate = dot3(at.n, at.n) < 0.1f;
            ASSERT_EQ(e.m_type == BRDF_EMISSIVE, !degenerate) << c.name;
            if (degenerate) continue;
            const float4 v = GraphMaterialSystem::eval(e, in, nullptr, nullptr, nullptr, nullptr) * mul;
            const bool back = dot3(at.ng, at.inVec) > 0.f;
            const float4 expected = back ? float4{0.f, 0.f, 0.f, 0.f} : colour;
            EXPECT_EQ(v.x, expected.x) << c.name;
            EXPECT_EQ(v.y, expected.y) << c.name;
            EXPECT_EQ(v.z, expected.z) << c.name;
        }
    }

    // The value itself: the constant as it stands, 1 where unconnected.
    GraphBuilder g;
    const GraphMaterialDescCmp lit =
        g.compile(*g.desc("lit", g.node(NODE_CLOSURE_EMISSIVE, {{0, g.constant(2.f, 3.f, 4.f, 1.f)}})));
    float4 colour;
    ASSERT_TRUE(GraphMaterialSystem::getConstantEmission(g.program, lit, colour));
    EXPECT_EQ(colour.x, 2.f);
    EXPECT_EQ(colour.y, 3.f);
    EXPECT_EQ(colour.z, 4.f);

    // Hand-written words: an image texture, or a program that ends before
    // its leaf, is not constant.
    Array<uint4> image;
    ASSERT_TRUE(image.pushBack({NODE_IMAGE_TEXTURE, 0, N, N}));
    ASSERT_TRUE(image.pushBack({NODE_CLOSURE_EMISSIVE, 0, N, N}));
    GraphMaterialDescCmp record = lit;
    record.m_surface = 0;
    EXPECT_FALSE(GraphMaterialSystem::getConstantEmission(image, record, colour));
    Array<uint4> cut;
    ASSERT_TRUE(cut.pushBack({NODE_CONSTANT_TEXTURE, 0, 0, 0}));
    EXPECT_FALSE(GraphMaterialSystem::getConstantEmission(cut, record, colour));
    record.m_surface = N;
    EXPECT_FALSE(GraphMaterialSystem::getConstantEmission(image, record, colour));
}

// Shader execution skips the surface frame only when no tree of any record
// reads it and no user texture (whose body may read anything) is in the
// program at all.
TEST(GraphMaterialInputs, SurfaceFrameFlagOnlyWhenNoProgramReadsTheFrame)
{
    const uint4 diffuse = {NODE_CLOSURE_DIFFUSE, N, N, N};
    const uint4 uvLookup = {NODE_INPUT_LOOKUP, INPUT_UV, N, N};
    const uint4 localLookup = {NODE_INPUT_LOOKUP, INPUT_P_LOCAL, N, N};
    const uint4 image = {NODE_IMAGE_TEXTURE, 0, N, N};
    const uint4 ward = {NODE_CLOSURE_WARD, N, N, N};
    const uint4 userTexture = {NODE_USER_TEXTURE_2, N, N, N};
    struct Case
    {
        const char* name;
        std::vector<uint4> words;
        std::vector<std::pair<uint32_t, uint32_t>> roots; // surface, volume
        bool flag;
    };
    const Case cases[] = {
        {"no records", {diffuse}, {}, true},
        {"uv and constants only", {uvLookup, diffuse}, {{0, N}, {1, N}}, true},
        {"a second record with tangents", {diffuse, ward, uint4{N, N, N, N}}, {{0, N}, {1, N}}, false},
        {"differentials of an image", {image, diffuse}, {{0, N}}, false},
        {"position in the shape's space in the volume tree", {diffuse, localLookup, {NODE_CLOSURE_VOLUME, N, N, N}},
         {{0, 1}}, false},
        {"a user texture no record reaches", {diffuse, userTexture, uint4{N, N, N, N}}, {{0, N}}, false},
    };
    for (const Case& c : cases)
    {
        Array<uint4> program;
        for (const uint4& w : c.words) program.pushBack(w);
        Array<GraphMaterialDescCmp> records;
        for (const auto& [surface, volume] : c.roots)
        {
            GraphMaterialDescCmp r = {};
            r.m_surface = surface;
            r.m_diffuse = r.m_emissive = N;
            r.m_volumeNode = volume;
            records.pushBack(r);
        }
        std::string options = "-D A";
        GraphMaterialSystem::getSurfaceFrameFlag(program, records, options);
        EXPECT_EQ(options, c.flag ? "-D A -D SHADE_WITHOUT_SURFACE_FRAME" : "-D A") << c.name;
    }
}
