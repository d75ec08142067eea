// The cost of an object's life through the framed entries, with tracing off
// and no engine listening: creating a camera and deleting it again, a camera
// placement (four stores and notifications), and attaching and detaching a
// shape in a scene that already holds many.

#include <benchmark/benchmark.h>

#include <vector>

#include <Kaltor.h>
#include <KzrContext.h>

namespace {

// A context node made straight through a scene graph, owned by a context
// object without an engine: enough for the creators and setters, which reach
// the engines only through the graph's (here empty) callback lists.
struct BareContext
{
    BareContext()
    {
        graph = std::make_shared<SGraph>();
        node = graph->CreateNode(
            NodeTypes::Context,
            [this](SGNode* n) {
                n->properties.AddProperty(KZR_NODE_SCENE_GRAPH, graph);
                n->properties.AddProperty(KZR_CONTEXT_ACTIVE_PLUGIN, SGRendererHolder());
            },
            &owner);
        handle = reinterpret_cast<kzr_context_t>(node);
    }

    // The context node holds the graph: it goes last, by hand.
    ~BareContext() { graph->DeleteNode(node); }

    KzrContext owner;
    SGraphPtr graph;
    SGNode* node = nullptr;
    kzr_context_t handle = nullptr;
};

void CreateAndDeleteCamera(benchmark::State& state)
{
    BareContext context;
    for (auto _ : state) {
        kzr_camera_t camera = nullptr;
        kzrContextCreateCamera(context.handle, &camera);
        benchmark::DoNotOptimize(camera);
        kzrObjectDelete(camera);
    }
    if (context.graph->NodeCount() != 1)
        state.SkipWithError("objects were left behind");
}
BENCHMARK(CreateAndDeleteCamera);

void CameraLookAt(benchmark::State& state)
{
    BareContext context;
    kzr_camera_t camera = nullptr;
    kzrContextCreateCamera(context.handle, &camera);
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
    kzrContextCreateScene(context.handle, &scene);
    std::vector<kzr_shape_t> shapes(static_cast<size_t>(state.range(0)) + 1);
    for (kzr_shape_t& shape : shapes) {
        kzrContextCreateInstance(context.handle, nullptr, &shape);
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
