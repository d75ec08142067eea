// Compiling material graphs into programs: 1,000 graphs of ~20 nodes (a blend
// of a bump-mapped glossy lobe over a textured diffuse one, with foldable
// constant arithmetic) and one graph of 1,000 nodes, each compiled into its
// program and shape hash as the material system does on every change; beside
// the first engine's graph compiler on graphs of the same shape and size
// (compare the Next/First pairs for the ratio).
#include <benchmark/benchmark.h>

#include "Material/MaterialSystem/MaterialCompiler.h"
#include "Material/MaterialSystem/ShaderNodeKinds.h"
#include "support/FirstEngineGraphs.h"
#include "support/GraphNodes.h"

#include <vector>

namespace
{
using namespace TarnelNext;

constexpr int kMaterials = 1000;
constexpr int kChainNodes = 1000;

// Owns all graphs of a benchmark through the node list of its base; materials and chain only point
// into it, so the object must outlive every compile.
struct Graphs : nextbench::GraphNodes
{
    std::vector<const ShaderNodeBase*> materials;
    const ShaderNodeBase* chain = nullptr;
    int perMaterial = 0;

    // Each pair in the node list is an input slot and the node connected to it. A one-operand
    // operation such as OP_SIN passes null for b.
    Arithmetic* arithmetic(uint32_t op, const ShaderNodeBase* a, const ShaderNodeBase* b)
    {
        auto* n = node<Arithmetic>({{0, a}, {1, b}});
        n->setOp(op);
        return n;
    }
    const ShaderNodeBase* material(int seed)
    {
        // The graph's size is measured by how much the node list grows. Each call overwrites
        // perMaterial, so the last graph's count is the one reported.
        const size_t first = nodes.size();
        // Varies the constants but not the shape. Seed 250 gives s = 0.25, hence a tint input of
        // 0.45 and a roughness of 0.5 * 0.65 = 0.325. The values repeat after 500 seeds, so seeds
        // 0 and 500 describe equal graphs.
        const float s = 0.001f * static_cast<float>(seed % 500);
        auto* checker = node<CheckerTexture>({{0, lookup(INPUT_UV)}});
        auto* tint = node<LerpValue>({{0, checker}, {1, constant(0.2f + s)}, {2, constant(0.8f)}});
        auto* diffuse = node<ClosureDiffuse>({{0, arithmetic(OP_MUL, tint, constant(1.f))}});
        auto* height = node<Noise2dTexture>({{0, lookup(INPUT_UV)}});
        auto* bump = node<BumpMap>({{0, height}, {1, constant(0.05f)}});
        // Both operands are constants, so the whole product can be folded; the multiplication by 1
        // above has one operand known only at shading time.
        auto* roughness = arithmetic(OP_MUL, constant(0.5f), constant(0.4f + s));
        auto* glossy = node<ClosureMicrofacet>({{1, bump}, {2, constant(1.5f)}, {3, roughness}});
        auto* weight = node<Fresnel>({{0, lookup(INPUT_IN)}, {2, constant(1.5f)}});
        const ShaderNodeBase* root = node<BlendClosure>({{0, weight}, {1, diffuse}, {2, glossy}});
        perMaterial = static_cast<int>(nodes.size() - first);
        return root;
    }
    Graphs()
    {
        for (int i = 0; i < kMaterials; ++i) materials.push_back(material(i));
        const ShaderNodeBase* value = lookup(INPUT_P);
        // Starting at 2 leaves room for the lookup at the bottom and the diffuse closure on top: 1
        // + 998 + 1 = 1000 nodes. Each sine reads the one before it, so the graph is as deep as it
        // is long.
        for (int i = 2; i < kChainNodes; ++i) value = arithmetic(OP_SIN, value, nullptr);
        chain = node<ClosureDiffuse>({{0, value}});
    }
};

// A new compiler per graph means no state carries over from the previous one. The root has to be
// set before the program is generated, and the hash is read last.
uint64_t compileOne(const ShaderNodeBase* root, Tarnel::Array<MaterialBits>& program)
{
    MaterialCompiler compiler;
    compiler.set(root);
    compiler.generateExecutionData(program);
    return compiler.getMaterialHash();
}

void BM_Next_Compile1000Graphs(benchmark::State& state)
{
    Graphs graphs;
    uint64_t records = 0;
    for (auto _ : state)
    {
        // One array receives the programs of all the graphs in a pass, and its final size divided
        // by 1000 is the records/graph figure. That relies on each compile adding to the array.
        // Starting empty in each iteration keeps the count to a single pass.
        Tarnel::Array<MaterialBits> program;
        for (const ShaderNodeBase* m : graphs.materials) benchmark::DoNotOptimize(compileOne(m, program));
        records = program.getSize();
    }
    state.SetItemsProcessed(state.iterations() * kMaterials);
    state.counters["nodes/graph"] = graphs.perMaterial;
    state.counters["records/graph"] = static_cast<double>(records) / kMaterials;
}
BENCHMARK(BM_Next_Compile1000Graphs)->Unit(benchmark::kMillisecond);

void BM_First_Compile1000Graphs(benchmark::State& state)
{
    benchfirst::FirstEngineGraphs graphs(kMaterials, kChainNodes);
    uint64_t words = 0;
    for (auto _ : state) benchmark::DoNotOptimize(words = graphs.compileMaterials());
    state.SetItemsProcessed(state.iterations() * kMaterials);
    state.counters["nodes/graph"] = graphs.nodesPerMaterial();
    state.counters["words/graph"] = static_cast<double>(words) / kMaterials;
}
BENCHMARK(BM_First_Compile1000Graphs)->Unit(benchmark::kMillisecond);

void BM_Next_Compile1000NodeGraph(benchmark::State& state)
{
    // The constructor also builds the 1000 material graphs, but that happens before the loop and
    // only the chain is compiled here.
    Graphs graphs;
    for (auto _ : state)
    {
        Tarnel::Array<MaterialBits> program;
        benchmark::DoNotOptimize(compileOne(graphs.chain, program));
    }
    // Items are nodes here, not graphs, so the rate reads as nodes compiled per second.
    state.SetItemsProcessed(state.iterations() * kChainNodes);
}
BENCHMARK(BM_Next_Compile1000NodeGraph)->Unit(benchmark::kMicrosecond);

void BM_First_Compile1000NodeGraph(benchmark::State& state)
{
    benchfirst::FirstEngineGraphs graphs(0, kChainNodes);
    for (auto _ : state) benchmark::DoNotOptimize(graphs.compileChain());
    state.SetItemsProcessed(state.iterations() * kChainNodes);
}
BENCHMARK(BM_First_Compile1000NodeGraph)->Unit(benchmark::kMicrosecond);
} // namespace

// Defines main for the benchmark binary, so only one source file linked into it may contain this
// line.
BENCHMARK_MAIN();
