// The white furnace through the public interface, on the CPU: a diffuse
// sphere of albedo 0.5 filling the view under an environment image of one
// radiance (64 x 32 texels of 1), whose every pixel is 0.5. Each iteration
// renders a fresh 64 x 64 image at 16 samples per pixel. Reported:
// - rmse: the pixels' root-mean-square error against 0.5;
// - mean: the image mean (0.5 within the noise);
// - s_per_render: the time of one render;
// - efficiency: 1 / (rmse^2 x time), which the sampling must raise: a
//   cheaper sample and a less noisy one count the same.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include <Kaltor.h>

#include "BoxScene.h"
#include "KzrCheck.h"
#include "KzrRenderSupport.h"
#include "SampleContext.h"

namespace
{
constexpr uint32_t kSide = 64;
constexpr uint32_t kSamples = 16;
constexpr float kAlbedo = 0.5f;

void buildFurnace(sample::SampleContext& owner)
{
    const kzr_context_t context = owner.get();
    const kzr_scene_t scene = endtoend::makeScene(owner, 0, 0, 2.5f, 100);
    kzr_material_system_t system = nullptr;
    KZR_CHECK(context, kzrContextCreateMaterialSystem(context, 0, &system));
    owner.keep(system);
    kzr_material_node_t diffuse = nullptr;
    KZR_CHECK(context, kzrMaterialSystemCreateNode(system, KZR_MATERIAL_NODE_DIFFUSE, &diffuse));
    owner.keep(diffuse);
    KZR_CHECK(context, kzrMaterialNodeSetInputFByKey(diffuse, KZR_MATERIAL_INPUT_COLOR, kAlbedo, kAlbedo, kAlbedo, 1));
    kzr_shape_t sphere = sample::createSphere(owner, 0, 0, 0, 1);
    KZR_CHECK(context, kzrShapeSetMaterial(sphere, diffuse));
    KZR_CHECK(context, kzrSceneAttachShape(scene, sphere));
    KZR_CHECK(context, kzrSceneAttachLight(scene, endtoend::uniformEnvironment(owner, 1.0f, 64, 32)));
}

void EnvironmentFurnace(benchmark::State& state)
{
    const int plugin = kzrRegisterPlugin(TARNEL64_PATH);
    if (plugin < 0)
    {
        state.SkipWithError("the engine does not load");
        return;
    }
    double squares = 0, sum = 0, seconds = 0;
    uint64_t pixelsSeen = 0, renders = 0;
    try
    {
        for (auto _ : state)
        {
            sample::SampleContext owner(plugin, 4, false);
            buildFurnace(owner);
            const endtoend::ColourTarget target = endtoend::bindColourTarget(owner, kSide, kSide);
            KZR_CHECK(owner.get(), kzrContextSetParameterByKey1u(owner.get(), KZR_CONTEXT_ITERATIONS, kSamples));
            std::vector<float> pixels(size_t{kSide} * kSide * 4);
            const auto start = std::chrono::steady_clock::now();
            endtoend::renderInto(owner, target, pixels);
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            ++renders;
            for (size_t p = 0; p < pixels.size(); p += 4)
            {
                squares += (pixels[p] - kAlbedo) * (pixels[p] - kAlbedo);
                sum += pixels[p];
                ++pixelsSeen;
            }
            KZR_CHECK(nullptr, owner.release());
        }
    }
    catch (const sample::KzrError& error)
    {
        state.SkipWithError(error.what());
        return;
    }
    const double rmse = std::sqrt(squares / static_cast<double>(pixelsSeen));
    const double perRender = seconds / static_cast<double>(renders);
    state.counters["rmse"] = rmse;
    state.counters["mean"] = sum / static_cast<double>(pixelsSeen);
    state.counters["s_per_render"] = perRender;
    state.counters["efficiency"] = 1.0 / (rmse * rmse * perRender);
}
BENCHMARK(EnvironmentFurnace)->Unit(benchmark::kMillisecond)->Iterations(8);
} // namespace
