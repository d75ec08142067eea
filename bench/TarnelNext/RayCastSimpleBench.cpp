// The two-level caster's building blocks beside embree on the same
// triangles: the four-wide FatBVH build of a 1M-triangle surface against
// embree's medium-quality scene build (one thread each), and host ray casts
// on every thread (RayCastSimple::castRay over the host device's pools)
// against rtcIntersect1 on the same rays. HostCastVsEmbree alternates the two
// casters in rounds and prints the ratio of the rates per round and its
// median.
#include "Common/NodeFactory.h"
#include "Core/PolygonMesh.h"
#include "Core/WorldGpu.h"
#include "RayCast/FatBVH.h"
#include "RayCast/RayCastSimple.h"

#include <kvn/Buffer.h>
#include <kvn/Device.h>
#include <kvn/DeviceUtils.h>

#include <benchmark/benchmark.h>

#include <embree3/rtcore.h>

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace
{
using namespace TarnelNext;

constexpr int kSide = 708; // 2 x 708 x 708 ~ 1M triangles

// Entry t of leaves and boxes belongs to the triangle at indices[3t] to indices[3t + 2].
struct Surface
{
    std::vector<float> vertices;
    std::vector<int32_t> indices;
    std::vector<FatBVH::LeafNode> leaves;
    std::vector<Aabb> boxes;
};

// Built on the first call and kept until the program ends, so the benchmarks share the same
// triangles. Embree scenes read the vertex and index vectors in place, so these must not change or
// move while a scene lives.
const Surface& surface()
{
    static const Surface s = [] {
        Surface m;
        for (int j = 0; j <= kSide; ++j)
            for (int i = 0; i <= kSide; ++i)
                m.vertices.insert(m.vertices.end(),
                                  {float(i), 8.f * std::sin(i * 0.05f) * std::cos(j * 0.07f), float(j)});
        for (int j = 0; j < kSide; ++j)
            for (int i = 0; i < kSide; ++i)
            {
                // Row-major corners: a and b on row j, c and d on the next. For the first quad
                // they are 0, 1, 709 and 710, which gives triangles 0, 1, 709 and 1, 710, 709.
                const int a = j * (kSide + 1) + i, b = a + 1, c = a + kSide + 1, d = c + 1;
                m.indices.insert(m.indices.end(), {a, b, c, b, d, c});
            }
        for (size_t t = 0; t < m.indices.size() / 3; ++t)
        {
            Aabb box;
            for (int k = 0; k < 3; ++k)
            {
                const float* p = &m.vertices[3 * size_t(m.indices[3 * t + k])];
                box.grow(float4{p[0], p[1], p[2], 0.f});
            }
            m.leaves.push_back({uint32_t(t), uint32_t(m.indices[3 * t]), uint32_t(m.indices[3 * t + 1]),
                                uint32_t(m.indices[3 * t + 2])});
            m.boxes.push_back(box);
        }
        return m;
    }();
    return s;
}

RTCScene embreeScene(RTCDevice device)
{
    const Surface& m = surface();
    RTCScene scene = rtcNewScene(device);
    rtcSetSceneBuildQuality(scene, RTC_BUILD_QUALITY_MEDIUM);
    RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, m.vertices.data(), 0, 12,
                               m.vertices.size() / 3);
    rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, m.indices.data(), 0, 12,
                               m.indices.size() / 3);
    rtcCommitGeometry(g);
    rtcAttachGeometry(scene, g);
    // The scene took its own reference when the geometry was attached, so dropping this one leaves
    // the geometry alive until the scene goes.
    rtcReleaseGeometry(g);
    // Embree builds its tree in this call; the calls before it only describe the input.
    rtcCommitScene(scene);
    return scene;
}

void BM_FatBVHBuild(benchmark::State& state)
{
    const Surface& m = surface();
    for (auto _ : state)
    {
        // A new object per iteration, so its construction and destruction are timed along with
        // build.
        FatBVH bvh;
        benchmark::DoNotOptimize(bvh.build(m.leaves.data(), m.boxes.data(), int(m.leaves.size()), true));
    }
    state.counters["triangles"] = double(m.leaves.size());
}
BENCHMARK(BM_FatBVHBuild)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EmbreeBuild(benchmark::State& state)
{
    RTCDevice device = rtcNewDevice("threads=1");
    // Generates the shared surface ahead of the loop; otherwise the first iteration could pay for
    // it inside embreeScene.
    surface();
    for (auto _ : state)
    {
        RTCScene scene = embreeScene(device);
        // Released inside the loop, so the teardown is timed, as it is for FatBVH above.
        rtcReleaseScene(scene);
    }
    rtcReleaseDevice(device);
}
BENCHMARK(BM_EmbreeBuild)->Unit(benchmark::kMillisecond)->Iterations(3);

struct Rays
{
    std::vector<float4> from, dir;
};

// from[i] and dir[i] form ray i. The fixed seed and the static object give both casters identical
// rays.
const Rays& rays()
{
    static const Rays r = [] {
        Rays out;
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> u(0.f, float(kSide));
        for (int i = 0; i < (1 << 20); ++i)
        {
            // Each ray starts at height 40 and drops 50 to -10, while the surface stays within 8
            // of zero, so it passes the full height range. Sideways it moves between -17 and 0.05
            // x 708 - 17 = 18.4 per axis, so a ray near an edge can leave the surface and miss.
            out.from.push_back(float4{u(rng), 40.f, u(rng), 0.f});
            out.dir.push_back(float4{u(rng) * 0.05f - 17.f, -50.f, u(rng) * 0.05f - 17.f, 0.f});
        }
        return out;
    }();
    return r;
}

// The surface in a mesh node, its FatBVH compiled by the two-level caster on
// the host device, and its header uploaded.
struct HostScene
{
    kvn::Device* device = nullptr;
    NodeFactory factory;
    PolygonMesh* mesh = nullptr;
    std::unique_ptr<RayCastSimple> caster;
    std::unique_ptr<kvn::Buffer<char>> headerBuf;

    HostScene()
    {
        kvn::DeviceUtils::Config config;
        config.m_type = kvn::DeviceUtils::Config::DEVICE_CPU;
        device = kvn::DeviceUtils::allocate(kvn::DEVICE_TYPE_HOST, config);
        mesh = dynamic_cast<PolygonMesh*>(factory.create(0, 0));
        const Surface& m = surface();
        mesh->vertices().setSize(m.vertices.size());
        std::memcpy(mesh->vertices().getPtr(), m.vertices.data(), m.vertices.size() * 4);
        std::vector<int32_t> counts(m.indices.size() / 3, 3);
        mesh->setIndices(PolygonMesh::INDEX_VTX, m.indices.data(), counts.data(), int32_t(counts.size()), 4);
        mesh->computeLocalAabb();
        auto* bvh = new FatBVH();
        bvh->build(m.leaves.data(), m.boxes.data(), int(m.leaves.size()), true);
        mesh->getState().m_bvh = bvh;
        // The transform id is used as the index, so the array needs id + 1 entries: 6 for an id of
        // 5.
        std::vector<XformNodeHeader> headers(mesh->getXformId() + 1);
        std::memset(headers.data(), 0, headers.size() * sizeof(XformNodeHeader));
        setBaseInfo(headers[mesh->getXformId()], *mesh);
        Tarnel::Array<const TransformNode*, 128> nodes;
        nodes.pushBack(mesh);
        caster = std::make_unique<RayCastSimple>(device);
        // compile takes a writable header array. The upload below has to come after it, so that
        // the device gets the headers as compile leaves them.
        caster->compile(device, &factory, headers.data(), nodes);
        headerBuf = std::make_unique<kvn::Buffer<char>>();
        headerBuf->allocate(device, int64_t(headers.size() * sizeof(XformNodeHeader)));
        device->copyH2D(headerBuf.get(), headers.data(), headerBuf->getByteSize(), 0, nullptr);
    }
    ~HostScene()
    {
        // The explicit resets are needed: the unique_ptr members would otherwise be destroyed
        // after this body, when the device they were created on is already deallocated.
        headerBuf.reset();
        caster.reset();
        mesh->removeReference();
        kvn::DeviceUtils::deallocate(device);
    }

    // Every ray on every thread; returns the hit count.
    int64_t castAll() const
    {
        // Fetched before the parallel loop, so that generating the rays on first use stays outside
        // it. Threads then take 1024 rays at a time, and each counts its hits privately until the
        // reduction adds them up.
        const Rays& r = rays();
        const int64_t n = int64_t(r.from.size());
        int64_t hits = 0;
#pragma omp parallel for reduction(+ : hits) schedule(dynamic, 1024)
        for (int64_t i = 0; i < n; ++i)
        {
            // Declared inside the loop, so each ray starts from ones and no two threads share the
            // value castRay is given a pointer to.
            float4 tr{1.f, 1.f, 1.f, 1.f};
            const ShaderInputs s = caster->castRay(r.from[size_t(i)], r.dir[size_t(i)], 1.f, 0.f, XF_VISIBLE_ALL, &tr,
                                                   headerBuf.get(), nullptr, TN_INVALID_IDX);
            hits += s.m_shapeIdx != TN_INVALID_IDX;
        }
        return hits;
    }
};

// The same rays through rtcIntersect1 on every thread; returns the hit count.
int64_t embreeCastAll(RTCScene scene)
{
    const Rays& r = rays();
    const int64_t n = int64_t(r.from.size());
    int64_t hits = 0;
#pragma omp parallel for reduction(+ : hits) schedule(dynamic, 1024)
    for (int64_t i = 0; i < n; ++i)
    {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        RTCRayHit rh;
        std::memset(&rh, 0, sizeof(rh));
        rh.ray.org_x = r.from[size_t(i)].x, rh.ray.org_y = r.from[size_t(i)].y, rh.ray.org_z = r.from[size_t(i)].z;
        rh.ray.dir_x = r.dir[size_t(i)].x, rh.ray.dir_y = r.dir[size_t(i)].y, rh.ray.dir_z = r.dir[size_t(i)].z;
        rh.ray.tnear = 0.f;
        // Directions are whole segments, so t from 0 to 1 covers exactly the segment; a larger
        // tfar would also find hits beyond its end.
        rh.ray.tfar = 1.f;
        rh.ray.mask = 0xFFFFFFFFu;
        // Embree writes geomID only on a hit. Left at the zero from memset, a miss would be
        // counted as a hit on geometry 0, which is a valid id.
        rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(scene, &context, &rh);
        hits += rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
    }
    return hits;
}

void BM_HostCastRayAllThreads(benchmark::State& state)
{
    HostScene scene;
    int64_t hits = 0;
    for (auto _ : state) hits = scene.castAll();
    // The library multiplies this by the iteration count and divides by the elapsed time: 1048576
    // rays and 3 iterations in 0.3 s give about 10.5 million rays/s.
    state.counters["rays/s"] = benchmark::Counter(double(rays().from.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["hits"] = double(hits);
}
BENCHMARK(BM_HostCastRayAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_EmbreeIntersect1AllThreads(benchmark::State& state)
{
    RTCDevice device = rtcNewDevice(nullptr);
    RTCScene scene = embreeScene(device);
    int64_t hits = 0;
    for (auto _ : state) hits = embreeCastAll(scene);
    state.counters["rays/s"] = benchmark::Counter(double(rays().from.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["hits"] = double(hits);
    rtcReleaseScene(scene);
    rtcReleaseDevice(device);
}
BENCHMARK(BM_EmbreeIntersect1AllThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Both casters on the same rays in alternating rounds (on every thread the
// process may use: pin it with taskset on a loaded machine). Prints each
// round's rays per second and the ratio of the host cast's rate to
// rtcIntersect1's, then the medians.
void BM_HostCastVsEmbree(benchmark::State& state)
{
    const int rounds = int(state.range(0));
    HostScene host;
    RTCDevice device = rtcNewDevice(nullptr);
    RTCScene scene = embreeScene(device);
    const double n = double(rays().from.size());
    std::vector<double> ours, theirs, ratio;
    int64_t hitsOurs = 0, hitsTheirs = 0;
    // Returns the seconds of one run and stores its hit count through the reference, so the hit
    // counters at the end show the last round.
    const auto timed = [](auto&& f, int64_t& hits) {
        const auto start = std::chrono::steady_clock::now();
        hits = f();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    for (auto _ : state)
        for (int r = 0; r < rounds; ++r)
        {
            double a = 0.0, b = 0.0;
            // Swapping the order each round keeps either caster from always running second, on the
            // caches and clock speed the other left behind.
            if (r % 2 == 0)
            {
                a = timed([&] { return host.castAll(); }, hitsOurs);
                b = timed([&] { return embreeCastAll(scene); }, hitsTheirs);
            }
            else
            {
                b = timed([&] { return embreeCastAll(scene); }, hitsTheirs);
                a = timed([&] { return host.castAll(); }, hitsOurs);
            }
            ours.push_back(n / a);
            theirs.push_back(n / b);
            // The time ratio b / a equals the rate ratio (n / a) / (n / b). With a = 0.10 s and b
            // = 0.08 s it is 0.8, so castRay is the slower one.
            ratio.push_back(b / a);
            std::printf("HostCastVsEmbree round %d (%d threads): castRay %.3g rays/s, rtcIntersect1 %.3g rays/s, "
                        "ratio %.3f\n",
                        r + 1, omp_get_max_threads(), ours.back(), theirs.back(), ratio.back());
        }
    // Takes a copy because it sorts. Five values give sorted element 2, four give the mean of
    // elements 1 and 2, and an empty vector gives 0.
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
    };
    // The ratio printed is the median of the per-round ratios, which can differ from the quotient
    // of the two median rates.
    std::printf("HostCastVsEmbree median of %d rounds: castRay %.3g rays/s, rtcIntersect1 %.3g rays/s, ratio %.3f\n",
                rounds, median(ours), median(theirs), median(ratio));
    std::fflush(stdout);
    state.counters["castRay_rays/s"] = median(ours);
    state.counters["embree_rays/s"] = median(theirs);
    state.counters["ratio"] = median(ratio);
    state.counters["hits"] = double(hitsOurs);
    // Reported beside the host caster's count so that a difference in hits between the two shows
    // up.
    state.counters["embree_hits"] = double(hitsTheirs);
    rtcReleaseScene(scene);
    rtcReleaseDevice(device);
}
// The single iteration already runs five rounds of both casters, so the benchmark's own time
// covers ten full casts; the counters hold the comparison.
BENCHMARK(BM_HostCastVsEmbree)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
} // namespace
