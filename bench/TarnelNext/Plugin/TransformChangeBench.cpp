// 1M shape transform changes through the core (kzrShapeSetTransform: the
// core's property change, the engine front end's split of the matrix and the
// engine's setters), on the second engine and on the first in the same
// iteration. "ratio" is the second engine's time over the first's.
#include <benchmark/benchmark.h>

#include <Kaltor.h>

#include "BothEngines.h"

#include <chrono>
#include <cmath>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr int kChanges = 1000000;

// A one-triangle mesh made on the context.
kzr_shape_t makeTriangle(kzr_context_t context)
{
    static const float vertices[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    static const float normals[] = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    static const kzr_int indices[] = {0, 1, 2};
    static const kzr_int faces[] = {3};
    kzr_shape_t mesh = nullptr;
    if (kzrContextCreateMesh(context, vertices, 3, 12, normals, 3, 12, nullptr, 0, 0, indices, 4, indices, 4,
                             nullptr, 0, faces, 1, &mesh) != KZR_SUCCESS)
        return nullptr;
    return mesh;
}

// Seconds of kChanges transforms (a turn about z, a scale and a move that
// change each time); false when a call failed.
bool changeTransforms(kzr_shape_t mesh, double& seconds)
{
    const auto t0 = Clock::now();
    for (int i = 0; i < kChanges; ++i)
    {
        const float a = 1e-5f * float(i);
        const float c = std::cos(a), s = std::sin(a), k = 1.0f + 1e-6f * float(i);
        const float m[16] = {k * c, k * s, 0, 0, -k * s, k * c, 0, 0, 0, 0, k, 0, a, 2 * a, 3 * a, 1};
        if (kzrShapeSetTransform(mesh, 0, m) != KZR_SUCCESS)
            return false;
    }
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    return true;
}

void BM_ShapeTransform1MBothEngines(benchmark::State& state)
{
    const benchplugin::BothContexts contexts(benchplugin::bothEngines());
    if (!contexts.open(state))
        return;
    kzr_shape_t nextMesh = makeTriangle(contexts.next.context);
    kzr_shape_t firstMesh = makeTriangle(contexts.first.context);
    if (!nextMesh || !firstMesh)
    {
        state.SkipWithError("a mesh could not be made");
        return;
    }
    double nextSeconds = 0.0;
    double firstSeconds = 0.0;
    for (auto _ : state)
        if (!changeTransforms(nextMesh, nextSeconds) || !changeTransforms(firstMesh, firstSeconds))
        {
            state.SkipWithError("kzrShapeSetTransform failed");
            break;
        }
    if (state.iterations() > 0 && firstSeconds > 0.0)
    {
        const double n = double(state.iterations()) * kChanges;
        state.counters["next_ns"] = 1e9 * nextSeconds / n;
        state.counters["first_ns"] = 1e9 * firstSeconds / n;
        state.counters["ratio"] = nextSeconds / firstSeconds;
    }
    kzrObjectDelete(nextMesh);
    kzrObjectDelete(firstMesh);
    state.SetItemsProcessed(state.iterations() * int64_t(kChanges));
}
BENCHMARK(BM_ShapeTransform1MBothEngines)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace
