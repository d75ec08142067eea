// Uniform level-3 Catmull-Clark subdivision of a 100 x 100 grid of quads
// (10k quads with one uv per grid point) into a triangle mesh, and beside it
// OpenSubdiv alone doing the refinement, the position and uv interpolation
// and the limit normals, the least work the conversion can cost. The
// counter "ratio" is the mesh path's time over the peer's.
#include "BenchClock.h"
#include "BenchFarRefine.h"
#include "BenchGrid.h"
#include "Shape/OsdUtils.h"
#include "Math/OsdVertex.h"
#include "Shape/PolygonMesh.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
using namespace Tarnel;
using tarnelbench::seconds;

constexpr int kLevel = 3;

std::unique_ptr<PolygonMesh> makeGrid(int n)
{
    return tarnelbench::makeQuadGrid(n, [](int x, int y) { return 0.1f * float((x * 7 + y * 3) % 5); });
}

void refineWithOpenSubdivOnly(const PolygonMesh& m)
{
    tarnelbench::refineWithFarOnly(OsdUtils::createTopologyRefiner(&m, OsdUtils::SCHEME_CATMARK), kLevel,
                                   [&](std::vector<OsdVertex>& p, std::vector<OsdVertex>&) {
                                       for (int i = 0; i < m.getNVtx(); ++i)
                                           p[i] = {m.m_vtx[i].x, m.m_vtx[i].y, m.m_vtx[i].z};
                                   });
}

void BM_SubdivideUniform10kQuadsLevel3(benchmark::State& state)
{
    const auto grid = makeGrid(100);
    double mine = 0, peer = 0;
    int triangles = 0;
    for (auto _ : state)
    {
        mine += seconds([&] {
            std::unique_ptr<PolygonMesh> out(OsdUtils::subdivideUniform(grid.get(), kLevel));
            triangles = out->getNElements();
        });
        state.PauseTiming();
        peer += seconds([&] { refineWithOpenSubdivOnly(*grid); });
        state.ResumeTiming();
    }
    state.counters["triangles"] = triangles;
    state.counters["ratio"] = peer > 0 ? mine / peer : 0;
}
BENCHMARK(BM_SubdivideUniform10kQuadsLevel3)->Unit(benchmark::kMillisecond);

void BM_OpenSubdivOnly10kQuadsLevel3(benchmark::State& state)
{
    const auto grid = makeGrid(100);
    for (auto _ : state) refineWithOpenSubdivOnly(*grid);
}
BENCHMARK(BM_OpenSubdivOnly10kQuadsLevel3)->Unit(benchmark::kMillisecond);
} // namespace
