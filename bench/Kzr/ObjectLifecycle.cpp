// The cost of an object's life through the framed entries, with tracing off
// and no engine listening: creating a camera and deleting it again (beside a
// plain record of the camera's values, and beside a node of the camera's
// type made and deleted through the scene graph alone), a camera
// placement (four stores and notifications), and attaching and detaching a
// shape in a scene that already holds many.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include <Kaltor.h>
#include <KzrContext.h>

#include "support/BareContext.h"
#include "support/PeerRatios.h"

namespace {

void CreateAndDeleteCamera(benchmark::State& state)
{
    BareContext context;
    for (auto _ : state) {
        kzr_camera_t camera = nullptr;
        kzrContextCreateCamera(context.Handle(), &camera);
        benchmark::DoNotOptimize(camera);
        kzrObjectDelete(camera);
    }
    if (context.graph->NodeCount() != 1)
        state.SkipWithError("objects were left behind");
}
BENCHMARK(CreateAndDeleteCamera);

// The peer of a camera's life: a plain record holding a copy of the camera's
// default values, one allocation kept in a table of the graph's own hash-map
// type, created and deleted again.
void CreateAndDeletePlainRecord(benchmark::State& state)
{
    SGraph graph;
    const size_t valueBytes = PlainCameraRecordBytes(graph);
    const std::vector<unsigned char> defaults(valueBytes, 0);
    ObrinSG::FlatHashMap<unsigned char*, std::unique_ptr<unsigned char[]>> table;
    for (auto _ : state) {
        auto owned = std::make_unique_for_overwrite<unsigned char[]>(valueBytes);
        std::memcpy(owned.get(), defaults.data(), valueBytes);
        unsigned char* record = owned.get();
        table.try_emplace(record, std::move(owned));
        benchmark::DoNotOptimize(record);
        table.erase(record);
    }
}
BENCHMARK(CreateAndDeletePlainRecord);

// The scene graph's own share of a camera's life: a node of the camera's type
// holding the template's values, made and deleted through the graph's calls,
// without the entries, the references every object holds or its unique id.
void CreateAndDeleteGraphNode(benchmark::State& state)
{
    SGraph graph;
    for (auto _ : state) {
        SGNode* node = graph.CreateNode(NodeTypes::Camera, SGraph::InitFunction(), nullptr);
        benchmark::DoNotOptimize(node);
        graph.DeleteNode(node);
    }
    if (graph.NodeCount() != 0)
        state.SkipWithError("nodes were left behind");
}
BENCHMARK(CreateAndDeleteGraphNode);

void CameraLookAt(benchmark::State& state)
{
    BareContext context;
    kzr_camera_t camera = nullptr;
    kzrContextCreateCamera(context.Handle(), &camera);
    float z = 5.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kzrCameraLookAt(camera, 0, 1, z, 0, 0, 0, 0, 1, 0));
        z = 11.0f - z;
    }
    kzrObjectDelete(camera);
}
BENCHMARK(CameraLookAt);

// Attach and detach one shape while the scene holds `range(0)` others.
void SceneAttachDetach(benchmark::State& state)
{
    BareContext context;
    kzr_scene_t scene = nullptr;
    kzrContextCreateScene(context.Handle(), &scene);
    std::vector<kzr_shape_t> shapes(static_cast<size_t>(state.range(0)) + 1);
    for (kzr_shape_t& shape : shapes) {
        kzrContextCreateInstance(context.Handle(), nullptr, &shape);
        kzrSceneAttachShape(scene, shape);
    }
    kzr_shape_t moving = shapes.back();
    for (auto _ : state) {
        kzrSceneDetachShape(scene, moving);
        kzrSceneAttachShape(scene, moving);
    }
    kzrSceneClear(scene);
    for (kzr_shape_t shape : shapes)
        kzrObjectDelete(shape);
    kzrObjectDelete(scene);
}
BENCHMARK(SceneAttachDetach)->Arg(10)->Arg(10000);

} // namespace

KZR_BENCH_MAIN_WITH_PEERS({{"CreateAndDeleteCamera", "CreateAndDeletePlainRecord"},
                           {"CreateAndDeleteCamera", "CreateAndDeleteGraphNode"},
                           {"SceneAttachDetach/10000", "SceneAttachDetach/10"}})
