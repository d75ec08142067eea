// The CPU curve integrator beside embree 3 on the same strands: a ball of
// 100,000 cubic strands, each given to embree as the very eight tapered cones
// the integrator tests (embree's round linear curves, which join them with
// spheres), and a 1920 x 1080 frame of primary rays on 4 threads.
//
// BM_CurveBuild: the curve set and BVH built by the integrator's constructor
// against embree's scene commit (on a device of 4 threads); "buildMs",
// "embreeBuildMs" and "buildShare" (embree's time over ours).
// BM_CurveRender: whole-frame renders in batches of 256 tiles against
// embree casting the same ray segments; "raysPerSec", "embreeRaysPerSec",
// "rayShare" (ours over embree's), and the hits of both.
#include "Core/Camera.h"
#include "Core/Options.h"
#include "Integrator/IntegratorCpu/CurveRayCast.h"
#include "Integrator/IntegratorCpu/IntegratorCpuCurve.h"

#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>
#include <omp.h>

#include <kvn/DeviceHost.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace
{
using TarnelNext::Curve;
using TarnelNext::float4;
using TarnelNext::int2;

constexpr int kCurveCount = 100000;
constexpr int kThreads = 4;
constexpr int2 kFrame{1920, 1080};

// Strands rooted on a sphere of radius 1, growing outwards with some wiggle,
// thinning towards their tips.
const std::vector<Curve>& cibStrands()
{
    // Filled on the first call and shared from then on, so the integrator and embree get identical
    // strands. A caller that times a build has to fetch it beforehand, or the generation lands in
    // its first measurement.
    static const std::vector<Curve> strands = [] {
        std::vector<Curve> out;
        std::mt19937 rng(2024);
        std::normal_distribution<float> gauss(0.f, 1.f);
        std::uniform_real_distribution<float> wiggle(-0.06f, 0.06f), length(0.25f, 0.6f);
        out.reserve(kCurveCount);
        for (int i = 0; i < kCurveCount; ++i)
        {
            float nx = gauss(rng), ny = gauss(rng), nz = gauss(rng);
            const float l = std::sqrt(nx * nx + ny * ny + nz * nz);
            nx /= l, ny /= l, nz /= l;
            const float len = length(rng);
            Curve c{};
            for (int k = 0; k < 4; ++k)
            {
                const float s = 1.f + len * float(k) / 3.f;
                // Zero at the root pins the first control point to the sphere; the other three
                // wander by up to 0.06 per axis.
                const float w = k ? 1.f : 0.f;
                c.m_cp[k] = {nx * s + w * wiggle(rng), ny * s + w * wiggle(rng), nz * s + w * wiggle(rng), 0.f};
            }
            c.m_rs[0] = 0.004f;
            c.m_rs[1] = 0.001f;
            out.push_back(c);
        }
        return out;
    }();
    return strands;
}

TarnelNext::CurveRayCast::Loader cibLoader()
{
    return [](Tarnel::Array<Curve>& out) {
        const auto& strands = cibStrands();
        out.setSize(strands.size(), false);
        std::copy(strands.begin(), strands.end(), out.begin());
    };
}

// With the eye 4.2 from the centre and strands reaching about 1.7 outwards, the whole ball ends
// within 6 units, well inside the far distance of 20.
std::unique_ptr<TarnelNext::Camera> cibCamera()
{
    auto cam = std::make_unique<TarnelNext::Camera>(1u);
    cam->setTranslation({0.f, 0.f, 4.2f, 0.f}, 0);
    cam->setF4("fov", {0.75f, 0.f, 0.f, 0.f});
    cam->setF4("far", {20.f, 0.f, 0.f, 0.f});
    return cam;
}

template <typename F>
double cibSeconds(F&& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The same strands as embree round linear curves: vertices (x, y, z, r) at
// u = s/8, one segment per cone.
struct CibEmbree
{
    // The count in this string has to match kThreads for the build comparison to stay even.
    RTCDevice m_device = rtcNewDevice("threads=4");
    RTCScene m_scene = nullptr;

    void build(const std::vector<Curve>& strands)
    {
        if (m_scene) rtcReleaseScene(m_scene);
        m_scene = rtcNewScene(m_device);
        const int pieces = TarnelNext::CurveRayCast::kSegments;
        std::vector<float4> vertices;
        std::vector<unsigned> starts;
        vertices.reserve(strands.size() * size_t(pieces + 1));
        starts.reserve(strands.size() * size_t(pieces));
        for (const Curve& c : strands)
        {
            const unsigned first = unsigned(vertices.size());
            for (int j = 0; j <= pieces; ++j)
            {
                const float u = float(j) / float(pieces);
                float4 p = TarnelNext::CurveRayCast::evalBezier(c, u);
                // embree reads the radius from the fourth component, so this replaces whatever
                // evalBezier left there.
                p.w = TarnelNext::CurveRayCast::radiusAt(c, u);
                vertices.push_back(p);
            }
            // Each index names a cone's first vertex and embree takes the next one as its end.
            // With eight cones the second strand starts at vertex 9 and pushes 9 to 16; vertex 17
            // is left out, since a cone from it would reach into the third strand.
            for (int j = 0; j < pieces; ++j) starts.push_back(first + unsigned(j));
        }
        RTCGeometry g = rtcNewGeometry(m_device, RTC_GEOMETRY_TYPE_ROUND_LINEAR_CURVE);
        // embree allocates and owns the returned buffer, which must be filled before the geometry
        // is committed. The stride of 16 relies on float4 being four packed floats.
        std::memcpy(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT4, 16, vertices.size()),
                    vertices.data(), vertices.size() * 16);
        std::memcpy(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT, 4, starts.size()),
                    starts.data(), starts.size() * 4);
        rtcCommitGeometry(g);
        rtcAttachGeometry(m_scene, g);
        // The scene holds its own reference after the attach, so dropping this one leaves the
        // scene as the geometry's owner.
        rtcReleaseGeometry(g);
        rtcCommitScene(m_scene);
    }
    ~CibEmbree()
    {
        if (m_scene) rtcReleaseScene(m_scene);
        rtcReleaseDevice(m_device);
    }
};

// The integrator's ray segments of the frame, row-major.
void cibRays(const TarnelNext::Camera& cam, std::vector<float4>& from, std::vector<float4>& d)
{
    const size_t n = size_t(kFrame.x) * size_t(kFrame.y);
    from.resize(n);
    d.resize(n);
    const float4 q = cam.getQuaternion(0);
    for (int y = 0; y < kFrame.y; ++y)
        for (int x = 0; x < kFrame.x; ++x)
        {
            float4 o = cam.getTranslation(0);
            const float4 dir = cam.getRay({float(x), float(y)}, kFrame, q, &o);
            float t0 = 0.f, t1 = 0.f;
            cam.getClipMinMaxT(&t0, &t1, q, dir);
            const size_t i = size_t(y) * size_t(kFrame.x) + size_t(x);
            from[i] = {o.x + dir.x * t0, o.y + dir.y * t0, o.z + dir.z * t0, 0.f};
            // The direction is scaled to the clipped length, so the ray parameter runs from 0 at
            // the near clip to 1 at the far one. With t0 = 0.5 and t1 = 20, from lies at 0.5 * dir
            // past the origin and d is 19.5 * dir. The tnear and tfar in cibEmbreeCast depend on
            // this.
            d[i] = {dir.x * (t1 - t0), dir.y * (t1 - t0), dir.z * (t1 - t0), 0.f};
        }
}

// Counts the rays that hit. Each thread sums its own hits and the reduction adds them up; chunks
// are handed out dynamically, since rays past the ball cost far less than rays through it.
uint64_t cibEmbreeCast(RTCScene scene, const std::vector<float4>& from, const std::vector<float4>& d)
{
    uint64_t hits = 0;
    const int64_t n = int64_t(from.size());
#pragma omp parallel for schedule(dynamic, 4096) num_threads(kThreads) reduction(+ : hits)
    for (int64_t i = 0; i < n; ++i)
    {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        RTCRayHit h{};
        h.ray.org_x = from[size_t(i)].x, h.ray.org_y = from[size_t(i)].y, h.ray.org_z = from[size_t(i)].z;
        h.ray.dir_x = d[size_t(i)].x, h.ray.dir_y = d[size_t(i)].y, h.ray.dir_z = d[size_t(i)].z;
        h.ray.tnear = 0.f;
        h.ray.tfar = 1.f;
        h.ray.mask = 0xFFFFFFFFu;
        // Zero is a valid geometry ID and embree leaves the field alone on a miss, so without this
        // line the zeroed record would count every miss as a hit.
        h.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(scene, &context, &h);
        hits += h.hit.geomID != RTC_INVALID_GEOMETRY_ID ? 1 : 0;
    }
    return hits;
}

void BM_CurveBuild(benchmark::State& state)
{
    kvn::DeviceHost device;
    TarnelNext::NodeFactory* factory = nullptr;
    // Fetched before the timers start, so generating the strands is not charged to the first
    // build.
    const auto& strands = cibStrands();
    CibEmbree embree;
    double ours = 0, theirs = 0;
    for (auto _ : state)
    {
        // Declared outside the timed lambda so that destroying the integrator is not measured.
        std::unique_ptr<TarnelNext::IntegratorCpuCurve> integrator;
        ours += cibSeconds([&] {
            integrator = std::make_unique<TarnelNext::IntegratorCpuCurve>(factory, &device, cibLoader());
        });
        benchmark::DoNotOptimize(integrator->getCurveCaster().getNodes().getSize());
        theirs += cibSeconds([&] { embree.build(strands); });
    }
    const double n = double(state.iterations());
    state.counters["buildMs"] = ours * 1000.0 / n;
    state.counters["embreeBuildMs"] = theirs * 1000.0 / n;
    // Above 1 the integrator builds faster: 30 ms for embree against 20 ms here gives 1.5.
    state.counters["buildShare"] = ours > 0 ? theirs / ours : 0;
}
BENCHMARK(BM_CurveBuild)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CurveRender(benchmark::State& state)
{
    kvn::DeviceHost device;
    TarnelNext::IntegratorCpuCurve integrator(nullptr, &device, cibLoader());
    CibEmbree embree;
    embree.build(cibStrands());
    auto cam = cibCamera();
    std::vector<float4> from, d;
    cibRays(*cam, from, d);

    std::vector<int2> tiles;
    // 120 columns by 68 rows make 8,160 tile corners. 1080 is not a multiple of 16, so the last
    // row starts at 1072 and reaches 8 pixels below the frame.
    for (int y = 0; y < kFrame.y; y += 16)
        for (int x = 0; x < kFrame.x; x += 16) tiles.push_back({x, y});
    TarnelNext::Options options;
    // The OpenMP setting outlives this function, so it is put back after the loop for benchmarks
    // that run later.
    const int savedThreads = omp_get_max_threads();
    omp_set_num_threads(kThreads);
    // Only the batches' renders are timed, not the count of hit pixels.
    double ours = 0, theirs = 0;
    auto renderFrame = [&] {
        uint64_t hits = 0;
        for (size_t first = 0; first < tiles.size(); first += 256)
        {
            const int count = int(std::min<size_t>(256, tiles.size() - first));
            ours += cibSeconds([&] {
                integrator.renderTiles(cam.get(), nullptr, kFrame, kFrame, tiles.data() + first, count, options,
                                       nullptr);
            });
            // Each batch's pixels start at index 0 again, 256 per 16 x 16 tile, so they are
            // counted before the next batch is rendered.
            const auto& host = integrator.getHostTiles();
            for (int e = 0; e < count * 256; ++e) hits += float(host[uint64_t(e)].w) > 0.f ? 1 : 0;
        }
        return hits;
    };
    uint64_t ourHits = 0, theirHits = 0;
    for (auto _ : state)
    {
        // Assigned, not added: the hit counters describe the last frame, while the times add up
        // over the frames.
        ourHits = renderFrame();
        theirs += cibSeconds([&] { theirHits = cibEmbreeCast(embree.m_scene, from, d); });
    }
    omp_set_num_threads(savedThreads);
    const double rays = double(from.size()) * double(state.iterations());
    state.counters["raysPerSec"] = ours > 0 ? rays / ours : 0;
    state.counters["embreeRaysPerSec"] = theirs > 0 ? rays / theirs : 0;
    state.counters["rayShare"] = ours > 0 ? theirs / ours : 0;
    state.counters["hits"] = double(ourHits);
    state.counters["embreeHits"] = double(theirHits);
}
BENCHMARK(BM_CurveRender)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
} // namespace
