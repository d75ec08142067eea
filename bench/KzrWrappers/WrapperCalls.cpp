// What the class interface adds to a call: a camera setter through its
// wrapper (the context's lock around the entry) beside the same entry called
// directly, a wrapper getter (the entry, then the custom pointer), and the
// setter from several threads on one context, whose calls queue on its lock.
// The render engine is the test engine, which logs every change it hears;
// runs have a fixed length so that its log stays small, and the engine's
// share of a call is the same with and without the wrapper.

#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>
#include <vector>

#include <Kaltor.hpp>

namespace {

constexpr benchmark::IterationCount kIterations = 200000;

struct Fixture
{
    Fixture()
    {
        int id = kzrRegisterPlugin(TEST_ENGINE_A);
        if (id < 0)
            return;
        context.reset(
            kzr::Context::Create(KZR_API_VERSION, &id, 1, KZR_CREATION_FLAGS_ENABLE_CPU, nullptr, nullptr, nullptr));
        if (!context)
            return;
        scene.reset(context->CreateScene(nullptr));
        for (int i = 0; i < 8; ++i)
            cameras.emplace_back(context->CreateCamera(nullptr));
        size_t size = 0;
        context->GetInfo(KZR_CONTEXT_LIST_CREATED_CAMERAS, 0, nullptr, &size);
        handles.resize(size / sizeof(kzr_camera_t));
        context->GetInfo(KZR_CONTEXT_LIST_CREATED_CAMERAS, size, handles.data(), nullptr);
        if (scene)
            scene->SetCamera(cameras.front().get());
    }

    bool Ready() const { return context && scene && cameras.size() == 8 && handles.size() == 8 && cameras.back(); }

    ~Fixture()
    {
        cameras.clear();
        scene.reset();
        context.reset();
    }

    std::unique_ptr<kzr::Context> context;
    std::unique_ptr<kzr::Scene> scene;
    std::vector<std::unique_ptr<kzr::Camera>> cameras;
    std::vector<kzr_camera_t> handles;
};

Fixture& Shared()
{
    static Fixture fixture;
    return fixture;
}

void SetterDirect(benchmark::State& state)
{
    Fixture& f = Shared();
    if (!f.Ready())
        return state.SkipWithError("no context");
    float value = 1.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kzrCameraSetFocalLength(f.handles[0], value));
        value += 1.0f;
    }
}
BENCHMARK(SetterDirect)->Iterations(kIterations);

void SetterThroughWrapper(benchmark::State& state)
{
    Fixture& f = Shared();
    if (!f.Ready())
        return state.SkipWithError("no context");
    float value = 1.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.cameras[0]->SetFocalLength(value));
        value += 1.0f;
    }
}
BENCHMARK(SetterThroughWrapper)->Iterations(kIterations);

void WrapperGetter(benchmark::State& state)
{
    Fixture& f = Shared();
    if (!f.Ready())
        return state.SkipWithError("no context");
    for (auto _ : state) {
        kzr::Camera* camera = nullptr;
        benchmark::DoNotOptimize(f.scene->GetCamera(&camera));
        benchmark::DoNotOptimize(camera);
    }
}
BENCHMARK(WrapperGetter)->Iterations(kIterations);

// Each thread sets its own camera; all of them share the context's lock.
void SetterThroughWrapperFromThreads(benchmark::State& state)
{
    Fixture& f = Shared();
    if (!f.Ready())
        return state.SkipWithError("no context");
    kzr::Camera& camera = *f.cameras[size_t(state.thread_index()) % f.cameras.size()];
    float value = 1.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(camera.SetFocalLength(value));
        value += 1.0f;
    }
}
BENCHMARK(SetterThroughWrapperFromThreads)->Iterations(kIterations)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();

} // namespace
