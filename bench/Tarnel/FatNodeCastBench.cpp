// Rays per second of the fat-node caster on the OpenCL device (PoCL's CPU
// device here) beside raw embree 3 on the same scene and the same rays: a
// bumpy grid of 40,000 quads (split into the caster's two triangles for embree), placed once as itself and twice more as
// instances (one turned), and 2^20 segments falling onto it. Each iteration
// casts every ray on both; counters: "deviceRaysPerSec", "embreeRaysPerSec"
// (on as many threads as the machine has, at most 8), their ratio
// "deviceShare", "hitMissAgreement", the share of rays both find a hit for or
// both miss, and "agreement", the share that also agree on the fraction
// within 1e-4.
#include "kvn/Device.h"

#include "BenchClock.h"
#include "BenchDevice.h"
#include "BenchGrid.h"
#include "Shape/InstancedShape.h"
#include "World/gpu/FatNodeRayCastFunc.h"
#include "World/gpu/RayCastBinder.h"
#include "World/gpu/WorldRTGpu.h"
#include "kvn/Buffer.h"
#include "kvn/Launcher.h"

#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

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

// 200 cells a side give 200 x 200 = 40,000 quads, which become 80,000 triangles on the embree
// side.
constexpr int kGrid = 200;
constexpr size_t kRays = size_t(1) << 20;

// Holds the geometry, the instances and the rays that both casters read, so a change to a shape or
// a ray here reaches both sides. The unique_ptr member rules out copying, so the embree handles
// are released only once.
struct FncbScene
{
    std::unique_ptr<Tarnel::PolygonMesh> grid =
        tarnelbench::makeQuadGrid(kGrid, [](int x, int y) { return 2.f * std::sin(x * 0.3f) * std::cos(y * 0.2f); });
    // Both instances take the grid's pointer in their initialisers, so grid must stay declared
    // above them. Members are destroyed in reverse order, so the grid also outlives them.
    Tarnel::InstancedShape moved{grid.get()}, turned{grid.get()};
    Tarnel::Array<Tarnel::ShapeBase*> shapes;
    std::vector<Tarnel::Ray> rays;
    RTCDevice device = rtcNewDevice(nullptr);
    RTCScene prototype = nullptr, top = nullptr;

    FncbScene()
    {
        grid->compile();
        moved.m_translation = {float(kGrid), 0.f, 1.f, 0.f};
        const float h = std::sqrt(0.5f);
        turned.m_quaternion = {0.f, 0.f, h, h}; // a quarter turn about z
        turned.m_translation = {0.f, 2.f * kGrid, -1.f, 0.f};
        for (Tarnel::ShapeBase* s : {static_cast<Tarnel::ShapeBase*>(grid.get()),
                                     static_cast<Tarnel::ShapeBase*>(&moved), static_cast<Tarnel::ShapeBase*>(&turned)})
        {
            // The stored index has to equal the shape's position in the array. The grid goes in
            // first and gets 0, the parent index both instances are given below.
            s->m_sortedIdx = static_cast<uint32_t>(shapes.getSize());
            shapes.pushBack(s);
        }
        moved.setSortedParentIdx(0);
        turned.setSortedParentIdx(0);
        // A fixed seed gives the same rays on every run with the same standard library, so results
        // can be compared between runs.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> x(-10.f, 2.f * kGrid + 10.f), y(-10.f, 2.f * kGrid + 10.f),
            tilt(-8.f, 8.f);
        rays.resize(kRays);
        for (Tarnel::Ray& r : rays)
        {
            const float ox = x(random), oy = y(random);
            // The bumps reach at most 2 from zero and the instances are shifted by 1 up or down,
            // so surfaces stay within about 3 of z = 0. A segment from z = 10 to z = -10 therefore
            // crosses the whole layer, whatever its tilt.
            r.m_from = {ox, oy, 10.f, 1.f};
            r.m_to = {ox + tilt(random), oy + tilt(random), -10.f, 0.f};
        }
        // Comes last because it reads the finished grid and the transforms set above.
        buildEmbree();
    }
    ~FncbScene()
    {
        rtcReleaseScene(top);
        rtcReleaseScene(prototype);
        rtcReleaseDevice(device);
    }

    void buildEmbree()
    {
        prototype = rtcNewScene(device);
        // Each quad as the caster splits it, (p0, p1, p2) and (p2, p3, p0), so
        // that both sides hold the same surface.
        RTCGeometry quads = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        // The stride of 16 bytes matches float4, so the vertices can be copied over whole; embree
        // reads three floats of each and skips the fourth.
        auto* v = static_cast<float4*>(
            rtcSetNewGeometryBuffer(quads, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 16, grid->getNVtx()));
        auto* idx = static_cast<unsigned*>(rtcSetNewGeometryBuffer(quads, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                                   12, 2 * size_t(grid->getNElements())));
        std::copy(grid->getVtxPtr(), grid->getVtxPtr() + grid->getNVtx(), v);
        for (int f = 0; f < grid->getNElements(); ++f)
        {
            // The cast is unchecked and four corners are read, so each element of the grid must be
            // a quad face.
            const int* c = static_cast<const Tarnel::Face*>(grid->getElement(f))->m_v;
            const unsigned tri[6] = {unsigned(c[0]), unsigned(c[1]), unsigned(c[2]),
                                     unsigned(c[2]), unsigned(c[3]), unsigned(c[0])};
            std::memcpy(idx + 6 * f, tri, sizeof tri);
        }
        rtcCommitGeometry(quads);
        rtcAttachGeometry(prototype, quads);
        // The scene keeps its own reference after the attach, so the local one can be dropped. The
        // geometry is committed before its scene, and this scene before the top one that instances
        // it.
        rtcReleaseGeometry(quads);
        rtcCommitScene(prototype);
        top = rtcNewScene(device);
        // The grid itself is also placed as an instance, so each embree ray passes through the
        // same two levels whichever copy it meets.
        for (const Tarnel::ShapeBase* s : {static_cast<const Tarnel::ShapeBase*>(grid.get()),
                                           static_cast<const Tarnel::ShapeBase*>(&moved),
                                           static_cast<const Tarnel::ShapeBase*>(&turned)})
        {
            // Rows of the rotation, then the translation in the last column.
            const float4 q = s->m_quaternion, t = s->m_translation;
            // The formula needs a unit quaternion. For the turned shape z and w are both about
            // 0.7071, so the first row is (0, -1, 0) and the second (1, 0, 0): a point (x, y) goes
            // to (-y, x) before the translation.
            const float m[12] = {1 - 2 * (q.y * q.y + q.z * q.z), 2 * (q.x * q.y - q.z * q.w), 2 * (q.x * q.z + q.y * q.w), t.x,
                                 2 * (q.x * q.y + q.z * q.w), 1 - 2 * (q.x * q.x + q.z * q.z), 2 * (q.y * q.z - q.x * q.w), t.y,
                                 2 * (q.x * q.z - q.y * q.w), 2 * (q.y * q.z + q.x * q.w), 1 - 2 * (q.x * q.x + q.y * q.y), t.z};
            RTCGeometry instance = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_INSTANCE);
            rtcSetGeometryInstancedScene(instance, prototype);
            rtcSetGeometryTransform(instance, 0, RTC_FORMAT_FLOAT3X4_ROW_MAJOR, m);
            rtcCommitGeometry(instance);
            rtcAttachGeometry(top, instance);
            rtcReleaseGeometry(instance);
        }
        rtcCommitScene(top);
    }

    // Fractions of the closest hits (1 for none), on threads threads.
    void castEmbree(int threads, std::vector<float>& out) const
    {
        // Sized before the threads start, so the vector never reallocates under them. Each worker
        // writes only its own range of indices, so no lock is needed.
        out.resize(kRays);
        std::vector<std::thread> workers;
        // Rounded up so that no ray is left over; threads must be at least 1. With 3 threads a
        // chunk is 349,526 rays, and the last worker stops at kRays after 349,524.
        const size_t chunk = (kRays + threads - 1) / threads;
        for (int w = 0; w < threads; ++w)
            workers.emplace_back([&, w] {
                for (size_t r = w * chunk; r < std::min(kRays, (w + 1) * chunk); ++r)
                {
                    RTCIntersectContext context;
                    rtcInitIntersectContext(&context);
                    RTCRayHit rh{};
                    const Tarnel::Ray& in = rays[r];
                    rh.ray.org_x = in.m_from.x, rh.ray.org_y = in.m_from.y, rh.ray.org_z = in.m_from.z;
                    // Left unnormalised on purpose of the fraction: a segment from z = 10 to z =
                    // -10 that hits at z = 0 reports 0.5, not a distance.
                    rh.ray.dir_x = in.m_to.x - in.m_from.x, rh.ray.dir_y = in.m_to.y - in.m_from.y,
                    rh.ray.dir_z = in.m_to.z - in.m_from.z;
                    rh.ray.tnear = 0.f;
                    rh.ray.tfar = 1.f; // the direction spans the segment: t is its fraction
                    rh.ray.mask = 0xFFFFFFFFu;
                    rh.hit.geomID = rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
                    rtcIntersect1(top, &context, &rh);
                    // Embree shortens tfar to the closest hit and leaves geomID invalid on a miss.
                    out[r] = rh.hit.geomID != RTC_INVALID_GEOMETRY_ID ? rh.ray.tfar : 1.f;
                }
            });
        for (std::thread& w : workers) w.join();
    }
};

void BM_FatNodeCastAgainstEmbree(benchmark::State& state)
{
    tarnelbench::runOnClDevice(state, [&](kvn::Device* device) {
        FncbScene s;
        Tarnel::CountedRef<Tarnel::WorldRTGpu> world;
        world.adopt(new Tarnel::WorldRTGpu(device, nullptr));
        // The cast gives null when the world uses another caster; the condition below tests that
        // before func is used.
        auto* func = dynamic_cast<Tarnel::FatNodeRayCastFunc*>(world->getRayCastFunc());
        Tarnel::SceneProcessingInputs in;
        in.m_shapes = &s.shapes;
        Tarnel::BindedShapes bound;
        if (!func || Tarnel::bindGeometry(&in, nullptr, &bound) != 0 ||
            func->compile(&in, world.get(), &bound, nullptr, device, world->getAccelRef()) != 0)
        {
            state.SkipWithError("the fat-node structure could not be built");
            return;
        }
        // Uploaded after both calls that receive bound by pointer, so the device gets the records
        // as those calls left them.
        kvn::Buffer<char>* records = world->getSceneBuffer(5);
        const int64_t recordBytes = int64_t(bound.m_shapeData.getSize() * sizeof(Tarnel::ShapeData));
        records->setSize(recordBytes, false);
        device->copyH2D(records, bound.m_shapeData.getPtr(), recordBytes, 0, nullptr);

        // The rays as array 0 of a structure-of-arrays buffer.
        const uint32_t n = uint32_t(kRays);
        std::vector<char> soa(32 + 48 * size_t(n), 0);
        // The ray count shares its word with a value in the top 8 bits, so it must stay below
        // 2^24; 2^20 fits.
        const uint32_t header[8] = {(32u << 24) | n, 32u << 24, (16u << 24) | 32u, 0, 0, 0, 0, 0};
        std::memcpy(soa.data(), header, sizeof header);
        std::memcpy(soa.data() + 32, s.rays.data(), kRays * sizeof(Tarnel::Ray));
        kvn::Buffer<Tarnel::Ray> rays;
        // With 32-byte rays the division is exact only for an even ray count: 50,331,680 bytes
        // make 1,572,865 elements. An odd count would round down and leave the buffer too small
        // for the copy.
        rays.allocate(device, int64_t(soa.size() / sizeof(Tarnel::Ray)));
        device->copyH2D(&rays, soa.data(), int64_t(soa.size()), 0, nullptr);
        kvn::Buffer<Tarnel::Hit> hits;
        hits.allocate(device, int64_t(kRays));
        kvn::Buffer<int> count;
        count.allocate(device, 1);
        const int live = int(kRays);
        device->copyH2D(&count, &live, sizeof live, 0, nullptr);
        kvn::Buffer<unsigned int> work;
        work.allocate(device, int64_t(kRays) * (1 + func->getSpillEntries()));
        // Finishes the uploads here so that none of their cost falls into the first timed cast.
        device->waitForCompletion();
        Tarnel::RayCastFuncBase::Option option;
        option.m_workBuffer = &work;
        kvn::ThreadsToExec launch{n, 1, 64, 1};

        // hardware_concurrency may return 0 when the number is unknown; the lower bound keeps the
        // chunk division in castEmbree valid.
        const int threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
        std::vector<float> reference;
        // The benchmark's own time covers both casters together, so each is summed separately for
        // the rates.
        double deviceTime = 0, embreeTime = 0;
        for (auto _ : state)
        {
            deviceTime += tarnelbench::seconds([&] {
                // The wait belongs inside the timed block, so that the time covers finished casts
                // and not just their submission.
                func->castRays(world.get(), &rays, &hits, nullptr, &count, launch, option, nullptr);
                device->waitForCompletion();
            });
            // This time includes starting and joining the worker threads.
            embreeTime += tarnelbench::seconds([&] { s.castEmbree(threads, reference); });
        }
        std::vector<Tarnel::Hit> got(kRays);
        device->copyD2H(got.data(), &hits, int64_t(kRays * sizeof(Tarnel::Hit)), 0, nullptr);
        device->waitForCompletion();
        size_t agree = 0, sameHit = 0;
        for (size_t r = 0; r < kRays; ++r)
        {
            // A negative index is a miss on the device and a fraction of 1 is a miss for embree,
            // so an embree hit at the very end of a segment counts as a miss.
            const bool same = (got[r].m_idx >= 0) == (reference[r] < 1.f);
            sameHit += same;
            // Fractions 0.5 and 0.50005 agree, while 0.5 and 0.5002 count only as the same hit.
            // Shared misses are compared too, so they agree only if the device's fraction is also
            // about 1.
            agree += same && std::fabs(got[r].m_fraction - reference[r]) <= 1e-4f;
        }
        const double casts = double(kRays) * double(state.iterations());
        state.counters["deviceRaysPerSec"] = deviceTime > 0 ? casts / deviceTime : 0;
        state.counters["embreeRaysPerSec"] = embreeTime > 0 ? casts / embreeTime : 0;
        // Both sides cast the same number of rays, so the ratio of rates reduces to the inverse
        // ratio of times: 2 s on the device against 1 s for embree gives 0.5.
        state.counters["deviceShare"] = deviceTime > 0 ? embreeTime / deviceTime : 0;
        state.counters["agreement"] = double(agree) / double(kRays);
        state.counters["hitMissAgreement"] = double(sameHit) / double(kRays);
        state.counters["embreeThreads"] = threads;
    });
}
BENCHMARK(BM_FatNodeCastAgainstEmbree)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace
