// The render mesh of a 100 x 100 grid of quads (10k quads, one uv and one
// normal per grid point).
//
// Displaced: a fresh derivation (copy, displacement by a uv-driven shader,
// normals, tangents, BVH) beside the shader alone evaluated once per vertex
// through the graph material system, the least work displacement can cost.
// Step: the displacement step alone (compile, one evaluation per vertex, the
// moves and the area-weighted normals) on a fresh copy, beside the same peer.
// Cached: a later call on the cached mesh (placement copy, per-face boxes,
// finishLoading, compile finding everything built) beside the per-face boxes
// alone. The counter "ratio" is the render mesh's time over the peer's.
#include "BenchClock.h"
#include "BenchGrid.h"
#include "Material/GraphMaterialSystem/GraphMaterialDesc.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Material/GraphMaterialSystem/GraphWalk.h"
#include "Material/closures/ShaderInputs.h"
#include "Shape/MeshDisplacement.h"
#include "Shape/PolygonMesh.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
using namespace Tarnel;
using tarnelbench::seconds;

// The flat grid, every corner with the one normal (0, 0, 1).
std::unique_ptr<PolygonMesh> makeGrid(int n)
{
    auto m = tarnelbench::makeQuadGrid(n, [](int, int) { return 0.f; });
    m->m_n.pushBack(make_half4(0.f, 0.f, 1.f, 0.f));
    for (Face& f : m->m_faces) f.m_n[0] = f.m_n[1] = f.m_n[2] = f.m_n[3] = 0;
    return m;
}

// A registered node of the type; the system holds it.
gm::ShaderNodeBase* makeNode(GraphMaterialSystem& graphs, uint32_t type)
{
    gm::ShaderNodeBase* n = gm::createShaderNode(type);
    graphs.pushBack(n);
    return n;
}

// uv.x * 0.1: a shader that reads the shading point.
gm::ShaderNodeBase* makeShader(GraphMaterialSystem& graphs)
{
    gm::ShaderNodeBase* uv = makeNode(graphs, NODE_INPUT_LOOKUP);
    uv->setInputCode(0, INPUT_UV);
    gm::ShaderNodeBase* k = makeNode(graphs, NODE_CONSTANT_TEXTURE);
    for (int i = 0; i < 4; ++i) k->setInputFloat(i, 0.1f);
    gm::ShaderNodeBase* mul = makeNode(graphs, NODE_ARITHMETIC);
    mul->connectInput(0, uv);
    mul->connectInput(1, k);
    mul->setInputCode(4, OP_MUL);
    return mul;
}

// The shader compiled the way the render mesh compiles it, evaluated once
// per vertex of the mesh.
void evaluatePerVertex(const GraphMaterialSystem& graphs, gm::ShaderNodeBase* shader, const PolygonMesh& m)
{
    gm::GraphMaterialDesc desc;
    std::unique_ptr<gm::ShaderNodeBase> diffuse(gm::createShaderNode(NODE_CLOSURE_DIFFUSE));
    diffuse->connectInput(0, shader);
    desc.m_surface = diffuse.get();
    Array<uint4> program;
    Array<gm::GraphMaterialDescCmp> descs;
    Array<DataBuffer*> buffers;
    descs.pushBack(graphs.compile(nullptr, buffers, desc, program));
    float sum = 0.f;
    for (int v = 0; v < m.getNVtx(); ++v)
    {
        ShaderInputs in{};
        in.m_n = {0.f, 1.f, 0.f, 0.f};
        const float3 uv = m.getUv(v, 0);
        in.m_uv = {uv.x, uv.y, 0.f};
        float4 mul;
        sum += GraphMaterialSystem::execute(in, 0, program, descs, nullptr, 0, 0.f, true, &mul).m_coeffx;
    }
    benchmark::DoNotOptimize(sum);
}

// The grid with the shader set, and the system that holds the shader.
struct DisplacedGrid
{
    GraphMaterialSystem graphs;
    gm::ShaderNodeBase* shader = makeShader(graphs);
    std::unique_ptr<PolygonMesh> grid = makeGrid(100);
    DisplacedGrid() { grid->setDisplacementShader(shader); }
};

// Runs work (which returns the seconds it timed) against the per-vertex
// evaluation and reports the ratio.
template <typename Work>
void timeAgainstEvaluation(benchmark::State& state, DisplacedGrid& d, Work&& work)
{
    double mine = 0, peer = 0;
    for (auto _ : state)
    {
        mine += work();
        state.PauseTiming();
        peer += seconds([&] { evaluatePerVertex(d.graphs, d.shader, *d.grid); });
        state.ResumeTiming();
    }
    state.counters["vertices"] = d.grid->getNVtx();
    state.counters["ratio"] = peer > 0 ? mine / peer : 0;
}

void BM_RenderMeshDisplaced10kQuads(benchmark::State& state)
{
    DisplacedGrid d;
    timeAgainstEvaluation(state, d, [&] {
        d.grid->clearRenderMesh();
        return seconds([&] { benchmark::DoNotOptimize(d.grid->getRenderMesh(&d.graphs, nullptr, nullptr)); });
    });
}
BENCHMARK(BM_RenderMeshDisplaced10kQuads)->Unit(benchmark::kMillisecond);

void BM_DisplacementStep10kQuads(benchmark::State& state)
{
    DisplacedGrid d;
    timeAgainstEvaluation(state, d, [&] {
        state.PauseTiming();
        std::unique_ptr<PolygonMesh> copy(d.grid->copy());
        state.ResumeTiming();
        return seconds([&] { MeshDisplacement::apply(*copy, *d.grid, &d.graphs, nullptr, nullptr); });
    });
}
BENCHMARK(BM_DisplacementStep10kQuads)->Unit(benchmark::kMillisecond);

void BM_RenderMeshCached10kQuads(benchmark::State& state)
{
    DisplacedGrid d;
    PolygonMesh& grid = *d.grid;
    auto* r = const_cast<PolygonMesh*>(static_cast<const PolygonMesh*>(grid.getRenderMesh(&d.graphs, nullptr, nullptr)));
    double mine = 0, peer = 0;
    for (auto _ : state)
    {
        grid.m_translation.x += 1.f;
        mine += seconds([&] { benchmark::DoNotOptimize(grid.getRenderMesh(&d.graphs, nullptr, nullptr)); });
        state.PauseTiming();
        peer += seconds([&] { r->computeAabbsForElements(); });
        state.ResumeTiming();
    }
    state.counters["ratio"] = peer > 0 ? mine / peer : 0;
}
BENCHMARK(BM_RenderMeshCached10kQuads)->Unit(benchmark::kMicrosecond);
} // namespace
