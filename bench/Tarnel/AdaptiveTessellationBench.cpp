// Adaptive tessellation of a unit cube (six quads with uvs) for a camera
// that comes closer: 1920 x 1080 pixels, 45 degree field of view, looking at
// the +z face from distance d (the argument, in thousandths). The counters
// give the output size (triangles counting a quad as two, vertices) and the
// cost per vertex; "ratio" is the tessellation's time over OpenSubdiv alone
// evaluating as many limit points with their derivatives and uvs (patch
// look-up and basis), the least work the same output can cost.
#include "BenchClock.h"
#include "BenchFarRefine.h"
#include "Shape/OsdUtils.h"
#include "Math/OsdVertex.h"
#include "Shape/PolygonMesh.h"

#include <opensubdiv/far/patchMap.h>
#include <opensubdiv/far/patchTableFactory.h>
#include <opensubdiv/far/primvarRefiner.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
using namespace Tarnel;
namespace Far = OpenSubdiv::Far;
using tarnelbench::seconds;

// Corner i has x = 1 for 1, 2, 5 and 6, y = 1 when i & 3 is at least 2, and z = 1 from 4 on, so
// corner 5 is (1, 0, 1). Each quad runs counter-clockwise seen from outside, which makes the
// second one the +z face the camera looks at.
constexpr int kBoxQuads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                 {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};

// The eight positions are shared between faces, but each face brings its own four uvs, 24 pairs in
// all, so every cube edge is a uv seam. Faces and uvs are both in place before finishLoading.
std::unique_ptr<PolygonMesh> makeCube()
{
    auto m = std::make_unique<PolygonMesh>();
    for (int i = 0; i < 8; ++i)
        m->m_vtx.pushBack({float(i == 1 || i == 2 || i == 5 || i == 6), float((i & 3) >= 2),
                           float(i >= 4), 0.f});
    std::vector<float> uv;
    for (int f = 0; f < 6; ++f)
    {
        FullFace face{};
        for (int j = 0; j < 4; ++j)
        {
            face.m_v[j] = kBoxQuads[f][j];
            face.m_n[j] = face.m_t1[j] = -1;
            // Face 2, corner 3 takes uv 4 * 2 + 3 = 11, which matches the order in which the pairs
            // are pushed below.
            face.m_t[j] = 4 * f + j;
            uv.push_back(float(j == 1 || j == 2));
            uv.push_back(float(j >= 2));
        }
        face.m_type = FACE_QUAD;
        face.m_lightIdx = -1;
        m->pushFullFace(face);
    }
    m->setUvs(uv.data(), int(uv.size() / 2), 2 * sizeof(float), 2, 0);
    m->finishLoading();
    return m;
}

// The 45 degrees span the image diagonal: at distance 1 the diagonal is 2h = 0.828, and r / (r * r
// + 1) turns its square into the area of a 16:9 rectangle. Divided by the pixel count this gives
// about 1.41e-7 per pixel.
float pixelArea()
{
    const float h = std::tan(0.5f * 45.f * 3.14159265f / 180.f);
    const float r = 1080.f / 1920.f;
    return (r / (r * r + 1.f)) * (2.f * h) * (2.f * h) / (1920.f * 1080.f);
}

// OpenSubdiv's own adaptive set-up of the cube, then n limit points spread
// over its faces: patch look-up, basis with first derivatives, positions and
// uvs blended from the control points.
struct LimitPeer
{
    std::unique_ptr<Far::PatchTable> table;
    std::unique_ptr<Far::PatchMap> map;
    // Both arrays hold the values of every refinement level in order, followed by the patch
    // table's local points, because patches index that joined range.
    std::vector<OsdVertex> cvs, fvar;

    explicit LimitPeer(const PolygonMesh& m)
    {
        std::unique_ptr<Far::TopologyRefiner> r(
            OsdUtils::createTopologyRefiner(&m, OsdUtils::SCHEME_CATMARK));
        Far::TopologyRefiner::AdaptiveOptions a(2);
        // Uv features have to steer the refinement too, since the patch table below is asked for
        // face-varying patches.
        a.considerFVarChannels = true;
        r->RefineAdaptive(a);
        Far::PatchTableFactory::Options o(10);
        // Gregory end caps use control points that are no refined vertices. They are the local
        // points that the array sizes and the stencils below account for.
        o.SetEndCapType(Far::PatchTableFactory::Options::ENDCAP_GREGORY_BASIS);
        o.generateFVarTables = true;
        table.reset(Far::PatchTableFactory::Create(*r, o));
        cvs.resize(size_t(r->GetNumVerticesTotal() + table->GetNumLocalPoints()));
        fvar.resize(size_t(r->GetNumFVarValuesTotal(0) + table->GetNumLocalPointsFaceVarying(0)));
        for (int i = 0; i < m.getNVtx(); ++i) cvs[size_t(i)] = {m.m_vtx[i].x, m.m_vtx[i].y, m.m_vtx[i].z};
        Far::PrimvarRefiner pr(*r);
        tarnelbench::interpolateLevels(*r, pr, cvs.data(), fvar.data());
        // The stencils read the refined vertices and write just behind them, so they must run
        // after interpolateLevels. The table is null when there are no local points.
        if (auto* st = table->GetLocalPointStencilTable<float>())
            st->UpdateValues(cvs.data(), cvs.data() + r->GetNumVerticesTotal());
        if (auto* st = table->GetLocalPointFaceVaryingStencilTable<float>(0))
            st->UpdateValues(fvar.data(), fvar.data() + r->GetNumFVarValuesTotal(0));
        map = std::make_unique<Far::PatchMap>(*table);
    }

    float evaluate(int n) const
    {
        // The points go round the six faces in turn, each face on a side x side grid. For n = 26
        // side is 2, and the fifth point of a face (k = 4) wraps back to the first cell.
        const int side = std::max(1, int(std::sqrt(double(n) / 6.0)));
        float sum = 0.f;
        for (int i = 0; i < n; ++i)
        {
            const int face = i % 6, k = i / 6;
            const float s = (float(k % side) + 0.5f) / float(side);
            const float t = (float((k / side) % side) + 0.5f) / float(side);
            const auto* h = map->FindPatch(face, s, t);
            if (!h) continue;
            // Twenty weights cover the largest patch in use, the Gregory one; a regular patch
            // fills sixteen.
            float w[20], ws[20], wt[20], wu[20];
            table->EvaluateBasis(*h, s, t, w, ws, wt);
            OsdVertex p, ds, dt, uv;
            const auto cv = table->GetPatchVertices(*h);
            for (int j = 0; j < cv.size(); ++j)
            {
                p.AddWithWeight(cvs[size_t(cv[j])], w[j]);
                ds.AddWithWeight(cvs[size_t(cv[j])], ws[j]);
                dt.AddWithWeight(cvs[size_t(cv[j])], wt[j]);
            }
            table->EvaluateBasisFaceVarying(*h, s, t, wu, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, 0);
            const auto fv = table->GetPatchFVarValues(*h, 0);
            for (int j = 0; j < fv.size(); ++j) uv.AddWithWeight(fvar[size_t(fv[j])], wu[j]);
            // One component of each result enters the sum, so that none of the evaluation can be
            // dropped as unused.
            sum += p.x + limitNormal(ds, dt).z + uv.x;
        }
        return sum;
    }
};

void BM_AdaptiveCube(benchmark::State& state)
{
    const auto cube = makeCube();
    const LimitPeer peer(*cube);
    const float distance = float(state.range(0)) / 1000.f;
    const float4 camera = {0.5f, 0.5f, 1.f + distance, 0.f};
    double mine = 0, theirs = 0;
    int64_t triangles = 0, vertices = 0;
    for (auto _ : state)
    {
        std::unique_ptr<PolygonMesh> out;
        mine += seconds([&] { out.reset(OsdUtils::subdivideAdaptive(cube.get(), camera, pixelArea(), 4)); });
        state.PauseTiming();
        // Reset in each iteration, so the counters describe one output mesh and not the sum over
        // iterations.
        triangles = 0;
        for (const Face& f : out->m_faces) triangles += f.m_type == FACE_QUAD ? 2 : 1;
        vertices = out->getNVtx();
        out.reset();
        // The peer evaluates as many points as this iteration's output has vertices, so it has to
        // come second; the pause keeps it out of the benchmark's own time.
        theirs += seconds([&] { benchmark::DoNotOptimize(peer.evaluate(int(vertices))); });
        state.ResumeTiming();
    }
    state.counters["triangles"] = double(triangles);
    state.counters["vertices"] = double(vertices);
    state.counters["ns_per_vertex"] =
        vertices > 0 ? mine * 1e9 / double(state.iterations()) / double(vertices) : 0;
    state.counters["ratio"] = theirs > 0 ? mine / theirs : 0;
}
BENCHMARK(BM_AdaptiveCube)
    ->ArgName("distance_mm")
    ->Arg(16000)
    ->Arg(8000)
    ->Arg(4000)
    ->Arg(2000)
    ->Arg(1000)
    ->Arg(500)
    ->Unit(benchmark::kMillisecond);
} // namespace
