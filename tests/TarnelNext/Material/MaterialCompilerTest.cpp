// The material compiler's tree: translation and sharing, the optimisation
// passes, the shape hash, and graphs that are cyclic or very deep.
#include "Material/MaterialSystem/INodeBase.h"
#include "Material/MaterialSystem/MaterialCompiler.h"
#include "Material/MaterialSystem/MaterialCompilerImpl.h"
#include "Material/MaterialSystem/MaterialSystemImpl.h"
#include "ShaderGraphFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace materialcompilertest
{
using namespace TarnelNext;
using shadergraphtest::ShaderGraph;

// The tree as text: a constant as c(x,y,z,w); an arithmetic node as its
// operation; other nodes by type name without "NODE_"; present inputs as
// {index:child,...}.
std::string describe(const INodeBase* n)
{
    if (!n) return "null";
    // A float prints as at most 12 characters with %g, as in -1.17549e-38, so four of them with
    // commas and c() take 54 at most.
    char buf[96];
    if (n->isConstant())
    {
        const float4 v = n->getValue();
        std::snprintf(buf, sizeof buf, "c(%g,%g,%g,%g)", v.x, v.y, v.z, v.w);
        return buf;
    }
    // The name comes from the source shader node, while constness, value and inputs come from the
    // intermediate node.
    std::string s = n->m_node->getNodeName();
    if (s.rfind("NODE_", 0) == 0) s = s.substr(5);
    if (n->getShaderNodeType() == NODE_ARITHMETIC)
    {
        // Indexed by operation code, so the order must match codes 0 to 4; a higher code prints as
        // "op" and its number.
        static const char* ops[] = {"add", "sub", "mul", "div", "sin"};
        const uint32_t op = static_cast<const Arithmetic*>(n->m_node)->getOp();
        s = op < 5 ? ops[op] : "op" + std::to_string(op);
    }
    std::string in;
    // Recurses with no record of visited nodes. A shared node is printed under each parent, and
    // the walk ends only because the compiler has cut cycles. The very deep and the heavily shared
    // graphs below are therefore not passed to it.
    for (int i = 0; i < n->getNInputs(); ++i)
        if (const INodeBase* c = n->getInput(i)) in += (in.empty() ? "" : ",") + std::to_string(i) + ":" + describe(c);
    return in.empty() ? s : s + "{" + in + "}";
}

// Compiles with a fresh compiler and returns the tree as text, with the shape hash of the same
// compile if asked for. The text is finished before the compiler goes out of scope; an empty tree
// gives "null".
std::string compile(const ShaderNodeBase* root, uint32_t* hash = nullptr)
{
    MaterialCompiler c;
    c.set(root);
    if (hash) *hash = c.getMaterialHash();
    return describe(c.getRoot());
}

// Compares addresses of intermediate nodes, because the text from describe looks the same for a
// shared node and for two copies.
TEST(NextMaterialCompiler, SharesNonLeavesAndCopiesLeaves)
{
    ShaderGraph g;
    auto* tex = g.make<Noise2dTexture>();
    auto* k = g.constant(0.5f, 0.5f, 0.5f);
    auto* a = g.closure<ClosureDiffuse>(tex);
    auto* b = g.closure<ClosureDiffuse>(tex);
    a->connectInput(1, k);
    b->connectInput(1, k);
    MaterialCompiler c;
    c.set(g.op<AddClosure>(a, b));
    const INodeBase* root = c.getRoot();
    ASSERT_NE(root, nullptr);
    const INodeBase* ia = root->getInput(0);
    const INodeBase* ib = root->getInput(1);
    // The noise texture, reached from both diffuses, became one intermediate node; the constant
    // below became two.
    EXPECT_EQ(ia->getInput(0), ib->getInput(0));
    EXPECT_NE(ia->getInput(1), ib->getInput(1));
    // A copied leaf still refers to the one source node it was made from.
    EXPECT_EQ(ia->getInput(1)->m_node, k);
    // A kind without an intermediate class of its own still compiles.
    EXPECT_EQ(compile(g.make<MatXFresnel>()), "MATX_UTIL_FRESNEL");
}

// Each case builds a graph and gives the exact text of the tree after all passes, so a change in
// slot order or in the fourth component shows up as well.
TEST(NextMaterialCompiler, PassesRewriteTheTree)
{
    struct Case
    {
        const char* what;
        std::function<const ShaderNodeBase*(ShaderGraph&)> build;
        const char* tree;
    };
    // The NaN cases guard the comparisons: NaN equals nothing, so it must not pass for one, zero,
    // black or a decided blend weight.
    const float nan = std::nanf("");
    const Case cases[] = {
        {"multiply of a closure moves into its colour",
         [](ShaderGraph& g) {
             // The three-argument constant gets 1 as its fourth component. The factor lands in
             // input 0 of the new multiply and the old colour in input 1.
             return g.arithmetic(OP_MUL, g.closure<ClosureDiffuse>(g.constant(.5f, .5f, .5f)), g.lookup(INPUT_P));
         },
         "CLOSURE_DIFFUSE{0:mul{0:INPUT_LOOKUP,1:c(0.5,0.5,0.5,1)}}"},
        {"multiply of a closure without colour makes the factor its colour",
         [](ShaderGraph& g) { return g.arithmetic(OP_MUL, g.lookup(INPUT_P), g.closure<ClosureDiffuse>()); },
         "CLOSURE_DIFFUSE{0:INPUT_LOOKUP}"},
        {"multiply of a blend reaches both closures",
         [](ShaderGraph& g) {
             // The factor is the second operand here, yet still ends up in input 0. The blend's
             // weight in slot 0 is not multiplied.
             auto* f = g.make<Noise2dTexture>();
             return g.arithmetic(OP_MUL,
                                 g.blend(g.lookup(INPUT_N), g.closure<ClosureDiffuse>(g.lookup(INPUT_P)),
                                         g.closure<ClosureReflection>(g.lookup(INPUT_IN))),
                                 f);
         },
         "BLEND_CLOSURE{0:INPUT_LOOKUP,1:CLOSURE_DIFFUSE{0:mul{0:NOISE2D_TEXTURE,1:INPUT_LOOKUP}},"
         "2:CLOSURE_REFLECTION{0:mul{0:NOISE2D_TEXTURE,1:INPUT_LOOKUP}}}"},
        {"add folds over four components",
         [](ShaderGraph& g) {
             // The fourth component is added too, 4 + 1 = 5, unlike in the maximum below.
             return g.closure<ClosureDiffuse>(g.arithmetic(OP_ADD, g.constant(1, 2, 3, 4), g.constant(1, 1, 1, 1)));
         },
         "CLOSURE_DIFFUSE{0:c(2,3,4,5)}"},
        {"maximum keeps the first operand's fourth component",
         [](ShaderGraph& g) {
             // In xyz the larger value wins: 2 of 1 and 2, 5 of 5 and 2, 2 of 0 and 2. The fourth
             // stays 7 although the second operand has 9.
             return g.closure<ClosureDiffuse>(g.arithmetic(OP_MAX, g.constant(1, 5, 0, 7), g.constant(2, 2, 2, 9)));
         },
         "CLOSURE_DIFFUSE{0:c(2,5,2,7)}"},
        {"division by zero folds to infinity",
         [](ShaderGraph& g) {
             return g.closure<ClosureDiffuse>(g.arithmetic(OP_DIV, g.constant(1, 1, 1, 1), g.constant(0, 1, 2, 4)));
         },
         "CLOSURE_DIFFUSE{0:c(inf,1,0.5,0.25)}"},
        {"times one is the other operand",
         [](ShaderGraph& g) {
             // Only xyz decide whether a constant counts as one; the 7 in the fourth component is
             // ignored.
             return g.closure<ClosureDiffuse>(g.arithmetic(OP_MUL, g.lookup(INPUT_P), g.constant(1, 1, 1, 7)));
         },
         "CLOSURE_DIFFUSE{0:INPUT_LOOKUP}"},
        {"zero times is the shared zero",
         [](ShaderGraph& g) {
             // The constant's fourth component of 5 does not survive: the result is zero in all
             // four components, not the operand itself.
             return g.closure<ClosureDiffuse>(g.arithmetic(OP_MUL, g.constant(0, 0, 0, 5), g.lookup(INPUT_P)));
         },
         "CLOSURE_DIFFUSE{0:c(0,0,0,0)}"},
        {"plus a constant that is not zero in xyz stays",
         [](ShaderGraph& g) {
             // A single nonzero component, here z, is enough to stop the add from being dropped.
             return g.closure<ClosureDiffuse>(g.arithmetic(OP_ADD, g.lookup(INPUT_P), g.constant(0, 0, 1, 0)));
         },
         "CLOSURE_DIFFUSE{0:add{0:INPUT_LOOKUP,1:c(0,0,1,0)}}"},
        {"times NaN is not an identity",
         [nan](ShaderGraph& g) {
             return g.closure<ClosureDiffuse>(g.arithmetic(OP_MUL, g.lookup(INPUT_P), g.constant(nan, 1, 1, 1)));
         },
         "CLOSURE_DIFFUSE{0:mul{0:INPUT_LOOKUP,1:c(nan,1,1,1)}}"},
        {"lerp with weight 2 is not clamped",
         [](ShaderGraph& g) {
             // The x of input 0 weighs all four components: 1 + 2 * (3 - 1) = 5, then 7, 9 and 11.
             // Clamping the weight to 1 would give 3, 4, 5, 6.
             auto* l = g.make<LerpValue>();
             l->connectInput(0, g.constant(2, 0, 0, 0));
             l->connectInput(1, g.constant(1, 1, 1, 1));
             l->connectInput(2, g.constant(3, 4, 5, 6));
             return g.closure<ClosureDiffuse>(l);
         },
         "CLOSURE_DIFFUSE{0:c(5,7,9,11)}"},
        {"a black closure below the root goes; sum 1 - 1 + 0 is black",
         [](ShaderGraph& g) {
             // Blackness is judged by the sum of xyz, so a colour with nonzero components can
             // count as black. Slot 0 is left empty and the reflection stays in slot 1.
             return g.op<AddClosure>(g.closure<ClosureDiffuse>(g.constant(1, -1, 0)),
                                     g.closure<ClosureReflection>(g.lookup(INPUT_P)));
         },
         "ADD_CLOSURE{1:CLOSURE_REFLECTION{0:INPUT_LOOKUP}}"},
        {"a black closure at the root stays",
         [](ShaderGraph& g) { return g.closure<ClosureDiffuse>(g.constant(0, 0, 0)); },
         "CLOSURE_DIFFUSE{0:c(0,0,0,1)}"},
        {"a NaN colour is not black",
         [nan](ShaderGraph& g) {
             // The reflection has no colour input at all, and that does not count as black either.
             return g.op<AddClosure>(g.closure<ClosureDiffuse>(g.constant(nan, 0, 0)), g.closure<ClosureReflection>());
         },
         "ADD_CLOSURE{0:CLOSURE_DIFFUSE{0:c(nan,0,0,1)},1:CLOSURE_REFLECTION}"},
        {"layer closures are never removed",
         [](ShaderGraph& g) {
             auto* d = g.make<MatXClosureDielectricBrdf>();
             d->connectInput(1, g.constant(0, 0, 0));
             return g.op<AddClosure>(d, g.closure<ClosureReflection>());
         },
         "ADD_CLOSURE{0:MATX_CLOSURE_DIELECTRIC_BRDF{1:c(0,0,0,1)},1:CLOSURE_REFLECTION}"},
        {"blend without closure1 becomes closure0 times 1 - weight",
         [](ShaderGraph& g) {
             // The reflection in slot 2 is black and goes. The blend is replaced by the diffuse,
             // whose colour P is multiplied by one minus the weight.
             return g.blend(g.lookup(INPUT_N), g.closure<ClosureDiffuse>(g.lookup(INPUT_P)),
                            g.closure<ClosureReflection>(g.constant(0, 0, 0)));
         },
         "CLOSURE_DIFFUSE{0:mul{0:sub{0:c(1,1,1,1),1:INPUT_LOOKUP},1:INPUT_LOOKUP}}"},
        {"and with constant weight and colour folds to one colour",
         [](ShaderGraph& g) {
             // The factor is 1 - 0.25 = 0.75. Times the colour this gives 0.75 * 0.5 = 0.375 in
             // xyz and 0.75 * 1 = 0.75 in the fourth component.
             return g.blend(g.constant(.25f, .25f, .25f, .25f), g.closure<ClosureDiffuse>(g.constant(.5f, .5f, .5f)),
                            g.closure<ClosureReflection>(g.constant(0, 0, 0)));
         },
         "CLOSURE_DIFFUSE{0:c(0.375,0.375,0.375,0.75)}"},
        {"blend without closure0 becomes closure1 times weight",
         [](ShaderGraph& g) {
             // No one-minus step on this side. The reflection has no colour to multiply, so the
             // weight itself becomes its colour.
             return g.blend(g.lookup(INPUT_N), g.closure<ClosureDiffuse>(g.constant(0, 0, 0)),
                            g.closure<ClosureReflection>());
         },
         "CLOSURE_REFLECTION{0:INPUT_LOOKUP}"},
        {"blend of two black closures is nothing",
         [](ShaderGraph& g) {
             // The add loses its slot 0 and keeps the reflection in slot 1, as when a single black
             // closure is removed.
             return g.op<AddClosure>(g.blend(g.lookup(INPUT_N), g.closure<ClosureDiffuse>(g.constant(0, 0, 0)),
                                             g.closure<ClosureReflection>(g.constant(0, 0, 0))),
                                     g.closure<ClosureReflection>());
         },
         "ADD_CLOSURE{1:CLOSURE_REFLECTION}"},
        {"dead blend inside an add is its closure0",
         [](ShaderGraph& g) {
             // With weight 0 the diffuse takes the blend's place with its colour unchanged; no
             // multiply by one minus the weight is left behind.
             return g.op<AddClosure>(g.blend(g.constant(0, 0, 0), g.closure<ClosureDiffuse>(g.lookup(INPUT_P)),
                                             g.closure<ClosureReflection>(g.lookup(INPUT_N))),
                                     g.closure<ClosurePhong>());
         },
         "ADD_CLOSURE{0:CLOSURE_DIFFUSE{0:INPUT_LOOKUP},1:CLOSURE_PHONG}"},
        {"root blend with weight 1 is its closure1",
         [](ShaderGraph& g) {
             // Only x of the weight counts: y and z are 0 here and closure1 is still chosen. The
             // rule also holds at the root, where a lone black closure would be kept.
             return g.blend(g.constant(1, 0, 0), g.closure<ClosureDiffuse>(g.lookup(INPUT_P)),
                            g.closure<ClosureReflection>(g.lookup(INPUT_N)));
         },
         "CLOSURE_REFLECTION{0:INPUT_LOOKUP}"},
        {"weight 0.5 keeps the blend",
         [](ShaderGraph& g) {
             return g.blend(g.constant(.5f, 0, 0), g.closure<ClosureDiffuse>(), g.closure<ClosureReflection>());
         },
         "BLEND_CLOSURE{0:c(0.5,0,0,1),1:CLOSURE_DIFFUSE,2:CLOSURE_REFLECTION}"},
        {"a NaN weight keeps the blend",
         [nan](ShaderGraph& g) {
             return g.blend(g.constant(nan, 0, 0), g.closure<ClosureDiffuse>(), g.closure<ClosureReflection>());
         },
         "BLEND_CLOSURE{0:c(nan,0,0,1),1:CLOSURE_DIFFUSE,2:CLOSURE_REFLECTION}"},
    };
    for (const Case& c : cases)
    {
        // A new graph for each case, kept in scope while compile reads its source nodes.
        ShaderGraph g;
        EXPECT_EQ(compile(c.build(g)), c.tree) << c.what;
    }
}

TEST(NextMaterialCompiler, SharedClosureIsMultipliedOnce)
{
    // One diffuse under two operators of one multiply: its colour takes the
    // factor once.
    ShaderGraph g;
    // The same diffuse sits in slot 0 of the outer and of the inner add, so a pass that walks
    // paths instead of nodes meets it twice.
    auto* d = g.closure<ClosureDiffuse>(g.lookup(INPUT_P));
    auto* add = g.op<AddClosure>(d, g.op<AddClosure>(d, g.closure<ClosureReflection>()));
    // A second application would show as a multiply nested in the diffuse's multiply. The
    // reflection has no colour and takes the factor as its colour.
    EXPECT_EQ(compile(g.arithmetic(OP_MUL, add, g.lookup(INPUT_N))),
              "ADD_CLOSURE{0:CLOSURE_DIFFUSE{0:mul{0:INPUT_LOOKUP,1:INPUT_LOOKUP}},1:ADD_CLOSURE{0:CLOSURE_DIFFUSE{0:mul{"
              "0:INPUT_LOOKUP,1:INPUT_LOOKUP}},1:CLOSURE_REFLECTION{0:INPUT_LOOKUP}}}");
}

TEST(NextMaterialCompiler, ShapeHash)
{
    ShaderGraph g;
    uint32_t h = 0;
    compile(g.constant(1, 2, 3), &h);
    // Exact values pin the hash itself; the comparisons further down only pin which graphs share
    // one.
    EXPECT_EQ(h, 0x009DBEE6u);
    compile(g.make<Noise2dTexture>(), &h);
    // The same value that OneAtATimeTakesBytesSigned expects for its four bytes.
    EXPECT_EQ(h, 0x70C7CE7Cu);

    // Hashes an add of two closures: one of the given type with the given colour, and a reflection
    // coloured by the given image. Each call varies one or two of these against base.
    auto shape = [&g](uint32_t closureType, const ShaderNodeBase* colour, const ShaderNodeBase* image) {
        auto* c = g.make(MaterialSystemImpl::s_mpMap.at(closureType).m_create);
        c->connectInput(0, colour);
        auto* other = g.closure<ClosureReflection>(image);
        uint32_t hash = 0;
        compile(g.op<AddClosure>(c, other), &hash);
        return hash;
    };
    auto* texA = g.make<ImageTexture>();
    auto* texB = g.make<ImageTexture>();
    // Differs from texA in wrap mode and in having an explicit UV lookup; neither may change the
    // hash.
    texB->m_wrapU = WRAP_MIRROR;
    texB->connectInput(1, g.lookup(INPUT_UV));
    const uint32_t base = shape(NODE_CLOSURE_DIFFUSE, g.constant(.2f, .3f, .4f), texA);
    // Zero is the hash of a material with nothing to shade, as the end of this test checks.
    EXPECT_NE(base, 0u);
    // The constant's values differ as well, so parameters can change without a new shape.
    EXPECT_EQ(shape(NODE_CLOSURE_DIFFUSE, g.constant(.9f, .1f, .4f), texB), base);
    // A lookup in place of a constant keeps the shape too: both are terminals.
    EXPECT_EQ(shape(NODE_CLOSURE_DIFFUSE, g.lookup(INPUT_N), texA), base);
    EXPECT_NE(shape(NODE_CLOSURE_PHONG, g.constant(.2f, .3f, .4f), texA), base);
    // An image texture on other coordinates is not terminal.
    auto* texC = g.make<ImageTexture>();
    // Position instead of UV as coordinates makes the texture's input part of the shape.
    texC->connectInput(1, g.lookup(INPUT_P));
    EXPECT_NE(shape(NODE_CLOSURE_DIFFUSE, g.constant(.2f, .3f, .4f), texC), base);

    // Nothing left to shade hashes 0.
    compile(g.blend(g.lookup(INPUT_N), nullptr, nullptr), &h);
    // Until this compile h held the noise texture's hash, so the 0 was written by it and is no
    // leftover.
    EXPECT_EQ(h, 0u);
}

TEST(NextMaterialCompiler, OneAtATimeTakesBytesSigned)
{
    // Only 0xFF tells the two readings apart: it adds -1 as a signed byte and 255 as an unsigned
    // one.
    const uint8_t bytes[] = {0xFF, 0x02, 0x00, 0x00};
    EXPECT_EQ(oneAtATimeHash(bytes, 4), 0x70C7CE7Cu);
}

TEST(NextMaterialCompiler, CyclesAreCut)
{
    ShaderGraph g;
    auto* a = g.make<AddClosure>();
    auto* b = g.make<AddClosure>();
    auto* d = g.closure<ClosureDiffuse>(g.lookup(INPUT_P));
    a->connectInput(0, b);
    a->connectInput(1, d);
    // Closes the loop between a and b. Compiled from a, the link from b back to a is dropped, and
    // b keeps its diffuse in slot 1.
    b->connectInput(0, a);
    b->connectInput(1, d);
    EXPECT_EQ(compile(a), "ADD_CLOSURE{0:ADD_CLOSURE{1:CLOSURE_DIFFUSE{0:INPUT_LOOKUP}},1:CLOSURE_DIFFUSE{0:INPUT_LOOKUP}}");
    // A cycle through value nodes below a closure.
    auto* x = g.make<Arithmetic>();
    // y can only take x once x exists, so the link from x back to y is made afterwards. Each sine
    // then appears once, the inner one without an input.
    auto* y = g.arithmetic(OP_SIN, x, nullptr);
    x->setOp(OP_SIN);
    x->connectInput(0, y);
    EXPECT_EQ(compile(g.closure<ClosureDiffuse>(x)), "CLOSURE_DIFFUSE{0:sin{0:sin}}");
    MaterialCompiler c;
    // Enters the first cycle from its other node, and checks that the flattened program ends as
    // well.
    c.set(b);
    Tarnel::Array<MaterialBits> program;
    c.generateExecutionData(program);
    EXPECT_EQ(program.back().m_type, NODE_NULL);
}

TEST(NextMaterialCompiler, DeepChainsCompile)
{
    ShaderGraph g;
    const ShaderNodeBase* value = g.lookup(INPUT_P);
    // 10,000 levels deep, so a compiler that used a stack frame per level could run out of stack.
    // The adds below do the same for closures.
    for (int i = 0; i < 10000; ++i) value = g.arithmetic(OP_SIN, value, nullptr);
    const ShaderNodeBase* closure = g.closure<ClosureDiffuse>(value);
    for (int i = 0; i < 10000; ++i) closure = g.op<AddClosure>(closure, g.closure<ClosureReflection>());
    MaterialCompiler c;
    c.set(closure);
    EXPECT_NE(c.getMaterialHash(), 0u);
    Tarnel::Array<MaterialBits> program;
    c.generateExecutionData(program);
    // lookup, 10,000 sines, the diffuse, 10,000 adds and reflections, end.
    EXPECT_EQ(program.getSize(), 1u + 10000u + 1u + 20000u + 1u);
    // The root's record leads and the terminator closes the program, 30,003 records in all.
    EXPECT_EQ(program[0].m_type, NODE_ADD_CLOSURE);
    EXPECT_EQ(program.back().m_type, NODE_NULL);
}

TEST(NextMaterialCompiler, DevicesCompileOneGraphAtOnce)
{
    // One compiler per device, all reading the same graph; the passes add
    // shader nodes of their own, whose ids come from the shared counter.
    ShaderGraph g;
    // Chosen to give the passes work: the black reflection goes, the blend turns into a multiply
    // by one minus the weight, and the noise factor moves into the diffuse's colour.
    auto* root = g.arithmetic(OP_MUL, g.blend(g.lookup(INPUT_N), g.closure<ClosureDiffuse>(g.lookup(INPUT_P)),
                                                g.closure<ClosureReflection>(g.constant(0, 0, 0))),
                              g.make<Noise2dTexture>());
    // Sized before the threads start, so each thread's reference to its own element stays valid
    // and no two threads write the same one.
    std::vector<std::vector<MaterialBits>> programs(4);
    std::vector<std::thread> threads;
    // Read after the graph is built, so the difference below counts only nodes made by the
    // compiles.
    const int32_t before = Tarnel::Node::s_nodeCount.load();
    for (auto& p : programs)
        threads.emplace_back([&p, root] {
            for (int i = 0; i < 50; ++i)
            {
                MaterialCompiler c;
                c.set(root);
                Tarnel::Array<MaterialBits> out;
                c.generateExecutionData(out);
                // Replaces the previous round's copy; the program compared in the end is that of
                // the thread's last compile.
                p.assign(out.begin(), out.end());
            }
        });
    for (auto& t : threads) t.join();
    // Each compile makes the same number of arithmetic nodes.
    EXPECT_EQ((Tarnel::Node::s_nodeCount.load() - before) % 200, 0);
    for (const auto& p : programs)
    {
        ASSERT_EQ(p.size(), programs[0].size());
        // Compares raw bytes, padding included, so records must hold nothing that differs between
        // compiles, such as the ids of nodes the passes create.
        EXPECT_EQ(std::memcmp(p.data(), programs[0].data(), p.size() * sizeof(MaterialBits)), 0);
    }
}

TEST(NextMaterialCompiler, RandomGraphsCompileTheSameTwice)
{
    // Any kinds in any slots, cycles included: every compile ends its program
    // and repeats itself exactly.
    std::vector<uint32_t> kinds;
    // Entries without a creation function are skipped, since g.make needs one.
    for (const auto& [type, entry] : MaterialSystemImpl::s_mpMap)
        if (entry.m_create) kinds.push_back(type);
    // Sorted so that the fixed seed picks the same kinds whatever order the map iterates in.
    std::sort(kinds.begin(), kinds.end());
    std::mt19937 rng(104);
    for (int graph = 0; graph < 300; ++graph)
    {
        ShaderGraph g;
        std::vector<ShaderNodeBase*> nodes;
        for (int i = 0; i < 24; ++i)
        {
            ShaderNodeBase* n = g.make(MaterialSystemImpl::s_mpMap.at(kinds[rng() % kinds.size()]).m_create);
            // Operation codes run from 0 to 41.
            if (n->m_shaderNodeType == NODE_ARITHMETIC) static_cast<Arithmetic*>(n)->setOp(rng() % 42);
            // x is 0, 1 or 2 and z is 0 or 1, so zeros, ones and black colours turn up often and
            // set off the rewriting passes. The braces fix the order of the two draws.
            if (n->m_shaderNodeType == NODE_CONSTANT_TEXTURE)
                static_cast<ConstantTexture*>(n)->setValue({float(rng() % 3), 0.f, float(rng() % 2), 1.f});
            nodes.push_back(n);
        }
        for (int e = 0; e < 60; ++e)
        {
            // Both ends are drawn from the same list, so a node may feed itself or one of its own
            // ancestors.
            ShaderNodeBase* from = nodes[rng() % nodes.size()];
            const int slot = static_cast<int>(rng() % 10);
            // Slots 0 to 9 are drawn for any kind, so those the node does not accept have to be
            // filtered out here.
            if (from->connectable(slot)) from->connectInput(slot, nodes[rng() % nodes.size()]);
        }
        Tarnel::Array<MaterialBits> a, b;
        uint32_t ha = 0, hb = 0;
        {
            MaterialCompiler c;
            // The first node is the root whatever its kind, so the root may be a value node, and
            // nodes it does not reach play no part.
            c.set(nodes[0]);
            c.generateExecutionData(a);
            ha = c.getMaterialHash();
        }
        {
            MaterialCompiler c;
            c.set(nodes[0]);
            c.generateExecutionData(b);
            hb = c.getMaterialHash();
        }
        // Even a graph that the passes empty completely has to yield its end record. The graph's
        // number is printed to identify a failing one.
        ASSERT_GT(a.getSize(), 0u) << graph;
        EXPECT_EQ(a.back().m_type, NODE_NULL) << graph;
        EXPECT_EQ(ha, hb) << graph;
        // Stops the test on a mismatch, because the comparison below reads a.getSize() records
        // from both arrays.
        ASSERT_EQ(a.getSize(), b.getSize()) << graph;
        EXPECT_EQ(std::memcmp(a.getPtr(), b.getPtr(), a.getSize() * sizeof(MaterialBits)), 0) << graph;
    }
}

TEST(NextMaterialCompiler, UnfoldingBeyondTheBoundShadesBlack)
{
    // 30 levels of one node feeding both inputs of the next would unfold to
    // 2^30 records.
    ShaderGraph g;
    const ShaderNodeBase* value = g.lookup(INPUT_P);
    // Only 31 distinct value nodes exist, but each level doubles the number of paths to the
    // lookup.
    for (int i = 0; i < 30; ++i) value = g.arithmetic(OP_SUB, value, value);
    MaterialCompiler c;
    c.set(g.closure<ClosureDiffuse>(value));
    Tarnel::Array<MaterialBits> program;
    c.generateExecutionData(program);
    // Three records stand in for the whole expansion. A different size ends the test before
    // program[1] is read.
    ASSERT_EQ(program.getSize(), 3u);
    EXPECT_EQ(program[1].m_type, NODE_CLOSURE_DIFFUSE_OREN_NAYAR);
}
} // namespace materialcompilertest
