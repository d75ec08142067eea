// Uniform level-2 subdivision of a 100 x 100 grid of quads (10k quads, one
// uv per grid point) into a triangle mesh, beside OpenSubdiv's Far refiner
// alone doing the same refinement, position and uv interpolation and limit
// normals: the least work the conversion can cost. The counter "ratio" is
// the mesh path's time over the peer's, measured in the same iterations.
#include "Core/OsdUtils.h"
#include "Core/PolygonMesh.h"

#include "../Tarnel/BenchClock.h"
#include "../Tarnel/BenchFarRefine.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace subdivbench
{
using namespace TarnelNext;

constexpr int kLevel = 2;
constexpr int kGrid = 100;

struct MeshRelease
{
    void operator()(PolygonMesh* m) const { m->removeReference(); }
};
using MeshPtr = std::unique_ptr<PolygonMesh, MeshRelease>;

using tarnelbench::seconds;

MeshPtr makeGrid(int n)
{
    MeshPtr m(new PolygonMesh(1));
    const int side = n + 1;
    m->vertices().setSize(3 * uint64_t(side) * side, false);
    m->setNUvs(uint32_t(side * side));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
        {
            const int i = y * side + x;
            float* p = m->vertices().getPtr() + 3 * uint64_t(i);
            p[0] = float(x), p[1] = float(y), p[2] = 0.1f * float((x * 7 + y * 3) % 5);
            m->setUv(float(x) / float(n), float(y) / float(n), 0.f, uint32_t(i), 0);
        }
    std::vector<int32_t> idx, counts(uint64_t(n) * n, 4);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
        {
            const int a = y * side + x;
            idx.insert(idx.end(), {a, a + 1, a + side + 1, a + side});
        }
    m->setIndices(PolygonMesh::INDEX_VTX, idx.data(), counts.data(), n * n, 4);
    m->setIndices(PolygonMesh::INDEX_UV, idx.data(), counts.data(), n * n, 4);
    return m;
}

// The topology comes from the same descriptor the mesh path builds.
void refineWithFarOnly(const PolygonMesh& m)
{
    tarnelbench::refineWithFarOnly(OsdUtils::createTopologyRefiner(&m), kLevel,
                                   [&](std::vector<OsdVertex>& p, std::vector<OsdVertex>& uv) {
                                       for (int i = 0; i < m.getNVtx(); ++i)
                                       {
                                           const Tarnel::float3 v = m.getVtx(i);
                                           p[uint64_t(i)] = {v.x, v.y, v.z};
                                       }
                                       for (int i = 0; i < m.getNUv(0); ++i)
                                       {
                                           const Tarnel::float3 t = m.getUv(i);
                                           uv[uint64_t(i)] = {t.x, t.y, 0.f};
                                       }
                                   });
}

void BM_SubdivideUniform10kQuadsLevel2(benchmark::State& state)
{
    const MeshPtr grid = makeGrid(kGrid);
    double mine = 0, peer = 0;
    int triangles = 0;
    for (auto _ : state)
    {
        mine += seconds([&] {
            MeshPtr out(OsdUtils::subdivideUniform(grid.get(), kLevel));
            triangles = out->getNElements();
        });
        state.PauseTiming();
        peer += seconds([&] { refineWithFarOnly(*grid); });
        state.ResumeTiming();
    }
    state.counters["triangles"] = triangles;
    state.counters["ratio"] = peer > 0 ? mine / peer : 0;
}
BENCHMARK(BM_SubdivideUniform10kQuadsLevel2)->Unit(benchmark::kMillisecond);

void BM_FarOnly10kQuadsLevel2(benchmark::State& state)
{
    const MeshPtr grid = makeGrid(kGrid);
    for (auto _ : state)
        refineWithFarOnly(*grid);
}
BENCHMARK(BM_FarOnly10kQuadsLevel2)->Unit(benchmark::kMillisecond);
} // namespace subdivbench
