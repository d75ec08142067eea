// Mesh creation as the core forwards it to the engine: a mesh of 1M vertices
// with interleaved positions and normals (one copied block) and one shared
// index array, made and deleted per iteration, once through the renderer
// directly and once through the core interface with the built engine loaded
// as its plug-in. Counters: heap allocations per mesh and per copied group.
#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <memory>
#include <vector>

#include <Kaltor.h>
#include <ObrinSG.h>

#include "HeapCount.h"
#include "Renderer/BoundContextSupport.h"
#include "engineplugin/MeshArrays.h"
#include "Renderer/Renderer.h"

namespace
{
constexpr size_t kGrid = 1000; // kGrid x kGrid vertices

struct MeshData
{
    std::vector<float> records; // position, normal
    std::vector<int> indices;
    std::vector<int> faces;

    MeshData()
    {
        records.reserve(kGrid * kGrid * 6);
        for (size_t y = 0; y < kGrid; ++y)
            for (size_t x = 0; x < kGrid; ++x)
                records.insert(records.end(), {float(x), 0.0f, float(y), 0.0f, 1.0f, 0.0f});
        for (size_t y = 0; y + 1 < kGrid; ++y)
            for (size_t x = 0; x + 1 < kGrid; ++x)
            {
                const int i = int(y * kGrid + x);
                indices.insert(indices.end(), {i, i + 1, i + int(kGrid) + 1, i + int(kGrid)});
                faces.push_back(4);
            }
    }
};

void BM_CreateMesh1M(benchmark::State& state)
{
    static const MeshData data;
    tarneltest::BoundContext context;
    SGraph& graph = *context.graph;
    Tarnel::Renderer& renderer = context.renderer;

    int64_t allocations = 0;
    for (auto _ : state)
    {
        const int64_t before = HeapCount::allocations.load();
        SGNode* mesh = renderer.CreateMesh(data.records.data(), kGrid * kGrid, 24, data.records.data() + 3,
                                           kGrid * kGrid, 24, nullptr, 0, 0, 0, nullptr, nullptr, nullptr,
                                           data.indices.data(), 4, data.indices.data(), 4, nullptr, nullptr,
                                           data.faces.data(), data.faces.size(), nullptr);
        allocations += HeapCount::allocations.load() - before;
        state.PauseTiming();
        graph.DeleteNode(mesh);
        state.ResumeTiming();
    }
    if (HeapCount::kEnabled)
    {
        const double meshes = static_cast<double>(state.iterations());
        state.counters["allocs/mesh"] = static_cast<double>(allocations) / meshes;
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kGrid * kGrid));
}
// The copy step alone: positions and normals interleaved (one group), and
// vertex and normal indices sharing one array (one group).
void BM_CopyMeshArrays1M(benchmark::State& state)
{
    static const MeshData data;
    const std::vector<Tarnel::MeshArray> vertexData = {{data.records.data(), 12, 24, kGrid * kGrid, 0},
                                                        {data.records.data() + 3, 12, 24, kGrid * kGrid, 1}};
    const std::vector<Tarnel::MeshArray> indices = {{data.indices.data(), 4, 4, data.indices.size(), 0},
                                                     {data.indices.data(), 4, 4, data.indices.size(), 1}};
    int64_t allocations = 0;
    int64_t groups = 0;
    for (auto _ : state)
    {
        const int64_t before = HeapCount::allocations.load();
        std::vector<Tarnel::MeshArray> a = Tarnel::copyMeshArrays(vertexData, nullptr);
        std::vector<Tarnel::MeshArray> b = Tarnel::copyMeshArrays(indices, nullptr);
        allocations += HeapCount::allocations.load() - before;
        groups += 2;
        benchmark::DoNotOptimize(a.data());
        Tarnel::freeMeshArrays(a);
        Tarnel::freeMeshArrays(b);
    }
    if (HeapCount::kEnabled)
        state.counters["allocs/group"] = static_cast<double>(allocations) / static_cast<double>(groups);
}
BENCHMARK(BM_CopyMeshArrays1M)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_CreateMesh1M)->Unit(benchmark::kMillisecond)->Iterations(5);

#if defined(KALTOR64_PATH) && defined(TARNEL64_PATH)
// The core library opened by path, as a host opens it, with the engine
// registered as its plug-in and one CPU context.
class CoreWithEngine
{
public:
    CoreWithEngine() : m_core(dlopen(KALTOR64_PATH, RTLD_NOW | RTLD_LOCAL))
    {
        if (!m_core)
            return;
        auto registerPlugin = symbol<decltype(&kzrRegisterPlugin)>("kzrRegisterPlugin");
        auto createContext = symbol<decltype(&kzrCreateContext)>("kzrCreateContext");
        createMesh = symbol<decltype(&kzrContextCreateMesh)>("kzrContextCreateMesh");
        deleteObject = symbol<decltype(&kzrObjectDelete)>("kzrObjectDelete");
        if (!registerPlugin || !createContext || !createMesh || !deleteObject)
            return;
        const int id = registerPlugin(TARNEL64_PATH);
        if (id < 0 || createContext(KZR_API_VERSION, &id, 1, KZR_CREATION_FLAGS_ENABLE_CPU, nullptr, nullptr,
                                    &context) != KZR_SUCCESS)
            context = nullptr;
    }
    ~CoreWithEngine()
    {
        if (context)
            deleteObject(context);
        if (m_core)
            dlclose(m_core);
    }
    CoreWithEngine(const CoreWithEngine&) = delete;
    CoreWithEngine& operator=(const CoreWithEngine&) = delete;

    decltype(&kzrContextCreateMesh) createMesh = nullptr;
    decltype(&kzrObjectDelete) deleteObject = nullptr;
    kzr_context_t context = nullptr;

private:
    template <class F>
    F symbol(const char* name) const
    {
        return reinterpret_cast<F>(dlsym(m_core, name));
    }
    void* m_core;
};

// kzrContextCreateMesh with the engine as the core's plug-in: the core's
// checks and node, the engine's copies (the interleaved block, the shared
// index block and the face counts: three groups) and its engine mesh.
void BM_KzrContextCreateMesh1M(benchmark::State& state)
{
    static const MeshData data;
    CoreWithEngine core;
    if (!core.context)
    {
        state.SkipWithError("the core library or the engine plug-in did not load");
        return;
    }
    constexpr int64_t kGroupsPerMesh = 3;
    int64_t allocations = 0;
    for (auto _ : state)
    {
        const int64_t before = HeapCount::allocations.load();
        kzr_shape_t mesh = nullptr;
        const kzr_status status = core.createMesh(
            core.context, data.records.data(), kGrid * kGrid, 24, data.records.data() + 3, kGrid * kGrid, 24,
            nullptr, 0, 0, data.indices.data(), 4, data.indices.data(), 4, nullptr, 0, data.faces.data(),
            data.faces.size(), &mesh);
        allocations += HeapCount::allocations.load() - before;
        state.PauseTiming();
        if (status != KZR_SUCCESS)
        {
            state.SkipWithError("kzrContextCreateMesh failed");
            break;
        }
        core.deleteObject(mesh);
        state.ResumeTiming();
    }
    if (HeapCount::kEnabled && state.iterations() > 0)
    {
        const double meshes = static_cast<double>(state.iterations());
        state.counters["allocs/mesh"] = static_cast<double>(allocations) / meshes;
        state.counters["allocs/group"] = static_cast<double>(allocations) / (meshes * kGroupsPerMesh);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kGrid * kGrid));
}
BENCHMARK(BM_KzrContextCreateMesh1M)->Unit(benchmark::kMillisecond)->Iterations(5);
#endif
} // namespace
