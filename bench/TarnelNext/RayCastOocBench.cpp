// The out-of-core geometry caster on PoCL with its cache at 25%, 50% and
// 100% of the scene's paged bytes, beside the two-level caster on the same
// scene and rays: eight bumpy grids of 96 x 96 quads side by side, 256k
// segments cast from above. Counters: "vsSimple" (paged cast time / two-level
// cast time), "uploadMB" (MiB copied into the cache per cast), "passes"
// (traversal plus fill passes of the last cast).
#include "Common/NodeFactory.h"
#include "Core/PolygonMesh.h"
#include "Core/WorldGpu.h"
#include "RayCast/FatBVH.h"
#include "RayCast/MeshBlocks.h"
#include "RayCast/RayCastOoc.h"
#include "RayCast/RayCastOocImpl.h"
#include "RayCast/RayCastSimple.h"

#include <kvn/Buffer.h>
#include <kvn/Device.h>
#include <kvn/DeviceUtils.h>
#include <kvn/KernelCache.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
using namespace TarnelNext;

constexpr int kGrid = 96;
constexpr int kMeshes = 8;
constexpr size_t kRays = size_t(1) << 18;

// The destructor can release the meshes while the factory still exists, because members are
// destroyed after the destructor body.
struct Scene
{
    NodeFactory factory;
    std::vector<PolygonMesh*> meshes;
    std::vector<XformNodeHeader> headers;
    Tarnel::Array<const TransformNode*, 128> nodes;
    uint64_t pagedBytes = 0;

    // Headers are indexed by transform id, so the ids must stay below 64.
    Scene() : headers(64)
    {
        std::memset(headers.data(), 0, headers.size() * sizeof(XformNodeHeader));
        for (int m = 0; m < kMeshes; ++m)
        {
            std::vector<float> v;
            std::vector<int32_t> idx;
            // Positions are baked into the vertices: mesh m starts at x = 100m, so the last one
            // spans 700 to 796, with gaps of 4 between neighbours. Adding m to the sine phase
            // gives each mesh its own bumps.
            const float x0 = float(m) * (kGrid + 4);
            for (int y = 0; y <= kGrid; ++y)
                for (int x = 0; x <= kGrid; ++x)
                    v.insert(v.end(), {x0 + float(x), float(y), std::sin(x * 0.3f + m) * std::cos(y * 0.2f)});
            for (int y = 0; y < kGrid; ++y)
                for (int x = 0; x < kGrid; ++x)
                {
                    const int a = y * (kGrid + 1) + x;
                    idx.insert(idx.end(), {a, a + 1, a + kGrid + 2, a + kGrid + 1});
                }
            auto* mesh = dynamic_cast<PolygonMesh*>(factory.create(0, 0));
            mesh->vertices().setSize(v.size());
            std::memcpy(mesh->vertices().getPtr(), v.data(), v.size() * 4);
            std::vector<int32_t> counts(idx.size() / 4, 4);
            mesh->setIndices(PolygonMesh::INDEX_VTX, idx.data(), counts.data(), int32_t(counts.size()), 4);
            mesh->computeLocalAabb();
            std::vector<FatBVH::LeafNode> leaves;
            std::vector<Aabb> boxes;
            for (size_t f = 0; f < counts.size(); ++f)
            {
                const int32_t* k = &idx[4 * f];
                // Quads are split along the diagonal from corner 0 to corner 2. Leaves and boxes
                // are pushed in step, so quad f owns entries 2f and 2f + 1 in both.
                Aabb b0, b1;
                for (int c : {0, 1, 2}) b0.grow(float4{v[3 * k[c]], v[3 * k[c] + 1], v[3 * k[c] + 2], 0.f});
                for (int c : {0, 2, 3}) b1.grow(float4{v[3 * k[c]], v[3 * k[c] + 1], v[3 * k[c] + 2], 0.f});
                leaves.push_back({uint32_t(f), uint32_t(k[0]), uint32_t(k[1]), uint32_t(k[2])});
                leaves.push_back({uint32_t(f) | BVH_SECOND_TRI, uint32_t(k[2]), uint32_t(k[3]), uint32_t(k[0])});
                boxes.push_back(b0);
                boxes.push_back(b1);
            }
            auto* bvh = new FatBVH();
            bvh->build(leaves.data(), boxes.data(), int(leaves.size()), true);
            mesh->getState().m_bvh = bvh;
            setBaseInfo(headers[mesh->getXformId()], *mesh);
            nodes.pushBack(mesh);
            meshes.push_back(mesh);
            // Each of a mesh's three blocks goes through round16 before it is added. The sum is
            // the 100% from which the benchmark derives the cache size, so a further kind of paged
            // block would have to be counted here too.
            pagedBytes += MeshBlocks::round16(MeshBlocks::meshTree(*bvh).size()) +
                          MeshBlocks::round16(MeshBlocks::faceBlockSize(*mesh)) +
                          MeshBlocks::round16(mesh->getVtxBufferSize());
        }
    }
    ~Scene()
    {
        for (PolygonMesh* m : meshes) m->removeReference();
    }
};

// Buffers shared by both casters. The constructor only allocates headerBuf: setHeaders must fill
// it before the first cast, and again when another caster takes over.
struct Rays
{
    kvn::Buffer<char> headerBuf, rayBuf, aux;
    kvn::Buffer<u32> indices, count, flags;
    kvn::Buffer<float4> transmission;
    kvn::Buffer<ShaderInputs> shading;

    Rays(kvn::Device* device, const std::vector<XformNodeHeader>& headers)
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> across(0.f, float(kMeshes * (kGrid + 4))), side(0.f, float(kGrid));
        std::vector<float> rays(8 * kRays);
        for (size_t r = 0; r < kRays; ++r)
        {
            // The segments are all parallel and run from z = 5 to z = -5, through bumps that stay
            // within 1 of zero. A ray that comes down in a gap between two meshes misses.
            const float record[8] = {across(random), side(random), 5.f, 0.f, 0.3f, 0.2f, -10.f, 1.f};
            std::memcpy(&rays[8 * r], record, sizeof(record));
        }
        headerBuf.allocate(device, int64_t(headers.size() * sizeof(XformNodeHeader)));
        rayBuf.allocate(device, int64_t(rays.size() * 4));
        device->copyH2D(&rayBuf, rays.data(), rayBuf.getByteSize(), 0, nullptr);
        aux.allocate(device, 16);
        std::vector<u32> idx(kRays);
        for (size_t i = 0; i < kRays; ++i) idx[i] = u32(i);
        indices.allocate(device, int64_t(kRays));
        device->copyH2D(&indices, idx.data(), int64_t(kRays * 4), 0, nullptr);
        const u32 n = u32(kRays), visible = XF_VISIBLE_ALL;
        count.allocate(device, 1);
        device->copyH2D(&count, &n, 4, 0, nullptr);
        flags.allocate(device, int64_t(kRays));
        device->fill(&flags, &visible, 4);
        transmission.allocate(device, int64_t(kRays));
        // 32 + 112 x 262144 = 29360160 bytes, rounded up to whole ShaderInputs elements.
        const uint64_t bytes = 32 + 112ull * kRays;
        shading.allocate(device, int64_t((bytes + sizeof(ShaderInputs) - 1) / sizeof(ShaderInputs)));
        // Top byte and low 24 bits hold separate values. From word 1 to word 5 each low part is
        // where the entry before it ends: 40 at 0, 8 at 40, 32 at 48, 16 at 80, 16 at 96, for 112
        // in all.
        uint32_t head[8] = {(32u << 24) | u32(kRays), 40u << 24, (8u << 24) | 40u, (32u << 24) | 48u,
                            (16u << 24) | 80u, (16u << 24) | 96u, 0, 0};
        device->copyH2D(&shading, head, sizeof(head), 0, nullptr);
        // The copies must finish before the constructor returns, since the host arrays they read
        // die with it.
        device->waitForCompletion();
    }

    void setHeaders(kvn::Device* device, const std::vector<XformNodeHeader>& headers)
    {
        // Copies the full size of headerBuf, so the vector must hold at least as many headers as
        // the one given to the constructor.
        device->copyH2D(&headerBuf, headers.data(), headerBuf.getByteSize(), 0, nullptr);
        device->waitForCompletion();
    }

    double cast(kvn::Device* device, RayCastBase& caster)
    {
        const auto t0 = std::chrono::steady_clock::now();
        caster.castRays(&indices, int(kRays), &count, &flags, &headerBuf, &aux, &rayBuf, &shading, &transmission, 0.f,
                        0);
        // Without this wait the clock could stop while the cast is still running on the device.
        device->waitForCompletion();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
};

kvn::Device* clDevice()
{
    setenv("KVN_CPU_AS_GPU", "1", 0);
    setenv("POCL_CACHE_DIR", (std::string(TARNEL_BENCH_KERNEL_CACHE) + "/pocl").c_str(), 0);
    if (!kvn::init(kvn::DEVICE_TYPE_CL)) return nullptr;
    kvn::setCacheDirectory(TARNEL_BENCH_KERNEL_CACHE);
    // Allocated once and shared by the runs at all three cache sizes. A null result is kept too,
    // so later runs are skipped as well.
    static kvn::Device* device = kvn::DeviceUtils::allocate(kvn::DEVICE_TYPE_CL, kvn::DeviceUtils::Config());
    return device && device->isValid() ? device : nullptr;
}

void BM_RayCastOoc(benchmark::State& state)
{
    kvn::Device* device = clDevice();
    if (!device)
    {
        state.SkipWithError("no OpenCL device");
        return;
    }
    Scene scene;
    Rays rays(device, scene.headers);
    double simpleSeconds = 0.0;
    {
        // compile gets a writable array, so each caster starts from its own copy of the scene's
        // headers, which is uploaded only after compile.
        std::vector<XformNodeHeader> h = scene.headers;
        RayCastSimple simple(device);
        simple.compile(device, &scene.factory, h.data(), scene.nodes);
        rays.setHeaders(device, h);
        rays.cast(device, simple); // builds the programs
        for (int i = 0; i < 3; ++i) simpleSeconds += rays.cast(device, simple) / 3.0;
    }
    std::vector<XformNodeHeader> h = scene.headers;
    // Multiplying before dividing keeps the integer percentage precise: 10000000 paged bytes at 25
    // give 2500000, plus 4096 makes 2504096. With the extra 4096 the run at 100 gets slightly more
    // than the scene's paged bytes.
    RayCastOoc ooc(device, scene.pagedBytes * uint64_t(state.range(0)) / 100 + 4096);
    ooc.compile(device, &scene.factory, h.data(), scene.nodes);
    // Replaces the two-level caster's headers, which are still in the shared buffer.
    rays.setHeaders(device, h);
    rays.cast(device, ooc); // builds the programs
    double total = 0.0, uploaded = 0.0;
    int casts = 0;
    for (auto _ : state)
    {
        // The device headers keep the placements of the casts before: a
        // cache that holds the scene places nothing, a smaller one pages.
        const double s = rays.cast(device, ooc);
        // With UseManualTime the benchmark takes its time from this call, so only the cast itself
        // counts.
        state.SetIterationTime(s);
        total += s;
        uploaded += double(ooc.impl().m_uploadedBytes);
        ++casts;
    }
    // Above 1 the paged cast is slower: a mean of 0.6 s against 0.2 s gives 3. The test on casts
    // avoids a division by zero.
    state.counters["vsSimple"] = casts ? total / casts / simpleSeconds : 0.0;
    state.counters["uploadMB"] = casts ? uploaded / casts / 1048576.0 : 0.0;
    state.counters["passes"] = double(ooc.impl().m_traversalPasses + ooc.impl().m_fillPasses);
    state.counters["sceneMB"] = double(scene.pagedBytes) / 1048576.0;
    state.SetItemsProcessed(int64_t(casts) * int64_t(kRays));
}
BENCHMARK(BM_RayCastOoc)->Arg(25)->Arg(50)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

