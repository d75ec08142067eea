// Rays per second of the two-level caster's castRays on PoCL beside raw
// embree 3 on the same scene and rays, the scene and rays of the first
// engine's two-level cast benchmark (bench/Tarnel/TwoLevelCastBench): a bumpy
// grid of about 100k quads and two instances of it moved along x, 1M
// segments cast from above with a small tilt; embree on as many threads as
// PoCL uses (at most 4). "deviceShare" (embree time / device time) set
// beside that benchmark's own is the ratio of the two engines' casters, with
// embree as the common peer. castRays here includes FillHitsKernel.
#include "Common/NodeFactory.h"
#include "Core/InstancedShape.h"
#include "Core/PolygonMesh.h"
#include "Core/WorldGpu.h"
#include "RayCast/FatBVH.h"
#include "RayCast/RayCastImpl.h"
#include "RayCast/RayCastSimple.h"

#include <kvn/Buffer.h>
#include <kvn/Device.h>
#include <kvn/DeviceUtils.h>
#include <kvn/KernelCache.h>

#include <benchmark/benchmark.h>

#include <embree3/rtcore.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace TarnelNext;

// 317 x 317 gives 100,489 quads, on 318 x 318 = 101,124 vertices.
constexpr int kGrid = 317;
constexpr size_t kRays = size_t(1) << 20;
// The heights stay within -2 to 2, so a segment from z = 10 down to z = -10 crosses the whole
// surface.
constexpr float kTop = 10.f, kBottom = -10.f;
// One grid spans 0 to 317 in x, so steps of 330 keep the copies apart with gaps of 13, where a ray
// can miss.
constexpr float kShift[3] = {0.f, 330.f, 660.f};

struct Grid
{
    std::vector<float> v;
    std::vector<int32_t> idx;
    Grid()
    {
        for (int y = 0; y <= kGrid; ++y)
            for (int x = 0; x <= kGrid; ++x)
                v.insert(v.end(), {float(x), float(y), 2.f * std::sin(x * 0.3f) * std::cos(y * 0.2f)});
        for (int y = 0; y < kGrid; ++y)
            for (int x = 0; x < kGrid; ++x)
            {
                // Vertices are stored row by row, kGrid + 1 to a row, and the corners run around
                // the quad. For x = 2, y = 1: a = 320, and the quad is 320, 321, 639, 638.
                const int a = y * (kGrid + 1) + x;
                idx.insert(idx.end(), {a, a + 1, a + kGrid + 2, a + kGrid + 1});
            }
    }
};

// Wall time of one call. The callable must not return before its work is done, which is why cast
// waits for the device and embreeCast joins its threads.
double seconds(const auto& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_RayCastSimpleAgainstEmbree(benchmark::State& state)
{
    // The last argument 0 keeps a value already set in the environment. Both variables are set
    // ahead of kvn::init so that they are in place when the OpenCL runtime starts.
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
    const Grid g;
    NodeFactory factory;
    auto* mesh = dynamic_cast<PolygonMesh*>(factory.create(0, 0));
    // The size counts floats, three to a vertex, hence the factor 4 for bytes in the copy.
    mesh->vertices().setSize(g.v.size());
    std::memcpy(mesh->vertices().getPtr(), g.v.data(), g.v.size() * 4);
    std::vector<int32_t> counts(g.idx.size() / 4, 4);
    mesh->setIndices(PolygonMesh::INDEX_VTX, g.idx.data(), counts.data(), int32_t(counts.size()), 4);
    mesh->computeLocalAabb();
    {
        // Two leaves per quad, and boxes runs parallel to leaves: entry i of one belongs to entry
        // i of the other, so both must be pushed in the same order.
        std::vector<FatBVH::LeafNode> leaves;
        std::vector<Aabb> boxes;
        for (size_t f = 0; f < counts.size(); ++f)
        {
            const int32_t* k = &g.idx[4 * f];
            Aabb b0, b1;
            // The quad is cut along the diagonal from corner 0 to corner 2. These corner sets must
            // match the triangles in the leaves below, or a box would not enclose its triangle.
            for (int c : {0, 1, 2}) b0.grow(float4{g.v[3 * k[c]], g.v[3 * k[c] + 1], g.v[3 * k[c] + 2], 0.f});
            for (int c : {0, 2, 3}) b1.grow(float4{g.v[3 * k[c]], g.v[3 * k[c] + 1], g.v[3 * k[c] + 2], 0.f});
            // Both halves carry the same face number f; BVH_SECOND_TRI in the first word tells the
            // second half from the first.
            leaves.push_back({uint32_t(f), uint32_t(k[0]), uint32_t(k[1]), uint32_t(k[2])});
            leaves.push_back({uint32_t(f) | BVH_SECOND_TRI, uint32_t(k[2]), uint32_t(k[3]), uint32_t(k[0])});
            boxes.push_back(b0);
            boxes.push_back(b1);
        }
        auto* bvh = new FatBVH();
        bvh->build(leaves.data(), boxes.data(), int(leaves.size()), true);
        mesh->getState().m_bvh = bvh;
    }
    // Both instances take the one mesh as parent, so the geometry exists once. With the mesh
    // itself at shift 0 the scene shows three copies.
    auto* first = dynamic_cast<InstancedShape*>(factory.create(0, 2));
    auto* second = dynamic_cast<InstancedShape*>(factory.create(0, 2));
    first->setParent(mesh);
    second->setParent(mesh);
    first->setTranslation(float4{kShift[1], 0.f, 0.f, 0.f}, 0);
    second->setTranslation(float4{kShift[2], 0.f, 0.f, 0.f}, 0);
    // The table is indexed by transform id, not by loop order, so the ids handed out by the
    // factory must stay below 16. Entries without a node remain zero.
    std::vector<XformNodeHeader> headers(16);
    std::memset(headers.data(), 0, headers.size() * sizeof(XformNodeHeader));
    Tarnel::Array<const TransformNode*, 128> nodes;
    for (const TransformNode* n : {static_cast<TransformNode*>(mesh), static_cast<TransformNode*>(first),
                                   static_cast<TransformNode*>(second)})
    {
        setBaseInfo(headers[n->getXformId()], *n);
        nodes.pushBack(n);
    }

    // The fixed seed gives the same rays in each run. The starts cover all three copies and the
    // gaps between them, x from 0 to 977.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> across(0.f, kShift[2] + kGrid), side(0.f, float(kGrid)), tilt(-0.5f, 0.5f);
    std::vector<float> rays(8 * kRays);
    for (size_t r = 0; r < kRays; ++r)
    {
        const float x = across(random), y = side(random), len = kTop - kBottom;
        // Origin, 0, direction, 1. The direction is the full offset to the end point, not a unit
        // vector, so parameter 1 lands on z = 10 - 20 = -10. A tilt of 0.5 shifts the end by 10
        // units sideways.
        const float record[8] = {x, y, kTop, 0.f, tilt(random) * len, tilt(random) * len, kBottom - kTop, 1.f};
        std::memcpy(&rays[8 * r], record, sizeof(record));
    }
    {
        // This block ends before the device is deallocated, so the caster and the buffers are
        // destroyed while their device still exists.
        RayCastSimple caster(device);
        caster.compile(device, &factory, headers.data(), nodes);
        kvn::Buffer<char> headerBuf, rayBuf, aux;
        kvn::Buffer<u32> indices, count, flags;
        kvn::Buffer<float4> transmission;
        kvn::Buffer<ShaderInputs> shading;
        headerBuf.allocate(device, int64_t(headers.size() * sizeof(XformNodeHeader)));
        device->copyH2D(&headerBuf, headers.data(), headerBuf.getByteSize(), 0, nullptr);
        rayBuf.allocate(device, int64_t(rays.size() * 4));
        device->copyH2D(&rayBuf, rays.data(), rayBuf.getByteSize(), 0, nullptr);
        aux.allocate(device, 16);
        // An identity list: entry i names ray i, and the count below covers all of them, so no ray
        // is left out.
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
        // Shading block: 32-byte header, hot, direction, cold, derivative and
        // cone arrays.
        const uint64_t bytes = 32 + 112ull * kRays;
        // Rounded up to whole ShaderInputs elements, because the buffer is sized in elements while
        // the layout is counted in bytes.
        shading.allocate(device, int64_t((bytes + sizeof(ShaderInputs) - 1) / sizeof(ShaderInputs)));
        // Each used word packs a size in its top byte and a number in the low 24 bits. The first
        // holds the 32-byte header and the ray count, 2^20, which fits. The others hold bytes per
        // ray and the sum of the sizes before them: 40 at 0, 8 at 40, 32 at 48, 16 at 80, 16 at
        // 96. They end at 112, the factor in bytes, so both must change together.
        uint32_t head[8] = {(32u << 24) | u32(kRays), 40u << 24, (8u << 24) | 40u, (32u << 24) | 48u,
                            (16u << 24) | 80u, (16u << 24) | 96u, 0, 0};
        device->copyH2D(&shading, head, sizeof(head), 0, nullptr);
        // Uploads are finished here so that none of their cost falls into a timed cast.
        device->waitForCompletion();
        auto cast = [&] {
            caster.castRays(&indices, int(kRays), &count, &flags, &headerBuf, &aux, &rayBuf, &shading, &transmission,
                            0.f, 0);
            device->waitForCompletion();
        };
        cast(); // builds the programs

        RTCDevice edev = rtcNewDevice(nullptr);
        RTCScene prototype = rtcNewScene(edev), top = rtcNewScene(edev);
        RTCGeometry quads = rtcNewGeometry(edev, RTC_GEOMETRY_TYPE_QUAD);
        rtcSetSharedGeometryBuffer(quads, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, g.v.data(), 0, 12, g.v.size() / 3);
        // Each quad is 16 bytes. The indices are signed in g.idx but never negative, so reading
        // them as unsigned gives the same numbers.
        rtcSetSharedGeometryBuffer(quads, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT4, g.idx.data(), 0, 16, g.idx.size() / 4);
        rtcCommitGeometry(quads);
        rtcAttachGeometry(prototype, quads);
        // The scene holds its own reference after the attach, so the local one can go.
        rtcReleaseGeometry(quads);
        rtcCommitScene(prototype);
        // Embree gets three instances, the one at shift 0 standing for the mesh that the device
        // scene shows directly. The prototype is committed before the top scene that refers to it.
        for (float shift : kShift)
        {
            // Row-major 3 x 4: identity with the x shift in the fourth column.
            const float m[12] = {1, 0, 0, shift, 0, 1, 0, 0, 0, 0, 1, 0};
            RTCGeometry inst = rtcNewGeometry(edev, RTC_GEOMETRY_TYPE_INSTANCE);
            rtcSetGeometryInstancedScene(inst, prototype);
            rtcSetGeometryTransform(inst, 0, RTC_FORMAT_FLOAT3X4_ROW_MAJOR, m);
            rtcCommitGeometry(inst);
            rtcAttachGeometry(top, inst);
            rtcReleaseGeometry(inst);
        }
        rtcCommitScene(top);
        // hardware_concurrency may return 0 when the number is unknown; the clamp turns that into
        // one thread.
        const int threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
        // Bytes rather than vector<bool>, whose packed bits would make neighbouring rays of two
        // threads share a memory location.
        std::vector<uint8_t> embreeHit(kRays);
        auto embreeCast = [&] {
            std::vector<std::thread> workers;
            // Rounded up so that no ray is dropped; the min in the loop trims the last chunk. With
            // 3 threads a chunk is 349,526 rays and the last thread casts 349,524.
            const size_t chunk = (kRays + threads - 1) / threads;
            for (int t = 0; t < threads; ++t)
                workers.emplace_back([&, t] {
                    for (size_t r = t * chunk; r < std::min(kRays, (t + 1) * chunk); ++r)
                    {
                        RTCIntersectContext context;
                        rtcInitIntersectContext(&context);
                        // Zeroing also sets tnear to 0, so with tfar = 1 embree tests the same
                        // segment as the ray record describes.
                        RTCRayHit rh{};
                        const float* q = &rays[8 * r];
                        rh.ray.org_x = q[0], rh.ray.org_y = q[1], rh.ray.org_z = q[2];
                        rh.ray.dir_x = q[4], rh.ray.dir_y = q[5], rh.ray.dir_z = q[6];
                        rh.ray.tfar = 1.f;
                        rh.ray.mask = 0xFFFFFFFFu;
                        // Embree leaves the ids untouched on a miss. Without this the zeroed
                        // geomID would read as a hit on geometry 0.
                        rh.hit.geomID = rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
                        rtcIntersect1(top, &context, &rh);
                        embreeHit[r] = rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
                    }
                });
            for (std::thread& w : workers) w.join();
        };
        double deviceTime = 0, embreeTime = 0;
        // Both casters run in each iteration, so the time the library prints is their sum; the
        // separate figures are in the counters.
        for (auto _ : state)
        {
            deviceTime += seconds(cast);
            embreeTime += seconds(embreeCast);
        }
        std::vector<HitMin> hits(kRays);
        device->copyD2H(hits.data(), caster.impl().m_hits.get(), int64_t(kRays * 12), 0, nullptr);
        device->waitForCompletion();
        size_t agree = 0;
        // Compares only hit against miss, for the last cast of each side; distances and faces are
        // not checked.
        for (size_t r = 0; r < kRays; ++r) agree += (hits[r].m_idx != TN_INVALID_IDX) == (embreeHit[r] != 0);
        const double casts = double(kRays) * double(state.iterations());
        state.counters["deviceRaysPerSec"] = deviceTime > 0 ? casts / deviceTime : 0;
        state.counters["embreeRaysPerSec"] = embreeTime > 0 ? casts / embreeTime : 0;
        // Above 1 means the device is faster: 200 ms for embree against 400 ms for the device
        // gives 0.5.
        state.counters["deviceShare"] = deviceTime > 0 ? embreeTime / deviceTime : 0;
        state.counters["hitAgreement"] = double(agree) / double(kRays);
        rtcReleaseScene(top);
        rtcReleaseScene(prototype);
        rtcReleaseDevice(edev);
    }
    // The instances give up their references before the mesh that is their parent.
    second->removeReference();
    first->removeReference();
    mesh->removeReference();
    kvn::DeviceUtils::deallocate(device);
    kvn::quit(kvn::DEVICE_TYPE_CL);
}
} // namespace

// Real time, because much of the work runs on threads whose CPU time the calling thread would not
// show.
BENCHMARK(BM_RayCastSimpleAgainstEmbree)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
