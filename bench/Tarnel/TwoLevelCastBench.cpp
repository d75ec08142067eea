// Rays per second of the two-level caster on PoCL beside raw embree 3 on the
// same scene and the same rays: a bumpy grid of about 100k quads and two
// moved instances of it (three top-level shapes), 1M segments cast from above
// with a small tilt. Each iteration casts every ray on the device (waiting for
// it) and through embree on as many threads as PoCL uses (at most 4). The
// counters are "deviceRaysPerSec", "embreeRaysPerSec", their ratio
// "deviceShare", and "hitAgreement", the share of rays on which both agree
// whether anything was hit (1 when the caster is right).
#include <kvn/Device.h>

#include "BenchClock.h"
#include "BenchDevice.h"
#include "BenchGrid.h"

#include <Shape/InstancedShape.h>
#include <World/gpu/DefaultRayCastFunc.h>
#include <World/gpu/RayCastBinder.h>
#include <World/gpu/WorldRTGpu.h>
#include <kvn/Buffer.h>
#include <kvn/Launcher.h>

#include <embree3/rtcore.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace
{
using Tarnel::float4;

// One static scene supplies the mesh, its placements and a fixed set of segments to both casters.
// The device side binds the shapes, compiles the caster, uploads the geometry and rays, and casts
// once before timing starts. The embree side builds a two-level scene from the same mesh and
// splits the segments among threads. Both are timed separately within each iteration, and their
// hit flags are compared after the loop.
constexpr int kGrid = 317;
constexpr size_t kRays = size_t(1) << 20;
// The height function stays within -2 and 2, so segments between these two planes start above the
// bumps and end below them.
constexpr float kTop = 10.f, kBottom = -10.f;
// Placements of the three shapes: the grid and two instances moved along x.
constexpr float kShift[3] = {0.f, 330.f, 660.f};

struct TlbScene
{
    std::unique_ptr<Tarnel::PolygonMesh> grid =
        tarnelbench::makeQuadGrid(kGrid, [](int x, int y) { return 2.f * std::sin(x * 0.3f) * std::cos(y * 0.2f); });
    // Both instances hold a pointer to the grid, so the grid has to be declared before them.
    Tarnel::InstancedShape first{grid.get()}, second{grid.get()};
    Tarnel::Array<Tarnel::ShapeBase*> shapes;
    Tarnel::BindedShapes bound;
    Tarnel::SceneProcessingInputs in;
    std::vector<Tarnel::Ray> rays;

    TlbScene()
    {
        grid->compile();
        first.m_translation = {kShift[1], 0.f, 0.f, 0.f};
        second.m_translation = {kShift[2], 0.f, 0.f, 0.f};
        Tarnel::ShapeBase* list[3] = {grid.get(), &first, &second};
        for (uint32_t i = 0; i < 3; ++i)
        {
            // The stored index must equal the position in the shapes array. The parent index 0 set
            // below for both instances therefore means the grid, which is pushed first.
            list[i]->m_sortedIdx = i;
            shapes.pushBack(list[i]);
        }
        first.setSortedParentIdx(0);
        second.setSortedParentIdx(0);
        in.m_shapes = &shapes;
        Tarnel::bindGeometry(&in, nullptr, &bound);

        // The fixed seed gives the same segments in every run.
        std::mt19937 random(7);
        // x covers the three placements, from 0 to 660 + 317 = 977. Consecutive shifts are 330
        // apart, 13 more than kGrid.
        std::uniform_real_distribution<float> across(0.f, kShift[2] + kGrid), side(0.f, float(kGrid)),
            tilt(-0.5f, 0.5f);
        rays.resize(kRays);
        for (Tarnel::Ray& r : rays)
        {
            const float x = across(random), y = side(random);
            const float len = kTop - kBottom;
            // The tilt is sideways movement per unit of descent: over the 20 units from top to
            // bottom an end point moves at most 10 units along x and along y.
            r = {{x, y, kTop, 1.f}, {x + tilt(random) * len, y + tilt(random) * len, kBottom, 0.f}};
        }
    }
};

// Raw embree over the same three placements of the grid.
struct TlbEmbree
{
    // Initialisers run in declaration order, so the device exists before the two scenes are
    // created on it.
    RTCDevice device = rtcNewDevice(nullptr);
    RTCScene prototype = rtcNewScene(device), top = rtcNewScene(device);

    explicit TlbEmbree(const Tarnel::PolygonMesh& grid)
    {
        RTCGeometry quads = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_QUAD);
        // The format reads three floats and the stride of 16 skips the fourth, so float4 vertices
        // can be copied in unchanged.
        auto* v = static_cast<float4*>(
            rtcSetNewGeometryBuffer(quads, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 16, grid.getNVtx()));
        auto* idx = static_cast<unsigned*>(
            rtcSetNewGeometryBuffer(quads, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT4, 16, grid.getNElements()));
        std::copy(grid.getVtxPtr(), grid.getVtxPtr() + grid.getNVtx(), v);
        // Four 32-bit vertex indices make up the 16 bytes copied per quad.
        for (int f = 0; f < grid.getNElements(); ++f)
            std::memcpy(idx + 4 * f, static_cast<const Tarnel::Face*>(grid.getElement(f))->m_v, 16);
        rtcCommitGeometry(quads);
        rtcAttachGeometry(prototype, quads);
        // Attaching gave the scene its own reference, so dropping this one leaves the geometry
        // alive until the scene is released.
        rtcReleaseGeometry(quads);
        // The prototype is committed before the top scene, whose build needs the finished bounds
        // of what it instances.
        rtcCommitScene(prototype);
        for (float shift : kShift)
        {
            // Row-major 3 x 4 matrix: identity rotation with the translation in the last column,
            // here a shift along x.
            const float m[12] = {1, 0, 0, shift, 0, 1, 0, 0, 0, 0, 1, 0};
            RTCGeometry instance = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_INSTANCE);
            rtcSetGeometryInstancedScene(instance, prototype);
            rtcSetGeometryTransform(instance, 0, RTC_FORMAT_FLOAT3X4_ROW_MAJOR, m);
            rtcCommitGeometry(instance);
            rtcAttachGeometry(top, instance);
            rtcReleaseGeometry(instance);
        }
        rtcCommitScene(top);
    }
    ~TlbEmbree()
    {
        rtcReleaseScene(top);
        rtcReleaseScene(prototype);
        rtcReleaseDevice(device);
    }

    // Casts every segment on `threads` threads; writes 1 for a hit.
    void cast(const std::vector<Tarnel::Ray>& rays, std::vector<uint8_t>& hit, int threads) const
    {
        std::vector<std::thread> workers;
        // Rounds up so that no ray is left over: 1,048,576 rays on 3 threads give chunks of
        // 349,526, and the last thread stops at 349,524. The thread count must be at least 1.
        const size_t chunk = (rays.size() + threads - 1) / threads;
        // t is captured by value because the loop changes it while the workers run. The workers
        // write disjoint ranges of hit, which needs no lock but must already be as long as rays.
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                const size_t last = std::min(rays.size(), (t + 1) * chunk);
                for (size_t r = t * chunk; r < last; ++r)
                {
                    RTCIntersectContext context;
                    rtcInitIntersectContext(&context);
                    RTCRayHit rh{};
                    const float4 &a = rays[r].m_from, &b = rays[r].m_to;
                    rh.ray.org_x = a.x, rh.ray.org_y = a.y, rh.ray.org_z = a.z;
                    // The direction is left unnormalised, so the ray parameter is the fraction of
                    // the segment and tfar = 1 ends the ray exactly at m_to.
                    rh.ray.dir_x = b.x - a.x, rh.ray.dir_y = b.y - a.y, rh.ray.dir_z = b.z - a.z;
                    rh.ray.tnear = 0.f;
                    rh.ray.tfar = 1.f;
                    rh.ray.mask = 0xFFFFFFFFu;
                    // embree leaves geomID untouched on a miss, so it must start as invalid for
                    // the test after the call to work.
                    rh.hit.geomID = rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
                    rtcIntersect1(top, &context, &rh);
                    hit[r] = rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
                }
            });
        for (std::thread& w : workers) w.join();
    }
};

struct TlbWorldRelease
{
    // The world is reference counted, so the unique_ptr gives up its reference instead of deleting
    // the object.
    void operator()(Tarnel::WorldRTGpu* w) const { w->removeReference(); }
};

void BM_TwoLevelCastAgainstEmbree(benchmark::State& state)
{
    // Static, so repeated calls of the benchmark reuse both. The embree scene copies the grid's
    // mesh and has to come second.
    static TlbScene scene;
    static TlbEmbree embree(*scene.grid);
    tarnelbench::runOnClDevice(state, [&](kvn::Device* device) {
        std::unique_ptr<Tarnel::WorldRTGpu, TlbWorldRelease> world(new Tarnel::WorldRTGpu(device, nullptr));
        Tarnel::DefaultRayCastFunc caster;
        if (caster.compile(&scene.in, world.get(), &scene.bound, nullptr, device, world->getAccelRef()) != 0)
        {
            state.SkipWithError("compile failed");
            return;
        }
        // Scene buffers: the grid's vertices, the faces and the shape records.
        auto put = [&](int index, const void* data, size_t bytes) {
            // The element type is char, so the size in elements is also the size in bytes.
            kvn::Buffer<char>* b = world->getSceneBuffer(index);
            b->setSize(static_cast<int64_t>(bytes), false);
            device->copyH2D(b, data, static_cast<int64_t>(bytes), 0, nullptr);
        };
        put(0, scene.grid->getVtxPtr(), scene.grid->getNVtx() * sizeof(float4));
        put(4, scene.bound.m_faces.getPtr(), scene.bound.m_faces.getSize() * sizeof(Tarnel::FullFace));
        put(5, scene.bound.m_shapeData.getPtr(), scene.bound.m_shapeData.getSize() * sizeof(Tarnel::ShapeData));

        // Rays as array 0 of a structure-of-arrays buffer (32-byte header).
        std::vector<Tarnel::Ray> soa(kRays + 1);
        // The first word packs 32 into the top byte and the ray count into the low 24 bits, giving
        // 0x20100000. kRays must stay below 2^24 or it would spill into the top byte. The second
        // word holds the size of a ray in its top byte.
        const uint32_t header[2] = {(32u << 24) | uint32_t(kRays), uint32_t(sizeof(Tarnel::Ray)) << 24};
        std::memset(soa.data(), 0, sizeof(Tarnel::Ray));
        std::memcpy(soa.data(), header, sizeof header);
        // Element 0 holds the header, so ray r sits at element r + 1, while its hit is read back
        // at index r.
        std::copy(scene.rays.begin(), scene.rays.end(), soa.begin() + 1);
        kvn::Buffer<Tarnel::Ray> rays;
        kvn::Buffer<Tarnel::Hit> hits;
        kvn::Buffer<int> count;
        rays.allocate(device, static_cast<int64_t>(soa.size()));
        hits.allocate(device, static_cast<int64_t>(kRays));
        count.allocate(device, 1);
        const int n = static_cast<int>(kRays);
        device->copyH2D(&rays, soa.data(), static_cast<int64_t>(soa.size() * sizeof(Tarnel::Ray)), 0, nullptr);
        device->copyH2D(&count, &n, sizeof n, 0, nullptr);
        kvn::ThreadsToExec launch{uint32_t(kRays), 1, 64, 1};
        const Tarnel::RayCastFuncBase::Option option;
        // The first cast builds the kernel.
        caster.castRays(world.get(), &rays, &hits, nullptr, &count, launch, option, nullptr);
        // Ends the uploads and the first cast here, so neither runs into the timed loop.
        device->waitForCompletion();

        // hardware_concurrency() may return 0, which the clamp turns into 1 to avoid a division by
        // zero in cast(). A machine with 16 threads gives 4.
        const int threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
        std::vector<uint8_t> embreeHit(kRays);
        double deviceTime = 0, embreeTime = 0;
        for (auto _ : state)
        {
            deviceTime += tarnelbench::seconds([&] {
                caster.castRays(world.get(), &rays, &hits, nullptr, &count, launch, option, nullptr);
                device->waitForCompletion();
            });
            // Starting and joining the worker threads counts towards embree's time.
            embreeTime += tarnelbench::seconds([&] { embree.cast(scene.rays, embreeHit, threads); });
        }
        std::vector<Tarnel::Hit> out(kRays);
        device->copyD2H(out.data(), &hits, static_cast<int64_t>(kRays * sizeof(Tarnel::Hit)), 0, nullptr);
        device->waitForCompletion();
        size_t agree = 0;
        // A non-negative m_idx is a hit. Just the hit flags are compared, not which face was hit
        // or at what distance.
        for (size_t r = 0; r < kRays; ++r) agree += (out[r].m_idx >= 0) == (embreeHit[r] != 0);
        const double casts = double(kRays) * double(state.iterations());
        state.counters["deviceRaysPerSec"] = deviceTime > 0 ? casts / deviceTime : 0;
        state.counters["embreeRaysPerSec"] = embreeTime > 0 ? casts / embreeTime : 0;
        // The ray count cancels out of the ratio of the two rates: 2 s on the device against 1 s
        // in embree gives 0.5.
        state.counters["deviceShare"] = deviceTime > 0 ? embreeTime / deviceTime : 0;
        state.counters["hitAgreement"] = double(agree) / double(kRays);
    });
}
} // namespace

// The benchmark's own time column covers both casters together, so the counters are what separates
// them.
BENCHMARK(BM_TwoLevelCastAgainstEmbree)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
