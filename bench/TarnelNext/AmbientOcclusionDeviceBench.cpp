// One pass of the ray-cast test program (camera rays, their cast, occlusion
// rays, their cast, the occlusion fill) at 512 x 512 on PoCL beside the two
// bare castRays calls of the same rays. "castShare" (bare cast time / pass
// time) is the fraction of the pass spent in ray casting; the rest is the
// program's own kernels.
#include "Common/NodeFactory.h"
#include "Core/ClKernels/KernelSourceLists.h"
#include "Core/PolygonMesh.h"
#include "Core/WorldGpu.h"
#include "RayCast/FatBVH.h"
#include "RayCast/RayCastSimple.h"

#include <kvn/Buffer.h>
#include <kvn/Device.h>
#include <kvn/DeviceUtils.h>
#include <kvn/KernelCache.h>
#include <kvn/Launcher.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace TarnelNext;

constexpr int kRes = 512;
constexpr int kTile = 16;
// 32 x 32 = 1024 tiles, which cover the image exactly only while kTile divides kRes. kSlots is
// then 262144, one ray slot per pixel.
constexpr int kTiles = (kRes / kTile) * (kRes / kTile);
constexpr int kSlots = kRes * kRes;
constexpr int kGrid = 128;

// Wall time of one call. Work queued on the device counts only if f waits for it, which is why the
// timed calls below end in waitForCompletion.
double seconds(const auto& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A bumpy grid of quads below the camera's view axis and a wall behind it.
PolygonMesh* bumpyGrid(NodeFactory& factory)
{
    std::vector<float> v;
    std::vector<int32_t> idx;
    // 129 x 129 vertices: x runs from -8 to 8, z from 0 to -16, and the height stays within 0.3 of
    // -1.
    for (int y = 0; y <= kGrid; ++y)
        for (int x = 0; x <= kGrid; ++x)
            v.insert(v.end(), {float(x) / 8.f - 8.f, 0.3f * std::sin(x * 0.4f) * std::cos(y * 0.3f) - 1.f,
                               -float(y) / 8.f});
    for (int y = 0; y < kGrid; ++y)
        for (int x = 0; x < kGrid; ++x)
        {
            // Vertices lie row by row, kGrid + 1 to a row. For x = 2, y = 1 the corner a is 131
            // and the quad is 131, 260, 261, 132.
            const int a = y * (kGrid + 1) + x;
            idx.insert(idx.end(), {a, a + kGrid + 1, a + kGrid + 2, a + 1});
        }
    auto* mesh = dynamic_cast<PolygonMesh*>(factory.create(0, 0));
    // The size is in floats, not vertices, hence four bytes per element in the copy.
    mesh->vertices().setSize(v.size());
    std::memcpy(mesh->vertices().getPtr(), v.data(), v.size() * 4);
    std::vector<int32_t> counts(idx.size() / 4, 4);
    mesh->setIndices(PolygonMesh::INDEX_VTX, idx.data(), counts.data(), int32_t(counts.size()), 4);
    mesh->computeLocalAabb();
    std::vector<FatBVH::LeafNode> leaves;
    std::vector<Aabb> boxes;
    // Each quad is split along the diagonal from corner 0 to corner 2. Leaves and boxes are pushed
    // in step, so boxes[i] bounds the triangle of leaves[i]; quad f fills entries 2f and 2f + 1.
    for (size_t f = 0; f < counts.size(); ++f)
    {
        const int32_t* k = &idx[4 * f];
        Aabb b0, b1;
        for (int c : {0, 1, 2}) b0.grow(float4{v[3 * k[c]], v[3 * k[c] + 1], v[3 * k[c] + 2], 0.f});
        for (int c : {0, 2, 3}) b1.grow(float4{v[3 * k[c]], v[3 * k[c] + 1], v[3 * k[c] + 2], 0.f});
        leaves.push_back({uint32_t(f), uint32_t(k[0]), uint32_t(k[1]), uint32_t(k[2])});
        // The second triangle keeps the face number and is told apart by the flag bit, so face
        // numbers must stay clear of that bit.
        leaves.push_back({uint32_t(f) | BVH_SECOND_TRI, uint32_t(k[2]), uint32_t(k[3]), uint32_t(k[0])});
        boxes.push_back(b0);
        boxes.push_back(b1);
    }
    auto* bvh = new FatBVH();
    bvh->build(leaves.data(), boxes.data(), int(leaves.size()), true);
    mesh->getState().m_bvh = bvh;
    return mesh;
}

void BM_RayCastTestPassAgainstBareCasts(benchmark::State& state)
{
    // The final 0 leaves a value already in the environment untouched. Both variables are set
    // ahead of kvn::init, before the OpenCL runtime starts.
    setenv("KVN_CPU_AS_GPU", "1", 0);
    setenv("POCL_CACHE_DIR", (std::string(TARNEL_BENCH_KERNEL_CACHE) + "/pocl").c_str(), 0);
    if (!kvn::init(kvn::DEVICE_TYPE_CL))
    {
        state.SkipWithError("no OpenCL on this machine");
        return;
    }
    kvn::setCacheDirectory(TARNEL_BENCH_KERNEL_CACHE);
    kvn::Device* d = kvn::DeviceUtils::allocate(kvn::DEVICE_TYPE_CL, kvn::DeviceUtils::Config());
    if (!d || !d->isValid())
    {
        state.SkipWithError("no OpenCL device");
        return;
    }
    NodeFactory factory;
    PolygonMesh* mesh = bumpyGrid(factory);
    {
        std::vector<XformNodeHeader> headers(16);
        // Headers other than the mesh's and the camera's stay zero. The mesh's id must be below 16
        // and differ from the camera's slot, 15.
        std::memset(headers.data(), 0, headers.size() * sizeof(XformNodeHeader));
        setBaseInfo(headers[mesh->getXformId()], *mesh);
        Tarnel::Array<const TransformNode*, 128> nodes;
        nodes.pushBack(mesh);
        RayCastSimple caster(d);
        caster.compile(d, &factory, headers.data(), nodes);
        const u32 cameraUid = 15;
        // The identity rotation; a zeroed quaternion would be no rotation at all. The rest of the
        // camera's header stays zero.
        headers[cameraUid].m_quaternion = float4{0.f, 0.f, 0.f, 1.f};

        const ClKernels::SourceList list = ClKernels::programSources(ClKernels::Program::RayCastTest);
        const auto kernel = [&](const char* name) {
            return d->getKernel("TarnelNextBench/RayCastTest", name, "-D TN_CMJ=1", list.m_texts, list.m_count,
                                nullptr, 0, true);
        };
        const kvn::Kernel* gen = kernel("PrimaryRayGenKernel");
        const kvn::Kernel* sample = kernel("SampleAoRayKernel");
        const kvn::Kernel* fill = kernel("FillAoKernel");
        if (!gen || !sample || !fill)
        {
            state.SkipWithError("the ray-cast test program does not build");
            mesh->removeReference();
            kvn::DeviceUtils::deallocate(d);
            return;
        }

        CameraDataType camera;
        std::memset(&camera, 0, sizeof camera);
        camera.m_type = CAM_PERSP;
        camera.m_fov = 1.f;
        kvn::Buffer<CameraDataType> cameraBuf;
        cameraBuf.allocate(d, 1);
        d->copyH2D(&cameraBuf, &camera, sizeof camera, 0, nullptr);
        kvn::Buffer<char> headerBuf, aux, rays;
        headerBuf.allocate(d, int64_t(headers.size() * sizeof(XformNodeHeader)));
        d->copyH2D(&headerBuf, headers.data(), headerBuf.getByteSize(), 0, nullptr);
        aux.allocate(d, 256);
        d->clear(&aux);
        std::vector<int2> origins;
        // Tile origins in pixels, row by row: {0, 0}, {16, 0} and on to {496, 496}, which makes
        // kTiles entries.
        for (int y = 0; y < kRes; y += kTile)
            for (int x = 0; x < kRes; x += kTile) origins.push_back({x, y});
        kvn::Buffer<int2> tiles;
        tiles.allocate(d, kTiles);
        d->copyH2D(&tiles, origins.data(), int64_t(origins.size() * sizeof(int2)), 0, nullptr);
        kvn::Buffer<int> counters;
        counters.allocate(d, kSlots);
        d->clear(&counters);
        kvn::Buffer<u32> rayIdx, counter, flags;
        kvn::Buffer<float4> transmission, rayData;
        kvn::Buffer<ShaderInputs> shading;
        kvn::Buffer<u16> dst;
        rayIdx.allocate(d, kSlots);
        counter.allocate(d, 1);
        flags.allocate(d, kSlots);
        rays.allocate(d, int64_t(kSlots) * 32);
        transmission.allocate(d, kSlots);
        rayData.allocate(d, kSlots);
        dst.allocate(d, int64_t(kSlots) * 4);
        // A header of 32 bytes, then 112 bytes per slot: 29360160 bytes in all. The allocation
        // counts whole ShaderInputs, so the division rounds up.
        const uint64_t bytes = 32 + 112ull * kSlots;
        shading.allocate(d, int64_t((bytes + sizeof(ShaderInputs) - 1) / sizeof(ShaderInputs)));
        // Each word packs a value into its top byte and another into the low 24 bits, so kSlots
        // must stay below 2^24. In words two to six the top bytes 40, 8, 32, 16 and 16 add up to
        // the 112 bytes per slot, and the low parts 0, 40, 48, 80 and 96 are their running
        // offsets.
        uint32_t head[8] = {(32u << 24) | u32(kSlots), 40u << 24, (8u << 24) | 40u, (32u << 24) | 48u,
                            (16u << 24) | 80u, (16u << 24) | 96u, 0, 0};
        d->copyH2D(&shading, head, sizeof(head), 0, nullptr);
        const u32 visible = XF_VISIBLE_ALL;
        d->fill(&flags, &visible, 4);
        const int2 res{kRes, kRes};
        const float4 one{1.f, 1.f, 1.f, 1.f};

        // Buffers are set first, then the constants from left to right, so the arguments at each
        // call must follow the kernel's parameter order and types.
        const auto launch = [&](const kvn::Kernel* k, std::initializer_list<kvn::BufferInfo> buffers, auto... values) {
            kvn::Launcher launcher(d, k);
            launcher.setBuffers(buffers.begin(), int32_t(buffers.size()));
            (launcher.setConst(values), ...);
            float ms = 0.f;
            // The kSlots work items divide evenly into 4096 groups of 64.
            launcher.launch2D(kSlots, 1, 64, 1, nullptr, ms);
        };
        const auto cast = [&] {
            // Transmission is reset to one before each cast, so nothing carries over from the cast
            // before. The fill is part of the cast time in the pass and in the bare calls alike.
            d->fill(&transmission, &one, 16);
            caster.castRays(&rayIdx, kSlots, &counter, &flags, &headerBuf, &aux, &rays, &shading, &transmission, 0.f,
                            0);
        };
        std::vector<char> primaryRays, aoRays;
        std::vector<u32> primaryIdx, aoIdx;
        u32 aoCount = 0;
        const auto pass = [&](bool keep) {
            d->clear(&rayData);
            d->clear(&dst);
            launch(gen, {{&cameraBuf, 0}, {&headerBuf, 0}, {&tiles, 0}, {&counters, 0}, {&rayIdx, 0}, {&rays, 0},
                         {&counter, 0}},
                   cameraUid, 100.f, kTile, kTiles, res, res);
            // The primary rays must be copied out here, since the sampling kernel is given the
            // same ray and index buffers for the occlusion rays.
            if (keep)
            {
                primaryRays.resize(size_t(rays.getByteSize()));
                primaryIdx.resize(kSlots);
                d->copyD2H(primaryRays.data(), &rays, rays.getByteSize(), 0, nullptr);
                d->copyD2H(primaryIdx.data(), &rayIdx, kSlots * 4, 0, nullptr);
            }
            cast();
            // The counter starts from zero for the occlusion rays; its value after the sampling
            // kernel is what aoCount keeps.
            d->clear(&counter);
            launch(sample, {{&tiles, 0}, {&counters, 0}, {&shading, 0}, {&rayIdx, 0}, {&rays, 0}, {&counter, 0},
                            {&rayData, 0}},
                   kTile, res, res, 2.f, 1e-4f);
            if (keep)
            {
                aoRays.resize(size_t(rays.getByteSize()));
                aoIdx.resize(kSlots);
                d->copyD2H(aoRays.data(), &rays, rays.getByteSize(), 0, nullptr);
                d->copyD2H(aoIdx.data(), &rayIdx, kSlots * 4, 0, nullptr);
                d->copyD2H(&aoCount, &counter, 4, 0, nullptr);
            }
            cast();
            launch(fill, {{&tiles, 0}, {&shading, 0}, {&rayIdx, 0}, {&rays, 0}, {&rayData, 0}, {&dst, 0}}, kTile);
            // The wait makes the timed pass cover finished work, and makes the host copies,
            // aoCount included, valid once pass(true) returns.
            d->waitForCompletion();
        };
        pass(true); // builds the programs and keeps both ray sets
        // The primary cast is given a count of one ray per slot, while the occlusion cast uses the
        // count read back in the kept pass.
        const u32 all = kSlots;
        const auto bare = [&] {
            d->copyH2D(&rays, primaryRays.data(), rays.getByteSize(), 0, nullptr);
            d->copyH2D(&rayIdx, primaryIdx.data(), kSlots * 4, 0, nullptr);
            d->copyH2D(&counter, &all, 4, 0, nullptr);
            // The uploads must finish before the clock starts, or part of their time would count
            // as casting. The same holds for the second ray set.
            d->waitForCompletion();
            double t = seconds([&] {
                cast();
                d->waitForCompletion();
            });
            d->copyH2D(&rays, aoRays.data(), rays.getByteSize(), 0, nullptr);
            d->copyH2D(&rayIdx, aoIdx.data(), kSlots * 4, 0, nullptr);
            d->copyH2D(&counter, &aoCount, 4, 0, nullptr);
            d->waitForCompletion();
            t += seconds([&] {
                cast();
                d->waitForCompletion();
            });
            return t;
        };
        double passTime = 0.0, castTime = 0.0;
        for (auto _ : state)
        {
            passTime += seconds([&] { pass(false); });
            // The bare casts are kept out of the benchmark's own time; bare() measures them with
            // its own clock.
            state.PauseTiming();
            castTime += bare();
            state.ResumeTiming();
        }
        state.counters["pixelsPerSec"] = passTime > 0 ? double(kSlots) * double(state.iterations()) / passTime : 0;
        state.counters["occlusionRays"] = double(aoCount);
        // Both sums cover the same number of iterations, so their ratio is the share per pass: 30
        // ms of casts beside a 40 ms pass give 0.75.
        state.counters["castShare"] = passTime > 0 ? castTime / passTime : 0;
    }
    mesh->removeReference();
    // The caster and the buffers lived in the block closed above, so they are destroyed before
    // their device is, and the runtime shuts down last.
    kvn::DeviceUtils::deallocate(d);
    kvn::quit(kvn::DEVICE_TYPE_CL);
}
} // namespace

// The count is fixed at three because each iteration also runs the uploads and bare casts, which
// the benchmark's own time does not show.
BENCHMARK(BM_RayCastTestPassAgainstBareCasts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
