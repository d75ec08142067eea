#pragma once

// The embree side of the 1M-triangle compile benchmarks: the triangle grid,
// embree's own build of it (rtcCommitScene), and the resident-set readings
// the benchmarks report. Each engine's benchmark runs RawEmbreeCommit1M in
// its own program, so that its time is compared with embree in the same
// process.
#include <benchmark/benchmark.h>

#include <embree3/rtcore.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace meshcompilepeer
{
// 708 x 708 quads of two triangles: 1,002,528 triangles.
inline constexpr int kGrid = 708;

struct Grid
{
    std::vector<float> positions;
    std::vector<int> indices;
    std::vector<int> faceSizes;
};

inline const Grid& grid()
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
inline size_t statusField(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(status, line))
        if (line.compare(0, n, key) == 0)
            return static_cast<size_t>(std::stoull(line.substr(n + 1))) * 1024;
    return 0;
}
inline void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

inline void report(benchmark::State& state, size_t before, size_t peak, size_t after)
{
    state.counters["peak_extra_MB"] = static_cast<double>(peak > before ? peak - before : 0) / 1e6;
    state.counters["kept_MB"] = static_cast<double>(after > before ? after - before : 0) / 1e6;
    state.counters["triangles"] = static_cast<double>(grid().faceSizes.size());
}

// A scene on `device` holding the grid as one committed triangle geometry;
// the scene itself is left for the caller to commit.
inline RTCScene gridScene(RTCDevice device)
{
    const Grid& g = grid();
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
    return scene;
}

// embree's worker threads and the process's first use of that much memory
// outlive a device: one untimed build of the same triangles before either
// measurement, so that whichever benchmark runs first does not pay for them
// alone.
inline void startEmbreeWorkers()
{
    static const bool started = [] {
        RTCDevice device = rtcNewDevice(nullptr);
        RTCScene scene = gridScene(device);
        rtcCommitScene(scene);
        rtcReleaseScene(scene);
        rtcReleaseDevice(device);
        return true;
    }();
    benchmark::DoNotOptimize(started);
}

// embree's build of the grid, timed per iteration after setup(), whose
// result lives until the build has been measured: a benchmark whose own step
// follows some setup gives embree's build the same one, so that both start
// from the same process state.
template <class Setup>
void rawEmbreeCommit(benchmark::State& state, const Setup& setup)
{
    startEmbreeWorkers();
    size_t before = 0, peak = 0, after = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        {
            [[maybe_unused]] const auto prepared = setup(); // held while embree commits
            RTCDevice device = rtcNewDevice(nullptr);
            RTCScene scene = gridScene(device);
            before = statusField("VmRSS:");
            resetPeak();
            state.ResumeTiming();
            rtcCommitScene(scene);
            state.PauseTiming();
            peak = statusField("VmHWM:");
            after = statusField("VmRSS:");
            rtcReleaseScene(scene);
            rtcReleaseDevice(device);
        }
        state.ResumeTiming();
    }
    report(state, before, peak, after);
}

inline void RawEmbreeCommit1M(benchmark::State& state)
{
    rawEmbreeCommit(state, [] { return 0; });
}
} // namespace meshcompilepeer
