// The first-hit kernels and the per-ray visibility masks on a one-quad scene
// built by hand in the scene buffers: each path's sample weight enters its
// pixel once, the debug views give the values worked out here from the
// quad's geometry, a miss counts a sample but adds no colour, and the masks
// follow the lobe of each ray's last scattering.
#include "ClKernels/GpuData.h"
#include "ClKernels/KernelSources.h"
#include "Shape/Face.h"
#include "TarnelTestSupport.h"
#include "World/KernelTextsGuard.h"
#include "Shape/RayCastRecords.h"
#include "World/gpu/RtGpuPathTrace.h"
#include "World/gpu/RtGpuPathTraceImpl.h"
#include "World/gpu/SoaBuffer.h"
#include "World/gpu/WorldRTGpu.h"
#include "kvn/Launcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace Tarnel;

namespace
{
using ClKernels::KernelProgram;

// A structure-of-arrays image on the host: header, then the arrays.
struct FhSoa
{
    // n elements; the header's capacity is `capacity` (n when 0).
    FhSoa(std::initializer_list<uint32_t> sizes, uint32_t n, uint32_t capacity = 0)
    {
        n = capacity ? capacity : n;
        uint32_t header[SoaBuffer::kHeaderWords];
        SoaBuffer::makeHeader(sizes, n, header);
        uint32_t bytes = 0;
        for (const uint32_t s : sizes) bytes += s;
        m_bytes.assign(32 + size_t(bytes) * n, 0);
        std::memcpy(m_bytes.data(), header, sizeof header);
    }
    char* data() { return m_bytes.data(); }
    std::vector<char> m_bytes;
};

struct FhRay
{
    float4 from, to;
    float4 dirX, dirY; // ray differentials (exact halves)
    bool alive;
};

uint16_t fhHalf(float f)
{
    // The few values used here: 0, +-1, +-2^-k and 1/16 multiples are exact.
    if (f == 0.f) return 0;
    uint32_t u;
    std::memcpy(&u, &f, 4);
    const uint32_t sign = (u >> 16) & 0x8000u;
    const int exponent = int((u >> 23) & 0xFF) - 127 + 15;
    const uint32_t mantissa = (u >> 13) & 0x3FFu;
    return uint16_t(sign | (uint32_t(exponent) << 10) | mantissa);
}

class GpuFirstHitStage : public kvntest::ClFixture
{
protected:
    void SetUp() override
    {
        ClFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!ClKernels::programSources(KernelProgram::RayTraceWorldGpuKernels_FirstHit).complete())
            GTEST_SKIP() << "first-hit sources missing: "
                         << ClKernels::programSources(KernelProgram::RayTraceWorldGpuKernels_FirstHit).missing;
        makeScene();
    }

    template <typename T>
    void upload(kvn::Buffer<T>& buffer, const void* data, size_t bytes)
    {
        kvntest::uploadBytes(m_device.get(), buffer, data, bytes);
    }
    template <typename T>
    void copyInto(kvn::Buffer<T>& buffer, const void* data, size_t bytes)
    {
        ASSERT_GE(size_t(buffer.getSize()) * sizeof(T), bytes);
        kvntest::copyToDevice(m_device.get(), &buffer, data, bytes);
    }
    template <typename T>
    std::vector<T> download(kvn::Buffer<T>& buffer, size_t n)
    {
        std::vector<T> v(n);
        m_device->copyD2H(v.data(), &buffer, int64_t(n * sizeof(T)), 0, nullptr);
        m_device->waitForCompletion();
        return v;
    }

    // The quad (-1, -1) .. (1, 1) at z = -5 (shape translated by -5), uv
    // fractions 0..1 mapped onto the range 0..2, material slot 3 of the face.
    void makeScene()
    {
        const float4 vertices[] = {{-1, -1, 0, 1}, {1, -1, 0, 1}, {1, 1, 0, 1}, {-1, 1, 0, 1}};
        const uint16_t one = fhHalf(1.f);
        const uint16_t uvs[] = {0, 0, 0, 0, one, 0, 0, 0, one, one, 0, 0, 0, one, 0, 0};
        FullFace face{};
        for (int k = 0; k < 4; ++k)
        {
            face.m_v[k] = k;
            face.m_n[k] = -1;
            face.m_t[k] = k;
            face.m_t1[k] = -1;
        }
        face.m_m = 3;
        face.m_type = static_cast<FaceType>(2);
        face.m_lightIdx = -1;
        ShapeData shape{};
        shape.m_translation = {0, 0, -5, 0};
        shape.m_quaternion = {0, 0, 0, 1};
        shape.m_scale = {1, 1, 1, 1};
        shape.m_materialIdx = 0xFFFFFFFFu;
        shape.m_uvRangeMin = {0, 0, 0, 0};
        shape.m_uvRangeMax = {2, 2, 0, 0};
        shape.m_hasUv = 1;
        shape.m_flags = 0xFFFF;
        upload(m_vertices, vertices, sizeof vertices);
        upload(m_uvs, uvs, sizeof uvs);
        upload(m_faces, &face, sizeof face);
        upload(m_shapes, &shape, sizeof shape);
        // Two colour-table entries: material 3 shows entry 1.
        const uint16_t colors[] = {0, 0, 0, one, fhHalf(0.25f), fhHalf(0.5f), fhHalf(0.125f), one};
        upload(m_colors, colors, sizeof colors);
    }

    // Rays (with differentials), hits, shading data (throughput w, tile
    // pixel i, image pixel) and path data (depth, ray type) of n rays.
    // With `impl`, into the tracer's generation-0 buffers (whose
    // capacities the images take), else into buffers of the fixture.
    void makeRays(const std::vector<FhRay>& rays, const std::vector<Hit>& hits, const std::vector<float>& weights,
                  const std::vector<uint32_t>& imagePixels, const std::vector<uint16_t>& depths,
                  const std::vector<uint8_t>& rayTypes, int count, RtGpuPathTraceImpl* impl = nullptr)
    {
        const uint32_t n = uint32_t(rays.size());
        FhSoa r({32, 16}, n, impl ? impl->getRays(0).getCapacity() : 0);
        FhSoa sd({16, 8, 4, 4}, n, impl ? impl->getShadingData(0).getCapacity() : 0);
        FhSoa pd({16, 8, 8, 16, 16, 64}, n, impl ? impl->getPathData().getCapacity() : 0);
        for (uint32_t i = 0; i < n; ++i)
        {
            Ray ray{rays[i].from, rays[i].to};
            ray.m_from.w = rays[i].alive ? 1.f : 0.f;
            gm::GpuData_storeRay(r.data(), i, ray);
            uint16_t* diffs = gm::GpuData_rayDiffsPtr(r.data(), i);
            const float4 d[2] = {rays[i].dirX, rays[i].dirY};
            for (int k = 0; k < 2; ++k)
            {
                diffs[4 * k + 0] = fhHalf(d[k].x);
                diffs[4 * k + 1] = fhHalf(d[k].y);
                diffs[4 * k + 2] = fhHalf(d[k].z);
                diffs[4 * k + 3] = 0;
            }
            *gm::GpuData_throughputPtr(sd.data(), i) = {1, 1, 1, weights[i]};
            gm::GpuData_setPixels(sd.data(), i, i, imagePixels[i]);
            gm::PathFlags f = gm::GpuData_clearedPathFlags();
            f.m_depth = depths[i];
            f.m_rayType = rayTypes[i];
            *gm::GpuData_pathFlagsPtr(pd.data(), i) = f;
        }
        m_n = int(n);
        if (impl)
        {
            for (auto [buffer, image] : {std::pair{&impl->getRays(0).getBuffer(), &r}, {&impl->getShadingData(0).getBuffer(), &sd},
                                         {&impl->getPathData().getBuffer(), &pd}})
                copyInto(*buffer, image->data(), image->m_bytes.size());
            copyInto(impl->getHits(0), hits.data(), hits.size() * sizeof(Hit));
            copyInto(impl->getRayCount(0), &count, sizeof count);
            return;
        }
        upload(m_rays, r.data(), r.m_bytes.size());
        upload(m_shadingData, sd.data(), sd.m_bytes.size());
        upload(m_pathData, pd.data(), pd.m_bytes.size());
        for (auto [header, image] : {std::pair{&m_headers[0], &r}, {&m_headers[1], &sd}, {&m_headers[2], &pd}})
            std::memcpy(header->m_words, image->data(), sizeof header->m_words);
        upload(m_hits, hits.data(), hits.size() * sizeof(Hit));
        upload(m_count, &count, sizeof count);
    }

    void clearFrame(int pixels)
    {
        const std::vector<float4> zeros(size_t(pixels), float4{0, 0, 0, 0});
        upload(m_frame, zeros.data(), zeros.size() * sizeof(float4));
    }

    // The scene block: vertices, no normals, uv set 0, no uv set 1, faces,
    // shapes, no materials, descriptions, volumes or grid.
    int sceneBlock(kvn::BufferInfo* out)
    {
        const kvn::BufferInfo block[] = {{&m_vertices, 0}, {nullptr, 0}, {&m_uvs, 0},  {nullptr, 0}, {&m_faces, 0},
                                         {&m_shapes, 0},   {nullptr, 0}, {nullptr, 0}, {nullptr, 0}, {nullptr, 0},
                                         {nullptr, 0},     {nullptr, 0}, {nullptr, 0}, {nullptr, 0}};
        std::memcpy(out, block, sizeof block);
        return 14; // with the (empty) texture block
    }

    const kvn::Kernel* kernel(KernelProgram program, const char* name, const char* options)
    {
        return ClKernels::getProgramKernel(m_device.get(), program, name, options);
    }

    tarneltest::KernelTextsGuard m_texts{true};
    kvn::Buffer<float4> m_vertices, m_frame;
    kvn::Buffer<uint16_t> m_uvs, m_colors;
    kvn::Buffer<FullFace> m_faces;
    kvn::Buffer<ShapeData> m_shapes;
    kvn::Buffer<char> m_rays, m_shadingData, m_pathData;
    // Their headers, as the kernels that take them by value get them.
    gm::SoaHeader m_headers[3] = {};
    kvn::Buffer<Hit> m_hits;
    kvn::Buffer<int> m_count;
    int m_n = 0;
};

constexpr float4 kFhDown = {0, 0, -16, 0};

// The tracer's fixed stages, open to the test.
class FhTracer : public RtGpuPathTrace
{
public:
    using RtGpuPathTrace::RtGpuPathTrace;
    using RtGpuPathTrace::markFirstHit;
    using RtGpuPathTrace::processFirstHit;
    using RtGpuPathTrace::setRayCastFlags;
    using RtGpuPathTrace::rayCastFlags;
};

struct FhRelease
{
    void operator()(ReferencedObject* o) const { o->removeReference(); }
};
Hit fhQuadHit() { return {0.5f, 0, 0}; }
Hit fhMiss() { return {1.f, -1, -1}; }

// Each live primary path adds its weight once to its pixel's w (two paths
// of pixel 0 add up); a later bounce, a dead ray, a ray without pixel and a
// ray beyond the count add nothing. The bound lighting AOVs get the same w.
TEST_F(GpuFirstHitStage, MarkFirstHitAddsEachPathWeightOnce)
{
    const float4 o = {0.25f, 0.5f, 3, 0};
    const FhRay live = {o, o + kFhDown, {}, {}, true}, dead = {o, o + kFhDown, {}, {}, false};
    makeRays({live, live, live, dead, live, live}, {fhQuadHit(), fhMiss(), fhQuadHit(), fhQuadHit(), fhQuadHit(), fhMiss()},
             {1.f, 0.5f, 1.f, 1.f, 1.f, 1.f}, {0, 0, 1, 2, GD_NO_PIXEL, 3}, {0, 0, 1, 0, 0, 0}, {0xFF, 0xFF, 1, 0xFF, 0xFF, 0xFF},
             5);
    clearFrame(4);
    kvn::Buffer<uint16_t> direct, emission;
    const std::vector<uint16_t> zeros(16, 0);
    upload(direct, zeros.data(), 32);
    upload(emission, zeros.data(), 32);

    // The text the host builds for AOVs 16 and 17.
    std::string options = std::string(WorldRTGpu::s_clCompileOption) + " -D AOV_DIRECT_ILLUMINATION=16 -D AOV_EMISSION=17";
    const kvn::Kernel* k = kernel(KernelProgram::RayTraceWorldGpuKernels_FirstHit, "MarkFirstHitKernel", options.c_str());
    ASSERT_NE(k, nullptr);
    kvn::BufferInfo buffers[24];
    int n = sceneBlock(buffers);
    for (kvn::BufferBase* b : std::initializer_list<kvn::BufferBase*>{&m_rays, &m_hits, &m_count, &m_shadingData,
                                                                      &m_pathData, &m_frame, &direct, &emission})
        buffers[n++] = {b, 0};
    kvn::Launcher launcher(m_device.get(), k);
    launcher.setBuffers(buffers, n);
    launcher.setConst(int2{0, 3});
    launcher.setConst(int2{0, 2});
    for (const gm::SoaHeader& h : m_headers) launcher.setConst(h);
    float ms = 0;
    ASSERT_EQ(launcher.launch2D(m_n, 1, 64, 1, nullptr, ms), CL_SUCCESS);

    const std::vector<float4> frame = download(m_frame, 4);
    const float wantW[] = {1.5f, 0.f, 0.f, 0.f};
    for (int p = 0; p < 4; ++p)
    {
        EXPECT_EQ(frame[size_t(p)].w, wantW[p]) << "pixel " << p;
        EXPECT_EQ(frame[size_t(p)].x + frame[size_t(p)].y + frame[size_t(p)].z, 0.f) << "pixel " << p;
    }
    for (kvn::Buffer<uint16_t>* aov : {&direct, &emission})
    {
        const std::vector<uint16_t> h = download(*aov, 16);
        EXPECT_EQ(h[3], fhHalf(1.5f));
        EXPECT_EQ(h[0] | h[1] | h[2], 0);
        for (size_t i = 4; i < 16; ++i) EXPECT_EQ(h[i], 0) << i;
    }
}

// The nine views on two hits of the quad (one on each of its triangles), a
// miss and a dead ray, against values worked out from the geometry.
TEST_F(GpuFirstHitStage, DebugViewsGiveTheQuadsValuesAndNothingOnAMiss)
{
    const float4 o0 = {0.25f, 0.5f, 3, 0}, o1 = {-0.5f, -0.75f, 3, 0};
    // Ray 0: a footprint of 2^-7 x 2^-8 on the quad; ray 1: 0.5 x 0.25.
    const FhRay r0 = {o0, o0 + kFhDown, {0.0009765625f, 0, -1, 0}, {0, 0.00048828125f, -1, 0}, true};
    const FhRay r1 = {o1, o1 + kFhDown, {0.0625f, 0, -1, 0}, {0, 0.03125f, -1, 0}, true};
    const FhRay miss = {{3, 0, 3, 0}, float4{3, 0, 3, 0} + kFhDown, {}, {}, true};
    const FhRay dead = {o0, o0 + kFhDown, {}, {}, false};
    makeRays({r0, r1, miss, dead}, {fhQuadHit(), fhQuadHit(), fhMiss(), fhQuadHit()}, {1, 1, 1, 1}, {0, 1, 2, 3},
             {0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF}, 4);
    const kvn::Kernel* k =
        kernel(KernelProgram::RayTraceWorldGpuKernels_FirstHit, "VisualizeMaterialyKernel", WorldRTGpu::s_clCompileOption);
    ASSERT_NE(k, nullptr);

    const float d = 0.25f / std::sqrt(2.f); // ray 1 to the quad's diagonal
    const float lod = 3.f;                  // ray 0: log2(2^-7 * 1024)
    const float t = (7.f - lod) / 7.f;
    struct View
    {
        int stage;
        float4 ray0, ray1;
    };
    const View views[] = {
        {1, {0, 0, -1, 0}, {0, 0, -1, 0}},
        {2, {0.25f, 0.5f, -5, 0}, {-0.5f, -0.75f, -5, 0}},
        {3, {0.5f, 0.5f, 1, 0}, {0.5f, 0.5f, 1, 0}},
        {4, {0.25f, 0.5f, 0, 0}, {0.5f, 0.25f, 0, 0}},
        {5, {0.25f, 0.5f, 0.125f, 0}, {0.25f, 0.5f, 0.125f, 0}},
        {6, {1, 1, 1, 0}, {d / 0.25f, d / 0.25f, d / 0.25f, 0}},
        {7, {4 * t - 2, 1, 0, 0}, {0, 0, 1, 0}}, // ray 1: lod 9, clamped to blue
        {8, {1, 0.5f, 0.5f, 0}, {1, 0.5f, 0.5f, 0}},
        {9, {0.5f, 1, 0.5f, 0}, {0.5f, 1, 0.5f, 0}},
        {11, {0, 0, 0, 0}, {0, 0, 0, 0}}, // not a view
    };
    for (const View& v : views)
    {
        SCOPED_TRACE(v.stage);
        clearFrame(4);
        kvn::BufferInfo buffers[24];
        int n = sceneBlock(buffers);
        for (kvn::BufferBase* b : std::initializer_list<kvn::BufferBase*>{&m_rays, &m_hits, nullptr, &m_count,
                                                                          &m_shadingData, nullptr, &m_frame, &m_colors})
            buffers[n++] = {b, 0};
        kvn::Launcher launcher(m_device.get(), k);
        launcher.setBuffers(buffers, n);
        launcher.setConst(uint4{0, 0, 0, 0});
        launcher.setConst(int2{0, 4});
        launcher.setConst(int2{0, 1});
        launcher.setConst(v.stage);
        launcher.setConst(float4{0, 0, -1, 0});
        launcher.setConst(int2{0, 0});
        launcher.setConst(2);
        float ms = 0;
        ASSERT_EQ(launcher.launch2D(m_n, 1, 64, 1, nullptr, ms), CL_SUCCESS);
        const std::vector<float4> frame = download(m_frame, 4);
        const float4 want[] = {v.ray0, v.ray1};
        for (int p = 0; p < 2; ++p)
        {
            EXPECT_NEAR(frame[size_t(p)].x, want[p].x, 1e-4f) << "ray " << p;
            EXPECT_NEAR(frame[size_t(p)].y, want[p].y, 1e-4f) << "ray " << p;
            EXPECT_NEAR(frame[size_t(p)].z, want[p].z, 1e-4f) << "ray " << p;
            EXPECT_EQ(frame[size_t(p)].w, 0.f) << "the weight is the first-hit mark's";
        }
        for (int p = 2; p < 4; ++p)
            EXPECT_EQ(frame[size_t(p)].x + frame[size_t(p)].y + frame[size_t(p)].z + frame[size_t(p)].w, 0.f)
                << "miss or dead ray " << p;
    }
}

// Path depth 0 sees primary-visible shapes; later rays the lobe of their
// last scattering; unfiltered lobes see everything; dead rays get 0.
TEST_F(GpuFirstHitStage, RayCastFlagsFollowTheLastScattering)
{
    struct Case
    {
        uint16_t depth;
        uint8_t rayType;
        bool alive;
        uint32_t mask;
    };
    const Case cases[] = {
        {0, 0xFF, true, 1u << 1},  {0, 3, true, 1u << 1},    {1, 1, true, 1u << 11},  {2, 8, true, 1u << 11},
        {1, 17, true, 1u << 11},   {1, 3, true, 1u << 8},    {1, 4, true, 1u << 9},   {1, 9, true, 1u << 10},
        {1, 2, true, 1u << 12},    {1, 20, true, 1u << 12},  {1, 14, true, 1u << 13}, {1, 19, true, 1u << 13},
        {1, 5, true, 0xFFFFu},     {1, 0xFF, true, 0xFFFFu}, {1, 13, true, 0xFFFFu},  {1, 3, false, 0u},
    };
    std::vector<FhRay> rays;
    std::vector<uint16_t> depths;
    std::vector<uint8_t> types;
    for (const Case& c : cases)
    {
        rays.push_back({{0, 0, 3, 0}, kFhDown, {}, {}, c.alive});
        depths.push_back(c.depth);
        types.push_back(c.rayType);
    }
    const size_t n = rays.size();
    makeRays(rays, std::vector<Hit>(n, fhMiss()), std::vector<float>(n, 1.f), std::vector<uint32_t>(n, 0), depths,
             types, int(n));
    const kvn::Kernel* k =
        kernel(KernelProgram::RayTraceWorldGpuKernels_RayCastTwoLevel, "SetRayCastFlagsKernel", WorldRTGpu::s_clCompileOption);
    ASSERT_NE(k, nullptr);
    kvn::Buffer<uint32_t> work;
    const std::vector<uint32_t> marks(n, 0xDEADu);
    upload(work, marks.data(), n * 4);
    kvn::Launcher launcher(m_device.get(), k);
    const kvn::BufferInfo buffers[] = {{&m_rays, 0}, {&m_shadingData, 0}, {&m_pathData, 0}, {&work, 0}, {&m_count, 0}};
    launcher.setBuffers(buffers, 5);
    float ms = 0;
    ASSERT_EQ(launcher.launch2D(int(n), 1, 64, 1, nullptr, ms), CL_SUCCESS);
    const std::vector<uint32_t> got = download(work, n);
    for (size_t i = 0; i < n; ++i)
        EXPECT_EQ(got[i], cases[i].mask) << "depth " << cases[i].depth << " type " << int(cases[i].rayType);
}

// The tracer's members bind the world's scene block and the stage buffers in
// the kernels' order: the same quad through a world gives the weights, the
// normal view and the masks of the kernels above.
TEST_F(GpuFirstHitStage, TracerStagesBindTheWorldsBlocksInKernelOrder)
{
    std::unique_ptr<WorldRTGpu, FhRelease> world(new WorldRTGpu(m_device.get(), nullptr));
    auto sceneBuffer = [&](int index, kvn::BufferBase& from, size_t bytes) {
        auto b = std::make_unique<kvn::Buffer<char>>();
        b->allocate(m_device.get(), int64_t(bytes));
        m_device->copyD2D(b.get(), &from, int64_t(bytes), 0, 0, nullptr);
        m_device->waitForCompletion();
        world->setSceneBuffer(index, std::move(b));
    };
    sceneBuffer(0, m_vertices, 4 * sizeof(float4));
    sceneBuffer(2, m_uvs, 32);
    sceneBuffer(4, m_faces, sizeof(FullFace));
    sceneBuffer(5, m_shapes, sizeof(ShapeData));

    std::unique_ptr<FhTracer, FhRelease> tracer(new FhTracer(m_device.get(), nullptr));
    RtGpuPathTraceImpl* impl = tracer->getImpl();
    const float4 o = {0.25f, 0.5f, 3, 0};
    const FhRay hit = {o, o + kFhDown, {}, {}, true};
    const FhRay miss = {{3, 0, 3, 0}, float4{3, 0, 3, 0} + kFhDown, {}, {}, true};
    makeRays({hit, miss}, {fhQuadHit(), fhMiss()}, {1.f, 0.5f}, {0, 1}, {1, 0}, {3, 0xFF}, 2, impl);
    const RtGpuPathTrace::IsectData current = {&impl->getRays(0), &impl->getHits(0), &impl->getShadingData(0),
                                               &impl->getRayCount(0)};
    kvn::ThreadsToExec launch{2, 1, 64, 1};

    // Masks: the mirror bounce of ray 0, the primary miss of ray 1; with no
    // visibility mask in the world, all 0.
    RayCastFuncBase::Option castOption;
    castOption.m_workBuffer = &impl->getWorkBuffer();
    world->m_visibilityFlagMask = 0xFFFF;
    tracer->setRayCastFlags(world.get(), launch, current, castOption);
    EXPECT_EQ(download(impl->getWorkBuffer(), 2), (std::vector<uint32_t>{1u << 8, 1u << 1}));
    EXPECT_EQ(FhTracer::rayCastFlags(world.get(), castOption.m_workBuffer),
              reinterpret_cast<kvn::Buffer<int>*>(castOption.m_workBuffer));
    // No shape hides from any kind of path ray: no masks are written and the
    // cast gets none (every ray sees every shape).
    world->m_pathRayMasksNeeded = false;
    const std::vector<uint32_t> marks = {0xDEADu, 0xBEEFu};
    copyInto(impl->getWorkBuffer(), marks.data(), 8);
    tracer->setRayCastFlags(world.get(), launch, current, castOption);
    EXPECT_EQ(download(impl->getWorkBuffer(), 2), marks);
    EXPECT_EQ(FhTracer::rayCastFlags(world.get(), castOption.m_workBuffer), nullptr);
    world->m_visibilityFlagMask = 0;
    tracer->setRayCastFlags(world.get(), launch, current, castOption);
    EXPECT_EQ(download(impl->getWorkBuffer(), 2), (std::vector<uint32_t>{0u, 0u}));
    EXPECT_NE(FhTracer::rayCastFlags(world.get(), castOption.m_workBuffer), nullptr);

    // Ray 0 is a later bounce: only ray 1's weight enters pixel 1, and the
    // bound lighting AOVs get it too.
    clearFrame(2);
    kvn::Buffer<half4> direct, emission;
    const std::vector<uint16_t> zeros(8, 0);
    upload(direct, zeros.data(), 16);
    upload(emission, zeros.data(), 16);
    RtGpuAlgorithmBase::RenderTarget target{};
    target.m_frameBuffer = &m_frame;
    target.m_size = {2, 1};
    target.m_aov[AOV_DIRECT_ILLUMINATION] = &direct;
    target.m_aov[AOV_EMISSION] = &emission;
    tracer->markFirstHit(world.get(), launch, current, {0, 2}, {0, 1}, target);
    std::vector<float4> frame = download(m_frame, 2);
    EXPECT_EQ(frame[0].w, 0.f);
    EXPECT_EQ(frame[1].w, 0.5f);
    for (kvn::Buffer<half4>* aov : {&direct, &emission})
    {
        std::vector<uint16_t> h(8);
        m_device->copyD2H(h.data(), aov, 16, 0, nullptr);
        m_device->waitForCompletion();
        EXPECT_EQ(h, (std::vector<uint16_t>{0, 0, 0, 0, 0, 0, 0, fhHalf(0.5f)}));
    }

    // The normal view of the primary generation: the quad's +z normal on
    // pixel 0, nothing on the miss.
    clearFrame(2);
    Option option;
    option.m_stage = 3;
    const RtGpuPathTrace::Options bounce{option, 0, impl->getRandParam(), impl->getRandSeeds(), &impl->getHitNormals()};
    tracer->processFirstHit(world.get(), current, {0, 2}, {0, 1}, target, bounce);
    frame = download(m_frame, 2);
    EXPECT_NEAR(frame[0].x, 0.5f, 1e-5f);
    EXPECT_NEAR(frame[0].y, 0.5f, 1e-5f);
    EXPECT_NEAR(frame[0].z, 1.f, 1e-5f);
    EXPECT_EQ(frame[1].x + frame[1].y + frame[1].z + frame[1].w, 0.f);
}
} // namespace
