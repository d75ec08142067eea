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

std::unique_ptr<PolygonMesh> makeGrid(int n)
{
    auto m = std::make_unique<PolygonMesh>();
    std::vector<float> uv;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
        {
            m->m_vtx.pushBack({float(x), float(y), 0.f, 0.f});
            uv.push_back(float(x) / n);
            uv.push_back(float(y) / n);
        }
    m->m_n.pushBack(make_half4(0.f, 0.f, 1.f, 0.f));
    m->setUvs(uv.data(), int(uv.size() / 2), 2 * sizeof(float), 2, 0);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
        {
            Face f{};
            const int a = y * (n + 1) + x;
            const int c[4] = {a, a + 1, a + n + 2, a + n + 1};
            for (int j = 0; j < 4; ++j)
            {
                f.m_v[j] = f.m_t[j] = c[j];
                f.m_n[j] = 0;
                f.m_t1[j] = -1;
            }
            f.m_type = FACE_QUAD;
            f.m_lightIdx = -1;
            m->m_faces.pushBack(f);
        }
    m->setMaterial(nullptr);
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

void BM_RenderMeshDisplaced10kQuads(benchmark::State& state)
{
    GraphMaterialSystem graphs;
    gm::ShaderNodeBase* shader = makeShader(graphs);
    const auto grid = makeGrid(100);
    grid->setDisplacementShader(shader);
    double mine = 0, peer = 0;
    for (auto _ : state)
    {
        grid->clearRenderMesh();
        mine += seconds([&] { benchmark::DoNotOptimize(grid->getRenderMesh(&graphs, nullptr, nullptr)); });
        state.PauseTiming();
        peer += seconds([&] { evaluatePerVertex(graphs, shader, *grid); });
        state.ResumeTiming();
    }
    state.counters["vertices"] = grid->getNVtx();
    state.counters["ratio"] = peer > 0 ? mine / peer : 0;
}
BENCHMARK(BM_RenderMeshDisplaced10kQuads)->Unit(benchmark::kMillisecond);

void BM_DisplacementStep10kQuads(benchmark::State& state)
{
    GraphMaterialSystem graphs;
    gm::ShaderNodeBase* shader = makeShader(graphs);
    const auto grid = makeGrid(100);
    grid->setDisplacementShader(shader);
    double mine = 0, peer = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        std::unique_ptr<PolygonMesh> copy(grid->copy());
        state.ResumeTiming();
        mine += seconds([&] { MeshDisplacement::apply(*copy, *grid, &graphs, nullptr, nullptr); });
        state.PauseTiming();
        peer += seconds([&] { evaluatePerVertex(graphs, shader, *grid); });
        copy.reset();
        state.ResumeTiming();
    }
    state.counters["ratio"] = peer > 0 ? mine / peer : 0;
}
BENCHMARK(BM_DisplacementStep10kQuads)->Unit(benchmark::kMillisecond);

void BM_RenderMeshCached10kQuads(benchmark::State& state)
{
    GraphMaterialSystem graphs;
    const auto grid = makeGrid(100);
    grid->setDisplacementShader(makeShader(graphs));
    auto* r = const_cast<PolygonMesh*>(static_cast<const PolygonMesh*>(grid->getRenderMesh(&graphs, nullptr, nullptr)));
    double mine = 0, peer = 0;
    for (auto _ : state)
    {
        grid->m_translation.x += 1.f;
        mine += seconds([&] { benchmark::DoNotOptimize(grid->getRenderMesh(&graphs, nullptr, nullptr)); });
        state.PauseTiming();
        peer += seconds([&] { r->computeAabbsForElements(); });
        state.ResumeTiming();
    }
    state.counters["ratio"] = peer > 0 ? mine / peer : 0;
}
BENCHMARK(BM_RenderMeshCached10kQuads)->Unit(benchmark::kMicrosecond);
} // namespace
