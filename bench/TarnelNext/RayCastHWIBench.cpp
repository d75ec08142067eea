// The hardware-intersection path against its peers in the same process:
// - Bvh4 conversion of a mesh of about 1M triangles (a bumpy grid of 708 x 708
//   quads) beside the four-wide FatBVH build it converts: time and heap peak
//   of each ("convertShare" = conversion time / build time).
// - castRays of RayCastHWI (reference model on PoCL) beside RayCastSimple on
//   the same scene and rays (the grid of the two-level device benchmark and
//   two instances of it, 1M segments from above): "hwiShare" = two-level
//   time / hardware-path time. Both include FillHitsKernel.
#include "../Kzr/support/HeapCount.h"

#include "Common/NodeFactory.h"
#include "Core/InstancedShape.h"
#include "Core/PolygonMesh.h"
#include "Core/WorldGpu.h"
#include "RayCast/Bvh4.h"
#include "RayCast/FatBVH.h"
#include "RayCast/RayCastHWI.h"
#include "RayCast/RayCastHWIImpl.h"
#include "RayCast/RayCastImpl.h"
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
#include <random>
#include <string>
#include <vector>

namespace
{
using namespace TarnelNext;

// Runs the callable once and returns its wall-clock seconds. Work queued on a device counts only
// if the callable waits for it, which is why the cast lambdas below end in waitForCompletion.
double seconds(const auto& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A bumpy grid of n x n quads with its leaves (two per quad) and boxes.
struct GridMesh
{
    // GridMesh has no destructor to release this node: a benchmark that builds one calls
    // removeReference on it at its end.
    PolygonMesh* mesh = nullptr;
    // Parallel to boxes: entry i of both describes the same triangle, and quad f owns entries 2f
    // and 2f + 1.
    std::vector<FatBVH::LeafNode> leaves;
    std::vector<Aabb> boxes;

    GridMesh(NodeFactory& factory, int n)
    {
        std::vector<float> v;
        std::vector<int32_t> idx;
        for (int y = 0; y <= n; ++y)
            for (int x = 0; x <= n; ++x)
                v.insert(v.end(), {float(x), float(y), 2.f * std::sin(x * 0.3f) * std::cos(y * 0.2f)});
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
            {
                // Row-major index of the quad's first corner; the other three follow in order
                // around the quad. For n = 2, quad (1, 1) gives a = 4 and corners 4, 5, 8, 7.
                const int a = y * (n + 1) + x;
                idx.insert(idx.end(), {a, a + 1, a + n + 2, a + n + 1});
            }
        mesh = dynamic_cast<PolygonMesh*>(factory.create(0, 0));
        mesh->vertices().setSize(v.size());
        std::memcpy(mesh->vertices().getPtr(), v.data(), v.size() * 4);
        std::vector<int32_t> counts(idx.size() / 4, 4);
        mesh->setIndices(PolygonMesh::INDEX_VTX, idx.data(), counts.data(), int32_t(counts.size()), 4);
        mesh->computeLocalAabb();
        for (size_t f = 0; f < counts.size(); ++f)
        {
            const int32_t* k = &idx[4 * f];
            // Each quad is split along the diagonal from corner 0 to corner 2. The corners grown
            // into a box must be those of the leaf pushed at the same position.
            Aabb b0, b1;
            for (int c : {0, 1, 2}) b0.grow(float4{v[3 * k[c]], v[3 * k[c] + 1], v[3 * k[c] + 2], 0.f});
            for (int c : {0, 2, 3}) b1.grow(float4{v[3 * k[c]], v[3 * k[c] + 1], v[3 * k[c] + 2], 0.f});
            leaves.push_back({uint32_t(f), uint32_t(k[0]), uint32_t(k[1]), uint32_t(k[2])});
            // Both halves keep face number f, and the flag bit tells them apart. The corners start
            // at 2 here but at 0 in the box loop, which makes no difference to a bounding box.
            leaves.push_back({uint32_t(f) | BVH_SECOND_TRI, uint32_t(k[2]), uint32_t(k[3]), uint32_t(k[0])});
            boxes.push_back(b0);
            boxes.push_back(b1);
        }
    }
};

void BM_Bvh4AgainstFatBvhBuild(benchmark::State& state)
{
    NodeFactory factory;
    GridMesh g(factory, 708);
    double buildTime = 0, convertTime = 0;
    int64_t buildPeak = 0, convertPeak = 0;
    uint32_t slots = 0;
    // Each pass builds and converts from scratch. The peaks keep the largest pass, while the times
    // are summed and averaged after the loop.
    for (auto _ : state)
    {
        auto* bvh = new FatBVH();
        // Taken after the FatBVH object is allocated, so the peak covers what build allocates and
        // not the object itself.
        int64_t base = HeapCount::StartPeak();
        buildTime += seconds([&] { bvh->build(g.leaves.data(), g.boxes.data(), int(g.leaves.size()), true); });
        buildPeak = std::max(buildPeak, HeapCount::PeakAbove(base));
        Bvh4NodeMap map;
        Bvh4ShapeMaps none;
        // A new base, taken while the built tree is still alive, keeps that tree's memory out of
        // the conversion peak.
        base = HeapCount::StartPeak();
        Bvh4<FatBVH>* b4 = nullptr;
        convertTime += seconds([&] { b4 = new Bvh4<FatBVH>(bvh, 1, false, g.boxes.data(), map, none, g.mesh, true); });
        convertPeak = std::max(convertPeak, HeapCount::PeakAbove(base));
        slots = b4->getTotalNodes();
        b4->removeReference();
        bvh->removeReference();
    }
    const double it = double(state.iterations());
    state.counters["triangles"] = double(g.leaves.size());
    state.counters["buildSeconds"] = buildTime / it;
    state.counters["convertSeconds"] = convertTime / it;
    state.counters["convertShare"] = buildTime > 0 ? convertTime / buildTime : 0;
    state.counters["buildPeakMB"] = double(buildPeak) / (1 << 20);
    state.counters["convertPeakMB"] = double(convertPeak) / (1 << 20);
    state.counters["slots"] = slots;
    g.mesh->removeReference();
}

void BM_RayCastHWIAgainstSimple(benchmark::State& state)
{
    constexpr int kGrid = 317;
    constexpr size_t kRays = size_t(1) << 20;
    constexpr float kTop = 10.f, kBottom = -10.f;
    // The grid is 317 wide, so these shifts put the three copies at x 0 to 317, 330 to 647 and 660
    // to 977, with gaps of 13 where a ray can miss.
    constexpr float kShift[3] = {0.f, 330.f, 660.f};
    // The last argument of 0 keeps a value that is already in the environment, so both settings
    // can be overridden from the shell.
    setenv("KVN_CPU_AS_GPU", "1", 0);
    setenv("POCL_CACHE_DIR", (std::string(TARNEL_BENCH_KERNEL_CACHE) + "/pocl").c_str(), 0);
    if (!kvn::init(kvn::DEVICE_TYPE_CL))
    {
        state.SkipWithError("no OpenCL on this machine");
        return;
    }
    kvn::setCacheDirectory(TARNEL_BENCH_KERNEL_CACHE);
    kvn::Device* device = kvn::DeviceUtils::allocate(kvn::DEVICE_TYPE_CL, kvn::DeviceUtils::Config());
    if (!device || !device->isValid())
    {
        state.SkipWithError("no OpenCL device");
        return;
    }
    NodeFactory factory;
    GridMesh g(factory, kGrid);
    PolygonMesh* mesh = g.mesh;
    {
        auto* bvh = new FatBVH();
        bvh->build(g.leaves.data(), g.boxes.data(), int(g.leaves.size()), true);
        PolygonMeshState& st = mesh->getState();
        // The trees are attached to the mesh by hand, and this has to happen before the casters
        // compile the scene.
        st.m_bvh = bvh;
        Bvh4ShapeMaps none;
        auto* b4 = new Bvh4<FatBVH>(bvh, mesh->getXformId(), false, g.boxes.data(), st.m_bvh2Bvh4NodesIdxMap, none,
                                    mesh, true);
        st.m_bvh4 = b4;
        st.m_bvh4Nodes = b4->getTotalNodes();
    }
    auto* first = dynamic_cast<InstancedShape*>(factory.create(0, 2));
    auto* second = dynamic_cast<InstancedShape*>(factory.create(0, 2));
    first->setParent(mesh);
    second->setParent(mesh);
    first->setTranslation(float4{kShift[1], 0.f, 0.f, 0.f}, 0);
    second->setTranslation(float4{kShift[2], 0.f, 0.f, 0.f}, 0);
    // Indexed by transform id, so the ids of the three nodes must stay below 16. Slots that no
    // node fills remain zero.
    std::vector<XformNodeHeader> headers(16);
    std::memset(headers.data(), 0, headers.size() * sizeof(XformNodeHeader));
    Tarnel::Array<const TransformNode*, 128> nodes;
    for (const TransformNode* n : {static_cast<TransformNode*>(mesh), static_cast<TransformNode*>(first),
                                   static_cast<TransformNode*>(second)})
    {
        setBaseInfo(headers[n->getXformId()], *n);
        nodes.pushBack(n);
    }
    std::mt19937 random(7);
    std::uniform_real_distribution<float> across(0.f, kShift[2] + kGrid), side(0.f, float(kGrid)), tilt(-0.5f, 0.5f);
    std::vector<float> rays(8 * kRays);
    for (size_t r = 0; r < kRays; ++r)
    {
        const float x = across(random), y = side(random), len = kTop - kBottom;
        // Eight floats per ray: origin, 0, direction, 1. The direction is the whole segment, not a
        // unit vector: it drops 20 from z = 10 to z = -10, past bumps that stay within 2 of zero,
        // and drifts up to 10 sideways on each axis.
        const float record[8] = {x, y, kTop, 0.f, tilt(random) * len, tilt(random) * len, kBottom - kTop, 1.f};
        std::memcpy(&rays[8 * r], record, sizeof(record));
    }
    {
        // compile takes a writable header array, so each caster gets its own copy and its own
        // device buffer. The upload follows both compile calls and carries the headers as compile
        // left them.
        std::vector<XformNodeHeader> hwiHeaders = headers, simpleHeaders = headers;
        RayCastHWI hwi(device);
        RayCastSimple simple(device);
        hwi.compile(device, &factory, hwiHeaders.data(), nodes);
        simple.compile(device, &factory, simpleHeaders.data(), nodes);
        kvn::Buffer<char> hwiHeaderBuf, simpleHeaderBuf, rayBuf, aux;
        kvn::Buffer<u32> indices, count, flags;
        kvn::Buffer<float4> transmission;
        kvn::Buffer<ShaderInputs> shading;
        for (auto [buf, h] : {std::pair{&hwiHeaderBuf, &hwiHeaders}, std::pair{&simpleHeaderBuf, &simpleHeaders}})
        {
            buf->allocate(device, int64_t(h->size() * sizeof(XformNodeHeader)));
            device->copyH2D(buf, h->data(), buf->getByteSize(), 0, nullptr);
        }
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
        // 32 bytes of head plus 112 per ray, here 117440544, rounded up below to whole
        // ShaderInputs elements.
        const uint64_t bytes = 32 + 112ull * kRays;
        shading.allocate(device, int64_t((bytes + sizeof(ShaderInputs) - 1) / sizeof(ShaderInputs)));
        // Each word packs one value into the top 8 bits and another into the low 24, so kRays must
        // stay below 2^24. In words 1 to 5 the low part is the running sum of the top parts since
        // word 1: 0, 40, 48, 80, 96. The last ends at 96 + 16 = 112, the per-ray size above.
        uint32_t head[8] = {(32u << 24) | u32(kRays), 40u << 24, (8u << 24) | 40u, (32u << 24) | 48u,
                            (16u << 24) | 80u, (16u << 24) | 96u, 0, 0};
        device->copyH2D(&shading, head, sizeof(head), 0, nullptr);
        // Finishes the set-up copies so that none of them runs into a timed cast.
        device->waitForCompletion();
        // Both lambdas pass the same shading and transmission buffers. The wait inside each keeps
        // the two casts from overlapping and stops the clock only when the device is done.
        auto castHwi = [&] {
            hwi.castRays(&indices, int(kRays), &count, &flags, &hwiHeaderBuf, &aux, &rayBuf, &shading, &transmission,
                         0.f, 0);
            device->waitForCompletion();
        };
        auto castSimple = [&] {
            simple.castRays(&indices, int(kRays), &count, &flags, &simpleHeaderBuf, &aux, &rayBuf, &shading,
                            &transmission, 0.f, 0);
            device->waitForCompletion();
        };
        // The first casts build the programs.
        castHwi();
        castSimple();
        double hwiTime = 0, simpleTime = 0;
        // Both casts run in each iteration, so the benchmark's own time is their sum; the counters
        // below separate them.
        for (auto _ : state)
        {
            hwiTime += seconds(castHwi);
            simpleTime += seconds(castSimple);
        }
        std::vector<HitMin> a(kRays), b(kRays);
        // Reads the hits left by each caster's last cast. The copy counts 12 bytes per ray, so
        // HitMin must have that size for a[r] to belong to ray r.
        device->copyD2H(a.data(), hwi.impl().m_hits.get(), int64_t(kRays * 12), 0, nullptr);
        device->copyD2H(b.data(), simple.impl().m_hits.get(), int64_t(kRays * 12), 0, nullptr);
        device->waitForCompletion();
        size_t agree = 0;
        for (size_t r = 0; r < kRays; ++r) agree += a[r].m_idx == b[r].m_idx && a[r].m_shapeIdx == b[r].m_shapeIdx;
        const double casts = double(kRays) * double(state.iterations());
        state.counters["hwiRaysPerSec"] = hwiTime > 0 ? casts / hwiTime : 0;
        state.counters["simpleRaysPerSec"] = simpleTime > 0 ? casts / simpleTime : 0;
        // Simple time over hardware time, so above 1 the hardware path was faster: 2 s against 1 s
        // gives 2.
        state.counters["hwiShare"] = hwiTime > 0 ? simpleTime / hwiTime : 0;
        state.counters["hitAgreement"] = double(agree) / double(kRays);
    }
    // The block above has ended, so the casters and device buffers are gone before the nodes and
    // then the device are released. The instances go before the mesh that is their parent.
    second->removeReference();
    first->removeReference();
    mesh->removeReference();
    kvn::DeviceUtils::deallocate(device);
    kvn::quit(kvn::DEVICE_TYPE_CL);
}
} // namespace

BENCHMARK(BM_Bvh4AgainstFatBvhBuild)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_RayCastHWIAgainstSimple)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
