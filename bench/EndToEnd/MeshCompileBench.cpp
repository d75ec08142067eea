// Scene compile of a 1M-triangle mesh: the first render call of a CPU
// context that holds the mesh (one pixel, one sample, so the compile is
// nearly all of it) against embree alone building the same triangles
// (rtcCommitScene). Reported: the time, the memory the step adds at its peak
// and the memory it keeps afterwards (resident set, from /proc/self), each
// against raw embree's. KzrRecompile1M: a later render of the same context
// after its material changed, with the mesh itself unchanged.
//
// Both timed steps follow the same untimed setup: the CPU context made anew
// with the mesh, then embree's own scene of the triangles. That setup runs
// on one thread for about a tenth of a second, and embree's first build after
// such a pause takes longer than one in a tight loop of builds (its worker
// threads and the idle cores have to wake up; a plain sleep of that length
// costs it the same). RawEmbreeCommit1M times embree in that same state,
// RawEmbreeCommitLoop1M in the tight loop. WholeScene1M counts the memory
// from before the mesh is made.
#include <benchmark/benchmark.h>

#include "MeshCompilePeer.h"

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <Kaltor.h>

#include "SampleContext.h"
#include "KzrCheck.h"

namespace
{
using namespace meshcompilepeer;

// The grid with one diffuse material in a CPU context that renders one
// pixel; the context owns everything made.
kzr_material_node_t makeGridScene(sample::SampleContext& owner)
{
    const Grid& g = grid();
    const kzr_context_t context = owner.get();
    kzr_scene_t scene = nullptr;
    KZR_CHECK(context, kzrContextCreateScene(context, &scene));
    owner.keepScene(scene);
    KZR_CHECK(context, kzrContextSetScene(context, scene));
    kzr_material_system_t system = nullptr;
    KZR_CHECK(context, kzrContextCreateMaterialSystem(context, 0, &system));
    owner.keep(system);
    kzr_material_node_t diffuse = nullptr;
    KZR_CHECK(context, kzrMaterialSystemCreateNode(system, KZR_MATERIAL_NODE_DIFFUSE, &diffuse));
    owner.keep(diffuse);
    kzr_shape_t mesh = nullptr;
    KZR_CHECK(context, kzrContextCreateMesh(context, g.positions.data(), g.positions.size() / 3, 12, nullptr, 0, 0,
                                            nullptr, 0, 0, g.indices.data(), 4, nullptr, 0, nullptr, 0,
                                            g.faceSizes.data(), g.faceSizes.size(), &mesh));
    owner.keep(mesh);
    KZR_CHECK(context, kzrShapeSetMaterial(mesh, diffuse));
    KZR_CHECK(context, kzrSceneAttachShape(scene, mesh));
    kzr_camera_t camera = nullptr;
    KZR_CHECK(context, kzrContextCreateCamera(context, &camera));
    owner.keep(camera);
    KZR_CHECK(context, kzrCameraLookAt(camera, 0.5f, 2, 0.5f, 0.5f, 0, 0.5f, 0, 0, 1));
    KZR_CHECK(context, kzrSceneSetCamera(scene, camera));
    const kzr_framebuffer_format format = {4, KZR_COMPONENT_TYPE_FLOAT32};
    const kzr_framebuffer_desc desc = {1, 1};
    kzr_framebuffer_t colour = nullptr;
    KZR_CHECK(context, kzrContextCreateFrameBuffer(context, format, &desc, &colour));
    owner.keep(colour);
    KZR_CHECK(context, kzrContextSetAOV(context, KZR_AOV_COLOR, colour));
    KZR_CHECK(context, kzrContextSetParameterByKey1u(context, KZR_CONTEXT_ITERATIONS, 1));
    return diffuse;
}

void KzrRecompile1M(benchmark::State& state)
{
    startEmbreeWorkers();
    const int plugin = kzrRegisterPlugin(TARNEL64_PATH);
    if (plugin < 0)
    {
        state.SkipWithError("the engine does not load");
        return;
    }
    try
    {
        sample::SampleContext owner(plugin, 0, false);
        const kzr_context_t context = owner.get();
        const kzr_material_node_t diffuse = makeGridScene(owner);
        KZR_CHECK(context, kzrContextRender(context));
        float grey = 0.5f;
        for (auto _ : state)
        {
            state.PauseTiming();
            grey = grey == 0.5f ? 0.6f : 0.5f;
            KZR_CHECK(context, kzrMaterialNodeSetInputFByKey(diffuse, KZR_MATERIAL_INPUT_COLOR, grey, grey, grey, 1.f));
            state.ResumeTiming();
            KZR_CHECK(context, kzrContextRender(context));
        }
        KZR_CHECK(nullptr, owner.release());
    }
    catch (const sample::KzrError& error)
    {
        state.SkipWithError(error.what());
    }
}

// A CPU context made anew with the grid scene in it.
struct GridContext
{
    explicit GridContext(int plugin) : owner(plugin, 0, false) { makeGridScene(owner); }
    sample::SampleContext owner;
};

void KzrCompile1M(benchmark::State& state)
{
    startEmbreeWorkers();
    const int plugin = kzrRegisterPlugin(TARNEL64_PATH);
    if (plugin < 0)
    {
        state.SkipWithError("the engine does not load");
        return;
    }
    size_t before = 0, peak = 0, after = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        try
        {
            GridContext prepared(plugin);
            const kzr_context_t context = prepared.owner.get();
            // The same setup as embree's build below: its scene is made,
            // and left unbuilt.
            RTCDevice device = rtcNewDevice(nullptr);
            RTCScene scene = gridScene(device);
            before = statusField("VmRSS:");
            resetPeak();
            state.ResumeTiming();
            KZR_CHECK(context, kzrContextRender(context));
            state.PauseTiming();
            peak = statusField("VmHWM:");
            after = statusField("VmRSS:");
            rtcReleaseScene(scene);
            rtcReleaseDevice(device);
            KZR_CHECK(nullptr, prepared.owner.release());
        }
        catch (const sample::KzrError& error)
        {
            state.SkipWithError(error.what());
            return;
        }
        state.ResumeTiming();
    }
    report(state, before, peak, after);
}

void RawEmbreeCommitAfterSetup1M(benchmark::State& state)
{
    const int plugin = kzrRegisterPlugin(TARNEL64_PATH);
    if (plugin < 0)
    {
        state.SkipWithError("the engine does not load");
        return;
    }
    try
    {
        rawEmbreeCommit(state, [plugin] { return std::make_unique<GridContext>(plugin); });
    }
    catch (const sample::KzrError& error)
    {
        state.SkipWithError(error.what());
    }
}

// One side's memory in one round, in MB: from `before` (the resident set
// before the scene) through `made` (its geometry made, with the peak so far)
// to `done` (built for rendering, with the peak of that step).
struct MemoryStep
{
    MemoryStep(size_t before, size_t made, size_t madePeak, size_t donePeak, size_t done)
        : kept(megabytes(done, before)), peak(megabytes(std::max(madePeak, donePeak), before)),
          compileKept(megabytes(done, made)), compilePeak(megabytes(donePeak, made)), stored(megabytes(made, before))
    {
    }
    static double megabytes(size_t to, size_t from) { return to > from ? double(to - from) / 1e6 : 0.0; }
    double kept, peak, compileKept, compilePeak, stored;
};

// The whole scene's memory, counted from before the mesh is handed over:
// each round makes a CPU context, then (from here on counted) the grid in it,
// and renders it once (the compile); after that context is gone and the
// freed heap given back, embree gets a new device, the grid's buffers and a
// committed scene. One uncounted round first, as embree's workers are started
// first, so that neither side's process-wide start-up is counted. Reported,
// each against embree's and as the median of the rounds (each round on
// stderr): the memory the whole scene keeps (kept_ratio) and its peak
// (peak_ratio), and the compile step's alone (compile_kept_ratio,
// compile_peak_ratio: from after the mesh's creation, against embree's commit
// after its buffers); stored_MB is what the mesh holds before its compile.
// The goal is at most 1.5 for the whole scene.
void WholeScene1M(benchmark::State& state)
{
    startEmbreeWorkers();
    const int plugin = kzrRegisterPlugin(TARNEL64_PATH);
    if (plugin < 0)
    {
        state.SkipWithError("the engine does not load");
        return;
    }
    grid();
    std::vector<MemoryStep> ours, peer;
    const auto oursRound = [&] {
        sample::SampleContext owner(plugin, 0, false);
        malloc_trim(0);
        const size_t before = statusField("VmRSS:");
        resetPeak();
        makeGridScene(owner);
        const size_t made = statusField("VmRSS:");
        const size_t madePeak = statusField("VmHWM:");
        resetPeak();
        KZR_CHECK(owner.get(), kzrContextRender(owner.get()));
        const size_t compiledPeak = statusField("VmHWM:");
        const MemoryStep step(before, made, madePeak, compiledPeak, statusField("VmRSS:"));
        KZR_CHECK(nullptr, owner.release());
        return step;
    };
    try
    {
        oursRound();
    }
    catch (const sample::KzrError& error)
    {
        state.SkipWithError(error.what());
        return;
    }
    for (auto _ : state)
    {
        try
        {
            ours.push_back(oursRound());
            malloc_trim(0);
            const size_t embreeBefore = statusField("VmRSS:");
            resetPeak();
            RTCDevice device = rtcNewDevice(nullptr);
            RTCScene scene = gridScene(device);
            const size_t buffers = statusField("VmRSS:");
            const size_t buffersPeak = statusField("VmHWM:");
            resetPeak();
            rtcCommitScene(scene);
            const size_t committedPeak = statusField("VmHWM:");
            peer.emplace_back(embreeBefore, buffers, buffersPeak, committedPeak, statusField("VmRSS:"));
            rtcReleaseScene(scene);
            rtcReleaseDevice(device);
        }
        catch (const sample::KzrError& error)
        {
            state.SkipWithError(error.what());
            return;
        }
    }
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    const auto middle = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };
    const auto median = [&](const std::vector<MemoryStep>& steps, double MemoryStep::*field) {
        std::vector<double> values;
        for (const MemoryStep& step : steps)
            values.push_back(step.*field);
        return middle(values);
    };
    const auto medianRatio = [&](double MemoryStep::*field) {
        std::vector<double> values;
        for (size_t i = 0; i < ours.size(); ++i)
            values.push_back(ratio(ours[i].*field, peer[i].*field));
        return middle(values);
    };
    for (size_t i = 0; i < ours.size(); ++i)
        std::fprintf(stderr,
                     "WholeScene1M round %zu: kept %.1f MB (embree %.1f), peak %.1f MB (embree %.1f), stored %.1f MB;"
                     " kept_ratio %.3f peak_ratio %.3f compile_kept_ratio %.3f compile_peak_ratio %.3f\n",
                     i + 1, ours[i].kept, peer[i].kept, ours[i].peak, peer[i].peak, ours[i].stored,
                     ratio(ours[i].kept, peer[i].kept), ratio(ours[i].peak, peer[i].peak),
                     ratio(ours[i].compileKept, peer[i].compileKept), ratio(ours[i].compilePeak, peer[i].compilePeak));
    state.counters["kept_MB"] = median(ours, &MemoryStep::kept);
    state.counters["embree_kept_MB"] = median(peer, &MemoryStep::kept);
    state.counters["stored_MB"] = median(ours, &MemoryStep::stored);
    state.counters["embree_buffers_MB"] = median(peer, &MemoryStep::stored);
    state.counters["kept_ratio"] = medianRatio(&MemoryStep::kept);
    state.counters["peak_ratio"] = medianRatio(&MemoryStep::peak);
    state.counters["compile_kept_ratio"] = medianRatio(&MemoryStep::compileKept);
    state.counters["compile_peak_ratio"] = medianRatio(&MemoryStep::compilePeak);
}

} // namespace

BENCHMARK(WholeScene1M)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(KzrCompile1M)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(3);
BENCHMARK(KzrRecompile1M)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(5);
BENCHMARK(RawEmbreeCommitAfterSetup1M)
    ->Name("RawEmbreeCommit1M")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(3);
BENCHMARK(RawEmbreeCommit1M)->Name("RawEmbreeCommitLoop1M")->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(3);
