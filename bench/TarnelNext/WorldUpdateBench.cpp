// A full update of a world of 100 meshes (1,000 triangles each, every tenth
// with per-face materials) and 10 lights, on the host device and on PoCL,
// beside the raw upload of the same headers (one host-to-device copy of the
// header array), in the same iteration. "ratio" is the update's time over
// the raw upload's.
#include "Common/DeviceExt.h"
#include "Common/NodeFactory.h"
#include "Core/IntegratorBase.h"
#include "Core/PolygonMesh.h"
#include "Core/Scene.h"
#include "Core/SceneCompiler.h"
#include "Core/SpotLight.h"
#include "Core/WorldGpu.h"
#include "Material/MaterialSystem.h"

#include <kvn/Device.h>
#include <kvn/DeviceUtils.h>

#include <benchmark/benchmark.h>

#include "../Tarnel/BenchClock.h"
#include "../Tarnel/BenchDevice.h"

#include <unordered_set>
#include <vector>

namespace
{
using namespace TarnelNext;

// Its material compilation is an empty override, so whatever the update asks of the integrator
// there adds no compile work to the measured time.
class NoIntegrator : public IntegratorBase
{
public:
    void compileMaterial(MaterialSystem*, const void**, int, std::set<const void*>*) override {}
};

// Borrows the device: the caller allocates and frees it. The inner block makes every object that
// uses the device go away before the flag is put back and the caller gets the device again.
void runWorld(benchmark::State& state, kvn::Device* device)
{
    device->m_external = true;
    {
        NodeFactory factory;
        MaterialSystem materials(&factory, nullptr);
        DeviceExt entry(device);
        Scene scene;
        NoIntegrator integrator;
        WorldGpu world(&materials, &factory, &entry);
        std::vector<Node*> nodes;
        std::unordered_set<void*> set;
        // Only the addresses of these two ints matter: they are passed as two distinct material
        // pointers, so both must live as long as the meshes.
        int base = 0, other = 0;
        // All 1,000 faces repeat corners 0, 1, 2, giving 3,000 indices over the three vertices
        // (nine floats) each mesh gets below.
        std::vector<int32_t> corners(1000, 3), indices;
        for (int f = 0; f < 1000; ++f) indices.insert(indices.end(), {0, 1, 2});
        for (int i = 0; i < 100; ++i)
        {
            auto* mesh = static_cast<PolygonMesh*>(factory.create(0, 0));
            mesh->vertices().setSize(9);
            for (int k = 0; k < 9; ++k) mesh->vertices()[uint64_t(k)] = float(k + i);
            mesh->setIndices(PolygonMesh::INDEX_VTX, indices.data(), corners.data(), 1000, 4);
            mesh->setMaterial(&base);
            // Meshes 0, 10, ... 90 get the second material on faces 0, 7, ... 994, which is 143 of
            // their 1,000 faces.
            if (i % 10 == 0)
                for (int f = 0; f < 1000; f += 7) mesh->setMaterialFace(&other, f);
            nodes.push_back(mesh);
        }
        for (int i = 0; i < 10; ++i) nodes.push_back(factory.create(1, 1));
        for (Node* n : nodes) set.insert(n);
        uint32_t counts[WorldBase::kKindCount];
        const WorldBase::NodeList list = SceneCompiler::buildNodeList(set, 0xFFFFFFFF, counts);
        // Sized after all nodes exist, since the count comes from the factory. The contents stay
        // default; only the byte count matters to the raw copy.
        std::vector<XformNodeHeader> headers(factory.getXformNodeCount());
        kvn::Buffer<XformNodeHeader> raw;
        raw.allocate(device, int64_t(headers.size()));
        double updateSeconds = 0, rawSeconds = 0;
        bool ok = true;
        for (auto _ : state)
        {
            // The update stands left of &&, so it still runs after an earlier failure, and one
            // failure keeps ok false.
            const double u = tarnelbench::seconds(
                [&] { ok = world.update(&integrator, &scene, list, counts, 0xFFFFFFFF, nullptr, nullptr) && ok; });
            // The wait is inside the timed lambda, so the figure covers the finished copy and not
            // just its submission.
            const double r = tarnelbench::seconds([&] {
                device->copyH2D(&raw, headers.data(), int64_t(headers.size() * sizeof(XformNodeHeader)), 0, nullptr);
                device->waitForCompletion();
            });
            // Only the update becomes the benchmark's time; the raw copy shows up in the counters
            // alone.
            state.SetIterationTime(u);
            updateSeconds += u;
            rawSeconds += r;
        }
        if (!ok) state.SkipWithError("update failed");
        state.counters["raw_upload_ms"] = benchmark::Counter(rawSeconds * 1e3 / double(state.iterations()));
        // A ratio of sums, not a mean of ratios: 40 ms of updates over 10 ms of copies gives 4.
        // Zero copy time yields 0.
        state.counters["ratio"] = benchmark::Counter(rawSeconds > 0 ? updateSeconds / rawSeconds : 0);
        raw.release();
        // Drops the creation references in reverse order, lights before meshes, while the factory
        // is still alive.
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) (*it)->removeReference();
    }
    device->m_external = false;
}

void BM_WorldUpdate100MeshesHost(benchmark::State& state)
{
    kvn::DeviceUtils::Config config;
    config.m_type = kvn::DeviceUtils::Config::DEVICE_CPU;
    kvn::Device* device = kvn::DeviceUtils::allocate(kvn::DEVICE_TYPE_HOST, config);
    if (!device)
    {
        state.SkipWithError("no host device");
        return;
    }
    runWorld(state, device);
    kvn::DeviceUtils::deallocate(device);
}
// Manual time makes the library use the value given to SetIterationTime, leaving the raw copy out.
BENCHMARK(BM_WorldUpdate100MeshesHost)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_WorldUpdate100MeshesPocl(benchmark::State& state)
{
    tarnelbench::runOnClDevice(state, [&](kvn::Device* device) { runWorld(state, device); });
}
BENCHMARK(BM_WorldUpdate100MeshesPocl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
} // namespace
