// Round trip of a scene of one million triangles (a 1000 x 500 grid of quads
// split in two, 501501 positions) through the scene stream: writing into the
// memory stream, and reading the bytes back into a fresh scene. Counter:
// stream bytes per second.
#include <benchmark/benchmark.h>

#include "Scene/DataStream.h"
#include "Scene/Scene.h"
#include "Scene/SceneSerialization.h"
#include "Shape/PolygonMesh.h"

namespace
{
// Two benchmarks share one grid mesh, built on first use and only read afterwards. The write
// benchmark serializes it into a new stream on each pass; the read benchmark serializes it once
// before its loop, then times only the way back into an empty scene. Both ask for the grid before
// their loops start, so building it is not timed.
constexpr int kCellsX = 1000;
constexpr int kCellsY = 500;

// The fourth vertex index repeats the third, so no slot is left at a stray vertex 0, and the
// normal indices are -1 because the mesh gets no normals.
Tarnel::Face triangleFace(int a, int b, int c)
{
    Tarnel::Face f{};
    for (int j = 0; j < 4; ++j) f.m_n[j] = -1;
    f.m_v[0] = a;
    f.m_v[1] = b;
    f.m_v[2] = f.m_v[3] = c;
    f.m_type = Tarnel::FACE_TRIANGLE;
    return f;
}

struct GridScene
{
    Tarnel::Scene scene;
    GridScene()
    {
        auto* mesh = new Tarnel::PolygonMesh();
        for (int y = 0; y <= kCellsY; ++y)
            for (int x = 0; x <= kCellsX; ++x)
                mesh->m_vtx.pushBack(Tarnel::float4{x * 0.01f, 0.f, y * 0.01f, 0.f});
        for (int y = 0; y < kCellsY; ++y)
            for (int x = 0; x < kCellsX; ++x)
            {
                // A row holds 1001 points, one more than its cells: cell (2, 1) has i = 1003 and j
                // = 2004, giving triangles (1003, 1004, 2005) and (1003, 2005, 2004).
                const int i = y * (kCellsX + 1) + x;
                const int j = i + kCellsX + 1;
                mesh->m_faces.pushBack(triangleFace(i, i + 1, j + 1));
                mesh->m_faces.pushBack(triangleFace(i, j + 1, j));
            }
        scene.pushBack(mesh);
        mesh->removeReference();
    }
};

const GridScene& gridScene()
{
    static const GridScene grid;
    return grid;
}

void BM_SceneStreamWrite(benchmark::State& state)
{
    const Tarnel::Scene& scene = gridScene().scene;
    uint64_t bytes = 0;
    for (auto _ : state)
    {
        Tarnel::DataStream out;
        Tarnel::SceneSerialization::serialize(&scene, nullptr, out);
        bytes = out.getSize();
        benchmark::DoNotOptimize(out.data());
    }
    // The invariant rate multiplies by the iteration count itself, so it needs the bytes of one
    // pass, not a running total.
    state.counters["bytes/s"] = benchmark::Counter(double(bytes), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["stream MB"] = double(bytes) / (1 << 20);
}
BENCHMARK(BM_SceneStreamWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SceneStreamRead(benchmark::State& state)
{
    Tarnel::DataStream out;
    Tarnel::SceneSerialization::serialize(&gridScene().scene, nullptr, out);
    for (auto _ : state)
    {
        Tarnel::Scene target;
        Tarnel::DataStream in(out.data(), out.getSize());
        Tarnel::SceneSerialization::deserialize(target, nullptr, in);
        // This compares the number of shapes only, not their geometry.
        if (target.getShapes().size() != 1)
            state.SkipWithError("the mesh was not read back");
    }
    state.counters["bytes/s"] =
        benchmark::Counter(double(out.getSize()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SceneStreamRead)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
