// Light compilation costs: the light tree built over 100k emissive
// triangles, the summed-area table of a 4096 x 2048 environment map, and
// light picks per second through the built tree against the uniform
// chooser over the same lights (the ratio of the two rates is the figure).
#include "Common/NodeFactory.h"
#include "Core/KernelLibrary.h"
#include "Core/PolygonMesh.h"
#include "Integrator/IntegratorCpu/EnvLightSamplerSAT.h"
#include "Integrator/IntegratorCpu/LightExitanceEstimatorBase.h"
#include "Integrator/IntegratorCpu/LightSamplerTree.h"
#include "Material/MaterialSystem.h"
#include "Material/MaterialSystem/GraphMaterialDesc.h"
#include "Material/MaterialSystem/ShaderNodeKinds.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace
{
using namespace TarnelNext;

// Meshes of emissive triangles scattered in a box, 1000 triangles each.
struct EmitterScene
{
    explicit EmitterScene(int triangles)
    {
        // The graph is wired from the leaf up: the colour feeds input 0 of the emission, which
        // becomes the material's surface. The links are raw pointers, and the unique_ptr members
        // keep the nodes alive.
        m_colour.reset(static_cast<ConstantTexture*>(ConstantTexture::create()));
        m_colour->setValue({1.f, 0.8f, 0.5f, 1.f});
        m_emission.reset(ClosureEmissive::create());
        m_emission->connectInput(0, m_colour.get());
        m_material.reset(m_system.createMaterialRoot());
        m_material->m_surface = m_emission.get();
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> u(0.f, 1.f);
        // There is no step in the loop header because the body advances by the size of the mesh
        // just made. The last mesh takes what is left: 2500 triangles would give meshes of 1000,
        // 1000 and 500.
        for (int done = 0; done < triangles;)
        {
            const int n = std::min(1000, triangles - done);
            auto* mesh = static_cast<PolygonMesh*>(m_factory.create(0, 0));
            // Nine floats per triangle: three corners of three coordinates, with no vertex shared
            // between triangles. That is why the index list below simply counts upwards.
            mesh->vertices().setSize(uint64_t(n) * 9);
            std::vector<int32_t> counts(size_t(n), 3), idx(size_t(n) * 3);
            // A mesh is a 5-unit cube of random triangles whose lower corner lies in 0 to 100, so
            // the scene reaches up to 105 on each axis.
            const float cx = u(rng) * 100.f, cy = u(rng) * 100.f, cz = u(rng) * 100.f;
            for (int i = 0; i < n * 3; ++i)
            {
                idx[size_t(i)] = i;
                mesh->vertices()[uint64_t(i) * 3] = cx + u(rng) * 5.f;
                mesh->vertices()[uint64_t(i) * 3 + 1] = cy + u(rng) * 5.f;
                mesh->vertices()[uint64_t(i) * 3 + 2] = cz + u(rng) * 5.f;
            }
            mesh->setIndices(PolygonMesh::INDEX_VTX, idx.data(), counts.data(), n, 4);
            // The bounds follow from the vertex positions, so this comes after they are all
            // written.
            mesh->computeLocalAabb();
            mesh->setMaterial(m_material.get());
            m_nodes.push_back(mesh);
            done += n;
        }
    }
    ~EmitterScene()
    {
        // Meshes are reference counted, so the scene gives up its reference instead of deleting
        // them. The destructor body runs before any member is destroyed, so the material is still
        // alive at this point.
        for (TransformNode* n : m_nodes) n->removeReference();
    }

    // Declaration order matters. The material system is constructed with the factory's address, so
    // the factory comes first; destruction runs in reverse, so the material goes before the
    // emission it points to, and the emission before its colour.
    NodeFactory m_factory;
    MaterialSystem m_system{&m_factory, nullptr};
    std::unique_ptr<ConstantTexture> m_colour;
    std::unique_ptr<ShaderNodeBase> m_emission;
    std::unique_ptr<GraphMaterialDesc> m_material;
    std::vector<TransformNode*> m_nodes;
};

void BM_LightTreeBuild(benchmark::State& state)
{
    EmitterScene scene(int(state.range(0)));
    const LightExitanceEstimatorBase estimator;
    for (auto _ : state)
    {
        // A fresh tree per iteration makes each pass a full build; constructing and destroying the
        // tree object is part of the measured time.
        LightSamplerTree tree(&estimator);
        tree.set(scene.m_nodes.data(), int(scene.m_nodes.size()));
        benchmark::DoNotOptimize(tree.getBvh());
    }
    // Items are triangles, not meshes, so the reported rate is emissive triangles per second.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LightTreeBuild)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_SatBuild(benchmark::State& state)
{
    const int2 res{4096, 2048};
    std::vector<float> weights(size_t(res.x) * size_t(res.y));
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.f, 4.f);
    for (float& w : weights) w = u(rng);
    // The table lives outside the loop, so all iterations hand the same array to buildTable.
    Tarnel::Array<uint32_t> table;
    for (auto _ : state)
    {
        EnvLightSamplerSAT::buildTable(weights.data(), res, true, table);
        benchmark::DoNotOptimize(table.getPtr());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(weights.size()));
}
BENCHMARK(BM_SatBuild)->Unit(benchmark::kMillisecond);

// The tree's three tables in one block, as the light compilation lays them.
struct TreeBlock
{
    std::vector<char> m_aux;
    XformNodeHeader m_header{};
};

// Copies the three tables back to back into one byte block and records in the header where each
// begins. The result holds no pointer into the tree.
TreeBlock layOut(const LightSamplerTree& tree)
{
    TreeBlock b;
    const auto& nodes = tree.getBvh()->getNodes();
    // Sizes are in bytes: 80 per node and 4 per entry of the other two tables. A change to the
    // node's size must be matched here, or the copies and offsets go wrong.
    const uint64_t n = nodes.getSize() * 80, s = tree.getLightOffsets().getSize() * 4,
                   t = tree.getBittrails().getSize() * 4;
    b.m_aux.resize(n + s + t);
    std::memcpy(b.m_aux.data(), nodes.getPtr(), n);
    std::memcpy(b.m_aux.data() + n, tree.getLightOffsets().getPtr(), s);
    std::memcpy(b.m_aux.data() + n + s, tree.getBittrails().getPtr(), t);
    // Byte offsets of the nodes, the light offsets and the bit trails, then the end of the block.
    // With 10 nodes, 5 offsets and 10 trails they are 0, 800, 820 and 860. They are stored in 32
    // bits, so the block must stay below 4 GiB.
    b.m_header.u.m_userData.m_data[0] = 0;
    b.m_header.u.m_userData.m_data[1] = u32(n);
    b.m_header.u.m_userData.m_data[2] = u32(n + s);
    b.m_header.u.m_userData.m_data[3] = u32(n + s + t);
    return b;
}

void BM_TreePick(benchmark::State& state)
{
    EmitterScene scene(int(state.range(0)));
    const LightExitanceEstimatorBase estimator;
    LightSamplerTree tree(&estimator);
    tree.set(scene.m_nodes.data(), int(scene.m_nodes.size()));
    const TreeBlock block = layOut(tree);
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    for (auto _ : state)
    {
        // Points fall among the meshes. Drawing the three coordinates and the selection number
        // happens inside the loop, so four draws per iteration are timed along with the pick.
        const float4 x{u(rng) * 100.f, u(rng) * 100.f, u(rng) * 100.f, 0.f};
        float pdf = 0.f;
        benchmark::DoNotOptimize(LightSampler_sample(x, x, &pdf, block.m_aux.data(), &block.m_header, u(rng)));
        benchmark::DoNotOptimize(pdf);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TreePick)->Arg(100000);

void BM_UniformPick(benchmark::State& state)
{
    EmitterScene scene(int(state.range(0)));
    // One header per transform node of the factory, so that a node's transform id can index the
    // vector directly. Entries that belong to no emitter keep their zero-initialised values.
    std::vector<XformNodeHeader> headers(scene.m_factory.getXformNodeCount());
    std::vector<int> uids;
    for (const TransformNode* n : scene.m_nodes)
    {
        headers[n->getXformId()].m_nFaces = u32(static_cast<const PolygonMesh*>(n)->getNElements());
        uids.push_back(int(n->getXformId()));
    }
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    for (auto _ : state)
    {
        float pdf = 0.f;
        // This pick needs no shading point, so only one random number is drawn per iteration,
        // against four in BM_TreePick.
        benchmark::DoNotOptimize(
            LightSampler_sampleLightRandom(&pdf, headers.data(), uids.data(), int(uids.size()), u(rng)));
        benchmark::DoNotOptimize(pdf);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UniformPick)->Arg(100000);
} // namespace
