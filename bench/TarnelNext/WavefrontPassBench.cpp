// A batch of 256 tiles (256 x 256 pixels) at split 8 through the wavefront
// integrator's pass on PoCL, beside the tests' kernel driver doing the same
// sample of 8 paths per pixel with the same kernels (no material sorting,
// host prefix sums), and beside the CPU path tracer on the same cores (one
// thread per hardware thread, as PoCL runs) over the same sphere built from
// engine nodes: read the ratio of pixel samples per second. The scene is a
// diffuse sphere of 1152 quads in a flat environment, three bounces.
// Counters: the device's peak bytes.
#include "../../tests/TarnelNext/Integrator/PathSceneFixture.h"
#include "../../tests/TarnelNext/IntegratorGpu/SceneIntegrator.h"
#include "../../tests/fixtures/wavefront/WavefrontScenes.h"
#include "Common/DeviceExt.h"
#include "Common/NodeFactory.h"
#include "Core/Camera.h"
#include "Core/Options.h"

#include <kvn/DeviceUtils.h>
#include <kvn/KernelCache.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace
{
using namespace TarnelNext;

struct ReleaseDevice
{
    void operator()(kvn::Device* d) const { kvn::DeviceUtils::deallocate(d); }
};
using DevicePtr = std::unique_ptr<kvn::Device, ReleaseDevice>;

DevicePtr openDevice(benchmark::State& state)
{
    setenv("KVN_CPU_AS_GPU", "1", 0);
    setenv("POCL_CACHE_DIR", (std::string(TARNEL_BENCH_KERNEL_CACHE) + "/pocl").c_str(), 0);
    if (!kvn::init(kvn::DEVICE_TYPE_CL))
    {
        state.SkipWithError("no OpenCL on this machine");
        return nullptr;
    }
    kvn::setCacheDirectory(TARNEL_BENCH_KERNEL_CACHE);
    DevicePtr device(kvn::DeviceUtils::allocate(kvn::DEVICE_TYPE_CL, kvn::DeviceUtils::Config()));
    if (!device || !device->isValid())
    {
        state.SkipWithError("no OpenCL device");
        return nullptr;
    }
    return device;
}

struct Furnace
{
    raycasttest::CastScene cast;
    wavefrontdriver::PathScene scene;
    std::unique_ptr<RayCastSimple> caster;

    explicit Furnace(kvn::Device* device)
    {
        std::vector<float> v;
        raycasttest::Corners c;
        wavefrontdriver::uvSphere(1.f, 24, 48, v, c);
        PolygonMesh* mesh = cast.mesh(v, c, false, false);
        cast.list();
        scene.headers = cast.m_headers;
        cast.refreshHeaders(scene.headers);
        caster = std::make_unique<RayCastSimple>(device);
        caster->compile(device, &cast.m_factory, scene.headers.data(), cast.list());
        scene.headers[mesh->getXformId()].u.m_shapeData.m_materialIdx = 0;
        wavefrontdriver::constantEnvironment(scene, 60u);
        wavefrontdriver::diffuseMaterial(scene, 0.5f);
        scene.camera = wavefrontdriver::camera(0.8f);
    }
};

constexpr int kSplit = 8;
constexpr int kDepth = 3;
const int2 kFrame = {256, 256};

void BM_WavefrontPass(benchmark::State& state)
{
    DevicePtr device = openDevice(state);
    if (!device) return;
    {
        Furnace furnace(device.get());
        NodeFactory factory;
        DeviceExt ext(device.get());
        setenv("TNN_TEXTURE_INCORE", "1", 1);
        auto world = std::make_unique<WorldGpu>(nullptr, &factory, &ext);
        auto integrator = std::make_unique<wavefrontscene::SceneIntegrator>(&factory, &ext);
        unsetenv("TNN_TEXTURE_INCORE");
        Camera camera(90);
        camera.setF4("fov", make_float4(0.8f, 0.f, 0.f, 0.f));
        camera.setTranslation(make_float4(0.f, 0.f, 4.f, 0.f), 0);
        camera.setTranslation(make_float4(0.f, 0.f, 4.f, 0.f), 1);
        integrator->prepare(&camera, world.get());
        integrator->copySampleCount(0, kFrame);
        integrator->load(furnace.scene, std::move(furnace.caster));
        Options options;
        options.m_iterations = kSplit;
        options.m_maxrecursion = kDepth;
        std::vector<int2> tiles;
        for (int j = 0; j < kFrame.y; j += 16)
            for (int i = 0; i < kFrame.x; i += 16) tiles.push_back({i, j});
        const auto pass = [&] {
            integrator->renderTiles(&camera, world.get(), kFrame, kFrame, tiles.data(), int(tiles.size()), options,
                                    nullptr);
            device->waitForCompletion();
        };
        pass(); // builds or loads the programs outside the timing
        if (integrator->getPassStatus() != 0 || integrator->getSplitCount() != uint32_t(kSplit))
        {
            state.SkipWithError("the pass failed or did not run at split 8");
            ext.set(nullptr);
            return;
        }
        for (auto _ : state) pass();
        state.counters["peakDeviceMB"] = double(device->getPeakMemory()) / 1048576.0;
        state.SetItemsProcessed(state.iterations() * int64_t(kFrame.x * kFrame.y) * kSplit);
        integrator.reset();
        world.reset();
        ext.set(nullptr);
    }
    device.reset();
}
BENCHMARK(BM_WavefrontPass)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_WavefrontKernelDriver(benchmark::State& state)
{
    DevicePtr device = openDevice(state);
    if (!device) return;
    {
        Furnace furnace(device.get());
        wavefrontdriver::SimplePathTracer tracer(device.get(), furnace.caster.get(), furnace.scene, kFrame, kSplit);
        tracer.renderSample(kDepth);
        if (tracer.failed())
        {
            state.SkipWithError("a wavefront stage failed");
            return;
        }
        for (auto _ : state) tracer.renderSample(kDepth);
        state.counters["peakDeviceMB"] = double(device->getPeakMemory()) / 1048576.0;
        state.SetItemsProcessed(state.iterations() * int64_t(kFrame.x * kFrame.y) * kSplit);
    }
    device.reset();
}
BENCHMARK(BM_WavefrontKernelDriver)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The same batch through the CPU path tracer: the sphere of albedo 0.5 (the
// same 24 x 48 faceting) in an environment of radiance 1, seen from
// (0, 0, 4), 8 samples per pixel, three bounces, on every hardware thread.
void BM_WavefrontCpuPathTracer(benchmark::State& state)
{
    pathscenetest::PathScene cpu;
    cpu.sphere(make_float4(0.f, 0.f, 0.f, 0.f), 1.f, cpu.diffuse(0.5f));
    cpu.env(cpu.texture(4, 4, 1.f));
    cpu.perspective(make_float4(0.f, 0.f, 4.f, 0.f), 0.8f);
    const int threads = int(std::max(1u, std::thread::hardware_concurrency()));
    auto* pool = new Tarnel::ThreadPool(threads);
    cpu.m_options.m_threadPool = pool;
    cpu.m_options.m_iterations = kSplit;
    cpu.m_options.m_maxrecursion = kDepth;
    if (cpu.update())
    {
        cpu.m_integrator->copySampleCount(0, kFrame);
        std::vector<int2> tiles;
        for (int j = 0; j < kFrame.y; j += 16)
            for (int i = 0; i < kFrame.x; i += 16) tiles.push_back({i, j});
        const auto pass = [&] {
            cpu.m_integrator->renderTiles(cpu.m_camera, cpu.m_world.get(), kFrame, kFrame, tiles.data(),
                                          int(tiles.size()), cpu.m_options, nullptr);
        };
        pass();
        for (auto _ : state) pass();
        state.counters["threads"] = double(threads);
        state.SetItemsProcessed(state.iterations() * int64_t(kFrame.x * kFrame.y) * kSplit);
    }
    else
        state.SkipWithError("the CPU world did not compile");
    cpu.m_options.m_threadPool = nullptr;
    pool->removeReference();
}
BENCHMARK(BM_WavefrontCpuPathTracer)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
} // namespace
