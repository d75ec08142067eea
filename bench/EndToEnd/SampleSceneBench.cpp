// The sample host's box scene rendered through the public interface.
// SampleScene/<engine>_<device>/<threads>/<bounces>: 256x256, each engine
// built here (the first one, and the second where it is built) on the CPU
// world (per thread count) and on the first OpenCL device, at the engine's own
// path depth (bounces 0) and at the sample host's eight bounces; one render
// call adds one sample per pixel.
// Reported as pixel samples per second of wall time and of process CPU time
// (all threads, PoCL's included: the steadier figure on a loaded machine),
// so engines and worlds compare directly. The second engine's rows also carry
// vs_first, their samples per second over those of the first engine's row of
// the same device and thread count (above 1: faster), and vs_first_cpu, the
// same per CPU second, when that row ran earlier in the same process.
// Box512, Furnace512, Spheres512: the settings the box and the two
// environment-lit scenes (BoxScene.h) are compared at with other renderers,
// 512x512, paths of up to eight bounces, 64 samples per pixel in one call,
// on one thread and on every processor the process may run on (so that a
// run pinned to a few cores measures there); reports
// samples per second, the process CPU time of one image and the image's
// error (RMSE against the true image, estimated from a second, disjoint set
// of 64 samples: the two estimates differ by sqrt(2) times the error).
// bench/EndToEnd/peer compares these with another renderer's.
// BoxEngineRatio/rounds:3/bounces:<n>: the box at 256x256 and 64 samples per
// pixel on every core the process may use, the second engine against the
// first in alternating rounds, with each round's ratio and the median
// printed; at the engines' own path depth (bounces 0) and at the eight
// bounces the sample host renders the box with.
// The OpenCL rows of SampleScene also carry vs_cpu (and vs_cpu_cpu), their
// samples per second over those of the same engine's CPU row on every
// thread the process may run on: both run on the same cores.
// The first OpenCL render, cold and warm, is measured per process by
// bench/EndToEnd/first-render.sh (PoCL keeps compiled code of its own for the
// life of a process, so a second context in one process is never cold).
// DeviceNoise/<engine>/bounces:<n>/sampler:<s>: the box at 64 samples per
// pixel and paths of up to 5, 6 and 8 bounces on the CPU and on OpenCL, with
// the engine's default sampler (0) or plain random numbers (2) in both, each
// against one reference (1024 samples of plain random numbers on the CPU at
// the same bounce limit): the RMSE of both, their ratio and the ratio of the
// image means.
#include <benchmark/benchmark.h>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <Kaltor.h>

#include "BoxScene.h"
#include "KzrRenderSupport.h"
#include "LitPlaneScene.h"
#include "SampleContext.h"
#include "KzrCheck.h"

namespace
{
constexpr uint32_t kSide = 256;

double processSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The engines the box renders with: the first is the reference the others'
// ratios are taken against. The library paths are found at run time.
struct SampleEngine
{
    const char* name;
    const char* (*path)();
};
constexpr SampleEngine kSampleEngines[] = {
    {"tarnel", [] { return static_cast<const char*>(TARNEL64_PATH); }},
#ifdef ZEPHANE64_PATH
    {"zephane", [] { return static_cast<const char*>(ZEPHANE64_PATH); }},
#endif
};

// Samples per second (wall, CPU) of the first engine's rows, by device and
// thread count, for the later engines' ratios.
struct SampleRates
{
    double wall = 0.0;
    double cpu = 0.0;
};
std::map<std::tuple<bool, uint32_t, uint32_t>, SampleRates>& firstEngineRates()
{
    static std::map<std::tuple<bool, uint32_t, uint32_t>, SampleRates> rates;
    return rates;
}

// The threads the process may run on (its affinity mask, as taskset sets it).
unsigned usableThreads()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// Samples per second of each engine's CPU row on every usable thread, by
// engine and path depth.
std::map<std::tuple<size_t, uint32_t>, SampleRates>& cpuRates()
{
    static std::map<std::tuple<size_t, uint32_t>, SampleRates> rates;
    return rates;
}

void SampleScene(benchmark::State& state, size_t engine, bool opencl)
{
    const auto threads = static_cast<uint32_t>(state.range(0));
    const auto bounces = static_cast<uint32_t>(state.range(1));
    const int plugin = kzrRegisterPlugin(kSampleEngines[engine].path());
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
        if (bounces > 0)
            KZR_CHECK(context, kzrContextSetParameterByKey1u(context, KZR_CONTEXT_MAX_RECURSION, bounces));
        const kzr_framebuffer_t colour =
            endtoend::bindColourTarget(owner, kSide, kSide, KZR_AOV_COLOR, false).colour;
        KZR_CHECK(context, kzrFrameBufferClear(colour));
        KZR_CHECK(context, kzrContextSetParameterByKey1u(context, KZR_CONTEXT_ITERATIONS, 1));
        // The first render builds the scene's acceleration structures (and
        // on OpenCL compiles or loads the kernels).
        KZR_CHECK(context, kzrContextRender(context));
        const auto wallStart = std::chrono::steady_clock::now();
        const double cpuStart = processSeconds();
        for (auto _ : state)
            KZR_CHECK(context, kzrContextRender(context));
        const double cpu = processSeconds() - cpuStart;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        const double samples = static_cast<double>(kSide) * kSide * static_cast<double>(state.iterations());
        state.counters["samples/s"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
        const SampleRates rates{wall > 0.0 ? samples / wall : 0.0, cpu > 0.0 ? samples / cpu : 0.0};
        state.counters["samples/cpu_s"] = rates.cpu;
        if (!opencl && threads == usableThreads())
            cpuRates()[{engine, bounces}] = rates;
        else if (const auto it = cpuRates().find({engine, bounces});
                 opencl && it != cpuRates().end() && it->second.wall > 0.0 && it->second.cpu > 0.0)
        {
            state.counters["vs_cpu"] = rates.wall / it->second.wall;
            state.counters["vs_cpu_cpu"] = rates.cpu / it->second.cpu;
        }
        auto& first = firstEngineRates();
        const auto key = std::make_tuple(opencl, threads, bounces);
        if (engine == 0)
            first[key] = rates;
        else if (const auto it = first.find(key); it != first.end() && it->second.wall > 0.0 && it->second.cpu > 0.0)
        {
            state.counters["vs_first"] = rates.wall / it->second.wall;
            state.counters["vs_first_cpu"] = rates.cpu / it->second.cpu;
        }
        KZR_CHECK(nullptr, owner.release());
    }
    catch (const sample::KzrError& error)
    {
        state.SkipWithError(error.what());
    }
}

constexpr uint32_t kBoxSide = 512;
constexpr uint32_t kBoxSamples = 64;
constexpr uint32_t kBoxBounces = 8;

// The resolved colour (mean of the samples so far) of the bound buffer.
std::vector<float> resolved(sample::SampleContext& owner, kzr_framebuffer_t colour, kzr_framebuffer_t display,
                            uint32_t side = kBoxSide)
{
    const kzr_context_t context = owner.get();
    KZR_CHECK(context, kzrContextResolveFrameBuffer(context, colour, display, 1));
    std::vector<float> pixels(static_cast<size_t>(side) * side * 4);
    size_t size = 0;
    KZR_CHECK(context, kzrFrameBufferGetInfo(display, KZR_FRAMEBUFFER_DATA, pixels.size() * sizeof(float),
                                             pixels.data(), &size));
    return pixels;
}

// Mean of the colour channels.
double meanOf(const std::vector<float>& a)
{
    double sum = 0.0;
    size_t n = 0;
    for (size_t i = 0; i + 3 < a.size(); i += 4)
        for (size_t c = 0; c < 3; ++c, ++n)
            sum += a[i + c];
    return n ? sum / static_cast<double>(n) : 0.0;
}

// RMSE of one estimate from two independent ones: rms(a - b) / sqrt(2),
// over the colour channels.
double rmseOfPair(const std::vector<float>& a, const std::vector<float>& b)
{
    double sum = 0.0;
    size_t n = 0;
    for (size_t i = 0; i + 3 < a.size(); i += 4)
        for (size_t c = 0; c < 3; ++c, ++n)
        {
            const double d = static_cast<double>(a[i + c]) - b[i + c];
            sum += d * d;
        }
    return n ? std::sqrt(sum / static_cast<double>(n) / 2.0) : 0.0;
}

// Writes the image as a PFM (for comparison with other renderers' output)
// when BOX512_IMAGE_DIR names a folder: the two disjoint estimates of each
// scene, the second with the suffix _b.
void savePfm(const std::vector<float>& rgba, const std::string& name, uint32_t side = kBoxSide)
{
    const char* folder = std::getenv("BOX512_IMAGE_DIR");
    if (!folder || !*folder)
        return;
    const std::string path = std::string(folder) + "/" + name + ".pfm";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    std::fprintf(f, "PF\n%u %u\n-1.0\n", side, side);
    std::vector<float> row(static_cast<size_t>(side) * 3);
    // PFM rows run bottom to top.
    for (uint32_t y = side; y-- > 0;)
    {
        for (uint32_t x = 0; x < side; ++x)
            for (uint32_t c = 0; c < 3; ++c)
                row[x * 3 + c] = rgba[(static_cast<size_t>(y) * side + x) * 4 + c];
        std::fwrite(row.data(), sizeof(float), row.size(), f);
    }
    std::fclose(f);
}

// One scene at the comparison settings; the image is saved as `name`.
void PeerScene(benchmark::State& state, kzr_scene_t (*build)(sample::SampleContext&, uint32_t, uint32_t),
               const char* name)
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
        sample::SampleContext owner(plugin, threads, false);
        const kzr_context_t context = owner.get();
        build(owner, kBoxSide, kBoxSide);
        KZR_CHECK(context, kzrContextSetParameterByKey1u(context, KZR_CONTEXT_MAX_RECURSION, kBoxBounces));
        const auto [colour, display] = endtoend::bindColourTarget(owner, kBoxSide, kBoxSide);
        KZR_CHECK(context, kzrContextSetParameterByKey1u(context, KZR_CONTEXT_ITERATIONS, kBoxSamples));

        double cpu = 0.0;
        std::vector<float> first, second;
        for (auto _ : state)
        {
            // A fresh image: the frame count restarts with the cleared buffer.
            KZR_CHECK(context, kzrFrameBufferClear(colour));
            const double start = processSeconds();
            KZR_CHECK(context, kzrContextRender(context));
            cpu += processSeconds() - start;
            state.PauseTiming();
            if (first.empty())
            {
                first = resolved(owner, colour, display);
                // The next 64 samples of the sequence (frame count 1 of 64-sample
                // frames), disjoint from the first.
                KZR_CHECK(context, kzrFrameBufferClear(colour));
                KZR_CHECK(context, kzrContextSetParameterByKey1u(context, KZR_CONTEXT_FRAMECOUNT, 1));
                KZR_CHECK(context, kzrContextRender(context));
                second = resolved(owner, colour, display);
            }
            state.ResumeTiming();
        }
        const double images = static_cast<double>(state.iterations());
        state.counters["samples/s"] = benchmark::Counter(
            static_cast<double>(kBoxSide) * kBoxSide * kBoxSamples * images, benchmark::Counter::kIsRate);
        state.counters["cpu_s/image"] = cpu / images;
        const double rmse = rmseOfPair(first, second), mean = meanOf(first);
        state.counters["rmse"] = rmse;
        state.counters["mean"] = mean;
        // Relative to the image's mean, so that renderers whose light units
        // differ by a constant compare.
        state.counters["relative_rmse"] = mean > 0.0 ? rmse / mean : 0.0;
        savePfm(first, std::string(name) + "_" + std::to_string(threads));
        savePfm(second, std::string(name) + "_" + std::to_string(threads) + "_b");
        KZR_CHECK(nullptr, owner.release());
    }
    catch (const sample::KzrError& error)
    {
        state.SkipWithError(error.what());
    }
}

void Box512(benchmark::State& state)
{
    PeerScene(state, [](sample::SampleContext& c, uint32_t w, uint32_t h) { return sample::buildBoxScene(c, w, h); },
              "box512");
}
void Furnace512(benchmark::State& state) { PeerScene(state, sample::buildFurnaceScene, "furnace512"); }
void Spheres512(benchmark::State& state) { PeerScene(state, sample::buildSpheresScene, "spheres512"); }

// Direct light on a diffuse plane from one emissive quad above it, seen from
// above, with the sampler the argument names (1 Sobol', 2 random, 3
// correlated multi-jitter). Reports the error at 4, 16 and 64 samples per
// pixel (each from two disjoint sample sets) and the convergence rate b of
// error ~ n^-b fitted between 4 and 64: 0.5 is plain Monte Carlo, up to 1
// for well stratified low dimensions.
constexpr uint32_t kPlaneSide = 64;

kzr_shape_t quadMesh(sample::SampleContext& owner, const float (&corners)[12])
{
    const int indices[] = {0, 1, 2, 3};
    const int faces[] = {4};
    kzr_shape_t shape = nullptr;
    KZR_CHECK(owner.get(), kzrContextCreateMesh(owner.get(), corners, 4, 12, nullptr, 0, 0, nullptr, 0, 0, indices,
                                                4, nullptr, 0, nullptr, 0, faces, 1, &shape));
    return owner.keep(shape);
}

void DirectLightConvergence(benchmark::State& state)
{
    const auto sampler = static_cast<uint32_t>(state.range(0));
    const int plugin = kzrRegisterPlugin(TARNEL64_PATH);
    if (plugin < 0)
    {
        state.SkipWithError("the engine does not load");
        return;
    }
    try
    {
        sample::SampleContext owner(plugin, 0, false, sampler);
        const kzr_context_t context = owner.get();
        kzr_scene_t scene = nullptr;
        KZR_CHECK(context, kzrContextCreateScene(context, &scene));
        owner.keepScene(scene);
        KZR_CHECK(context, kzrContextSetScene(context, scene));
        kzr_material_system_t system = nullptr;
        KZR_CHECK(context, kzrContextCreateMaterialSystem(context, 0, &system));
        owner.keep(system);
        // The plane at y = 0 facing up; the light a unit quad at y = 1
        // facing down, off to one side so the light falls off across the
        // view.
        const float plane[] = {-2, 0, 2, 2, 0, 2, 2, 0, -2, -2, 0, -2};
        const float lamp[] = {0.2f, 1, -0.5f, 1.2f, 1, -0.5f, 1.2f, 1, 0.5f, 0.2f, 1, 0.5f};
        kzr_shape_t floor = quadMesh(owner, plane), light = quadMesh(owner, lamp);
        KZR_CHECK(context, kzrShapeSetMaterial(floor, litplane::colourNode(owner, system, KZR_MATERIAL_NODE_DIFFUSE, 0.8f)));
        KZR_CHECK(context, kzrShapeSetMaterial(light, litplane::colourNode(owner, system, KZR_MATERIAL_NODE_EMISSIVE, 5.f)));
        KZR_CHECK(context, kzrSceneAttachShape(scene, floor));
        KZR_CHECK(context, kzrSceneAttachShape(scene, light));
        kzr_camera_t camera = nullptr;
        KZR_CHECK(context, kzrContextCreateCamera(context, &camera));
        owner.keep(camera);
        KZR_CHECK(context, kzrCameraLookAt(camera, 0, 3, 0.01f, 0, 0, 0, 0, 1, 0));
        KZR_CHECK(context, kzrCameraSetSensorSize(camera, 36, 36));
        KZR_CHECK(context, kzrCameraSetFocalLength(camera, 40));
        KZR_CHECK(context, kzrSceneSetCamera(scene, camera));
        KZR_CHECK(context, kzrContextSetParameterByKey1u(context, KZR_CONTEXT_MAX_RECURSION, 1));

        const auto [colour, display] = endtoend::bindColourTarget(owner, kPlaneSide, kPlaneSide);
        // The mean of n samples starting at frame block k (frames k n ... k n + n - 1).
        const auto image = [&](uint32_t n, uint32_t k) {
            KZR_CHECK(context, kzrFrameBufferClear(colour));
            KZR_CHECK(context, kzrContextSetParameterByKey1u(context, KZR_CONTEXT_ITERATIONS, n));
            KZR_CHECK(context, kzrContextSetParameterByKey1u(context, KZR_CONTEXT_FRAMECOUNT, k));
            KZR_CHECK(context, kzrContextRender(context));
            KZR_CHECK(context, kzrContextResolveFrameBuffer(context, colour, display, 1));
            std::vector<float> pixels(static_cast<size_t>(kPlaneSide) * kPlaneSide * 4);
            size_t size = 0;
            KZR_CHECK(context, kzrFrameBufferGetInfo(display, KZR_FRAMEBUFFER_DATA, pixels.size() * sizeof(float),
                                                     pixels.data(), &size));
            return pixels;
        };
        double e4 = 0, e16 = 0, e64 = 0;
        for (auto _ : state)
        {
            // Several disjoint pairs per count steady the estimate.
            const auto error = [&](uint32_t n) {
                double sum = 0;
                const uint32_t pairs = 4;
                for (uint32_t k = 0; k < pairs; ++k)
                {
                    const double e = rmseOfPair(image(n, 2 * k), image(n, 2 * k + 1));
                    sum += e * e;
                }
                return std::sqrt(sum / pairs);
            };
            e4 = error(4), e16 = error(16), e64 = error(64);
        }
        state.counters["rmse4"] = e4;
        state.counters["rmse16"] = e16;
        state.counters["rmse64"] = e64;
        state.counters["rate"] = e64 > 0 ? std::log(e4 / e64) / std::log(16.0) : 0.0;
        KZR_CHECK(nullptr, owner.release());
    }
    catch (const sample::KzrError& error)
    {
        state.SkipWithError(error.what());
    }
}

#ifdef ZEPHANE64_PATH
// The box at 256x256 and 64 samples per pixel in one call, on the CPU with
// as many threads as the process may run on (pin it with taskset so that the
// figure means something on a loaded machine): the second engine against the
// first, in rounds that alternate which engine goes first. Prints each
// round's samples per second and ratio (second over first, above 1: the
// second is faster) and the medians; BOX512_IMAGE_DIR receives both images.
constexpr uint32_t kRatioSamples = 64;

double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

struct BoxRenderer
{
    sample::SampleContext owner;
    endtoend::ColourTarget target;

    // bounces 0 keeps the engine's own path depth.
    BoxRenderer(int plugin, uint32_t threads, uint32_t bounces) : owner(plugin, threads, false)
    {
        sample::buildBoxScene(owner, kSide, kSide);
        if (bounces > 0)
            KZR_CHECK(owner.get(), kzrContextSetParameterByKey1u(owner.get(), KZR_CONTEXT_MAX_RECURSION, bounces));
        target = endtoend::bindColourTarget(owner, kSide, kSide);
        // The first render builds the acceleration structures.
        KZR_CHECK(owner.get(), kzrContextSetParameterByKey1u(owner.get(), KZR_CONTEXT_ITERATIONS, 1));
        KZR_CHECK(owner.get(), kzrContextRender(owner.get()));
        KZR_CHECK(owner.get(), kzrContextSetParameterByKey1u(owner.get(), KZR_CONTEXT_ITERATIONS, kRatioSamples));
    }
    // One fresh 64-sample image; returns (wall, process CPU) seconds.
    std::pair<double, double> render()
    {
        KZR_CHECK(owner.get(), kzrFrameBufferClear(target.colour));
        const auto wallStart = std::chrono::steady_clock::now();
        const double cpuStart = processSeconds();
        KZR_CHECK(owner.get(), kzrContextRender(owner.get()));
        return {std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count(),
                processSeconds() - cpuStart};
    }
};

void BoxEngineRatio(benchmark::State& state)
{
    const uint32_t threads = static_cast<uint32_t>(usableThreads());
    const int rounds = static_cast<int>(state.range(0));
    const auto bounces = static_cast<uint32_t>(state.range(1));
    const int first = kzrRegisterPlugin(TARNEL64_PATH), second = kzrRegisterPlugin(ZEPHANE64_PATH);
    if (first < 0 || second < 0)
    {
        state.SkipWithError("the engines do not load");
        return;
    }
    try
    {
        BoxRenderer a(first, threads, bounces), b(second, threads, bounces);
        const double samples = static_cast<double>(kSide) * kSide * kRatioSamples;
        std::vector<double> rateA, rateB, ratio, ratioCpu;
        for (auto _ : state)
            for (int r = 0; r < rounds; ++r)
            {
                std::pair<double, double> ta, tb;
                if (r % 2 == 0)
                    ta = a.render(), tb = b.render();
                else
                    tb = b.render(), ta = a.render();
                rateA.push_back(samples / ta.first);
                rateB.push_back(samples / tb.first);
                ratio.push_back(ta.first / tb.first);
                ratioCpu.push_back(ta.second / tb.second);
                std::printf("BoxEngineRatio round %d (%u threads, bounces %u): first %.0f samples/s, second %.0f "
                            "samples/s, ratio %.3f (per CPU second %.3f)\n",
                            r + 1, threads, bounces, rateA.back(), rateB.back(), ratio.back(), ratioCpu.back());
            }
        std::printf("BoxEngineRatio median of %d rounds (bounces %u): first %.0f samples/s, second %.0f samples/s, "
                    "ratio %.3f (per CPU second %.3f)\n",
                    rounds, bounces, median(rateA), median(rateB), median(ratio), median(ratioCpu));
        std::fflush(stdout);
        state.counters["threads"] = threads;
        state.counters["first_samples/s"] = median(rateA);
        state.counters["second_samples/s"] = median(rateB);
        state.counters["ratio"] = median(ratio);
        state.counters["ratio_cpu"] = median(ratioCpu);
        const std::string suffix = bounces > 0 ? "_bounces" + std::to_string(bounces) : "";
        savePfm(resolved(a.owner, a.target.colour, a.target.resolved, kSide), "box256_first" + suffix, kSide);
        savePfm(resolved(b.owner, b.target.colour, b.target.resolved, kSide), "box256_second" + suffix, kSide);
        KZR_CHECK(nullptr, b.owner.release());
        KZR_CHECK(nullptr, a.owner.release());
    }
    catch (const sample::KzrError& error)
    {
        state.SkipWithError(error.what());
    }
}
BENCHMARK(BoxEngineRatio)
    ->ArgNames({"rounds", "bounces"})
    ->Args({3, 0})
    ->Args({3, 8})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
#endif


// The box at 256x256 and paths of up to `bounces` bounces, `samples` samples
// per pixel from frame block `block` on, with the engine's default sampler or
// the one named (2: random numbers); the resolved colour.
std::vector<float> boxImage(int plugin, bool opencl, uint32_t samples, uint32_t block, uint32_t sampler = 0,
                            uint32_t bounces = kBoxBounces)
{
    sample::SampleContext owner(plugin, 0, opencl, sampler);
    const kzr_context_t context = owner.get();
    sample::buildBoxScene(owner, kSide, kSide);
    KZR_CHECK(context, kzrContextSetParameterByKey1u(context, KZR_CONTEXT_MAX_RECURSION, bounces));
    const endtoend::ColourTarget target = endtoend::bindColourTarget(owner, kSide, kSide);
    KZR_CHECK(context, kzrContextSetParameterByKey1u(context, KZR_CONTEXT_ITERATIONS, samples));
    // The frame count restarts with the cleared buffer: set after it.
    KZR_CHECK(context, kzrFrameBufferClear(target.colour));
    KZR_CHECK(context, kzrContextSetParameterByKey1u(context, KZR_CONTEXT_FRAMECOUNT, block));
    KZR_CHECK(context, kzrContextRender(context));
    KZR_CHECK(context, kzrContextResolveFrameBuffer(context, target.colour, target.resolved, 1));
    std::vector<float> pixels(static_cast<size_t>(kSide) * kSide * 4);
    size_t size = 0;
    KZR_CHECK(context, kzrFrameBufferGetInfo(target.resolved, KZR_FRAMEBUFFER_DATA, pixels.size() * sizeof(float),
                                             pixels.data(), &size));
    KZR_CHECK(nullptr, owner.release());
    return pixels;
}

// RMSE of a against b over the colour channels.
double rmseAgainst(const std::vector<float>& a, const std::vector<float>& b)
{
    return std::sqrt(2.0) * rmseOfPair(a, b);
}

// The reference of DeviceNoise at a bounce limit: made once per process.
const std::vector<float>& noiseReference(int plugin, uint32_t bounces)
{
    static std::map<std::pair<int, uint32_t>, std::vector<float>> references;
    std::vector<float>& reference = references[{plugin, bounces}];
    // Plain random numbers: a reference independent of both images (another
    // stretch of the images' own sequence need not be).
    if (reference.empty())
        reference = boxImage(plugin, false, 1024, 1, 2, bounces);
    return reference;
}

// Arguments: the bounce limit and the sampler of both images (0 the
// engine's default, 2 plain random numbers).
void DeviceNoise(benchmark::State& state, size_t engine)
{
    const int plugin = kzrRegisterPlugin(kSampleEngines[engine].path());
    if (plugin < 0)
    {
        state.SkipWithError("the engine does not load");
        return;
    }
    const auto bounces = static_cast<uint32_t>(state.range(0));
    const auto sampler = static_cast<uint32_t>(state.range(1));
    try
    {
        double cpu = 0.0, opencl = 0.0, random = 0.0, cpuMean = 0.0, openclMean = 0.0;
        for (auto _ : state)
        {
            const std::vector<float>& reference = noiseReference(plugin, bounces);
            const std::vector<float> onCpu = boxImage(plugin, false, kBoxSamples, 0, sampler, bounces);
            const std::vector<float> onDevice = boxImage(plugin, true, kBoxSamples, 0, sampler, bounces);
            cpu = rmseAgainst(onCpu, reference), opencl = rmseAgainst(onDevice, reference);
            random = sampler == 2 ? cpu : rmseAgainst(boxImage(plugin, false, kBoxSamples, 0, 2, bounces), reference);
            cpuMean = meanOf(onCpu), openclMean = meanOf(onDevice);
        }
        state.counters["rmse_cpu"] = cpu;
        state.counters["rmse_opencl"] = opencl;
        state.counters["rmse_ratio"] = cpu > 0.0 ? opencl / cpu : 0.0;
        // The CPU at equal samples of plain random numbers: what the sampler gains.
        state.counters["rmse_cpu_random"] = random;
        state.counters["mean_ratio"] = cpuMean > 0.0 ? openclMean / cpuMean : 0.0;
    }
    catch (const sample::KzrError& error)
    {
        state.SkipWithError(error.what());
    }
}


// One thread, and as many as the processors this process may run on.
void Threads(benchmark::internal::Benchmark* b)
{
    b->Arg(1);
    const unsigned all = usableThreads();
    if (all > 1)
        b->Arg(all);
}

// Every engine on both devices and, on the CPU, at one thread and at all of
// them; rows that are compared run one after the other, the first engine's
// first. The OpenCL world renders on the device and the host thread count
// does not apply there.
const bool kSampleSceneRegistered = [] {
    const unsigned all = usableThreads();
    for (const int64_t bounces : {int64_t{0}, int64_t{kBoxBounces}})
        for (const bool opencl : {false, true})
        {
            std::vector<int64_t> threads = {opencl ? 0 : 1};
            if (!opencl && all > 1)
                threads.push_back(static_cast<int64_t>(all));
            for (const int64_t n : threads)
                for (size_t e = 0; e < std::size(kSampleEngines); ++e)
                {
                    const std::string name =
                        std::string("SampleScene/") + kSampleEngines[e].name + (opencl ? "_opencl" : "_cpu");
                    benchmark::RegisterBenchmark(name.c_str(), SampleScene, e, opencl)
                        ->Args({n, bounces})
                        ->Unit(benchmark::kMillisecond)
                        ->UseRealTime();
                }
        }
    for (size_t e = 0; e < std::size(kSampleEngines); ++e)
        benchmark::RegisterBenchmark((std::string("DeviceNoise/") + kSampleEngines[e].name).c_str(), DeviceNoise, e)
            ->ArgNames({"bounces", "sampler"})
            ->ArgsProduct({{5, 6, kBoxBounces}, {0, 2}})
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);
    return true;
}();
} // namespace
BENCHMARK(Box512)->Apply(Threads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(Furnace512)->Apply(Threads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(Spheres512)->Apply(Threads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(DirectLightConvergence)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(1);
