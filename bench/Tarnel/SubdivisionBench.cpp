// Uniform level-3 Catmull-Clark subdivision of a 100 x 100 grid of quads
// (10k quads with one uv per grid point) into a triangle mesh, and beside it
// OpenSubdiv alone doing the refinement, the position and uv interpolation
// and the limit normals, the least work the conversion can cost. The
// counter "ratio" is the mesh path's time over the peer's.
#include "BenchClock.h"
#include "BenchGrid.h"
#include "Shape/OsdUtils.h"
#include "Math/OsdVertex.h"
#include "Shape/PolygonMesh.h"

#include <opensubdiv/far/primvarRefiner.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
using namespace Tarnel;
namespace Far = OpenSubdiv::Far;
using tarnelbench::seconds;

constexpr int kLevel = 3;

std::unique_ptr<PolygonMesh> makeGrid(int n)
{
    return tarnelbench::makeQuadGrid(n, [](int x, int y) { return 0.1f * float((x * 7 + y * 3) % 5); });
}

// OpenSubdiv on its own: refine, interpolate positions and uvs level by
// level, limit normals of the last level.
void refineWithOpenSubdivOnly(const PolygonMesh& m)
{
    std::unique_ptr<Far::TopologyRefiner> r(
        OsdUtils::createTopologyRefiner(&m, OsdUtils::SCHEME_CATMARK));
    Far::TopologyRefiner::UniformOptions o(kLevel);
    o.fullTopologyInLastLevel = true;
    r->RefineUniform(o);
    std::vector<OsdVertex> p(r->GetNumVerticesTotal()), uv(r->GetNumFVarValuesTotal(0));
    for (int i = 0; i < m.getNVtx(); ++i) p[i] = {m.m_vtx[i].x, m.m_vtx[i].y, m.m_vtx[i].z};
    Far::PrimvarRefiner pr(*r);
    OsdVertex* s = p.data();
    OsdVertex* su = uv.data();
    for (int l = 1; l <= kLevel; ++l)
    {
        OsdVertex* d = s + r->GetLevel(l - 1).GetNumVertices();
        OsdVertex* du = su + r->GetLevel(l - 1).GetNumFVarValues(0);
        pr.Interpolate(l, s, d);
        pr.InterpolateFaceVarying(l, su, du, 0);
        s = d;
        su = du;
    }
    const int n = r->GetLevel(kLevel).GetNumVertices();
    std::vector<OsdVertex> lp(n), t1(n), t2(n);
    OsdVertex* a = lp.data();
    OsdVertex* b = t1.data();
    OsdVertex* c = t2.data();
    pr.Limit(s, a, b, c);
    benchmark::DoNotOptimize(lp.data());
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
