// The sample host's box scene at 256x256, on the CPU world (per thread count)
// and on the first OpenCL device: one render call adds one sample per pixel.
// Reported as pixel samples per second, so the two worlds compare directly.
#include <benchmark/benchmark.h>

#include <thread>

#include <Kaltor.h>

#include "BoxScene.h"
#include "SampleContext.h"
#include "KzrCheck.h"

namespace
{
constexpr uint32_t kSide = 256;

void SampleScene(benchmark::State& state, bool opencl)
{
    const auto threads = static_cast<uint32_t>(state.range(0));
    const int plugin = kzrRegisterPlugin(TARNEL64_PATH);
    if (plugin < 0)
    {
        state.SkipWithError("the engine does not load");
        return;
    }
    try
    {
        sample::SampleContext owner(plugin, threads, opencl);
        const kzr_context_t context = owner.get();
        sample::buildBoxScene(owner, kSide, kSide);
        const kzr_framebuffer_format format = {4, KZR_COMPONENT_TYPE_FLOAT32};
        const kzr_framebuffer_desc desc = {kSide, kSide};
        kzr_framebuffer_t colour = nullptr;
        KZR_CHECK(context, kzrContextCreateFrameBuffer(context, format, &desc, &colour));
        owner.keep(colour);
        KZR_CHECK(context, kzrContextSetAOV(context, KZR_AOV_COLOR, colour));
        KZR_CHECK(context, kzrFrameBufferClear(colour));
        KZR_CHECK(context, kzrContextSetParameterByKey1u(context, KZR_CONTEXT_ITERATIONS, 1));
        // The first render builds the scene's acceleration structures (and
        // on OpenCL compiles or loads the kernels).
        KZR_CHECK(context, kzrContextRender(context));
        for (auto _ : state)
            KZR_CHECK(context, kzrContextRender(context));
        state.counters["samples/s"] =
            benchmark::Counter(static_cast<double>(kSide) * kSide * static_cast<double>(state.iterations()),
                               benchmark::Counter::kIsRate);
        KZR_CHECK(nullptr, owner.release());
    }
    catch (const sample::KzrError& error)
    {
        state.SkipWithError(error.what());
    }
}

void Threads(benchmark::internal::Benchmark* b)
{
    b->Arg(1);
    const unsigned all = std::thread::hardware_concurrency();
    if (all > 1)
        b->Arg(static_cast<int64_t>(all));
}
} // namespace

BENCHMARK_CAPTURE(SampleScene, cpu, false)->Apply(Threads)->Unit(benchmark::kMillisecond)->UseRealTime();
// The OpenCL world renders on the device; the host thread count does not
// apply.
BENCHMARK_CAPTURE(SampleScene, opencl, true)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
