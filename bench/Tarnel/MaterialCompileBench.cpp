// Compiling the materials of a scene: 1,000 descriptions of 20 nodes each (a
// blend of a bump-mapped glossy layer over a textured diffuse one, with
// foldable constant arithmetic) into one closure program and its records, as
// the world factories do on every material change; and one description on
// its own, as displacement does per mesh.
#include <benchmark/benchmark.h>

#include "DataBuffer/DataBuffer.h"
#include "Material/GraphMaterialSystem/GraphMaterialDesc.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Material/GraphMaterialSystem/GraphWalk.h"

#include <initializer_list>
#include <utility>

using namespace Tarnel;
using Tarnel::gm::ShaderNodeBase;

namespace
{
constexpr int kDescriptions = 1000;

struct Scene
{
    GraphMaterialSystem graphs;
    // Counted as nodes are made and set back to zero by each material(), so after construction it
    // holds the count of the last description, which stands for all of them because their graphs
    // have the same shape.
    int m_nodesPerDescription = 0;

    // Makes a node, hands it to the graph system and links the given inputs by slot number. Inputs
    // have to exist first, so material() builds from the leaves up; slots not named stay as
    // createShaderNode left them, such as slot 0 of the microfacet closure.
    ShaderNodeBase* node(uint32_t type, std::initializer_list<std::pair<int, ShaderNodeBase*>> inputs = {})
    {
        ShaderNodeBase* n = gm::createShaderNode(type);
        graphs.pushBack(n);
        for (const auto& [slot, input] : inputs) n->connectInput(slot, input);
        ++m_nodesPerDescription;
        return n;
    }
    ShaderNodeBase* constant(float v)
    {
        ShaderNodeBase* c = node(NODE_CONSTANT_TEXTURE);
        for (int i = 0; i < 4; ++i) c->setInputFloat(i, v);
        return c;
    }
    ShaderNodeBase* lookup(uint32_t kind)
    {
        ShaderNodeBase* l = node(NODE_INPUT_LOOKUP);
        l->setInputCode(0, kind);
        return l;
    }
    // Operands go into slots 0 and 1 and the operator into slot 4 as a code, not as a linked node.
    ShaderNodeBase* arithmetic(uint32_t op, ShaderNodeBase* a, ShaderNodeBase* b)
    {
        ShaderNodeBase* n = node(NODE_ARITHMETIC, {{0, a}, {1, b}});
        n->setInputCode(4, op);
        return n;
    }

    // One material of 20 nodes; seed varies its constants.
    gm::GraphMaterialDesc* material(int seed)
    {
        m_nodesPerDescription = 0;
        // Ranges from 0 to 0.499 and repeats every 500 seeds, so seeds 3 and 503 give equal
        // constants and the 1,000 descriptions hold 500 distinct sets.
        const float s = 0.001f * static_cast<float>(seed % 500);
        ShaderNodeBase* uv = lookup(INPUT_UV);
        ShaderNodeBase* checker = node(NODE_CHECKER_TEXTURE, {{0, uv}});
        ShaderNodeBase* tint = node(NODE_LERP_VALUE, {{0, checker}, {1, constant(0.2f + s)}, {2, constant(0.8f)}});
        ShaderNodeBase* colour = arithmetic(OP_MUL, tint, constant(1.f)); // folds away
        ShaderNodeBase* diffuse = node(NODE_CLOSURE_DIFFUSE, {{0, colour}});
        // A second UV look-up node is made instead of reusing uv, so the diffuse and glossy layers
        // have no node in common.
        ShaderNodeBase* height = node(NODE_NOISE2D_TEXTURE, {{0, lookup(INPUT_UV)}});
        ShaderNodeBase* bump = node(NODE_BUMP_MAP, {{0, height}, {1, constant(0.05f)}});
        // For seed 100, s is 0.1 and the product is 0.5 * 0.5 = 0.25.
        ShaderNodeBase* roughness = arithmetic(OP_MUL, constant(0.5f), constant(0.4f + s)); // a constant
        ShaderNodeBase* glossy =
            node(NODE_CLOSURE_MICROFACET, {{1, bump}, {2, constant(1.5f)}, {3, roughness}});
        ShaderNodeBase* weight = node(NODE_FRESNEL, {{0, lookup(INPUT_IN)}, {2, constant(1.5f)}});
        ShaderNodeBase* blend = node(NODE_BLEND_CLOSURE, {{0, weight}, {1, diffuse}, {2, glossy}});
        auto* desc = new gm::GraphMaterialDesc("bench");
        // The description stores only the root; the other nodes are reached from it through their
        // input links.
        desc->m_surface = blend;
        graphs.pushBackDesc(desc);
        return desc;
    }

    Scene()
    {
        for (int i = 0; i < kDescriptions; ++i) material(i);
    }
};

void BM_CompileScene(benchmark::State& state)
{
    Scene scene;
    Array<DataBuffer*> buffers;
    Array<GridBase*> grids;
    uint64_t words = 0;
    for (auto _ : state)
    {
        // The outputs are new in each iteration, so no compile sees the result of an earlier one,
        // and their allocation and release are part of the time.
        Array<uint4> program;
        Array<gm::GraphMaterialDescCmp> records;
        bool emissiveVolume = false;
        unsigned unused = 0;
        benchmark::DoNotOptimize(
            scene.graphs.compile(nullptr, buffers, program, records, grids, emissiveVolume, unused));
        // Counts uint4 elements, not single 32-bit values; the last iteration's size is the one
        // reported.
        words = program.getSize();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(scene.graphs.getGraphMaterialDescCount()));
    state.counters["nodes/desc"] = scene.m_nodesPerDescription;
    state.counters["words/desc"] = static_cast<double>(words) / static_cast<double>(kDescriptions + 1);
}
BENCHMARK(BM_CompileScene)->Unit(benchmark::kMillisecond);

void BM_CompileOneDescription(benchmark::State& state)
{
    Scene scene;
    Array<DataBuffer*> buffers;
    gm::GraphMaterialDesc* desc = scene.graphs.getGraphMaterialDescAt(1);
    Array<uint4> program;
    for (auto _ : state)
    {
        // Emptied before each compile so that every iteration starts from the same state as the
        // first.
        program.clear();
        benchmark::DoNotOptimize(scene.graphs.compile(nullptr, buffers, *desc, program));
    }
    // One item is one description, so the item rate can be set beside that of BM_CompileScene.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CompileOneDescription)->Unit(benchmark::kMicrosecond);
} // namespace

// Defines main, which a program may have only once, so a file linked with this one must not define
// it too.
BENCHMARK_MAIN();
