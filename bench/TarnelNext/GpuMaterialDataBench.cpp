// The wavefront integrators' material step on PoCL (standing in for a GPU):
// 1,000 graph materials of ~20 nodes in 50 shapes compiled into the header
// table, execution data, hash groups and texts, beside the material system
// alone compiling the same materials into programs and hashes in the same
// iteration. "ratio" is the whole step's time over the material system's.
#include "Common/NodeFactory.h"
#include "Integrator/IntegratorGpu/GpuMaterialData.h"
#include "Material/MaterialSystem.h"
#include "Material/MaterialSystem/CompiledMaterial.h"
#include "Material/MaterialSystem/GraphMaterialDesc.h"
#include "Material/MaterialSystem/ShaderNodeKinds.h"

#include "support/GraphNodes.h"

#include <benchmark/benchmark.h>

#include "../Tarnel/BenchClock.h"
#include "../Tarnel/BenchDevice.h"

#include <memory>
#include <vector>

namespace
{
using namespace TarnelNext;

constexpr int kMaterials = 1000;

struct Scene : nextbench::GraphNodes
{
    NodeFactory factory;
    MaterialSystem system{&factory, nullptr};
    std::vector<std::unique_ptr<GraphMaterialDesc>> roots;
    std::vector<const void*> handles;

    // A blend of a textured diffuse and a glossy lobe; `shape` extra
    // multiplications make one of 50 graph shapes.
    const ShaderNodeBase* surface(int seed)
    {
        const float s = 0.001f * float(seed % 500);
        const ShaderNodeBase* tint = node<LerpValue>(
            {{0, node<CheckerTexture>({{0, lookup(INPUT_UV)}})}, {1, constant(0.2f + s)}, {2, constant(0.8f)}});
        for (int k = 0; k < seed % 50; ++k)
        {
            auto* m = node<Arithmetic>({{0, tint}, {1, lookup(INPUT_P)}});
            m->setOp(OP_MUL);
            tint = m;
        }
        auto* diffuse = node<ClosureDiffuse>({{0, tint}});
        auto* glossy = node<ClosureMicrofacet>({{2, constant(1.5f)}, {3, constant(0.3f + s)}});
        auto* weight = node<Fresnel>({{0, lookup(INPUT_IN)}, {2, constant(1.5f)}});
        return node<BlendClosure>({{0, weight}, {1, diffuse}, {2, glossy}});
    }
    Scene()
    {
        for (int i = 0; i < kMaterials; ++i)
        {
            roots.emplace_back(system.createMaterialRoot());
            system.setInput(roots.back().get(), "surface", const_cast<ShaderNodeBase*>(surface(i)));
            handles.push_back(roots.back().get());
        }
    }
    ~Scene()
    {
        // The roots go first, then the nodes, while the material system
        // still stands.
        roots.clear();
        release();
    }
};

void BM_GpuCompileMaterial1000(benchmark::State& state)
{
    tarnelbench::runOnClDevice(state, [&](kvn::Device* device) {
        Scene scene;
        GpuMaterialData data(device);
        std::vector<const void*> list = scene.handles;
        data.compile(&scene.system, list.data(), int(list.size()), nullptr);
        if (data.getBinCount() != 51)
        {
            state.SkipWithError("unexpected hash groups");
            return;
        }
        double stepSeconds = 0, systemSeconds = 0;
        for (auto _ : state)
        {
            const double d = tarnelbench::seconds(
                [&] { data.compile(&scene.system, list.data(), int(list.size()), nullptr); });
            const double c = tarnelbench::seconds([&] {
                Tarnel::Array<char> bytes;
                uint32_t hashes = 0;
                for (const void* m : list)
                {
                    std::unique_ptr<CompiledMaterial> compiled(scene.system.compile(m));
                    compiled->getExecutionData(bytes);
                    hashes ^= compiled->getHash();
                }
                benchmark::DoNotOptimize(hashes);
                benchmark::DoNotOptimize(bytes.getPtr());
            });
            state.SetIterationTime(d);
            stepSeconds += d;
            systemSeconds += c;
        }
        state.counters["system_ms"] = benchmark::Counter(systemSeconds * 1e3 / double(state.iterations()));
        state.counters["ratio"] = benchmark::Counter(systemSeconds > 0 ? stepSeconds / systemSeconds : 0);
        state.SetItemsProcessed(int64_t(state.iterations()) * kMaterials);
    });
}
BENCHMARK(BM_GpuCompileMaterial1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
} // namespace
