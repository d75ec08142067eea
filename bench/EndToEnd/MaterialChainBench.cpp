// Material chains as a host builds them, through the core with the first
// engine registered: n arithmetic nodes, each taking the next (or the
// previous) one as its first input, linked from the chain's start or from its
// far end, and the same chain imported from an XML material file. Every link
// runs the engine's cycle check, so the time per node must stay flat from 1k
// to 100k nodes (the complexity fit reports the exponent); a 100k chain
// should link, and import, in well under a second.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <Kaltor.h>

#include "KzrCheck.h"
#include "MaterialChainFile.h"
#include "SampleContext.h"

namespace
{
struct Engine
{
    Engine()
    {
        const int plugin = kzrRegisterPlugin(TARNEL64_PATH);
        owner = std::make_unique<sample::SampleContext>(plugin, 2, false);
        KZR_CHECK(owner->get(), kzrContextCreateMaterialSystem(owner->get(), kzr_material_system_type(0), &system));
    }
    ~Engine()
    {
        owner->keep(system);
        owner->release();
    }

    std::unique_ptr<sample::SampleContext> owner;
    kzr_material_system_t system = nullptr;
};

std::vector<kzr_material_node_t> makeNodes(Engine& engine, int64_t n)
{
    std::vector<kzr_material_node_t> nodes(static_cast<size_t>(n));
    for (kzr_material_node_t& node : nodes)
        KZR_CHECK(engine.owner->get(), kzrMaterialSystemCreateNode(engine.system, KZR_MATERIAL_NODE_ARITHMETIC, &node));
    return nodes;
}

void deleteNodes(std::vector<kzr_material_node_t>& nodes)
{
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) kzrObjectDelete(*it);
    nodes.clear();
}

void perNode(benchmark::State& state)
{
    state.SetComplexityN(state.range(0));
    state.counters["per node"] =
        benchmark::Counter(static_cast<double>(state.range(0)),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// fromEnd false: node i takes node i - 1, i rising (each new parent is the
// newest node). true: node i takes node i + 1, i falling from the end (each
// link puts an older node under the chain linked so far).
void linkChain(benchmark::State& state, bool fromEnd)
{
    Engine engine;
    const int64_t n = state.range(0);
    for (auto _ : state)
    {
        state.PauseTiming();
        std::vector<kzr_material_node_t> nodes = makeNodes(engine, n);
        state.ResumeTiming();
        kzr_status status = KZR_SUCCESS;
        if (!fromEnd)
            for (int64_t i = 1; i < n && status == KZR_SUCCESS; ++i)
                status = kzrMaterialNodeSetInputNByKey(nodes[i], KZR_MATERIAL_INPUT_COLOR0, nodes[i - 1]);
        else
            for (int64_t i = n - 1; i-- > 0 && status == KZR_SUCCESS;)
                status = kzrMaterialNodeSetInputNByKey(nodes[i], KZR_MATERIAL_INPUT_COLOR0, nodes[i + 1]);
        state.PauseTiming();
        deleteNodes(nodes);
        state.ResumeTiming();
        if (status != KZR_SUCCESS)
        {
            state.SkipWithError("a link failed");
            break;
        }
    }
    perNode(state);
}

void BM_LinkChainFromStart(benchmark::State& state) { linkChain(state, false); }
void BM_LinkChainFromEnd(benchmark::State& state) { linkChain(state, true); }
BENCHMARK(BM_LinkChainFromStart)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_LinkChainFromEnd)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

// The import makes the nodes and links them, as a host's call does.
void BM_ImportXmlChain(benchmark::State& state)
{
    const int64_t n = state.range(0);
    std::string pattern = (std::filesystem::temp_directory_path() / "kzr-chain-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
    {
        state.SkipWithError("no folder for the file");
        return;
    }
    const std::filesystem::path folder = pattern;
    const std::string path = (folder / "chain.xml").string();
    {
        const std::string text = endtoend::xmlChainText(n);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file)
        {
            std::fwrite(text.data(), 1, text.size(), file);
            std::fclose(file);
        }
    }
    Engine engine;
    for (auto _ : state)
    {
        int closure = -1, displacement = -1;
        std::vector<KZR_TOOL_NODE_MATERIAL_IMPORTED> records;
        std::vector<kzr_material_node_t> auxiliary;
        const kzr_status status = kzrtools_MaterialXMLImport(engine.owner->get(), engine.system, "", path.c_str(),
                                                             closure, records, displacement, auxiliary);
        state.PauseTiming();
        std::vector<kzr_material_node_t> made;
        for (const KZR_TOOL_NODE_MATERIAL_IMPORTED& record : records) made.push_back(record.materialNode);
        made.insert(made.end(), auxiliary.begin(), auxiliary.end());
        deleteNodes(made);
        state.ResumeTiming();
        if (status != KZR_SUCCESS || records.size() != static_cast<size_t>(n))
        {
            state.SkipWithError("the import failed");
            break;
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    perNode(state);
}
BENCHMARK(BM_ImportXmlChain)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();
} // namespace
