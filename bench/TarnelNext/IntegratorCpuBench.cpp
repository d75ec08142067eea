// The CPU integrator's frame and host ray cast: shadow rays per second
// through no pane and through two panes whose material is transparent (each
// pane runs the material and extends the ray; read the ratio of the two
// rates), and the cost of splitting a 256-tile batch into tile-line jobs at
// 1, 2 and 4 workers with a line body that only writes its pixels.
#include "Common/DeviceExt.h"
#include "Common/NodeFactory.h"
#include "Core/Options.h"
#include "Core/PolygonMesh.h"
#include "Core/WorldGpu.h"
#include "Integrator/IntegratorCpu/IntegratorCpuShared.h"
#include "Material/MaterialSystem.h"
#include "Material/MaterialSystem/GraphMaterialDesc.h"
#include "Material/MaterialSystem/ShaderNodeKinds.h"
#include "RayCast/FatBVH.h"

#include <Base/Thread/ThreadPool.h>

#include <kvn/Buffer.h>
#include <kvn/DeviceUtils.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
using namespace TarnelNext;

// Replaces the line renderer with a trivial one, so that BM_TileLineJobs measures the scheduling
// around it. The ray cast used by BM_ShadowRays is inherited unchanged.
class BenchIntegrator : public IntegratorCpuShared
{
public:
    using IntegratorCpuShared::IntegratorCpuShared;

protected:
    // Writes one 16-pixel line of a tile without reading the camera, world or options, which is
    // why BM_TileLineJobs may pass null for the first two.
    void renderTileLine(const Camera*, const WorldBase*, int2 resolution, int tileIndex, int line, int2 origin,
                        const Options&, const OptionOverride*, int, const void*) override
    {
        for (int i = 0; i < 16; ++i)
        {
            // Tiles may hang over the right or top end of the image, so pixels outside the
            // resolution are skipped. In a 256-wide image the tile at x = 240 ends at 255 and
            // loses none.
            if (origin.x + i >= resolution.x || origin.y + line >= resolution.y) continue;
            getHostTiles()[uint64_t(tileEntry(tileIndex, line, i))] =
                half4{half(float(i)), half(float(line)), half(0.f), half(1.f)};
        }
    }
};

kvn::Device* hostDevice()
{
    kvn::DeviceUtils::Config config;
    config.m_type = kvn::DeviceUtils::Config::DEVICE_CPU;
    return kvn::DeviceUtils::allocate(kvn::DEVICE_TYPE_HOST, config);
}

// A 2 x 2 quad at height z with its own BVH.
PolygonMesh* pane(NodeFactory& factory, float z)
{
    auto* m = dynamic_cast<PolygonMesh*>(factory.create(0, 0));
    // Four corners of three floats each, in order around the quad. The triangles below are cut
    // along the diagonal from corner 0 to corner 2.
    const float v[] = {-1.f, -1.f, z, 1.f, -1.f, z, 1.f, 1.f, z, -1.f, 1.f, z};
    m->vertices().setSize(12);
    for (int i = 0; i < 12; ++i) m->vertices()[uint64_t(i)] = v[i];
    const int32_t counts[] = {4}, indices[] = {0, 1, 2, 3};
    m->setIndices(PolygonMesh::INDEX_VTX, indices, counts, 1, 4);
    m->computeLocalAabb();
    // The leaf boxes are computed by hand: box1 bounds triangle a, b, c and box2 bounds a, c, d.
    // They must stay in the same order as the leaves.
    float4 a, b, c, d;
    m->getVtx4(0, a, b, c, d);
    Aabb box1, box2;
    box1.grow(a), box1.grow(b), box1.grow(c);
    box2.grow(a), box2.grow(c), box2.grow(d);
    // Both leaves refer to face 0, and the flag tells its second triangle from the first. Corners
    // 2, 3, 0 are the triangle a, c, d started from another corner.
    FatBVH::LeafNode leaves[] = {{0u, 0u, 1u, 2u}, {0u | BVH_SECOND_TRI, 2u, 3u, 0u}};
    Aabb boxes[] = {box1, box2};
    auto* bvh = new FatBVH();
    bvh->build(leaves, boxes, 2, true);
    m->getState().m_bvh = bvh;
    return m;
}

struct ShadowScene
{
    // Builds `panes` parallel quads that share one half-grey transparent material, then the
    // geometry and header buffer that castRay reads through `view`. With 0 panes the ray meets no
    // geometry.
    explicit ShadowScene(int panes)
    {
        glass = system.createMaterialRoot();
        auto* colour = ConstantTexture::create();
        static_cast<ConstantTexture*>(colour)->setValue({0.5f, 0.5f, 0.5f, 1.f});
        auto* transparent = ClosureTransparent::create();
        transparent->connectInput(0, colour);
        owned = {colour, transparent};
        glass->m_surface = transparent;
        const void* list[] = {system.getDefaultMaterial(), glass};
        integrator.compileMaterial(&system, list, 2, nullptr);

        // Headers are indexed by transform id, not by pane number, so every pane's id must stay
        // below 16. Slots without a pane stay zeroed.
        std::vector<XformNodeHeader> headers(16);
        std::memset(headers.data(), 0, headers.size() * sizeof(XformNodeHeader));
        Tarnel::Array<const TransformNode*> list2;
        for (int i = 0; i < panes; ++i)
        {
            // The panes stand at z = 1, 2 and so on, while the rays run from z = 0 to z = 4, so
            // two panes both lie between the ends of each ray.
            PolygonMesh* m = pane(factory, 1.f + float(i));
            nodes.push_back(m);
            XformNodeHeader& h = headers[m->getXformId()];
            setBaseInfo(h, *m);
            // The need for transmission is marked on each pane's header here and once for the
            // whole scene in the view below.
            h.m_flags |= XF_NEED_TRANSMISSION_EVAL;
            h.u.m_shapeData.m_materialIdx = system.getMatId(glass);
            list2.pushBack(m);
        }
        integrator.compileGeometry(headers.data(), list2);
        headerBuffer.allocate(device, int64_t(headers.size() * sizeof(XformNodeHeader)));
        device->copyH2D(&headerBuffer, headers.data(), headerBuffer.getByteSize(), 0, nullptr);
        // `headers` is local to the constructor, so the copy must have finished before it goes out
        // of scope.
        device->waitForCompletion();
        view.m_xformHeaders = &headerBuffer;
        view.m_needTransmissionEval = true;
    }
    ~ShadowScene()
    {
        // Nodes are released in reverse order of creation. The material goes before the shader
        // nodes, because its surface points at one of them.
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) (*it)->removeReference();
        glass->removeReference();
        for (ShaderNodeBase* n : owned) delete n;
    }

    // Members are initialised in this order: the device before the entry that wraps it, and the
    // factory before the material system and the integrator that take its address. Reordering them
    // would hand out pointers to objects not yet built.
    kvn::Device* device = hostDevice();
    DeviceExt ext{device};
    NodeFactory factory;
    MaterialSystem system{&factory, nullptr};
    BenchIntegrator integrator{&factory, &ext};
    GraphMaterialDesc* glass = nullptr;
    std::vector<ShaderNodeBase*> owned;
    std::vector<Node*> nodes;
    kvn::Buffer<char> headerBuffer;
    IntegratorCpuShared::HostRayScene view;
    Options options;
};

void BM_ShadowRays(benchmark::State& state)
{
    ShadowScene scene(int(state.range(0)));
    IntegratorCpuShared::RayCastInputs in;
    in.m_rayFlags = XF_VISIBLE_SHADOW;
    double sum = 0.0;
    uint32_t k = 0;
    for (auto _ : state)
    {
        // The target point walks over the pane from -0.9 to just under 0.9 (at most -0.9 + 1.8 *
        // 96 / 97 = 0.88 in x), inside its -1 to 1 extent. As 97 and 89 share no factor, a point
        // repeats only after 8,633 rays.
        const float x = -0.9f + 1.8f * float(k % 97) / 97.f, y = -0.9f + 1.8f * float(k % 89) / 89.f;
        ++k;
        in.m_from = float4{x, y, 0.f, 0.f};
        in.m_to = float4{x, y, 4.f, 0.f};
        float4 tr;
        scene.integrator.castRay(in, scene.view, tr, scene.options, Tarnel::RandomNumberCmj(uint2{k, 1u}, 4),
                                 RayCone{0.f, 0.f, 0.f, 0.f}, TN_INVALID_IDX);
        sum += double(tr.x);
    }
    // Keeps the summed transmission observable, so the compiler cannot drop the ray casts.
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ShadowRays)->Arg(0)->Arg(2);

void BM_TileLineJobs(benchmark::State& state)
{
    kvn::Device* device = hostDevice();
    DeviceExt ext(device);
    NodeFactory factory;
    BenchIntegrator integrator(&factory, &ext);
    Options options;
    // The benchmark's argument is the worker count; the integrator finds the pool through the
    // options.
    Tarnel::ThreadPool pool(int(state.range(0)));
    options.m_threadPool = &pool;
    std::vector<int2> tiles;
    // Origins of a 16 x 16 grid of tiles that exactly covers the 256 x 256 image: tile 17 starts
    // at (16, 16).
    for (int t = 0; t < 256; ++t) tiles.push_back({(t % 16) * 16, (t / 16) * 16});
    for (auto _ : state)
        integrator.renderTiles(nullptr, nullptr, {256, 256}, {256, 256}, tiles.data(), 256, options, nullptr);
    // An item is one tile line, 256 * 16 = 4,096 of them per iteration.
    state.SetItemsProcessed(int64_t(state.iterations()) * 256 * 16);
}
// Wall time is needed because work is done on pool threads, which the calling thread's CPU time
// would not show.
BENCHMARK(BM_TileLineJobs)->Arg(1)->Arg(2)->Arg(4)->UseRealTime();
} // namespace
