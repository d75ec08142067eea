// What creating data objects costs beyond copying the host's arrays: buffer
// and curve creation against a plain copy of the same bytes, and one light
// query. Creation copies each array once into memory the node shares with the
// engines, so the creations should track the copy as sizes grow.

#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include <Kaltor.h>
#include <KzrContext.h>

#include "support/BareContext.h"
#include "support/PeerRatios.h"

namespace {

// Baseline for the creation benchmarks below: one heap allocation and one memcpy of the same byte
// count. The array is freed as each pass ends, so that cost is timed too.
void CopyOnly(benchmark::State& state)
{
    const size_t bytes = size_t(state.range(0));
    // Filling with ones writes the whole source before timing starts.
    std::vector<unsigned char> source(bytes, 1);
    for (auto _ : state) {
        // new[] without parentheses leaves the bytes uninitialized, so memcpy is the only write to
        // them.
        std::unique_ptr<unsigned char[]> copy(new unsigned char[bytes]);
        std::memcpy(copy.get(), source.data(), bytes);
        benchmark::DoNotOptimize(copy.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
// Runs at 64, 256, 4096, 65536, 1 Mi and 16 Mi bytes. Each is a multiple of 4, so CreateBuffer's
// division into floats loses nothing: 64 bytes are 16 floats.
BENCHMARK(CopyOnly)->RangeMultiplier(16)->Range(64, 16 << 20);

void CreateBuffer(benchmark::State& state)
{
    BareContext context;
    const size_t bytes = size_t(state.range(0));
    std::vector<float> source(bytes / 4, 1.0f);
    const kzr_buffer_desc desc{kzr_uint(bytes / 4), KZR_BUFFER_ELEMENT_TYPE_FLOAT32, 1};
    for (auto _ : state) {
        kzr_buffer_t buffer = nullptr;
        // The handle is fresh on each pass. After SkipWithError the loop has to be left
        // explicitly, hence the break.
        if (kzrContextCreateBuffer(context.Handle(), &desc, source.data(), &buffer) != KZR_SUCCESS) {
            state.SkipWithError("buffer creation failed");
            break;
        }
        // Deleting the node untimed keeps buffers from piling up in the graph over the iterations
        // while leaving only creation in the result.
        state.PauseTiming();
        context.graph->DeleteNode(AsNode(buffer));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(CreateBuffer)->RangeMultiplier(16)->Range(64, 16 << 20);

// Curves of four segments each (16 indices), 16-byte control points.
void CreateCurves(benchmark::State& state)
{
    BareContext context;
    const uint32_t curves = uint32_t(state.range(0));
    // Four segments of four indices each. The indices run 0, 1, 2 and so on, so each control point
    // is named exactly once and there are as many points as indices.
    const size_t indexCount = size_t(curves) * 16;
    std::vector<float> points(indexCount * 4, 0.5f);
    std::vector<uint32_t> indices(indexCount);
    for (size_t i = 0; i < indexCount; ++i)
        indices[i] = uint32_t(i);
    std::vector<float> radii(curves, 0.01f);
    std::vector<int> segments(curves, 4);
    for (auto _ : state) {
        kzr_curve_t curve = nullptr;
        if (kzrContextCreateCurve(context.Handle(), &curve, indexCount, points.data(), 16, indexCount, curves,
                                  indices.data(), radii.data(), nullptr, segments.data(), 0) != KZR_SUCCESS) {
            state.SkipWithError("curve creation failed");
            break;
        }
        state.PauseTiming();
        context.graph->DeleteNode(AsNode(curve));
        state.ResumeTiming();
    }
    // Bytes per index: 16 for its point and 4 for the index itself. Bytes per curve: 4 for the
    // radius and 4 for the segment count. 16 curves give 256 * 20 + 16 * 8 = 5248 bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(indexCount * 20 + curves * 8));
}
BENCHMARK(CreateCurves)->RangeMultiplier(16)->Range(16, 1 << 16);

void LightQuery(benchmark::State& state)
{
    BareContext context;
    kzr_light_t light = nullptr;
    if (kzrContextCreateSphereLight(context.Handle(), &light) != KZR_SUCCESS) {
        state.SkipWithError("light creation failed");
        return;
    }
    // The light is created once, before the loop, so only the query into this reused array is
    // timed.
    float power[4];
    for (auto _ : state)
        benchmark::DoNotOptimize(kzrLightGetInfo(light, KZR_SPHERE_LIGHT_RADIANT_POWER, sizeof power, power, nullptr));
}
BENCHMARK(LightQuery);

// The property read underneath the query above: its peer.
void LightPropertyRead(benchmark::State& state)
{
    BareContext context;
    kzr_light_t light = nullptr;
    if (kzrContextCreateSphereLight(context.Handle(), &light) != KZR_SUCCESS) {
        state.SkipWithError("light creation failed");
        return;
    }
    const SGNode* node = AsNode(light);
    float power[4];
    for (auto _ : state) {
        // Acts as a compiler barrier on each pass, so the property read below cannot be hoisted
        // out of the loop and done once.
        benchmark::DoNotOptimize(light);
        const Kaltor::float3& value = node->properties.GetProperty<Kaltor::float3>(KZR_SPHERE_LIGHT_RADIANT_POWER);
        std::memcpy(power, &value, sizeof power);
        benchmark::DoNotOptimize(power);
    }
}
BENCHMARK(LightPropertyRead);

// The same kind of query as LightQuery for a single float, where even less of the time goes into
// copying the value.
void CameraQuery(benchmark::State& state)
{
    BareContext context;
    kzr_camera_t camera = nullptr;
    kzrContextCreateCamera(context.Handle(), &camera);
    float focal = 0.0f;
    for (auto _ : state)
        benchmark::DoNotOptimize(kzrCameraGetInfo(camera, KZR_CAMERA_FOCAL_LENGTH, sizeof focal, &focal, nullptr));
}
BENCHMARK(CameraQuery);

void CameraPropertyRead(benchmark::State& state)
{
    BareContext context;
    kzr_camera_t camera = nullptr;
    kzrContextCreateCamera(context.Handle(), &camera);
    const SGNode* node = AsNode(camera);
    float focal = 0.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(camera);
        focal = node->properties.GetProperty<float>(KZR_CAMERA_FOCAL_LENGTH);
        benchmark::DoNotOptimize(focal);
    }
}
BENCHMARK(CameraPropertyRead);

} // namespace

// Pairs each query with the direct property read it is compared to. The names are plain strings
// and must follow any renaming of the benchmark functions.
KZR_BENCH_MAIN_WITH_PEERS({{"LightQuery", "LightPropertyRead"}, {"CameraQuery", "CameraPropertyRead"}})
