// One bounce of the wavefront path tracer on PoCL: 256 x 256 pixels times
// N_SPLIT paths, a diffuse sphere of 1152 quads in a flat environment,
// driven by the tests' wavefront driver (camera rays, cast, transmission,
// misses, shading, emission, environment samples with their shadow cast and
// connection, BSDF sampling, compaction, store). Every stage waits for the
// device, and its milliseconds per bounce are reported as a counter under
// the kernel's name; the driver's host prefix sum before compaction is
// outside the stage times.
//
// Beside it, where the first engine is built, the first engine's OpenCL
// world renders the same scene with the same number of paths (256 x 256 x
// N_SPLIT pixels, one path each) on the same device, its launches waited for
// and timed by its own profiler. Only its primary bounce counts (camera rays
// to the sampling of the next ray). The launches of both engines fall into
// the stages below; per stage `<stage>Ms` (this engine), `first_<stage>Ms`
// and `<stage>_vs_first` = the first engine's time / this engine's, this
// engine's speed relative to the first (above 1: faster); `allStagesMs`,
// `first_allStagesMs` and `bounce_vs_first` for the whole bounce. Both
// engines run in every iteration, so both meet the same machine load; the
// process CPU time of each engine's pass (PoCL's threads included) is
// reported as `cpuMs` and `first_cpuMs` with `cpu_vs_first`, the steadier
// figure on a loaded machine (the first engine's pass also casts and shades
// the second hit).
#include "../../tests/fixtures/wavefront/WavefrontScenes.h"

#ifdef WAVEFRONT_BENCH_FIRST_ENGINE
#include "support/FirstEngineBounce.h"
#endif

#include <kvn/DeviceUtils.h>
#include <kvn/KernelCache.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace
{
using namespace TarnelNext;

// The stages both engines' launches are grouped into, and which kernel of
// which engine belongs where; kernels not listed count under "other".
constexpr const char* kWbStages[] = {"cameraRays", "casts", "shading", "missesAndEmission", "lightConnection",
                                     "brdfSampling", "other"};
constexpr int kWbOther = 6;
struct WbKernelStage
{
    const char* kernel;
    int stage;
};
// This engine (the driver's stage names; "cast" holds path and shadow
// casts).
constexpr WbKernelStage kWbSecondStages[] = {
    {"PrimaryRayGenKernel", 0},     {"cast", 1},
    {"ShaderExecKernel", 2},        {"FillMissKernel", 3},
    {"EvalEmissiveKernel", 3},      {"EnvLightSampleKernel", 4},
    {"LightVtxSampleKernel", 4},    {"AccumulateExplicitConnectionKernel", 4},
    {"BrdfSampleKernel", 5},        {"RayCompaction", 5},
    {"MeshLightListKernel", 4},     {"MeshLightPointsKernel", 4},
};
// The first engine: its casters' kernels are named after the caster.
constexpr WbKernelStage kWbFirstStages[] = {
    {"RayGeneration3Kernel", 0},          {"ShaderExecuteKernel", 2},
    {"UpdateHitInfoForMissKernel", 3},    {"PrepareImplicitConnectionKernel", 3},
    {"BackgroundShader", 3},              {"ImplicitConnectionKernel", 3},
    {"ShadowRaySampleKernel", 4},         {"GetActiveListFirstKernel", 4},
    {"GetActiveListKernel", 4},
    {"ExtendShadowRayKernel", 4},         {"BrdfEvalKernel", 4},
    {"DirectIlluminationAccumKernel", 4}, {"BrdfSampleKernel", 5},
    {"KillRaysKernel", 5},
};

template <size_t N>
int wbStageOf(const std::string& kernel, const WbKernelStage (&table)[N], std::string_view castPrefix)
{
    if (!castPrefix.empty() && kernel.rfind(castPrefix, 0) == 0) return 1;
    for (const WbKernelStage& k : table)
        if (kernel == k.kernel) return k.stage;
    return kWbOther;
}

double wbProcessMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return 1e3 * static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_nsec);
}

void BM_WavefrontOneBounce(benchmark::State& state)
{
    setenv("KVN_CPU_AS_GPU", "1", 0);
    setenv("POCL_CACHE_DIR", (std::string(TARNEL_BENCH_KERNEL_CACHE) + "/pocl").c_str(), 0);
    if (!kvn::init(kvn::DEVICE_TYPE_CL))
    {
        state.SkipWithError("no OpenCL on this machine");
        return;
    }
    kvn::setCacheDirectory(TARNEL_BENCH_KERNEL_CACHE);
    struct Release
    {
        void operator()(kvn::Device* d) const { kvn::DeviceUtils::deallocate(d); }
    };
    std::unique_ptr<kvn::Device, Release> device(
        kvn::DeviceUtils::allocate(kvn::DEVICE_TYPE_CL, kvn::DeviceUtils::Config()));
    if (!device || !device->isValid())
    {
        state.SkipWithError("no OpenCL device");
        return;
    }
    const int split = int(state.range(0));
    {
        raycasttest::CastScene s;
        std::vector<float> v;
        raycasttest::Corners c;
        wavefrontdriver::uvSphere(1.f, 24, 48, v, c);
        PolygonMesh* mesh = s.mesh(v, c, false, false);
        s.list();
        wavefrontdriver::PathScene scene;
        scene.headers = s.m_headers;
        s.refreshHeaders(scene.headers);
        RayCastSimple caster(device.get());
        caster.compile(device.get(), &s.m_factory, scene.headers.data(), s.list());
        scene.headers[mesh->getXformId()].u.m_shapeData.m_materialIdx = 0;
        wavefrontdriver::constantEnvironment(scene, 60u);
        wavefrontdriver::diffuseMaterial(scene, 0.5f);
        scene.camera = wavefrontdriver::camera(0.8f);
        wavefrontdriver::SimplePathTracer tracer(device.get(), &caster, scene, make_int2(256, 256), split);
        tracer.renderSample(0); // builds or loads the programs outside the timing
        if (tracer.failed())
        {
            state.SkipWithError("a wavefront stage failed");
            return;
        }
#ifdef WAVEFRONT_BENCH_FIRST_ENGINE
        // The same number of paths: a square frame of 256^2 x N_SPLIT pixels.
        const int side = int(std::lround(256.0 * std::sqrt(double(split))));
        std::unique_ptr<benchfirst::FirstEngineBounce> first;
        try
        {
            first = std::make_unique<benchfirst::FirstEngineBounce>(device.get(), side, scene.camera.m_fov);
        }
        catch (const std::exception& e)
        {
            state.SkipWithError(e.what());
            return;
        }
        double firstCpu = 0.0;
        bool firstFailed = false;
#endif
        tracer.setTiming(true);
        tracer.stageTimes().clear();
        double secondCpu = 0.0;
        for (auto _ : state)
        {
            double t0 = wbProcessMs();
            tracer.renderSample(0);
            secondCpu += wbProcessMs() - t0;
#ifdef WAVEFRONT_BENCH_FIRST_ENGINE
            t0 = wbProcessMs();
            firstFailed = firstFailed || first->renderPass() != 0;
            firstCpu += wbProcessMs() - t0;
#endif
        }
        if (tracer.failed())
        {
            state.SkipWithError("a wavefront stage failed");
            return;
        }
        const double n = double(state.iterations());
        double total = 0.0;
        double stages[std::size(kWbStages)] = {};
        for (const auto& [name, ms] : tracer.stageTimes())
        {
            state.counters[name] = ms / n;
            total += ms;
            stages[wbStageOf(name, kWbSecondStages, "")] += ms;
        }
        state.counters["allStagesMs"] = total / n;
        state.counters["cpuMs"] = secondCpu / n;
        for (size_t k = 0; k < std::size(kWbStages); ++k)
            state.counters[std::string(kWbStages[k]) + "Ms"] = stages[k] / n;
#ifdef WAVEFRONT_BENCH_FIRST_ENGINE
        if (firstFailed)
        {
            state.SkipWithError("a pass of the first engine's OpenCL world failed");
            return;
        }
        double firstTotal = 0.0;
        double firstStages[std::size(kWbStages)] = {};
        for (const auto& launch : first->launches())
        {
            firstTotal += launch.ms;
            firstStages[wbStageOf(launch.name, kWbFirstStages, "FatNode::")] += launch.ms;
        }
        // This engine's speed relative to the first's: their time over ours.
        const auto vsFirst = [](double ours, double theirs) { return ours > 0.0 ? theirs / ours : 0.0; };
        for (size_t k = 0; k < std::size(kWbStages); ++k)
        {
            const std::string name = kWbStages[k];
            state.counters["first_" + name + "Ms"] = firstStages[k] / n;
            state.counters[name + "_vs_first"] = vsFirst(stages[k], firstStages[k]);
        }
        state.counters["first_allStagesMs"] = firstTotal / n;
        state.counters["bounce_vs_first"] = vsFirst(total, firstTotal);
        state.counters["first_cpuMs"] = firstCpu / n;
        state.counters["cpu_vs_first"] = vsFirst(secondCpu, firstCpu);
        first.reset();
#endif
        state.SetItemsProcessed(state.iterations() * int64_t(256 * 256) * split);
    }
    device.reset();
}
BENCHMARK(BM_WavefrontOneBounce)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
