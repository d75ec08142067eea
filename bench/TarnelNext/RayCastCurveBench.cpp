// The curve caster beside embree on the same hair: 100,000 cubic segments
// in strands of four, cast with RayCastCurve::castRay on every thread over
// the host device's pools, and with rtcIntersect1 against embree 3's round
// Bezier curves of the same control points and radii (a radius linear in the
// curve parameter has evenly spaced Bezier radii). Read the ratio of the two
// rates; the PoCL cast of the same rays (RayCastCurve::castRays, launch and
// wait) stands beside them.
#include "Common/NodeFactory.h"
#include "Core/CurveShape.h"
#include "Core/WorldGpu.h"
#include "RayCast/RayCastCurve.h"

#include "../Tarnel/BenchDevice.h"

#include <kvn/Buffer.h>
#include <kvn/Device.h>
#include <kvn/DeviceUtils.h>
#include <kvn/KernelCache.h>

#include <benchmark/benchmark.h>

#include <embree3/rtcore.h>

#include <omp.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
using namespace TarnelNext;

// With four segments to a strand this gives 25,000 strands.
constexpr uint32_t kSegments = 100000;
constexpr uint32_t kPerStrand = 4;
// 262,144 rays. The count has to stay below 2^24, because the device benchmark packs it into the
// low 24 bits of the shading block's first word.
constexpr int64_t kRays = 1 << 18;

// Strands rooted in the unit square, growing up with random bends.
const std::vector<Curve>& hair()
{
    // Built once on first use from a fixed seed, so the three benchmarks work on identical
    // segments. The first call comes during set-up, before any timed loop.
    static const std::vector<Curve> curves = [] {
        std::vector<Curve> out;
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> u(0.f, 1.f);
        // The size is tested in both loops, so a segment count that is not a multiple of
        // kPerStrand would cut the last strand short instead of overshooting.
        for (uint32_t k = 0; out.size() < kSegments; ++k)
        {
            float4 p{u(rng), u(rng), 0.f, 0.f};
            float4 d{0.2f * (u(rng) - 0.5f), 0.2f * (u(rng) - 0.5f), 1.f, 0.f};
            for (uint32_t j = 0; j < kPerStrand && out.size() < kSegments; ++j)
            {
                Curve c{};
                // The segment's span along its strand, from 0 at the root to 1 at the tip: the
                // second of four segments runs from 0.25 to 0.5.
                const float w0 = float(j) / kPerStrand, w1 = float(j + 1) / kPerStrand;
                // p carries over from the segment before, so each later segment starts exactly
                // where its predecessor ended and the strand has no gaps.
                c.m_cp[0] = float4{p.x, p.y, p.z, w0};
                for (int i = 1; i < 4; ++i)
                {
                    // Bends add up in d from one control point to the next and across segments.
                    // The z part stays 1, so the length below is at least 1 and the division
                    // cannot hit zero.
                    d = d + float4{0.3f * (u(rng) - 0.5f), 0.3f * (u(rng) - 0.5f), 0.f, 0.f};
                    const float n = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
                    // Only the step is normalised, not d itself. Three steps of 0.2 / 3 make a
                    // control polygon 0.2 long per segment, so a strand reaches at most about 0.8
                    // high.
                    p = p + d * (0.2f / 3.f / n);
                    c.m_cp[i] = float4{p.x, p.y, p.z, i < 2 ? w0 : w1};
                }
                // Radii taper linearly from 0.004 at the root to 0.0008 at the tip. One segment's
                // w1 is the next one's w0, so the radii meet at the joints.
                c.m_rs[0] = 0.004f * (1.f - 0.8f * w0);
                c.m_rs[1] = 0.004f * (1.f - 0.8f * w1);
                c.m_strandid = k;
                out.push_back(c);
            }
        }
        return out;
    }();
    return curves;
}

// Parallel arrays indexed by ray number; directions have unit length, so tmax is a distance.
struct Rays
{
    std::vector<float4> from, dir;
    std::vector<float> tmax;
};

// From a shell around the hair towards points inside its box.
const Rays& rays()
{
    static const Rays r = [] {
        Rays out;
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> u(0.f, 1.f);
        for (int64_t i = 0; i < kRays; ++i)
        {
            const float4 target{u(rng), u(rng), 0.9f * u(rng), 0.f};
            // A uniform height z and a uniform angle a give a point spread evenly over the unit
            // sphere; the next line scales it to a radius of 3 around the target.
            const float a = 6.2831853f * u(rng), z = 2.f * u(rng) - 1.f, s = std::sqrt(1.f - z * z);
            const float4 from = target + float4{3.f * s * std::cos(a), 3.f * s * std::sin(a), 3.f * z, 0.f};
            const float4 d = target - from;
            const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            out.from.push_back(from);
            out.dir.push_back(d * (1.f / len));
            // The target lies halfway along the ray: at a distance of 3 the ray ends at about 6,
            // well past the hair.
            out.tmax.push_back(2.f * len);
        }
        return out;
    }();
    return r;
}

// The hair as one curve shape with its header.
struct HairScene
{
    NodeFactory factory;
    CurveShape* shape;
    std::vector<XformNodeHeader> headers;
    // Holds a plain pointer to the shape; the reference itself is given up in the destructor.
    Tarnel::Array<const TransformNode*, 128> nodes;

    HairScene()
    {
        shape = dynamic_cast<CurveShape*>(factory.create(0, 3));
        for (const Curve& c : hair()) shape->curves().pushBack(c);
        shape->compile(nullptr);
        // The table is indexed by transform id, so it needs id + 1 entries. Only the shape's own
        // entry is filled in; the others stay zero.
        headers.resize(shape->getXformId() + 1);
        std::memset(headers.data(), 0, headers.size() * sizeof(XformNodeHeader));
        setBaseInfo(headers[shape->getXformId()], *shape);
        nodes.pushBack(shape);
    }
    ~HairScene() { shape->removeReference(); }
};

// The inner scope matters: scene, caster and header buffer are destroyed before the device they
// were made with is deallocated.
void BM_CurveHostCastRayAllThreads(benchmark::State& state)
{
    kvn::DeviceUtils::Config config;
    config.m_type = kvn::DeviceUtils::Config::DEVICE_CPU;
    kvn::Device* device = kvn::DeviceUtils::allocate(kvn::DEVICE_TYPE_HOST, config);
    {
        HairScene scene;
        RayCastCurve caster(device);
        caster.compile(device, &scene.factory, scene.headers.data(), scene.nodes);
        kvn::Buffer<char> headerBuf;
        headerBuf.allocate(device, int64_t(scene.headers.size() * sizeof(XformNodeHeader)));
        device->copyH2D(&headerBuf, scene.headers.data(), headerBuf.getByteSize(), 0, nullptr);
        const Rays& r = rays();
        // The record each ray starts from. Its shape index is set to the no-hit value, the same
        // value the hit count tests for after the cast.
        ShaderInputs none;
        std::memset(&none, 0, sizeof(none));
        none.m_shapeIdx = TN_INVALID_IDX;
        int64_t hits = 0;
        for (auto _ : state)
        {
            // Reset per iteration, so the counter reports the hits of one pass rather than a sum
            // over all of them.
            hits = 0;
#pragma omp parallel for reduction(+ : hits) schedule(dynamic, 1024)
            // Rays differ in cost, so threads fetch chunks of 1024 as they become free, 256 chunks
            // in a pass.
            for (int64_t i = 0; i < kRays; ++i)
            {
                const ShaderInputs s = caster.castRay(r.from[size_t(i)], r.dir[size_t(i)], r.tmax[size_t(i)], 0.f,
                                                      XF_VISIBLE_ALL, nullptr, &headerBuf, nullptr, none,
                                                      TN_INVALID_IDX);
                hits += s.m_shapeIdx != TN_INVALID_IDX;
            }
        }
        state.counters["rays/s"] = benchmark::Counter(double(kRays), benchmark::Counter::kIsIterationInvariantRate);
        state.counters["hits"] = double(hits);
        state.counters["threads"] = double(omp_get_max_threads());
    }
    kvn::DeviceUtils::deallocate(device);
}
// Wall time is needed here: the main thread's CPU time would leave out the work of the other
// threads.
BENCHMARK(BM_CurveHostCastRayAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_EmbreeRoundBezierAllThreads(benchmark::State& state)
{
    RTCDevice device = rtcNewDevice(nullptr);
    RTCScene scene = rtcNewScene(device);
    RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_ROUND_BEZIER_CURVE);
    const std::vector<Curve>& curves = hair();
    // Four floats per control point: position, then radius. Joints are stored twice, since each
    // segment gets four vertices of its own.
    auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT4,
                                                           16, 4 * curves.size()));
    auto* idx = static_cast<uint32_t*>(
        rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT, 4, curves.size()));
    for (size_t c = 0; c < curves.size(); ++c)
    {
        for (int k = 0; k < 4; ++k)
        {
            const float t = float(k) / 3.f;
            float* p = v + 16 * c + 4 * k;
            p[0] = curves[c].m_cp[k].x, p[1] = curves[c].m_cp[k].y, p[2] = curves[c].m_cp[k].z;
            // For a first segment from 0.004 to 0.0032 the four radii are about 0.004, 0.00373,
            // 0.00347 and 0.0032.
            p[3] = curves[c].m_rs[0] * (1.f - t) + curves[c].m_rs[1] * t;
        }
        // The index names a curve's first control point and embree takes the three after it, so
        // curve 2 uses vertices 8 to 11.
        idx[c] = uint32_t(4 * c);
    }
    rtcCommitGeometry(g);
    rtcAttachGeometry(scene, g);
    // The scene keeps its own reference once the geometry is attached, so the local one can go.
    rtcReleaseGeometry(g);
    // The hierarchy is built here, outside the timed loop.
    rtcCommitScene(scene);
    const Rays& r = rays();
    int64_t hits = 0;
    for (auto _ : state)
    {
        hits = 0;
#pragma omp parallel for reduction(+ : hits) schedule(dynamic, 1024)
        for (int64_t i = 0; i < kRays; ++i)
        {
            RTCIntersectContext context;
            rtcInitIntersectContext(&context);
            RTCRayHit rh;
            const float4& o = r.from[size_t(i)];
            const float4& d = r.dir[size_t(i)];
            rh.ray.org_x = o.x, rh.ray.org_y = o.y, rh.ray.org_z = o.z;
            rh.ray.dir_x = d.x, rh.ray.dir_y = d.y, rh.ray.dir_z = d.z;
            rh.ray.tnear = 0.f;
            rh.ray.tfar = r.tmax[size_t(i)];
            rh.ray.time = 0.f;
            rh.ray.mask = 0xFFFFFFFFu;
            rh.ray.id = 0;
            rh.ray.flags = 0;
            // Embree writes the hit fields only when something is hit, so the id must be invalid
            // beforehand for a miss to be recognised.
            rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
            rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
            rtcIntersect1(scene, &context, &rh);
            hits += rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
        }
    }
    state.counters["rays/s"] = benchmark::Counter(double(kRays), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["hits"] = double(hits);
    rtcReleaseScene(scene);
    rtcReleaseDevice(device);
}
BENCHMARK(BM_EmbreeRoundBezierAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_CurvePoclCastRays(benchmark::State& state)
{
    tarnelbench::runOnClDevice(state, [&](kvn::Device* device) {
        HairScene scene;
        RayCastCurve caster(device);
        caster.compile(device, &scene.factory, scene.headers.data(), scene.nodes);
        const Rays& r = rays();
        const int n = int(kRays);
        std::vector<float> rayData(8 * size_t(n));
        std::vector<u32> indices(static_cast<size_t>(n));
        std::vector<u32> flags(static_cast<size_t>(n), XF_VISIBLE_ALL);
        for (int i = 0; i < n; ++i)
        {
            const float4& o = r.from[size_t(i)];
            const float4& d = r.dir[size_t(i)];
            // Eight floats per ray: origin, a zero, direction, and the ray's maximum distance in
            // the last place.
            const float rec[8] = {o.x, o.y, o.z, 0.f, d.x, d.y, d.z, r.tmax[size_t(i)]};
            std::memcpy(&rayData[8 * size_t(i)], rec, sizeof(rec));
            indices[size_t(i)] = u32(i);
        }
        // The shading block: its 32-byte header, then hot records (no
        // earlier hits), directions, cold records, derivatives and cones.
        const uint32_t sizes[5] = {40, 8, 32, 16, 16};
        // The five record sizes add up to 112 bytes per ray, hence 32 + 112 * n bytes in all.
        std::vector<uint8_t> block(32 + 112 * size_t(n), 0);
        uint32_t words[8] = {(32u << 24) | uint32_t(n)};
        uint32_t sum = 0;
        for (int a = 0; a < 5; ++a)
        {
            // Each word holds a record size in its top 8 bits and, below, the bytes per ray taken
            // by the arrays before it: 0, 40, 48, 80 and 96. The last two header words stay zero.
            words[1 + a] = (sizes[a] << 24) | sum;
            sum += sizes[a];
        }
        std::memcpy(block.data(), words, sizeof(words));
        for (int i = 0; i < n; ++i)
        {
            const u32 invalid = TN_INVALID_IDX;
            // Hot records are the first array, so record i starts at 32 + 40 * i. The block is raw
            // bytes, which is why the field is written with memcpy.
            std::memcpy(block.data() + 32 + 40 * size_t(i) + offsetof(ShaderInputsHot, m_shapeIdx), &invalid, 4);
        }
        kvn::Buffer<u32> rayIndices, rayCount, rayFlags;
        kvn::Buffer<char> rayBuf, headerBuf;
        kvn::Buffer<float4> transmission;
        kvn::Buffer<ShaderInputs> shading;
        rayIndices.allocate(device, n);
        rayCount.allocate(device, 1);
        rayFlags.allocate(device, n);
        rayBuf.allocate(device, int64_t(rayData.size() * 4));
        transmission.allocate(device, n);
        headerBuf.allocate(device, int64_t(scene.headers.size() * sizeof(XformNodeHeader)));
        // The buffer is counted in ShaderInputs elements while the block is measured in bytes, so
        // the element count is rounded up to hold the whole block.
        shading.allocate(device, int64_t((block.size() + sizeof(ShaderInputs) - 1) / sizeof(ShaderInputs)));
        const u32 count = u32(n);
        device->copyH2D(&rayIndices, indices.data(), n * 4, 0, nullptr);
        device->copyH2D(&rayCount, &count, 4, 0, nullptr);
        device->copyH2D(&rayFlags, flags.data(), n * 4, 0, nullptr);
        device->copyH2D(&rayBuf, rayData.data(), int64_t(rayData.size() * 4), 0, nullptr);
        device->copyH2D(&headerBuf, scene.headers.data(), headerBuf.getByteSize(), 0, nullptr);
        device->copyH2D(&shading, block.data(), int64_t(block.size()), 0, nullptr);
        // The first cast builds the program.
        caster.castRays(&rayIndices, n, &rayCount, &rayFlags, &headerBuf, nullptr, &rayBuf, &shading, &transmission,
                        0.f, 0);
        // Waiting here keeps the uploads and the first cast out of the first timed iteration.
        device->waitForCompletion();
        for (auto _ : state)
        {
            // Every cast starts from records without hits.
            state.PauseTiming();
            // The host block is left untouched until the loop is over, so it serves as the clean
            // copy to restore from. The wait that follows keeps the upload out of the resumed
            // timing.
            device->copyH2D(&shading, block.data(), int64_t(block.size()), 0, nullptr);
            device->waitForCompletion();
            state.ResumeTiming();
            caster.castRays(&rayIndices, n, &rayCount, &rayFlags, &headerBuf, nullptr, &rayBuf, &shading,
                            &transmission, 0.f, 0);
            // Part of the timed region, so that the measurement covers the finished cast and not
            // just its launch.
            device->waitForCompletion();
        }
        // Overwrites the host block with the last cast's results, so it can only come after the
        // loop that uploads from it.
        device->copyD2H(block.data(), &shading, int64_t(block.size()), 0, nullptr);
        device->waitForCompletion();
        int64_t hits = 0;
        for (int i = 0; i < n; ++i)
        {
            u32 shape;
            // Reads the same field that was preset to the no-hit value, so the count is comparable
            // with the hits of the other two benchmarks.
            std::memcpy(&shape, block.data() + 32 + 40 * size_t(i) + offsetof(ShaderInputsHot, m_shapeIdx), 4);
            hits += shape != TN_INVALID_IDX;
        }
        state.counters["rays/s"] = benchmark::Counter(double(kRays), benchmark::Counter::kIsIterationInvariantRate);
        state.counters["hits"] = double(hits);
    });
}
BENCHMARK(BM_CurvePoclCastRays)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
} // namespace
