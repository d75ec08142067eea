// The contour program on the device: camera rays from one sequence shared
// by all pixels, the pixel centre offset without anti-aliasing, and the
// kernels that end paths.
#include "Core/ClKernels/KernelSourceLists.h"
#include "Core/KernelLibrary.h"
#include "KvnTestSupport.h"

#include <kvn/Launcher.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace TarnelNext
{
#include "Core/ClKernels/PathState.cl"
static_assert(sizeof(PathData) == 80 && offsetof(PathData, m_accumulation) == 64 && offsetof(PathData, m_padd1) == 72);
static_assert(sizeof(ShadowRayData) == 32);
} // namespace TarnelNext

namespace contourtest
{
using namespace TarnelNext;

namespace
{
constexpr int kTile = 4;
constexpr int kSplit = 2;
constexpr int kPaths = kTile * kTile * kSplit;
constexpr int2 kRes{3, 4}; // the last tile column lies outside the frame
constexpr uint32_t kCameraUid = 0;

class ContourProgram : public kvntest::ClFixture
{
protected:
    void SetUp() override
    {
        kvntest::ClFixture::SetUp();
        if (IsSkipped() && std::getenv("KVN_CPU_AS_GPU")) FAIL() << "KVN_CPU_AS_GPU is set but no OpenCL device opened";
    }

    const kvn::Kernel* kernel(const char* name)
    {
        const ClKernels::SourceList list = ClKernels::programSources(ClKernels::Program::Contour);
        return m_device->getKernel("TarnelNextTest/Contour", name, "-D TN_CMJ=1 -D MAX_CLOSURES=6", list.m_texts,
                                   list.m_count, nullptr, 0, true);
    }

    template <typename T>
    void upload(kvn::Buffer<T>& b, const std::vector<T>& v)
    {
        b.allocate(m_device.get(), int64_t(v.size()));
        m_device->copyH2D(&b, v.data(), int64_t(v.size() * sizeof(T)), 0, nullptr);
        m_device->waitForCompletion();
    }
    template <typename T>
    std::vector<T> download(kvn::Buffer<T>& b, size_t n)
    {
        std::vector<T> v(n);
        m_device->copyD2H(v.data(), &b, int64_t(n * sizeof(T)), 0, nullptr);
        m_device->waitForCompletion();
        return v;
    }

    struct Rays
    {
        std::vector<float4> m_rays;
        std::vector<u32> m_list;
        std::vector<PathData> m_paths;
        std::vector<int> m_counters;
        u32 m_count = 0;
    };

    Rays generate(const CameraDataType& camera, float antiAliasing)
    {
        Rays out;
        const kvn::Kernel* k = kernel("PrimaryRayGenKernel");
        EXPECT_NE(k, nullptr);
        if (!k) return out;
        XformNodeHeader cam;
        std::memset(&cam, 0, sizeof cam);
        cam.m_quaternion = make_float4(0.f, 0.f, 0.f, 1.f);
        cam.m_translation = make_float4(1.f, 2.f, 3.f, 0.f);
        kvn::Buffer<CameraDataType> camBuf;
        upload(camBuf, std::vector<CameraDataType>{camera});
        kvn::Buffer<XformNodeHeader> headers;
        upload(headers, std::vector<XformNodeHeader>{cam});
        kvn::Buffer<int2> tiles;
        upload(tiles, std::vector<int2>{{0, 0}});
        kvn::Buffer<int> counters;
        upload(counters, std::vector<int>(size_t(kRes.x * kRes.y), 7));
        kvn::Buffer<u32> list, count;
        upload(list, std::vector<u32>(kPaths, 12345u));
        upload(count, std::vector<u32>{0u});
        kvn::Buffer<float4> rays;
        upload(rays, std::vector<float4>(2 * kPaths, float4{0.f, 0.f, 0.f, 0.f}));
        std::vector<PathData> initial(kPaths);
        std::memset(initial.data(), 0xff, initial.size() * sizeof(PathData));
        kvn::Buffer<PathData> paths;
        upload(paths, initial);

        kvn::Launcher launcher(m_device.get(), k);
        const kvn::BufferInfo buffers[] = {{&camBuf, 0}, {&headers, 0}, {&tiles, 0}, {&counters, 0},
                                           {&list, 0},   {&rays, 0},    {&count, 0}, {&paths, 0}};
        launcher.setBuffers(buffers, 8);
        launcher.setConst(kCameraUid);
        launcher.setConst(100.f);
        launcher.setConst(kTile);
        launcher.setConst(1);
        launcher.setConst(kRes);
        launcher.setConst(std::tan(camera.m_fov * 0.5f));
        launcher.setConst(2.f);
        launcher.setConst(kSplit);
        launcher.setConst(antiAliasing);
        launcher.setConst(1);
        float ms = 0.f;
        EXPECT_EQ(launcher.launch2D(kTile * kTile, 1, 16, 1, nullptr, ms), CL_SUCCESS);
        m_device->waitForCompletion();
        out.m_rays = download(rays, 2 * kPaths);
        out.m_list = download(list, kPaths);
        out.m_paths = download(paths, kPaths);
        out.m_counters = download(counters, size_t(kRes.x * kRes.y));
        out.m_count = download(count, 1)[0];
        return out;
    }
};

CameraDataType camera(float lens)
{
    CameraDataType c;
    std::memset(&c, 0, sizeof c);
    c.m_type = CAM_PERSP;
    c.m_fov = 0.9f;
    c.m_near = 0.f;
    c.m_far = 50.f;
    c.m_lensr = lens;
    c.m_focusDistance = 5.f;
    c.m_shutterInterval = 1.f;
    c.m_sensorSize = make_float2(-1.f, -1.f);
    return c;
}

uint32_t pathOf(int x, int y, int s) { return uint32_t((y * kTile + x) * kSplit + s); }

TEST_F(ContourProgram, WithoutAntiAliasingRaysLeaveThePixelCorner)
{
    const CameraDataType cam = camera(0.f);
    const Rays r = generate(cam, -1.f);
    ASSERT_EQ(r.m_rays.size(), size_t(2 * kPaths));
    EXPECT_EQ(r.m_count, u32(kPaths));
    for (int c : r.m_counters) EXPECT_EQ(c, 7 + kSplit);
    for (int y = 0; y < kTile; ++y)
        for (int x = 0; x < kTile; ++x)
            for (int s = 0; s < kSplit; ++s)
            {
                SCOPED_TRACE(::testing::Message() << x << "," << y << " split " << s);
                const uint32_t p = pathOf(x, y, s);
                if (x >= kRes.x)
                {
                    EXPECT_EQ(r.m_list[p], TN_INVALID_IDX);
                    EXPECT_EQ(r.m_paths[p].m_pathState, u32(PATH_DONE));
                    continue;
                }
                EXPECT_EQ(r.m_list[p], p);
                EXPECT_EQ(r.m_paths[p].m_pathState, u32(PATH_ACTIVE));
                EXPECT_EQ(r.m_paths[p].m_brdfPdf, 1.f);
                EXPECT_EQ(r.m_paths[p].m_throughput.x, 2.f);
                EXPECT_EQ(getAccumulation(r.m_paths.data(), p).x, 0.f);
                float4 origin = make_float4(1.f, 2.f, 3.f, 0.f);
                const float4 want = Camera_getRay(make_float2(float(x) - 0.5f, float(y) - 0.5f), kRes,
                                                  make_float4(0.f, 0.f, 0.f, 1.f), &cam, &origin,
                                                  std::tan(cam.m_fov * 0.5f));
                const float4 d = r.m_rays[2 * p + 1];
                EXPECT_NEAR(d.x, want.x, 2e-3f);
                EXPECT_NEAR(d.y, want.y, 2e-3f);
                EXPECT_NEAR(d.z, want.z, 2e-3f);
                EXPECT_NEAR(d.w, 50.f / -want.z, 1e-2f);
            }
}

TEST_F(ContourProgram, PixelsShareLensAndTimeNumbersButNotTheirPathSeeds)
{
    const Rays r = generate(camera(0.2f), 1.f);
    ASSERT_EQ(r.m_rays.size(), size_t(2 * kPaths));
    for (int s = 0; s < kSplit; ++s)
    {
        const float4 o0 = r.m_rays[2 * pathOf(0, 0, s)];
        const float4 o1 = r.m_rays[2 * pathOf(2, 3, s)];
        // Near distance 0: the origin is the point on the lens.
        EXPECT_EQ(o0.x, o1.x);
        EXPECT_EQ(o0.y, o1.y);
        EXPECT_EQ(o0.w, o1.w) << "time";
        EXPECT_NE(o0.x, 1.f) << "a lens offset";
        EXPECT_NE(r.m_paths[pathOf(0, 0, s)].m_rngSeed.y, r.m_paths[pathOf(2, 3, s)].m_rngSeed.y);
    }
    // The two split paths of a pixel take consecutive samples.
    EXPECT_NE(r.m_rays[2 * pathOf(1, 1, 0)].w, r.m_rays[2 * pathOf(1, 1, 1)].w);
}

TEST_F(ContourProgram, PathsEndAtMissesAndBeyondTheFirstOpaqueSurface)
{
    const kvn::Kernel* terminate = kernel("TerminateNonTranspRayKernel");
    const kvn::Kernel* miss = kernel("FillMissKernel");
    ASSERT_NE(terminate, nullptr);
    ASSERT_NE(miss, nullptr);
    // Paths 0..5: non-transparent depth 0, 1, 0, 2, 1 (unlisted beyond the
    // count), 1 (listed as a hole).
    const u32 depths[6] = {0, 1, 0, 2, 1, 1};
    std::vector<PathData> paths(6);
    std::memset(paths.data(), 0, paths.size() * sizeof(PathData));
    for (int i = 0; i < 6; ++i)
    {
        u32 d = RayDepthReset();
        for (u32 k = 0; k < depths[i]; ++k) d = RayDepthIncrementNonTransparent(d);
        paths[size_t(i)].m_rayDepth = d;
        paths[size_t(i)].m_pathState = PATH_ACTIVE;
    }
    kvn::Buffer<PathData> pathBuf;
    upload(pathBuf, paths);
    kvn::Buffer<u32> list, count;
    upload(list, std::vector<u32>{0, 1, 2, 3, TN_INVALID_IDX, 4});
    upload(count, std::vector<u32>{5u});
    // Shading data of six elements: paths 0 and 1 missed, 2 and 3 hit.
    const uint32_t n = 6, header = 32;
    std::vector<u32> soa((header + 112 * n) / 4, 0u);
    soa[0] = (header << 24) | n;
    const uint32_t sizes[5] = {40, 8, 32, 16, 16};
    for (uint32_t a = 0, sum = 0; a < 5; sum += sizes[a], ++a) soa[1 + a] = (sizes[a] << 24) | sum;
    for (uint32_t e = 0; e < n; ++e) soa[(header + 40 * e + 28) / 4] = e < 2 ? TN_INVALID_IDX : 0u;
    kvn::Buffer<u32> shading;
    upload(shading, soa);

    const auto run = [&](const kvn::Kernel* k, std::initializer_list<kvn::BufferInfo> buffers) {
        kvn::Launcher launcher(m_device.get(), k);
        launcher.setBuffers(buffers.begin(), int32_t(buffers.size()));
        float ms = 0.f;
        ASSERT_EQ(launcher.launch2D(6, 1, 1, 1, nullptr, ms), CL_SUCCESS);
        m_device->waitForCompletion();
    };
    run(terminate, {{&list, 0}, {&count, 0}, {&pathBuf, 0}});
    std::vector<PathData> got = download(pathBuf, 6);
    const u32 afterTerminate[6] = {PATH_ACTIVE, PATH_DONE, PATH_ACTIVE, PATH_DONE, PATH_ACTIVE, PATH_ACTIVE};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(got[size_t(i)].m_pathState, afterTerminate[i]) << "path " << i;

    run(miss, {{&list, 0}, {&count, 0}, {&pathBuf, 0}, {&shading, 0}});
    got = download(pathBuf, 6);
    const u32 afterMiss[6] = {PATH_DONE, PATH_DONE, PATH_ACTIVE, PATH_DONE, PATH_ACTIVE, PATH_ACTIVE};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(got[size_t(i)].m_pathState, afterMiss[i]) << "path " << i;
}
} // namespace
} // namespace contourtest
