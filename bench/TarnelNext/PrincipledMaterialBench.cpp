// Compiling principled materials: 1,000 materials with every layer on, each
// rebuilding its layered graph through the back end and compiling it into
// its program, as a scene update after parameter edits does (materials per
// second). Beside it, the program compile of the same already built graphs
// alone, so the ratio shows what building the graph costs.
#include <benchmark/benchmark.h>

#include "Core/KzrBackendTarnelNext.h"
#include "Material/MaterialSystem.h"
#include "Material/MaterialSystem/CompiledMaterial.h"
#include "Material/MaterialSystem/PrincipledMaterial.h"

#include <memory>
#include <vector>

namespace
{
using namespace TarnelNext;

constexpr int kMaterials = 1000;

struct Materials
{
    KzrBackendTarnelNext backend{KzrBackend::DeviceBackendType::OpenCL, 1};
    std::vector<PrincipledMaterial*> materials;

    Materials()
    {
        for (int i = 0; i < kMaterials; ++i)
        {
            auto* m = static_cast<PrincipledMaterial*>(backend.onCreate(KzrBackend::Principled, 0));
            const float f = 0.25f + 0.5f * float(i) / kMaterials;
            for (MaterialParams p : {MATERIAL_REFLECTION_WEIGHT, MATERIAL_REFRACTION_WEIGHT, MATERIAL_COATING_WEIGHT,
                                     MATERIAL_SHEEN_WEIGHT, MATERIAL_EMISSION_WEIGHT, MATERIAL_TRANSPARENCY,
                                     MATERIAL_BACKSCATTER_WEIGHT, MATERIAL_SSS_WEIGHT,
                                     MATERIAL_REFRACTION_ABSORPTION_DISTANCE, MATERIAL_SSS_SCATTER_DISTANCE})
                m->setParamF(p, f, f, f, f);
            m->setParamU(MATERIAL_EMISSION_MODE, 2);
            backend.onCompile(m);
            materials.push_back(m);
        }
    }
    ~Materials()
    {
        for (PrincipledMaterial* m : materials) backend.onDelete(m);
    }

    uint64_t compileProgram(const PrincipledMaterial& m)
    {
        std::unique_ptr<CompiledMaterial> compiled(backend.GetMaterialSystem()->compile(m.getRootNode()));
        Tarnel::Array<char> bytes;
        return compiled->getExecutionData(bytes);
    }
};

void BM_PrincipledBuildAndCompile(benchmark::State& state)
{
    Materials set;
    uint64_t records = 0;
    for (auto _ : state)
        for (PrincipledMaterial* m : set.materials)
        {
            set.backend.onCompile(m);
            records += set.compileProgram(*m);
        }
    benchmark::DoNotOptimize(records);
    state.SetItemsProcessed(state.iterations() * kMaterials);
}
BENCHMARK(BM_PrincipledBuildAndCompile)->Unit(benchmark::kMillisecond);

void BM_PrincipledProgramOnly(benchmark::State& state)
{
    Materials set;
    uint64_t records = 0;
    for (auto _ : state)
        for (PrincipledMaterial* m : set.materials) records += set.compileProgram(*m);
    benchmark::DoNotOptimize(records);
    state.SetItemsProcessed(state.iterations() * kMaterials);
}
BENCHMARK(BM_PrincipledProgramOnly)->Unit(benchmark::kMillisecond);
} // namespace
