// Property reads and writes on a camera node, the hot path of every setter,
// GetInfo query and engine update.
#include <ObrinSG.h>

#include <benchmark/benchmark.h>

#include <array>
#include <memory>

namespace {

struct CameraFixture {
    SGraph graph;
    SGNode* camera = graph.CreateNode(NodeTypes::Camera, nullptr, nullptr);
};

void BM_GetFloat(benchmark::State& state)
{
    CameraFixture f;
    SGPropertySet& props = f.camera->properties;
    for (auto _ : state) benchmark::DoNotOptimize(props.GetProperty<float>(KZR_CAMERA_FOCAL_LENGTH));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetFloat);

void BM_GetMatrix(benchmark::State& state)
{
    CameraFixture f;
    SGPropertySet& props = f.camera->properties;
    for (auto _ : state) benchmark::DoNotOptimize(&props.GetProperty<Kaltor::matrix>(KZR_CAMERA_TRANSFORM));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetMatrix);

// Reads that walk through the camera's float keys, so the branch predictor
// does not learn one key.
void BM_GetFloatRotating(benchmark::State& state)
{
    CameraFixture f;
    SGPropertySet& props = f.camera->properties;
    constexpr std::array<uint32_t, 8> keys = {KZR_CAMERA_FSTOP,         KZR_CAMERA_EXPOSURE,  KZR_CAMERA_FOCAL_LENGTH,
                                              KZR_CAMERA_ORTHO_WIDTH,   KZR_CAMERA_ORTHO_HEIGHT,
                                              KZR_CAMERA_FOCUS_DISTANCE, KZR_CAMERA_IPD,      KZR_CAMERA_FAR_PLANE};
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(props.GetProperty<float>(keys[i]));
        i = (i + 1) & 7;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetFloatRotating);

void BM_SetFloat(benchmark::State& state)
{
    CameraFixture f;
    SGPropertySet& props = f.camera->properties;
    float v = 1.0f;
    for (auto _ : state) {
        props.SetProperty(KZR_CAMERA_FOCAL_LENGTH, v);
        v += 1.0f;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetFloat);

void BM_SetMatrix(benchmark::State& state)
{
    CameraFixture f;
    SGPropertySet& props = f.camera->properties;
    Kaltor::matrix m;
    for (auto _ : state) {
        props.SetProperty(KZR_CAMERA_TRANSFORM, m);
        m.m[3][0] += 1.0f;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetMatrix);

// A setter as the interface runs it: store, then notify one listener.
void BM_SetFloatAndNotify(benchmark::State& state)
{
    CameraFixture f;
    uint64_t seen = 0;
    f.graph.propertyChangedCallbacks.push_back(
        SGraph::Callback{nullptr, [&seen](SGNode*, const uint32_t&, void*) { ++seen; }, {}});
    SGNode* cam = f.camera;
    float v = 1.0f;
    for (auto _ : state) {
        cam->properties.SetProperty(KZR_CAMERA_FOCAL_LENGTH, v);
        cam->NotifyPropertyChanged(KZR_CAMERA_FOCAL_LENGTH);
        v += 1.0f;
    }
    benchmark::DoNotOptimize(seen);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetFloatAndNotify);

void BM_CreateAndDeleteCamera(benchmark::State& state)
{
    SGraph graph;
    for (auto _ : state) graph.DeleteNode(graph.CreateNode(NodeTypes::Camera, nullptr, nullptr));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CreateAndDeleteCamera);

} // namespace
