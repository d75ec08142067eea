// Scene compile of a 1M-triangle mesh: the first render call of a CPU
// context that holds the mesh (one pixel, one sample, so the compile is
// nearly all of it) against embree alone building the same triangles
// (rtcCommitScene). Reported: the time, the memory the step adds at its peak
// and the memory it keeps afterwards (resident set, from /proc/self), each
// against raw embree's.
#include <benchmark/benchmark.h>

#include <embree3/rtcore.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <Kaltor.h>

#include "SampleContext.h"
#include "KzrCheck.h"

namespace
{
// 708 x 708 quads of two triangles: 1,002,528 triangles.
constexpr int kGrid = 708;

struct Grid
{
    std::vector<float> positions;
    std::vector<int> indices;
    std::vector<int> faceSizes;
};

const Grid& grid()
{
    static const Grid g = [] {
        Grid r;
        const int side = kGrid + 1;
        for (int j = 0; j < side; ++j)
            for (int i = 0; i < side; ++i)
            {
                // A gentle wave, so the tree is not built over a flat sheet.
                const float x = static_cast<float>(i) / kGrid, z = static_cast<float>(j) / kGrid;
                r.positions.insert(r.positions.end(), {x, 0.02f * static_cast<float>((i * 7 + j * 3) % 11), z});
            }
        for (int j = 0; j < kGrid; ++j)
            for (int i = 0; i < kGrid; ++i)
            {
                const int a = j * side + i, b = a + 1, c = a + side, d = c + 1;
                r.indices.insert(r.indices.end(), {a, b, d, a, d, c});
                r.faceSizes.insert(r.faceSizes.end(), {3, 3});
            }
        return r;
    }();
    return g;
}

// Resident set now and at its peak since the last resetPeak, in bytes.
size_t statusField(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(status, line))
        if (line.compare(0, n, key) == 0)
            return static_cast<size_t>(std::stoull(line.substr(n + 1))) * 1024;
    return 0;
}
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

void report(benchmark::State& state, size_t before, size_t peak, size_t after)
{
    state.counters["peak_extra_MB"] = static_cast<double>(peak > before ? peak - before : 0) / 1e6;
    state.counters["kept_MB"] = static_cast<double>(after > before ? after - before : 0) / 1e6;
    state.counters["triangles"] = static_cast<double>(grid().faceSizes.size());
}

// embree's worker threads and the process's first use of that much memory
// outlive a device: one untimed build of the same triangles before either
// measurement, so that whichever benchmark runs first does not pay for them
// alone.
void startEmbreeWorkers()
{
    static const bool started = [] {
        const Grid& g = grid();
        RTCDevice device = rtcNewDevice(nullptr);
        RTCScene scene = rtcNewScene(device);
        RTCGeometry mesh = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        const size_t vertices = g.positions.size() / 3, triangles = g.faceSizes.size();
        auto* v = static_cast<float*>(
            rtcSetNewGeometryBuffer(mesh, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 12, vertices + 1));
        auto* t = static_cast<unsigned*>(
            rtcSetNewGeometryBuffer(mesh, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 12, triangles));
        std::memcpy(v, g.positions.data(), g.positions.size() * sizeof(float));
        std::memcpy(t, g.indices.data(), g.indices.size() * sizeof(int));
        rtcCommitGeometry(mesh);
        rtcAttachGeometry(scene, mesh);
        rtcReleaseGeometry(mesh);
        rtcCommitScene(scene);
        rtcReleaseScene(scene);
        rtcReleaseDevice(device);
        return true;
    }();
    benchmark::DoNotOptimize(started);
}

void KzrCompile1M(benchmark::State& state)
{
    startEmbreeWorkers();
    const Grid& g = grid();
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
            sample::SampleContext owner(plugin, 0, false);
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
            KZR_CHECK(context, kzrContextCreateMesh(context, g.positions.data(), g.positions.size() / 3, 12, nullptr,
                                                    0, 0, nullptr, 0, 0, g.indices.data(), 4, nullptr, 0, nullptr, 0,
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
            before = statusField("VmRSS:");
            resetPeak();
            state.ResumeTiming();
            KZR_CHECK(context, kzrContextRender(context));
            state.PauseTiming();
            peak = statusField("VmHWM:");
            after = statusField("VmRSS:");
            KZR_CHECK(nullptr, owner.release());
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

void RawEmbreeCommit1M(benchmark::State& state)
{
    startEmbreeWorkers();
    const Grid& g = grid();
    size_t before = 0, peak = 0, after = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        RTCDevice device = rtcNewDevice(nullptr);
        RTCScene scene = rtcNewScene(device);
        RTCGeometry mesh = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        const size_t vertices = g.positions.size() / 3, triangles = g.faceSizes.size();
        auto* v = static_cast<float*>(
            rtcSetNewGeometryBuffer(mesh, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 12, vertices + 1));
        auto* t = static_cast<unsigned*>(
            rtcSetNewGeometryBuffer(mesh, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 12, triangles));
        std::memcpy(v, g.positions.data(), g.positions.size() * sizeof(float));
        std::memcpy(t, g.indices.data(), g.indices.size() * sizeof(int));
        rtcCommitGeometry(mesh);
        rtcAttachGeometry(scene, mesh);
        rtcReleaseGeometry(mesh);
        before = statusField("VmRSS:");
        resetPeak();
        state.ResumeTiming();
        rtcCommitScene(scene);
        state.PauseTiming();
        peak = statusField("VmHWM:");
        after = statusField("VmRSS:");
        rtcReleaseScene(scene);
        rtcReleaseDevice(device);
        state.ResumeTiming();
    }
    report(state, before, peak, after);
}
} // namespace

BENCHMARK(KzrCompile1M)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(3);
BENCHMARK(RawEmbreeCommit1M)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(3);
