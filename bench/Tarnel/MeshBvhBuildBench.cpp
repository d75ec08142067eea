// The face BVH that the OpenCL world reads, over the 1M-triangle grid of the
// compile benchmarks: the render mesh brought up to date (faces finished,
// local box) and then asked for its BVH (face boxes filled and the in-place
// tree built over them), against embree alone building the same triangles
// (rtcCommitScene) in the same process. Each side runs on all threads.
// Reported beside the time: the memory the step adds at its peak and keeps.
#include "../EndToEnd/MeshCompilePeer.h"

#include "Shape/PolygonMesh.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using namespace meshcompilepeer;
using Tarnel::Face;
using Tarnel::PolygonMesh;

std::unique_ptr<PolygonMesh> mbbMesh()
{
    const Grid& g = grid();
    auto mesh = std::make_unique<PolygonMesh>();
    const size_t vertices = g.positions.size() / 3, faces = g.faceSizes.size();
    mesh->m_vtx.setSize(vertices, false);
    for (size_t i = 0; i < vertices; ++i)
        mesh->m_vtx[i] = {g.positions[3 * i], g.positions[3 * i + 1], g.positions[3 * i + 2], 0.f};
    mesh->m_faces.setSize(faces, false);
    for (size_t f = 0; f < faces; ++f)
    {
        Face& face = mesh->m_faces[f];
        for (int k = 0; k < 4; ++k)
            face.m_v[k] = face.m_n[k] = Face::kNone;
        for (int k = 0; k < 3; ++k)
            face.m_v[k] = g.indices[3 * f + size_t(k)];
        face.m_v[3] = face.m_v[2];
        face.m_type = Tarnel::FACE_TRIANGLE;
    }
    mesh->deferAabbsForElements();
    return mesh;
}

void MeshBvhBuild1M(benchmark::State& state)
{
    startEmbreeWorkers();
    size_t before = 0, peak = 0, after = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        std::unique_ptr<PolygonMesh> mesh = mbbMesh();
        before = statusField("VmRSS:");
        resetPeak();
        state.ResumeTiming();
        const Tarnel::ShapeBase* render = mesh->getRenderMesh(nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(render->getAccStructure());
        state.PauseTiming();
        peak = statusField("VmHWM:");
        after = statusField("VmRSS:");
        mesh.reset();
        state.ResumeTiming();
    }
    report(state, before, peak, after);
}
} // namespace

BENCHMARK(MeshBvhBuild1M)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(3);
BENCHMARK(RawEmbreeCommit1M)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(3);
