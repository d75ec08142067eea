// Tangent frames of a square grid of quads (one normal and one uv per grid
// point, as a loaded mesh has them), from 10k to 1M quads: time, working
// memory, and the ratio to a plain per-normal accumulation of face tangents
// without grouping or handedness, the least work any smoothing needs.
#include "Shape/PolygonMesh.h"
#include "Shape/TangentFrame.h"

#include "Math/VectorMath.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

namespace
{
// Heap bytes taken through operator new (every working array of the tangent
// pass is a std::vector), current and peak.
std::atomic<size_t> g_current{0}, g_peak{0};
} // namespace

void* operator new(size_t n)
{
    void* p = std::malloc(n + 16);
    if (!p) throw std::bad_alloc();
    *static_cast<size_t*>(p) = n;
    const size_t now = g_current += n;
    size_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {}
    return static_cast<char*>(p) + 16;
}
void operator delete(void* p) noexcept
{
    if (!p) return;
    void* base = static_cast<char*>(p) - 16;
    g_current -= *static_cast<size_t*>(base);
    std::free(base);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace
{
using namespace Tarnel;

// side x side quads over (side + 1)^2 grid points.
void makeGrid(PolygonMesh& m, int side)
{
    const int n = side + 1;
    m.m_vtx.setSize(uint64_t(n) * n);
    m.m_n.setSize(uint64_t(n) * n);
    std::vector<float> uv(size_t(n) * n * 2);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
        {
            const int i = y * n + x;
            // A gentle wave, so that normals and tangents vary.
            const float z = 0.1f * std::sin(0.05f * x) * std::cos(0.07f * y);
            m.m_vtx[i] = {float(x), float(y), z, 0.f};
            m.m_n[i] = make_half4(0.f, 0.f, 1.f, 0.f);
            uv[2 * i] = float(x) / side;
            uv[2 * i + 1] = float(y) / side;
        }
    m.setUvs(uv.data(), n * n, 2 * sizeof(float), 2, 0);
    m.m_faces.setSize(uint64_t(side) * side);
    m.holdFaceUvs();
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
        {
            const int v[4] = {y * n + x, y * n + x + 1, (y + 1) * n + x + 1, (y + 1) * n + x};
            Face& f = m.m_faces[uint64_t(y) * side + x];
            FaceUvs& t = m.m_faceUvs[uint64_t(y) * side + x];
            for (int j = 0; j < 4; ++j) f.m_v[j] = f.m_n[j] = t.m_t[j] = v[j], t.m_t1[j] = -1;
            f.m_type = FACE_QUAD;
        }
}

int sideFor(int64_t quads) { return int(std::lround(std::sqrt(double(quads)))); }

void reportSize(benchmark::State& state, const PolygonMesh& m, size_t peakWorking)
{
    const double quads = double(m.getNElements());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(quads));
    state.SetComplexityN(int64_t(quads));
    state.counters["quads"] = quads;
    state.counters["working_MB"] = double(peakWorking) / (1 << 20);
    state.counters["working_B_per_quad"] = double(peakWorking) / quads;
    state.counters["output_MB"] = double(m.getNTangent()) * sizeof(half4) / (1 << 20);
}

void BM_Tangents(benchmark::State& state)
{
    PolygonMesh m;
    makeGrid(m, sideFor(state.range(0)));
    size_t peakWorking = 0;
    for (auto _ : state)
    {
        m.m_tangents.clear();
        const size_t before = g_current.load();
        g_peak = before;
        m.calculateTangentsIfNeeded();
        peakWorking = g_peak.load() - before;
        benchmark::DoNotOptimize(m.m_tangents.getPtr());
    }
    reportSize(state, m, peakWorking);
}

// The peer: face tangents from the same derivatives, added into their
// corners' normal entries and normalised; no grouping, no handedness.
void BM_PlainAccumulation(benchmark::State& state)
{
    PolygonMesh m;
    makeGrid(m, sideFor(state.range(0)));
    size_t peakWorking = 0;
    for (auto _ : state)
    {
        const size_t before = g_current.load();
        g_peak = before;
        std::vector<float4> acc(m.m_n.getSize(), float4{0.f, 0.f, 0.f, 0.f});
        for (uint64_t i = 0; i < m.m_faces.getSize(); ++i)
        {
            const Face& f = m.m_faces[i];
            const FaceUvs& uvs = m.m_faceUvs[i];
            const float4 p0 = m.m_vtx[f.m_v[0]], p1 = m.m_vtx[f.m_v[1]], p2 = m.m_vtx[f.m_v[2]];
            const float4 g = cross3(p1 - p0, p2 - p0);
            float4 dpdu, dpdv;
            calcDpDu(normalize3(g), p0, p1, p2, m.getUv(uvs.m_t[0], 0), m.getUv(uvs.m_t[1], 0), m.getUv(uvs.m_t[2], 0),
                     dpdu, dpdv);
            for (int j = 0; j < 4; ++j) acc[f.m_n[j]] += dpdu;
        }
        m.m_tangents.setSize(acc.size(), false);
        for (size_t i = 0; i < acc.size(); ++i)
        {
            const float4 t = normalize3(acc[i]);
            m.m_tangents[i] = make_half4(t.x, t.y, t.z, 1.f);
        }
        peakWorking = g_peak.load() - before;
        benchmark::DoNotOptimize(m.m_tangents.getPtr());
    }
    reportSize(state, m, peakWorking);
}

BENCHMARK(BM_Tangents)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_PlainAccumulation)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Complexity();
} // namespace
