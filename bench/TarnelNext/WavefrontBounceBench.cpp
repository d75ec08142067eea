// One bounce of the wavefront path tracer on PoCL: 256 x 256 pixels times
// N_SPLIT paths, a diffuse sphere of 1152 quads in a flat environment,
// driven by the tests' wavefront driver (camera rays, cast, transmission,
// misses, shading, emission, environment samples with their shadow cast and
// connection, BSDF sampling, compaction, store). Every stage waits for the
// device, and its milliseconds per bounce are reported as a counter under
// the kernel's name; the driver's host prefix sum before compaction is
// outside the stage times.
#include "../../tests/fixtures/wavefront/WavefrontScenes.h"

#include <kvn/DeviceUtils.h>
#include <kvn/KernelCache.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace
{
using namespace TarnelNext;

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
        tracer.setTiming(true);
        tracer.stageTimes().clear();
        for (auto _ : state) tracer.renderSample(0);
        const double n = double(state.iterations());
        double total = 0.0;
        for (const auto& [name, ms] : tracer.stageTimes())
        {
            state.counters[name] = ms / n;
            total += ms;
        }
        state.counters["allStagesMs"] = total / n;
        state.SetItemsProcessed(state.iterations() * int64_t(256 * 256) * split);
    }
    device.reset();
}
BENCHMARK(BM_WavefrontOneBounce)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
