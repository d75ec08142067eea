// Primary rays of a 1920 x 1080 perspective image: the second engine's
// camera (the formulas the kernels share) beside the first engine's camera
// ray generation (its frame set once per image, then one ray per pixel), in
// the same iteration. "ratio" is the second engine's time over the first's.
#include "Core/Camera.h"

#include "ClKernels/Camera.h" // the first engine's camera models

#include <Math/Quaternion.h>

#include <benchmark/benchmark.h>

#include "../Tarnel/BenchClock.h"

namespace
{
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

void BM_PerspectiveRays(benchmark::State& state)
{
    const Tarnel::float4 q = Tarnel::qtGetQuaternion({0.2f, -0.7f, 0.1f, 0.f});
    const Tarnel::float4 eye = {1.f, 2.f, 3.f, 0.f};

    TarnelNext::Camera next(0);
    next.setTranslation(eye, 0);
    next.setQuaternion(q, 0);

    // The first engine's camera with the same pose and field of view.
    Tarnel::CameraBlock first{};
    first.m_lookAt = {0.f, 0.f, -1.f, 0.f};
    first.m_up = {0.f, 1.f, 0.f, 0.f};
    first.m_rotation = q;
    first.m_translation = eye;
    first.m_fov = 45.f;
    first.m_near = 0.01f;
    first.m_far = 10000.f;
    first.m_scale = 1.f;
    first.m_sensorSize = {-1.f, -1.f};
    namespace gm = Tarnel::gm;

    double nextSeconds = 0, firstSeconds = 0;
    for (auto _ : state)
    {
        Tarnel::float4 sum = {0.f, 0.f, 0.f, 0.f};
        nextSeconds += tarnelbench::seconds([&] {
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                {
                    Tarnel::float4 origin = next.getTranslation(0);
                    const Tarnel::float4 d = next.getRay({static_cast<float>(x), static_cast<float>(y)},
                                                         {kWidth, kHeight}, next.getQuaternion(0), &origin);
                    float tMin, tMax;
                    next.getClipMinMaxT(&tMin, &tMax, next.getQuaternion(0), d);
                    sum += d * tMin;
                }
        });
        benchmark::DoNotOptimize(sum);
        firstSeconds += tarnelbench::seconds([&] {
            const float tanFov = std::tan(0.5f * first.m_fov * PI / 180.f);
            const gm::CameraFrame frame =
                gm::cameraFrameSet(&first, 0.f, CAM_KIND_PERSPECTIVE, kWidth, kHeight, tanFov);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                {
                    const gm::CameraRay r = gm::cameraGenerateRay(&first, &frame, CAM_KIND_PERSPECTIVE,
                                                                   static_cast<float>(x), static_cast<float>(y),
                                                                   static_cast<float>(x), 0, {0.f, 0.f, 0.f, 0.f});
                    sum += r.from;
                }
        });
        benchmark::DoNotOptimize(sum);
    }
    state.counters["ratio"] = nextSeconds / firstSeconds;
    state.counters["rays/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / nextSeconds);
}
BENCHMARK(BM_PerspectiveRays)->Unit(benchmark::kMillisecond);
} // namespace
