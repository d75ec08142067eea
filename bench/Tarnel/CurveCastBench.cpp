// Rays per second of the GPU curve caster on PoCL beside embree 3's round
// linear curves on the same hair patch (4096 strands of four cubic segments,
// each segment given to embree as the same eight tapered cones the kernel
// tests, which embree joins with spheres) and the same rays, cast across the
// strands. The hit counts differ only by the rays that graze those joint
// spheres. "curveRaysPerSec" and "embreeRaysPerSec" are the two
// rates (embree on at most 4 threads), "curveShare" the caster's rate over
// embree's, "curveHits" and "embreeHits" the rays that hit, and
// "bytesPerSegment" the curve buffer's size per segment, trees included.
#include <kvn/Device.h>

#include "BenchClock.h"
#include "BenchDevice.h"

#include <ClKernels/ShapeDataFlags.h>
#include <Shape/CurveShape.h>
#include <World/gpu/CurveRayCastFunc.h>
#include <World/gpu/RayCastBinder.h>
#include <World/gpu/WorldRTGpu.h>
#include <kvn/Buffer.h>
#include <kvn/Launcher.h>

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

constexpr int kStrands = 64; // per side
constexpr int kSegments = 4; // per strand
constexpr int kPieces = 8;   // cones per segment
// With 64 * 64 * 4 = 16384 segments of eight cones, these 65536 rays meet 131072 cones. The number
// has to stay below 2^24 for the ray header and divide by the 64 used in the launch size further
// down.
constexpr int kRays = 1 << 16;

// Builds the strands and the rays that both casters share. The random seed is fixed, so every run
// sees the same input.
struct CcbHair
{
    Tarnel::CurveShape curve;
    std::vector<Tarnel::Ray> rays;

    CcbHair()
    {
        for (int y = 0; y < kStrands; ++y)
            for (int x = 0; x < kStrands; ++x)
            {
                const float px = x * 0.1f, py = y * 0.1f;
                // Centre line of strand (x, y) at height z. Its sway depends on the strand's
                // indices, so neighbours are not copies of each other.
                auto at = [&](float z) {
                    return float4{px + 0.05f * std::sin(z * 2.f + x), py + 0.05f * std::cos(z * 1.5f + y), z, z};
                };
                for (int s = 0; s < kSegments; ++s)
                {
                    const float z0 = float(s);
                    // The radius falls by 0.004 per segment, from 0.02 at the root to 0.004 at the
                    // tip. Each segment starts with the radius and the point at which the one
                    // below ends, so a strand has no steps.
                    const float r0 = 0.02f - 0.004f * s, r1 = r0 - 0.004f;
                    curve.pushback(at(z0), at(z0 + 1.f / 3), at(z0 + 2.f / 3), at(z0 + 1.f), r0, r1, {0.5f, 0.5f});
                }
            }
        // From here on the stored control points are relative to the curve's offset; ccbPieces
        // adds it back. The boxes are computed afterwards, from the shifted points.
        curve.calculateAndApplyOffset();
        curve.computeAabbsForElements();

        // Rays across the patch from the side, slightly tilted, each through
        // several rows of strands.
        std::mt19937 random(11);
        const float side = kStrands * 0.1f;
        std::uniform_real_distribution<float> across(0.f, side), height(0.f, float(kSegments)), tilt(-0.5f, 0.5f);
        rays.resize(kRays);
        for (Tarnel::Ray& r : rays)
        {
            const float x = across(random), z = height(random);
            // The strands stand between y = 0 and about 6.35, so a ray from y = -1 to 7.4 starts
            // and ends outside the patch. Each end is tilted on its own. Braced initialisers are
            // evaluated left to right, which fixes the order of the random draws.
            r = {{x + tilt(random), -1.f, z + tilt(random), 1.f}, {x + tilt(random), side + 1.f, z + tilt(random), 0.f}};
        }
    }
};

// The segment's eight pieces as embree linear curves: vertices (x, y, z, r).
void ccbPieces(const Tarnel::CurveShape& curve, std::vector<float4>& vertices, std::vector<unsigned>& starts)
{
    // Embree gets coordinates with the offset added back, in the same space as the rays.
    const float4 o = curve.getCurveOffset();
    for (int k = 0; k < curve.getNElements(); ++k)
    {
        const Tarnel::CurveShape::Curve& c = curve.getCurveVtxPtr()[k];
        float4 p[4];
        for (int i = 0; i < 4; ++i)
            p[i] = {float(c.m_cp[i].x) + o.x, float(c.m_cp[i].y) + o.y, float(c.m_cp[i].z) + o.z, 0.f};
        const float r0 = float(c.m_r0), r1 = float(c.m_r1);
        const unsigned first = unsigned(vertices.size());
        // Eight pieces need nine vertices, hence the <=. At j = 4 the cubic Bezier weights are
        // 0.125, 0.375, 0.375 and 0.125, and the radius is the mean of both ends, 0.018 for the
        // lowest segment.
        for (int j = 0; j <= kPieces; ++j)
        {
            const float t = float(j) / kPieces, s = 1.f - t;
            const float b0 = s * s * s, b1 = 3 * s * s * t, b2 = 3 * s * t * t, b3 = t * t * t;
            vertices.push_back({b0 * p[0].x + b1 * p[1].x + b2 * p[2].x + b3 * p[3].x,
                                b0 * p[0].y + b1 * p[1].y + b2 * p[2].y + b3 * p[3].y,
                                b0 * p[0].z + b1 * p[1].z + b2 * p[2].z + b3 * p[3].z, r0 + (r1 - r0) * t});
        }
        // An index names a piece's first vertex and embree takes the next one as its end, so the
        // ninth vertex never starts a piece. The second segment uses 9 to 16; 8 is skipped,
        // otherwise a cone would join two separate segments.
        for (int j = 0; j < kPieces; ++j) starts.push_back(first + j);
    }
}

// Owns an embree device and a committed scene with the whole patch as one geometry. The device is
// declared first because the scene's initialiser uses it.
struct CcbEmbree
{
    RTCDevice device = rtcNewDevice(nullptr);
    RTCScene scene = rtcNewScene(device);

    explicit CcbEmbree(const Tarnel::CurveShape& curve)
    {
        std::vector<float4> vertices;
        std::vector<unsigned> starts;
        ccbPieces(curve, vertices, starts);
        RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_ROUND_LINEAR_CURVE);
        // Embree allocates and owns these buffers, so the local vectors may go once they are
        // copied in. The strides 16 and 4 are one float4 and one index.
        std::memcpy(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT4, 16, vertices.size()),
                    vertices.data(), vertices.size() * 16);
        std::memcpy(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT, 4, starts.size()),
                    starts.data(), starts.size() * 4);
        rtcCommitGeometry(g);
        rtcAttachGeometry(scene, g);
        // The scene holds its own reference after the attach, so this drops only the local one.
        // The scene commit that follows builds the tree and has to precede any cast.
        rtcReleaseGeometry(g);
        rtcCommitScene(scene);
    }
    ~CcbEmbree()
    {
        rtcReleaseScene(scene);
        rtcReleaseDevice(device);
    }

    // Counts the rays that hit, split over `threads` workers; `threads` must be at least 1.
    // Starting and joining the workers is part of the time the caller measures.
    uint64_t cast(const std::vector<Tarnel::Ray>& rays, int threads) const
    {
        std::atomic<uint64_t> hits{0};
        std::vector<std::thread> workers;
        // Rounded up so that no ray is left over: 65536 rays on 3 threads give chunks of 21846,
        // and the last worker stops at the end with 21844.
        const size_t chunk = (rays.size() + threads - 1) / threads;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                uint64_t n = 0;
                const size_t last = std::min(rays.size(), (t + 1) * chunk);
                for (size_t i = t * chunk; i < last; ++i)
                {
                    const Tarnel::Ray& r = rays[i];
                    RTCIntersectContext context;
                    rtcInitIntersectContext(&context);
                    RTCRayHit h{};
                    h.ray.org_x = r.m_from.x, h.ray.org_y = r.m_from.y, h.ray.org_z = r.m_from.z;
                    // The direction is not normalised, so t runs from 0 at m_from to 1 at m_to and
                    // tfar = 1 ends the ray there.
                    h.ray.dir_x = r.m_to.x - r.m_from.x, h.ray.dir_y = r.m_to.y - r.m_from.y,
                    h.ray.dir_z = r.m_to.z - r.m_from.z;
                    h.ray.tnear = 0.f;
                    h.ray.tfar = 1.f;
                    h.ray.mask = 0xFFFFFFFFu;
                    // Zero is a valid geometry id, so without this line the zeroed record would
                    // count every ray as a hit.
                    h.hit.geomID = RTC_INVALID_GEOMETRY_ID;
                    rtcIntersect1(scene, &context, &h);
                    n += h.hit.geomID != RTC_INVALID_GEOMETRY_ID;
                }
                // Each worker adds its total once, which keeps the threads from contending for the
                // atomic on every hit.
                hits += n;
            });
        for (std::thread& w : workers) w.join();
        return hits;
    }
};

void BM_CurveCasterAgainstEmbree(benchmark::State& state)
{
    tarnelbench::runOnClDevice(state, [&](kvn::Device* device) {
        CcbHair hair;
        CcbEmbree embree(hair.curve);
        // The world is reference counted, so both the failure path and the normal end have to give
        // this reference back.
        auto* world = new Tarnel::WorldRTGpu(device, nullptr);

        Tarnel::Array<Tarnel::ShapeBase*> shapes;
        shapes.pushBack(&hair.curve);
        Tarnel::BindedShapes bound;
        Tarnel::ShapeData rec{};
        // Identity rotation, unit scale and the zeroed rest leave the curve where it was built,
        // which is where embree has it as well.
        rec.m_quaternion = {0, 0, 0, 1};
        rec.m_scale = {1, 1, 1, 1};
        rec.m_flags = SHAPEDATA_FLAG_VISIBLE_ALL;
        rec.m_renderLayerMask = 0xFFFF;
        bound.m_shapeData.pushBack(rec);
        Tarnel::SceneProcessingInputs in;
        in.m_shapes = &shapes;
        Tarnel::CurveRayCastFunc caster;
        if (caster.compile(&in, nullptr, &bound, nullptr, device, nullptr) != 0)
        {
            state.SkipWithError("curve compile failed");
            world->removeReference();
            return;
        }
        kvn::Buffer<char>* records = world->getSceneBuffer(5);
        records->setSize(sizeof(Tarnel::ShapeData), false);
        device->copyH2D(records, bound.m_shapeData.getPtr(), sizeof(Tarnel::ShapeData), 0, nullptr);

        // The rays in the structure-of-arrays form: a 32-byte header, then
        // array 0.
        std::vector<Tarnel::Ray> soa(kRays + 1);
        // The ray count sits in the low 24 bits of the first word: 65536 gives 0x20010000. The
        // header takes the first slot, so the rays start at index 1 and the buffer holds kRays + 1
        // entries.
        const uint32_t header[8] = {(32u << 24) | kRays, 32u << 24, 0, 0, 0, 0, 0, 0};
        std::memcpy(&soa[0], header, sizeof header);
        std::copy(hair.rays.begin(), hair.rays.end(), soa.begin() + 1);
        kvn::Buffer<Tarnel::Ray> rays;
        kvn::Buffer<Tarnel::Hit> hits;
        kvn::Buffer<int> count;
        rays.allocate(device, kRays + 1);
        hits.allocate(device, kRays);
        count.allocate(device, 1);
        const int n = kRays;
        device->copyH2D(&rays, soa.data(), int64_t(soa.size() * sizeof(Tarnel::Ray)), 0, nullptr);
        device->copyH2D(&count, &n, sizeof n, 0, nullptr);
        const std::vector<Tarnel::Hit> cleared(kRays, Tarnel::Hit::cleared());
        std::vector<Tarnel::Hit> got(kRays);
        kvn::ThreadsToExec exec{kRays, 1, 64, 1};
        // hardware_concurrency may return 0 when the number is unknown; the outer max then still
        // leaves one thread.
        const int threads = std::max(1, std::min(4, int(std::thread::hardware_concurrency())));

        // The wait belongs to the timed call: without it the clock could stop once the kernel is
        // queued instead of when it has finished.
        auto castCurves = [&] {
            char options[Tarnel::KernelSettings::kCompileOptionSize];
            std::snprintf(options, sizeof options, "%s", Tarnel::KernelSettings::s_clCompileOption);
            caster.castRays(world, &rays, &hits, nullptr, &count, nullptr, nullptr, exec, nullptr, options,
                            0xFFFFFFFFu);
            device->waitForCompletion();
        };
        // Build the kernel outside the timed loop.
        device->copyH2D(&hits, cleared.data(), int64_t(kRays * sizeof(Tarnel::Hit)), 0, nullptr);
        castCurves();

        double curveTime = 0, embreeTime = 0;
        uint64_t embreeHits = 0;
        for (auto _ : state)
        {
            // Each cast starts from cleared hits, so results of the previous one cannot remain.
            // The wait keeps this copy out of the curve caster's time.
            device->copyH2D(&hits, cleared.data(), int64_t(kRays * sizeof(Tarnel::Hit)), 0, nullptr);
            device->waitForCompletion();
            curveTime += tarnelbench::seconds(castCurves);
            embreeTime += tarnelbench::seconds([&] { embreeHits = embree.cast(hair.rays, threads); });
        }
        // Only the last iteration's hits are read back. Rays and curves never change, and
        // embreeHits is likewise the count of one cast.
        device->copyD2H(got.data(), &hits, int64_t(kRays * sizeof(Tarnel::Hit)), 0, nullptr);
        device->waitForCompletion();
        const double curveHits = double(std::count_if(got.begin(), got.end(), [](const Tarnel::Hit& h) {
            return h.m_idx == Tarnel::Hit::kCurveHit;
        }));
        const double casts = double(kRays) * double(state.iterations());
        state.counters["curveRaysPerSec"] = curveTime > 0 ? casts / curveTime : 0;
        state.counters["embreeRaysPerSec"] = embreeTime > 0 ? casts / embreeTime : 0;
        // Both sides cast the same number of rays, so the ratio of rates is the inverse ratio of
        // times: 0.2 s against embree's 0.1 s gives 0.5.
        state.counters["curveShare"] = curveTime > 0 ? embreeTime / curveTime : 0;
        state.counters["curveHits"] = curveHits;
        state.counters["embreeHits"] = double(embreeHits);
        state.counters["bytesPerSegment"] =
            double(caster.getData()->getByteSize()) / double(std::max(1u, caster.getNSegs()));
        world->removeReference();
    });
}
// Real time is used because the work runs on the device and on worker threads, which the main
// thread's CPU time would miss.
BENCHMARK(BM_CurveCasterAgainstEmbree)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
} // namespace
