// The volume and AOV stages of the GPU path tracer on PoCL: the kernels run
// over the tracer's own work buffers (built from the engine's headers and
// their kernel files), checked against the CPU world's medium rule and the
// AOV rules; and the AOV stage's device check.
#include "ClKernels/ClosureParams.h"
#include "ClKernels/EmbeddedSources.h"
#include "ClKernels/Random.h"
#include "ClKernels/SparseGrid.h"
#include "ClKernels/SoaAccess.h"
#include "ClKernels/Volume.h"
#include "ClKernels/KernelSources.h"
#include "TarnelTestSupport.h"
#include "World/DeviceRandomAdapter.h"
#include "World/KernelTextsGuard.h"
#include "World/cpu/RandomNumberGenRNG.h"
#include "World/cpu/VolumeScatter.h"
#include "Shape/RayCastRecords.h"
#include "World/gpu/RtGpuPathTrace.h"
#include "World/gpu/GpuProfiler.h"
#include "World/gpu/RtGpuPathTraceImpl.h"
#include "World/gpu/SoaBuffer.h"
#include "World/gpu/WorldRTGpu.h"
#include "kvn/Launcher.h"

#include <Camera/Camera.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Tarnel;

namespace
{

// Host copy of one element of path data array 3. setRay writes it whole and the volume test reads
// it back to see which bits the kernel changed, so the field order and sizes must match what the
// kernels read: 2 + 2 + 4 + 4 + 4 = 16 bytes.
struct VasPathFlags
{
    uint16_t m_flags;
    uint16_t m_depth;
    uint32_t m_volumeMaterial;
    float m_prevPdf;
    uint8_t m_bytes[4];
};
// put and get copy sizeof(T) bytes, so a padded or grown struct would run into the next ray's
// element.
static_assert(sizeof(VasPathFlags) == 16);
// Set on a ray that scattered in the current volume step. The kernel clears it when a medium ray
// passes through, while the scattered-segment bit below survives such a step.
constexpr uint16_t kVasScatterEvent = 1u << 1;
constexpr uint16_t kVasScatteredSegment = 1u << 2;
constexpr uint16_t kVasPrimary = 1u << 4;

// Work buffers of one generation: n rays, ray g on tile pixel g.
class GpuVolumeAovStage : public kvntest::ClFixture
{
protected:
    // The base fixture has to provide the device first. A skipped or failed base set-up returns
    // early, because everything after it uses m_device.
    void SetUp() override
    {
        ClFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        m_texts = std::make_unique<tarneltest::KernelTextsGuard>(true);
        m_impl = std::make_unique<RtGpuPathTraceImpl>(m_device.get(), nullptr);
        m_impl->setRandomNumberType("mwc");
        m_impl->getPathData().clear();
        m_impl->getShadingData(0).clear();
        m_impl->getRays(0).clear();
    }

    // Byte offset of element e in array a of a structure-of-arrays buffer. Header word 0 is common
    // to all arrays of the buffer and word 1 + a belongs to array a, so the offsets follow the
    // buffer's own layout instead of constants in the test.
    static int64_t at(SoaBuffer& b, uint32_t a, int e)
    {
        return static_cast<int64_t>(gm::soaOffset(b.getHeader()[0], b.getHeader()[1 + a], uint32_t(e)));
    }
    // Waits for the copy before returning, because v is often a temporary of the caller, as in
    // setRay, and must outlive the transfer.
    template <typename T>
    void put(SoaBuffer& b, uint32_t a, int e, const T& v)
    {
        m_device->copyH2D(&b.getBuffer(), &v, sizeof v, at(b, a, e), nullptr);
        m_device->waitForCompletion();
    }
    // The wait has to come before the return: until then v may still hold its zero value.
    template <typename T>
    T get(SoaBuffer& b, uint32_t a, int e)
    {
        T v{};
        m_device->copyD2H(&v, &b.getBuffer(), sizeof v, at(b, a, e), nullptr);
        m_device->waitForCompletion();
        return v;
    }

    // Ray g from `from` to `to` with its hit, throughput, seed and flags.
    void setRay(int g, const float4& from, const float4& to, const Hit& hit, uint2 seed, uint16_t flags,
                uint16_t depth = 0)
    {
        put(m_impl->getRays(0), 0, g, Ray{from, to});
        // Hits are a plain array of 12-byte records, not a structure of arrays, so ray 3 starts at
        // byte 36. This copy has no wait of its own; the put calls after it wait for the queue.
        m_device->copyH2D(&m_impl->getHits(0), &hit, sizeof hit, 12 * g, nullptr);
        // The throughput starts at 1 in each colour, so a weight the kernel multiplies in can be
        // read back directly. The w of 0.25 is a marker the volume test expects to find unchanged.
        put(m_impl->getShadingData(0), 0, g, float4{1.f, 1.f, 1.f, 0.25f});
        put(m_impl->getShadingData(0), 1, g, seed);
        // Arrays 2 and 3 both receive the ray's own number, which puts ray g on pixel g. The tests
        // depend on this when they look up a ray's result at index g of an output buffer.
        put(m_impl->getShadingData(0), 2, g, uint32_t(g));
        put(m_impl->getShadingData(0), 3, g, uint32_t(g));
        put(m_impl->getPathData(), 3, g, VasPathFlags{flags, depth, 0xFFFFFFFFu, 1.f, {0xff, 0xff, 0xff, 0}});
    }
    // The kernels read the number of live rays from this device buffer, not from the launch size.
    // A launch may therefore cover more work items than there are rays.
    void setCount(int n)
    {
        m_device->copyH2D(&m_impl->getRayCount(0), &n, 4, 0, nullptr);
        m_device->waitForCompletion();
    }
    Hit hit(int g)
    {
        Hit h{};
        m_device->copyD2H(&h, &m_impl->getHits(0), sizeof h, 12 * g, nullptr);
        m_device->waitForCompletion();
        return h;
    }

    // A kernel of a program built from the texts of its named sources.
    const kvn::Kernel* buildPresent(ClKernels::KernelProgram program, const char* name, const char* options)
    {
        using S = ClKernels::KernelSourceName;
        // The text is gathered in a member, which keeps the pointer handed to getKernel valid for
        // the whole call. Clearing it first stops a second build from being appended to the first
        // one's sources.
        m_text.clear();
        // Joins the texts of all named sources in the program's own order into one string, since
        // later texts can use what earlier ones declare.
        for (S source : ClKernels::programSources(program).names)
            for (const char* text : ClKernels::kernelSourceTexts(source)) m_text += text;
        const char* sources[] = {m_text.c_str()};
        return m_device->getKernel("TarnelTest/GpuVolumeAovStage", name, options, sources, 1, nullptr, 0, true);
    }

    // Declared before m_impl, so it is destroyed after it: members go in reverse order.
    std::unique_ptr<tarneltest::KernelTextsGuard> m_texts;
    std::unique_ptr<RtGpuPathTraceImpl> m_impl;
    std::string m_text;
};

// Builds a volume closure for the tests. A grid of -1 leaves the index as setVolumeProps left it,
// -2 writes the all-ones index, and 0 or more names a grid volume in the scene buffer.
gm::ClosureParams vasVolume(const float4& sigmaS, const float4& sigmaA, const float4& emission, bool singleScatter,
                            int grid)
{
    gm::ClosureParams c{};
    c.m_type = BRDF_VOLUME;
    c.m_pdf = 1.f;
    gm::setVolumeProps(&c, sigmaS, sigmaA, emission, {0.3f, 0, 0, 0});
    // The flag is inverted on the way in: 0 stands for single scattering and 1 for multiple
    // scattering.
    gm::setVolumeFlags(&c, singleScatter ? 0.f : 1.f);
    // -2: no grid, written as the unsigned all-ones index.
    if (grid != -1) gm::setGridIdx(&c, grid == -2 ? 0xFFFFFFFFu : uint32_t(grid));
    return c;
}
} // namespace

// Rays inside media: scattering and passing rays follow the CPU world's
// medium rule for the ray's own random numbers (hit moved to the scattering
// point, flags, throughput, emission into the pixel, state written back); a
// pure absorber only attenuates over the whole segment; a grid medium keeps
// the random state; surfaces, dead rays and rays beyond the count stay.
TEST_F(GpuVolumeAovStage, ApplyVolumeFollowsTheCpuMediumRule)
{
    const kvn::Kernel* kernel = ClKernels::getProgramKernel(
        m_device.get(), ClKernels::KernelProgram::RayTraceWorldGpuKernels_Volume, "ApplyVolumeToPathRayKernel", "");
    ASSERT_NE(kernel, nullptr);

    // Scattering and absorption add up to an extinction of (0.8, 0.7, 1.0). The channels differ,
    // so a kernel that used one channel for all three would show up in the throughput.
    const float4 sS{0.6f, 0.3f, 0.9f, 0}, sA{0.2f, 0.4f, 0.1f, 0}, em{0.5f, 0.f, 2.f, 0};
    struct Case
    {
        gm::ClosureParams closure;
        float fraction;
        uint16_t flags;
        // Goes into the w of the ray's origin: 1 for a live ray, 0 for a dead one.
        bool alive;
    };
    // The special cases store their index just before they are pushed, so the checks below can
    // find them by name. With 24 random cases in front, the absorber is 24 and the dead ray 28.
    std::vector<Case> cases;
    // Ray length 4, segments of 3 and 0.8: many seeds give both outcomes.
    for (int k = 0; k < 24; ++k)
        cases.push_back({vasVolume(sS, sA, em, false, k % 3 ? -1 : -2), k % 2 ? 0.75f : 0.2f, kVasPrimary, true});
    const int absorber = static_cast<int>(cases.size());
    cases.push_back({vasVolume({0, 0, 0, 0}, {0.5f, 1.f, 2.f, 0}, {}, false, -1), 0.5f, 0, true});
    const int singleAfterScatter = static_cast<int>(cases.size());
    // Starts with both scatter bits set, as if the last bounce had scattered in a single-scatter
    // medium. No second scattering may follow.
    cases.push_back({vasVolume(sS, sA, {}, true, -1), 0.5f, kVasScatteredSegment | kVasScatterEvent, true});
    const int surface = static_cast<int>(cases.size());
    gm::ClosureParams lambert{};
    lambert.m_type = BRDF_LAMBERT;
    // The scatter bit is set on purpose: a surface hit must leave even this bit alone.
    cases.push_back({lambert, 0.5f, kVasScatterEvent, true});
    // A grid volume without grids: nothing to collide with.
    const int grid = static_cast<int>(cases.size());
    cases.push_back({vasVolume(sS, sA, em, false, 0), 0.5f, 0, true});
    const int dead = static_cast<int>(cases.size());
    cases.push_back({vasVolume(sS, sA, em, false, -1), 0.5f, 0, false});
    const int n = static_cast<int>(cases.size());
    const int beyond = n; // set up but past the count
    cases.push_back({vasVolume(sS, sA, em, false, -1), 0.5f, 0, true});

    // The two points are 4 apart along z, so a hit fraction of 0.75 is a segment of 3 and 0.2 is
    // one of 0.8.
    const float4 from{1.f, 2.f, 3.f, 1.f}, to{1.f, 2.f, 7.f, 0.f};
    std::vector<gm::ClosureParams> closures;
    for (int g = 0; g < static_cast<int>(cases.size()); ++g)
    {
        const Case& c = cases[size_t(g)];
        // The hit index 5 is a marker: a scattering ray must replace it with 0 and a passing ray
        // must keep it. The seed depends on g, which gives each ray its own random numbers, and
        // the check loop repeats the same formula to get the starting seed.
        setRay(g, {from.x, from.y, from.z, c.alive ? 1.f : 0.f}, to, {c.fraction, 5, 2},
               {uint32_t(7919 * g + 11), uint32_t(104729 + g)}, c.flags);
        closures.push_back(c.closure);
    }
    // The count is n = 29 while the launch below runs 30 work items, so the last ray is reached by
    // the kernel and only the count can keep it out.
    setCount(n);
    kvn::Buffer<gm::ClosureParams> brdf;
    kvn::Buffer<float4> frame;
    kvn::Buffer<gm::SparseGridVolume> scene;
    brdf.allocate(m_device.get(), int64_t(closures.size()));
    frame.allocate(m_device.get(), int64_t(cases.size()));
    scene.allocate(m_device.get(), 1);
    gm::SparseGridVolume record{};
    record.m_quat = {0, 0, 0, 1};
    record.m_scale = {1, 1, 1, 1};
    // With each grid slot marked invalid, grid index 0 refers to a real record that holds no
    // density. This is what the grid case needs.
    for (int k = 0; k < 3; ++k) record.m_grids[k] = record.m_remapFuncs[k] = SG_INVALID;
    m_device->copyH2D(&scene, &record, sizeof record, 0, nullptr);
    m_device->copyH2D(&brdf, closures.data(), int64_t(closures.size() * sizeof(gm::ClosureParams)), 0, nullptr);
    // Pixels start at zero, so whatever is read back later was written by the kernel.
    m_device->clear(&frame);
    m_device->waitForCompletion();

    kvn::Launcher launcher(m_device.get(), kernel);
    std::vector<kvn::BufferInfo> buffers;
    // The one record is bound to the first ten parameters; it is the only scene data these cases
    // set up. The buffers after it must keep the order of the kernel's parameters, since they are
    // bound by position.
    for (int k = 0; k < 10; ++k) buffers.push_back({&scene, 0});
    buffers.push_back({m_impl->getRandSeeds(), 0});
    buffers.push_back({&m_impl->getRays(0).getBuffer(), 0});
    buffers.push_back({&m_impl->getHits(0), 0});
    buffers.push_back({&m_impl->getShadingData(0).getBuffer(), 0});
    buffers.push_back({&m_impl->getPathData().getBuffer(), 0});
    buffers.push_back({&m_impl->getRayCount(0), 0});
    buffers.push_back({&frame, 0});
    buffers.push_back({&brdf, 0});
    launcher.setBuffers(buffers.data(), static_cast<int>(buffers.size()));
    launcher.setConst(uint4{0, 0, 0, 0});
    launcher.setConst(int2{0, 8});
    launcher.setConst(int2{0, 8});
    float ms = 0;
    ASSERT_EQ(launcher.launch2D(n + 1, 1, 64, 1, nullptr, ms), CL_SUCCESS);
    std::vector<float4> pixels(cases.size());
    m_device->copyD2H(pixels.data(), &frame, int64_t(pixels.size() * 16), 0, nullptr);
    m_device->waitForCompletion();

    // Distance between the two ray points above. It turns hit fractions into distances and back.
    const float rayLength = 4.f;
    int scattered = 0, passed = 0;
    for (int g = 0; g < static_cast<int>(cases.size()); ++g)
    {
        SCOPED_TRACE(g);
        const Case& c = cases[size_t(g)];
        const Hit h = hit(g);
        const float4 throughput = get<float4>(m_impl->getShadingData(0), 0, g);
        const uint2 seed = get<uint2>(m_impl->getShadingData(0), 1, g);
        const VasPathFlags flags = get<VasPathFlags>(m_impl->getPathData(), 3, g);
        const uint2 seed0 = {uint32_t(7919 * g + 11), uint32_t(104729 + g)};
        EXPECT_EQ(throughput.w, 0.25f);
        // These three must come back exactly as they were set up, including the random state, as
        // the kernel has no medium step to do for them.
        if (g == surface || g == dead || g == beyond)
        {
            EXPECT_EQ(h.m_fraction, c.fraction);
            EXPECT_EQ(flags.m_flags, c.flags);
            EXPECT_EQ(throughput.x, 1.f);
            EXPECT_EQ(seed.x, seed0.x);
            EXPECT_EQ(pixels[size_t(g)].x, 0.f);
            continue;
        }
        // Nothing to collide with means no attenuation, no emission and no random number written
        // back, although the closure has non-zero coefficients. Only the scatter bit is tested
        // here.
        if (g == grid)
        {
            EXPECT_EQ(h.m_fraction, c.fraction);
            EXPECT_EQ(flags.m_flags & kVasScatterEvent, 0);
            EXPECT_EQ(throughput.x, 1.f);
            EXPECT_EQ(seed.x, seed0.x);
            EXPECT_EQ(seed.y, seed0.y);
            EXPECT_EQ(pixels[size_t(g)].x, 0.f);
            continue;
        }
        if (g == absorber)
        {
            EXPECT_EQ(h.m_fraction, c.fraction);
            EXPECT_EQ(flags.m_flags & kVasScatterEvent, 0);
            // Half of the length 4 is a segment of 2, so the weights are exp(-1) = 0.368, exp(-2)
            // = 0.135 and exp(-4) = 0.018.
            EXPECT_NEAR(throughput.x, std::exp(-0.5f * 2.f), 1e-6f);
            EXPECT_NEAR(throughput.y, std::exp(-1.f * 2.f), 1e-6f);
            EXPECT_NEAR(throughput.z, std::exp(-2.f * 2.f), 1e-6f);
            continue;
        }
        if (g == singleAfterScatter)
        {
            // Attenuates only; the event of the last bounce is cleared.
            EXPECT_EQ(h.m_fraction, c.fraction);
            EXPECT_EQ(flags.m_flags, kVasScatteredSegment);
            // Both coefficients count here: 0.6 + 0.2 = 0.8 over a segment of 2 gives exp(-1.6),
            // about 0.202.
            EXPECT_NEAR(throughput.x, std::exp(-0.8f * 2.f), 1e-6f);
            continue;
        }
        // Starts the CPU rule from the seed the device ray started with. After the step both
        // states have to be equal, so a kernel that draws more, fewer or other numbers than the
        // CPU rule fails even if its weight happens to match.
        tarneltest::DeviceRandomAdapter rng(seed0);
        const RtEmbreePtImpl::MediumStep want =
            RtEmbreePtImpl::homogeneousStep(sS, sA, c.fraction * rayLength, 0, false, rng);
        EXPECT_EQ(seed.x, rng.seed().x);
        EXPECT_EQ(seed.y, rng.seed().y);
        // The tolerance is absolute for weights up to 1 and relative above that.
        EXPECT_NEAR(throughput.x, want.m_weight.x, 1e-4f * std::max(1.f, want.m_weight.x));
        EXPECT_NEAR(throughput.z, want.m_weight.z, 1e-4f * std::max(1.f, want.m_weight.z));
        // The emission times the throughput before the segment.
        EXPECT_NEAR(pixels[size_t(g)].x, 0.5f, 1e-6f);
        EXPECT_NEAR(pixels[size_t(g)].z, 2.f, 1e-6f);
        EXPECT_EQ(pixels[size_t(g)].w, 0.f);
        if (want.m_scatter)
        {
            ++scattered;
            // The kernel stores the scattering point as a fraction of the whole ray. A distance of
            // 1 would be stored as 0.25.
            EXPECT_NEAR(h.m_fraction * rayLength, want.m_distance, 1e-5f);
            EXPECT_EQ(h.m_idx, 0);
            EXPECT_EQ(flags.m_flags, kVasPrimary | kVasScatterEvent | kVasScatteredSegment);
        }
        else
        {
            ++passed;
            EXPECT_EQ(h.m_fraction, c.fraction);
            EXPECT_EQ(h.m_idx, 5);
            EXPECT_EQ(flags.m_flags, kVasPrimary);
        }
    }
    // Without these counts the test could pass with one branch never taken. Both outcomes have to
    // occur at least three times among the 24 random cases.
    EXPECT_GT(scattered, 2);
    EXPECT_GT(passed, 2);
}

namespace
{
half4 vasHalf4(float x, float y, float z, float w) { return {half(x), half(y), half(z), half(w)}; }

// Reads one AOV pixel and widens it to float. An element is four 2-byte halves, so pixel 2 starts
// at byte 16.
float4 vasRead(kvn::Device* device, kvn::Buffer<half4>& aov, int pixel)
{
    half4 h{};
    device->copyD2H(&h, &aov, sizeof h, int64_t(pixel) * 8, nullptr);
    device->waitForCompletion();
    return {float(h.x), float(h.y), float(h.z), float(h.w)};
}
} // namespace

// The geometric AOVs of a handful of primary and later rays: a miss gives
// depth log2(far); a shadow catcher is transparent with w 1; ids index a
// colour table of 9 entries modulo its size (user index 10 is entry 1, no
// user index takes the sub-shape index); a later bounce adds opacity with
// w 0 and nothing else; the reflection catcher, the background light and
// motion.
TEST_F(GpuVolumeAovStage, FillAovsWritesTheGeometricOutputs)
{
    // The seven AOV defines switch on seven outputs, and their order in the option string is also
    // the order in which the output buffers are bound below.
    const kvn::Kernel* kernel =
        buildPresent(ClKernels::KernelProgram::RayTraceWorldGpuKernels_gbuffer, "FillAOVF4Kernel",
                     "-D GRAPH_MAT=1 -D AOV_OPACITY=0 -D AOV_MATERIAL_IDX=3 -D AOV_DEPTH=7 -D AOV_OBJECT_ID=8 "
                     "-D AOV_REFLECTION_CATCHER=12 -D AOV_BACKGROUND=13 -D AOV_VELOCITY=14 -D LT3");
    ASSERT_NE(kernel, nullptr);

    // Shapes: 0 plain, 1 shadow catcher, 2 user index 10, 3 no user index, 4 moving.
    std::vector<ShapeData> shapes(5);
    // Each shape starts unrotated, unscaled, still and with user index 0; the lines after the loop
    // change one property per shape, so each expectation below has a single cause.
    for (ShapeData& s : shapes)
    {
        s = ShapeData{};
        s.m_quaternion = {0, 0, 0, 1};
        s.m_scale = {1, 1, 1, 1};
        s.m_userIdx = 0;
    }
    shapes[1].m_flags = 1u << 16;
    shapes[2].m_userIdx = 10;
    // 0xffff means that no user index was set, and the kernel then falls back to the sub-shape
    // index, 3 for this ray.
    shapes[3].m_userIdx = 0xffff;
    shapes[4].m_linearMotion = {0.5f, 0.f, -1.f, 0.f};

    struct Ray5
    {
        int shape; // -1: miss
        uint16_t flags;
        uint16_t depth;
    };
    // Reflection catching is a bit of the path flags, while shadow catching is a flag of the
    // shape.
    constexpr uint16_t kReflectionCatcher = 1u << 8;
    // One row per pixel, in the order the expectations use. Row 4 keeps the primary bit but has
    // depth 1, so it is the depth that makes it a later bounce.
    const Ray5 rays[] = {{-1, kVasPrimary, 0}, {1, kVasPrimary, 0},  {2, kVasPrimary, 0},
                         {3, kVasPrimary, 0},  {0, kVasPrimary, 1},  {0, kVasPrimary | kReflectionCatcher, 0},
                         {4, kVasPrimary, 0}};
    const int n = static_cast<int>(std::size(rays));
    const float4 eye{0.f, 0.f, 0.f, 1.f}, to{0.f, 0.f, -10.f, 0.f};
    std::vector<HitNormal> normals(size_t(n), HitNormal{});
    for (int g = 0; g < n; ++g)
    {
        const Ray5& r = rays[g];
        // A miss is written as fraction 1 with index -1. A hit at 0.4 of the ray length 10 lies at
        // (0, 0, -4), 4 units from the eye.
        setRay(g, eye, to, {r.shape < 0 ? 1.f : 0.4f, r.shape < 0 ? -1 : 3, r.shape < 0 ? 0 : r.shape}, {1u, 2u},
               r.flags, r.depth);
        normals[size_t(g)].m_materialIdx = 12; // entry 12 mod 9 = 3
    }
    setCount(n);
    m_device->copyH2D(&m_impl->getHitNormals(), normals.data(), int64_t(normals.size() * sizeof(HitNormal)), 0,
                      nullptr);

    std::vector<half4> table;
    // The x of an entry is a tenth of its index, so a colour read back tells which entry was used.
    // The alpha of 0.5 must not reach the output, where w is 1.
    for (int k = 0; k < 9; ++k) table.push_back(vasHalf4(0.1f * k, 1.f, 0.f, 0.5f));
    kvn::Buffer<half4> colors, opacity, material, depth, object, reflection, background, velocity;
    // Light 0: a uniform environment light, the background.
    kvn::Buffer<int2> lightHeader;
    kvn::Buffer<float4> lightData;
    lightHeader.allocate(m_device.get(), 1);
    lightData.allocate(m_device.get(), 3);
    const int2 header = {3, 0};
    // The third vector holds the light's colour, which the background output of the missed ray
    // must show.
    const float4 record[3] = {{}, {}, {0.25f, 0.5f, 2.f, 0.f}};
    m_device->copyH2D(&lightHeader, &header, sizeof header, 0, nullptr);
    m_device->copyH2D(&lightData, record, sizeof record, 0, nullptr);
    kvn::Buffer<ShapeData> shapeBuffer;
    kvn::Buffer<char> empty;
    kvn::Buffer<gm::ClosureParams> brdf;
    colors.allocate(m_device.get(), 9);
    shapeBuffer.allocate(m_device.get(), int64_t(shapes.size()));
    empty.allocate(m_device.get(), 16);
    brdf.allocate(m_device.get(), n);
    // The outputs must start at zero: the checks on the later bounce read (0, 0, 0, 0) as proof
    // that the kernel did not write there.
    for (kvn::Buffer<half4>* b : {&opacity, &material, &depth, &object, &reflection, &background, &velocity})
    {
        b->allocate(m_device.get(), n);
        m_device->clear(b);
    }
    m_device->clear(&brdf);
    m_device->copyH2D(&colors, table.data(), 9 * 8, 0, nullptr);
    m_device->copyH2D(&shapeBuffer, shapes.data(), int64_t(shapes.size() * sizeof(ShapeData)), 0, nullptr);
    m_device->waitForCompletion();

    std::vector<kvn::BufferInfo> buffers;
    // Of the first 14 parameters only number 5, the shapes, gets real data; the others share a
    // small dummy buffer. The cast gives both branches of the conditional the common base pointer
    // type, without which it would not compile.
    for (int k = 0; k < 14; ++k) buffers.push_back({k == 5 ? static_cast<kvn::BufferBase*>(&shapeBuffer) : &empty, 0});
    buffers.push_back({&lightHeader, 0});
    buffers.push_back({&lightData, 0});
    buffers.push_back({&m_impl->getRays(0).getBuffer(), 0});
    buffers.push_back({&m_impl->getHits(0), 0});
    buffers.push_back({&m_impl->getHitNormals(), 0});
    buffers.push_back({&m_impl->getRayCount(0), 0});
    buffers.push_back({&m_impl->getShadingData(0).getBuffer(), 0});
    buffers.push_back({&m_impl->getPathData().getBuffer(), 0});
    buffers.push_back({&colors, 0});
    buffers.push_back({m_impl->getRandSeeds(), 0});
    buffers.push_back({&brdf, 0});
    for (kvn::Buffer<half4>* b : {&opacity, &material, &depth, &object, &reflection, &background, &velocity})
        buffers.push_back({b, 0});
    RtGpuPathTrace::FillAovF4KernelArgs args{};
    args.m_eyeVec = {0.f, 0.f, -1.f, 0.f};
    args.m_eyePos = eye;
    // Must equal the number of entries in the colour table, as the kernel takes indices modulo
    // this value.
    args.m_colorCount = 9;
    args.m_far = 300.f;
    args.m_backgroundLight = 0;
    args.m_backgroundTexture = -1;
    kvn::Launcher launcher(m_device.get(), kernel);
    launcher.setBuffers(buffers.data(), static_cast<int>(buffers.size()));
    launcher.setConst(args);
    float ms = 0;
    ASSERT_EQ(launcher.launch2D(n, 1, 64, 1, nullptr, ms), CL_SUCCESS);
    m_device->waitForCompletion();

    // Compares all four channels with one tolerance, taken from the expected x: 0.01, or 1 percent
    // of x when x is above 1. This leaves room for the rounding of half floats.
    auto expect = [&](kvn::Buffer<half4>& aov, int pixel, float4 want, const char* what) {
        const float4 got = vasRead(m_device.get(), aov, pixel);
        const float tol = 0.01f * std::max(1.f, std::fabs(want.x));
        EXPECT_NEAR(got.x, want.x, tol) << what << " pixel " << pixel;
        EXPECT_NEAR(got.y, want.y, tol) << what << " pixel " << pixel;
        EXPECT_NEAR(got.z, want.z, tol) << what << " pixel " << pixel;
        EXPECT_NEAR(got.w, want.w, tol) << what << " pixel " << pixel;
    };
    // Depth is stored as a base-2 logarithm: about 8.23 for the far distance and exactly 2 for the
    // hit 4 units away.
    const float far = std::log2(300.f), near = std::log2(4.f);
    expect(depth, 0, {far, far, far, 1}, "miss depth");
    expect(opacity, 0, {0, 0, 0, 1}, "miss opacity");
    expect(object, 0, {0, 0, 0, 1}, "miss object");
    expect(opacity, 1, {0, 0, 0, 1}, "shadow catcher opacity");
    expect(opacity, 2, {1, 1, 1, 1}, "opaque opacity");
    expect(depth, 2, {near, near, near, 1}, "hit depth");
    expect(object, 2, {0.1f, 1, 0, 1}, "user index 10 of 9");
    expect(material, 2, {0.3f, 1, 0, 1}, "material 12 of 9");
    expect(object, 3, {0.3f, 1, 0, 1}, "sub-shape 3");
    expect(opacity, 4, {1, 1, 1, 0}, "later bounce opacity");
    // A w of 0 tells an untouched pixel from one written as black, which has w 1, as in the checks
    // on pixel 2 below.
    expect(depth, 4, {0, 0, 0, 0}, "later bounce writes no depth");
    expect(reflection, 5, {1, 1, 1, 1}, "reflection catcher");
    expect(reflection, 2, {0, 0, 0, 1}, "no reflection catcher");
    expect(velocity, 2, {0, 0, 0, 1}, "still shape");
    expect(background, 0, {0.25f, 0.5f, 2.f, 1}, "background light");
    expect(background, 4, {0, 0, 0, 0}, "later bounce writes no background");
    // p = (0, 0, -4) moved back by (0.5, 0, -1): |p' - p| = (0.5, 0, 1).
    expect(velocity, 6, {0.5f, 0, 1, 1}, "moving shape");
}

namespace
{
// Makes two stages of the tracer callable from the tests and inherits its constructors; it adds no
// behaviour.
class VasTracer : public RtGpuPathTrace
{
public:
    using RtGpuPathTrace::applyVolumeToPathRay;
    using RtGpuPathTrace::fillAOVs;
    using RtGpuPathTrace::RtGpuPathTrace;
};

// Lets a unique_ptr own a reference-counted object: it gives back one reference instead of calling
// delete.
struct VasRelease
{
    void operator()(ReferencedObject* o) const { o->removeReference(); }
};
} // namespace

// A render target with an AOV buffer on another device gets nothing from
// this world: the stage stops before it records the AOV memory.
TEST_F(GpuVolumeAovStage, AovBufferOfAnotherDeviceStopsTheStage)
{
    std::unique_ptr<WorldRTGpu, VasRelease> world(new WorldRTGpu(m_device.get(), nullptr));
    auto* tracer = new VasTracer(m_device.get(), nullptr);
    world->setAlgorithm(tracer);
    // The test gives up its own reference once the world has the tracer. From here on the raw
    // pointer is good only as long as the world lives.
    tracer->removeReference();
    // Declared before the buffers, so that the one allocated on this device is released before the
    // device itself goes away.
    auto other = openSecondDevice();
    ASSERT_TRUE(other && other->isValid());
    kvn::Buffer<half4> mine, theirs;
    mine.allocate(m_device.get(), 64);
    theirs.allocate(other.get(), 64);

    RtGpuAlgorithmBase::RenderTarget target{};
    target.m_size = {8, 8};
    target.m_aov[AOV_DEPTH] = &mine;
    RtGpuPathTrace::IsectData current{&m_impl->getRays(0), &m_impl->getHits(0), &m_impl->getShadingData(0),
                                      &m_impl->getRayCount(0)};
    RtGpuPathTrace::Options options{};
    // Zero threads in x: this test is about the check and the memory record, not about pixels.
    kvn::ThreadsToExec launch{0, 1, 64, 1};
    tracer->fillAOVs(world.get(), launch, current, target, options);
    const GPUMemoryUsageData* record = world->getGpuMemoryUsage().find("m_aov");
    ASSERT_NE(record, nullptr);
    // The target is 8 by 8, so one buffer is recorded as 64 pixels at 16 bytes, 1024 in total.
    EXPECT_EQ(record->m_bytes, 64u * 16u);

    // The depth buffer stays in place, so the target now mixes both devices. The record must still
    // show the value from the first call.
    target.m_aov[AOV_OBJECT_ID] = &theirs;
    tracer->fillAOVs(world.get(), launch, current, target, options);
    EXPECT_EQ(world->getGpuMemoryUsage().find("m_aov")->m_bytes, 64u * 16u) << "stopped at the foreign buffer";
    target.m_aov[AOV_DEPTH] = nullptr;
    tracer->fillAOVs(world.get(), launch, current, target, options);
    EXPECT_EQ(world->getGpuMemoryUsage().find("m_aov")->m_bytes, 0u);
}

// The volume stage does nothing in a world without media; with media it
// launches the scatter kernel over the tile's pixels (the medium kernels of
// the material programs are launched when those programs exist).
TEST_F(GpuVolumeAovStage, VolumeStageRunsOnlyInWorldsWithMedia)
{
    std::unique_ptr<WorldRTGpu, VasRelease> world(new WorldRTGpu(m_device.get(), nullptr));
    auto* tracer = new VasTracer(m_device.get(), nullptr);
    world->setAlgorithm(tracer);
    tracer->removeReference();
    // Profiling has to be on before the stage runs, as the profiler's records are the only
    // evidence of a launch this test looks at.
    world->toggleProfiling(1);
    // No live rays: the kernels can be launched over 64 work items without any ray data having
    // been set up.
    setCount(0);
    kvn::Buffer<float4> frame;
    frame.allocate(m_device.get(), 64);
    RtGpuPathTrace::IsectData current{&m_impl->getRays(0), &m_impl->getHits(0), &m_impl->getShadingData(0),
                                      &m_impl->getRayCount(0)};
    RtGpuPathTrace::Options options{};
    options.m_randSeeds = m_impl->getRandSeeds();
    kvn::ThreadsToExec launch{64, 1, 64, 1};
    // Searches the profiler's records for a kernel name. It also returns false when there is no
    // profiler, so the final check that expects true is what shows the earlier false results were
    // meaningful.
    auto launched = [&world](const char* name) {
        if (!world->getProfiler()) return false;
        for (const ProfileData& d : world->getProfiler()->getRecords())
            if (std::strcmp(d.m_name, name) == 0) return true;
        return false;
    };

    // Set by hand, as the world holds no shapes. This run has to come before the one with media,
    // because the search goes through all records the profiler returns.
    world->m_hasVolume = 0;
    tracer->applyVolumeToPathRay(world.get(), {0, 8}, {0, 8}, launch, current, options, &frame);
    m_device->waitForCompletion();
    EXPECT_FALSE(launched("ApplyVolumeToPathRayKernel"));
    EXPECT_FALSE(launched("FillVolumeIdxKernel"));

    // Only this flag differs between the two calls, so the new launch can be put down to it.
    world->m_hasVolume = 1;
    tracer->applyVolumeToPathRay(world.get(), {0, 8}, {0, 8}, launch, current, options, &frame);
    m_device->waitForCompletion();
    EXPECT_TRUE(launched("ApplyVolumeToPathRayKernel"));
}
