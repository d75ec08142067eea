// The cost of an object's life through the framed entries, with tracing off
// and no engine listening: creating a camera and deleting it again, a camera
// placement (four stores and notifications), and attaching and detaching a
// shape in a scene that already holds many.

#include <benchmark/benchmark.h>

#include <vector>

#include <Kaltor.h>
#include <KzrContext.h>

#include "support/BareContext.h"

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
