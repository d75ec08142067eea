// Rays per second through the engine's embree adapter beside raw embree 3 on
// the same scene (a bumpy grid of about 100k quads as one instanced
// prototype, as the CPU world builds it) and the same rays, on one thread and
// on several (at most 4). Each iteration times both over every ray; the
// counter "adapterShare" is the adapter's rate over raw embree's (goal: at
// least 0.8), "rawRaysPerSec" and "adapterRaysPerSec" are the two rates.
#include "BenchClock.h"
#include "BenchGrid.h"
#include "World/cpu/EmbreeAdapter.h"
#include "World/cpu/RtEmbreeImpl.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace
{
using Tarnel::EmbreeAdapter;
using Tarnel::float4;
using Tarnel::RtEmbreeImpl::ERay;

constexpr int kGrid = 317; // 100,489 quads
constexpr size_t kRays = size_t(1) << 18;
// Three rows of four, with the translation in the last column of each row.
const float kIdentity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

struct RcbRay
{
    float4 origin, direction;
};

// Holds the same grid and rays for both sides, each with a prototype scene and a top scene that
// instances it. Once constructed it is only read, which lets the cast methods share it among
// threads.
struct RcbScenes
{
    std::unique_ptr<Tarnel::PolygonMesh> grid =
        tarnelbench::makeQuadGrid(kGrid, [](int x, int y) { return 2.f * std::sin(x * 0.3f) * std::cos(y * 0.2f); });
    std::vector<RcbRay> rays;
    EmbreeAdapter adapter{nullptr};
    RTCScene adapterPrototype = nullptr, adapterTop = nullptr;
    RTCDevice rawDevice = rtcNewDevice(nullptr);
    RTCScene rawPrototype = nullptr, rawTop = nullptr;

    RcbScenes()
    {
        // The fixed seed repeats the same rays from run to run, so results can be compared.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> across(0.f, float(kGrid)), tilt(-0.5f, 0.5f);
        rays.resize(kRays);
        // Rays start at z = 10 above the square from 0 to 317 and head down with a sideways tilt.
        // The direction is not normalised: at z = 0 the ray parameter is 10 and the sideways shift
        // is at most 5. Braces evaluate left to right, which fixes the order of the random draws.
        for (RcbRay& r : rays) r = {{across(random), across(random), 10.f, 0.f}, {tilt(random), tilt(random), -1, 0}};
        buildAdapterScene();
        buildRawScene();
    }
    // Each top scene goes before the prototype it instances, and the raw device goes after its
    // scenes. The adapter is a member, so it still exists while this body runs.
    ~RcbScenes()
    {
        adapter.deleteScene(adapterTop);
        adapter.deleteScene(adapterPrototype);
        rtcReleaseScene(rawTop);
        rtcReleaseScene(rawPrototype);
        rtcReleaseDevice(rawDevice);
    }

    // Both builders fill their buffers here, so a primitive number means the same quad on both
    // sides. The buffers must have room for getNElements() index quadruples and getNVtx() vertices
    // of 16 bytes.
    void fillQuads(Tarnel::uint4* indices, float4* vertices) const
    {
        std::copy(grid->getVtxPtr(), grid->getVtxPtr() + grid->getNVtx(), vertices);
        for (int f = 0; f < grid->getNElements(); ++f)
        {
            const int* v = static_cast<const Tarnel::Face*>(grid->getElement(f))->m_v;
            indices[f] = Tarnel::make_uint4(v[0], v[1], v[2], v[3]);
        }
    }

    void buildAdapterScene()
    {
        adapterPrototype = adapter.newScene();
        const unsigned g = adapter.newQuadMesh(adapterPrototype, grid->getNElements(), grid->getNVtx());
        fillQuads(static_cast<Tarnel::uint4*>(adapter.mapBuffer(adapterPrototype, g, EmbreeAdapter::INDEX_BUFFER)),
                  static_cast<float4*>(adapter.mapBuffer(adapterPrototype, g, EmbreeAdapter::VERTEX_BUFFER)));
        adapter.unmapBuffer(adapterPrototype, g, EmbreeAdapter::VERTEX_BUFFER);
        adapter.unmapBuffer(adapterPrototype, g, EmbreeAdapter::INDEX_BUFFER);
        // The prototype is committed before the top scene is, because the top scene's tree is
        // built over the bounds of what it instances.
        adapter.commit(adapterPrototype);
        adapterTop = adapter.newScene();
        const unsigned instance = adapter.newInstance(adapterTop, adapterPrototype, 1);
        adapter.setTransform(adapterTop, instance, kIdentity, 0);
        // The rays carry mask 0x1, and 0xFFFF & 0x1 is not zero, so the instance is visible to
        // them.
        adapter.setMask(adapterTop, instance, 0xFFFF);
        adapter.commit(adapterTop);
    }

    void buildRawScene()
    {
        rawPrototype = rtcNewScene(rawDevice);
        RTCGeometry quads = rtcNewGeometry(rawDevice, RTC_GEOMETRY_TYPE_QUAD);
        // Three floats are read from each 16-byte step, so the fourth component of a float4 is
        // skipped.
        auto* v = static_cast<float4*>(
            rtcSetNewGeometryBuffer(quads, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 16, grid->getNVtx()));
        auto* i = static_cast<Tarnel::uint4*>(
            rtcSetNewGeometryBuffer(quads, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT4, 16, grid->getNElements()));
        fillQuads(i, v);
        rtcCommitGeometry(quads);
        rtcAttachGeometry(rawPrototype, quads);
        // Attaching gave the scene its own reference, so this drops only the one from creation and
        // the geometry lives as long as the scene.
        rtcReleaseGeometry(quads);
        rtcCommitScene(rawPrototype);
        rawTop = rtcNewScene(rawDevice);
        RTCGeometry instance = rtcNewGeometry(rawDevice, RTC_GEOMETRY_TYPE_INSTANCE);
        rtcSetGeometryInstancedScene(instance, rawPrototype);
        rtcSetGeometryTransform(instance, 0, RTC_FORMAT_FLOAT3X4_ROW_MAJOR, kIdentity);
        rtcSetGeometryMask(instance, 0xFFFF);
        rtcCommitGeometry(instance);
        rtcAttachGeometry(rawTop, instance);
        rtcReleaseGeometry(instance);
        rtcCommitScene(rawTop);
    }

    // Runs body(first, last) over the rays split among threads; returns the
    // sum of the per-thread results.
    template <typename Body>
    uint64_t parallel(int threads, Body&& body) const
    {
        std::vector<std::thread> workers;
        std::atomic<uint64_t> total{0};
        // Rounded up so that no ray is left over. With 3 threads the chunk is 87,382 and the last
        // range is cut at kRays, leaving it 87,380. The thread count must be at least 1.
        const size_t chunk = (kRays + threads - 1) / threads;
        // The index is captured by value because the loop changes it while earlier workers may
        // still be starting.
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                const size_t first = t * chunk, last = std::min(kRays, first + chunk);
                total += body(first, last);
            });
        // All workers must end before the total is read and the captured locals go out of scope.
        // Starting and joining them is part of the measured time on both sides, even for one
        // thread.
        for (std::thread& w : workers) w.join();
        return total;
    }

    uint64_t castAdapter(int threads) const
    {
        return parallel(threads, [this](size_t first, size_t last) {
            uint64_t sum = 0;
            for (size_t r = first; r < last; ++r)
            {
                ERay ray = Tarnel::RtEmbreeImpl::setRay(rays[r].origin, rays[r].direction, 0.f, 1e30f, 0.f);
                Tarnel::RtEmbreeImpl::setRayMask(ray, 0x1);
                adapter.intersect(adapterTop, ray);
                // One is added so that a hit on primitive 0 differs from a miss. The sum needs 64
                // bits: 262,144 rays times at most 100,489 is about 26 billion.
                sum += Tarnel::RtEmbreeImpl::hasHit(ray) ? ray.primID + 1 : 0;
            }
            return sum;
        });
    }

    uint64_t castRaw(int threads) const
    {
        return parallel(threads, [this](size_t first, size_t last) {
            uint64_t sum = 0;
            for (size_t r = first; r < last; ++r)
            {
                // Set up anew for each ray, so this cost is included in the raw side's time.
                RTCIntersectContext context;
                rtcInitIntersectContext(&context);
                RTCRayHit rayHit;
                const RcbRay& in = rays[r];
                rayHit.ray.org_x = in.origin.x, rayHit.ray.org_y = in.origin.y, rayHit.ray.org_z = in.origin.z;
                rayHit.ray.dir_x = in.direction.x, rayHit.ray.dir_y = in.direction.y,
                rayHit.ray.dir_z = in.direction.z;
                // A hit shortens tfar to the hit distance, so the range has to be written again
                // for every ray.
                rayHit.ray.tnear = 0.f;
                rayHit.ray.tfar = 1e30f;
                rayHit.ray.time = 0.f;
                rayHit.ray.mask = 0x1;
                rayHit.ray.id = rayHit.ray.flags = 0;
                // Embree leaves these fields alone on a miss, so they must be invalid beforehand
                // for the test after the call to tell a hit from a miss.
                rayHit.hit.geomID = rayHit.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
                rtcIntersect1(rawTop, &context, &rayHit);
                sum += rayHit.hit.geomID != RTC_INVALID_GEOMETRY_ID ? rayHit.hit.primID + 1 : 0;
            }
            return sum;
        });
    }
};

// Built on first use, before the timed loop, and shared by the runs with different thread counts.
RcbScenes& rcbScenes()
{
    static RcbScenes scenes;
    return scenes;
}

void BM_RayCastAdapterAgainstRawEmbree(benchmark::State& state)
{
    const RcbScenes& s = rcbScenes();
    const int threads = int(state.range(0));
    double adapterTime = 0, rawTime = 0;
    uint64_t adapterSum = 0, rawSum = 0;
    bool adapterFirst = true;
    for (auto _ : state)
    {
        // Alternate the order so that neither side always runs on a warm cache.
        if (adapterFirst) adapterTime += tarnelbench::seconds([&] { adapterSum = s.castAdapter(threads); });
        rawTime += tarnelbench::seconds([&] { rawSum = s.castRaw(threads); });
        if (!adapterFirst) adapterTime += tarnelbench::seconds([&] { adapterSum = s.castAdapter(threads); });
        adapterFirst = !adapterFirst;
    }
    if (adapterSum != rawSum) state.SkipWithError("the adapter and raw embree found different hits");
    // Each iteration casts every ray once per side, so this count applies to both rates.
    const double casts = double(kRays) * double(state.iterations());
    state.counters["adapterRaysPerSec"] = adapterTime > 0 ? casts / adapterTime : 0;
    state.counters["rawRaysPerSec"] = rawTime > 0 ? casts / rawTime : 0;
    // The ray counts cancel, leaving the inverse ratio of the times: 0.8 s raw against 1.0 s for
    // the adapter gives 0.8.
    state.counters["adapterShare"] = adapterTime > 0 ? rawTime / adapterTime : 0;
}

// hardware_concurrency() may return 0 when the number is unknown; the clamp turns that into 1.
int rcbAllThreads() { return int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u)); }
} // namespace

// The work happens on worker threads while the calling thread waits in join, so wall-clock time is
// used. It covers both sides together, and the counters separate them.
BENCHMARK(BM_RayCastAdapterAgainstRawEmbree)->Arg(1)->Arg(rcbAllThreads())->Unit(benchmark::kMillisecond)->UseRealTime();
