// The ray-generation kernel on PoCL: every camera kind against the host
// build of the same camera code (whose directions PrimaryRaySetupTest checks
// by hand), the swizzled slots and records, the progressive start, pixels
// switched off by their flag word or outside the frame, and when the
// pixel-filter table is rebuilt.
#include "TarnelTestSupport.h"
#include "World/KernelTextsGuard.h"

#include <Camera/Camera.h>
#include <ClKernels/Camera.h>
#include <ClKernels/Random.h>
#include <ImageFilter/ImageFilters.h>
#include <World/gpu/PrimaryRaySetupFunc.h>
#include <World/gpu/WorldRTGpu.h>
#include <kvn/DeviceCL.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
using Tarnel::DefaultCameraSetupFunc;
using Tarnel::float2;
using Tarnel::float4;
using Tarnel::int2;
using Tarnel::WorldRTGpu;
using Tarnel::gm::CameraFrame;
using Tarnel::gm::CameraRay;
using Tarnel::gm::cameraFrameSet;
using Tarnel::gm::cameraGenerateRay;
using Tarnel::gm::cameraKind;
using Tarnel::gm::cameraSwizzleSlot;

// Element sizes of the arrays of the three structure-of-arrays buffers.
const std::vector<uint32_t> kPrkRays = {32, 16};
const std::vector<uint32_t> kPrkShading = {16, 8, 4, 4};
const std::vector<uint32_t> kPrkPath = {16, 8, 8, 16, 16, 64};

struct PrkSoa
{
    std::vector<uint32_t> sizes;
    uint32_t n = 0;
    std::vector<uint8_t> host;

    // Byte offset of element e of array a.
    size_t at(uint32_t a, uint32_t e) const
    {
        uint32_t prefix = 0;
        for (uint32_t k = 0; k < a; ++k) prefix += sizes[k];
        return 32 + size_t(prefix) * n + size_t(sizes[a]) * e;
    }
    template <typename T>
    T get(uint32_t a, uint32_t e) const
    {
        T v;
        std::memcpy(&v, host.data() + at(a, e), sizeof v);
        return v;
    }
};

class PrimaryRayKernel : public kvntest::ClFixture
{
protected:
    void SetUp() override
    {
        ClFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        world.reset(new WorldRTGpu(m_device.get(), nullptr));
        camera = new Tarnel::Camera;
        func.reset(new DefaultCameraSetupFunc);
    }
    void TearDown() override
    {
        func.reset();
        world.reset();
        if (camera) camera->removeReference();
    }

    void makeSoa(kvn::Buffer<char>& buffer, PrkSoa& soa, const std::vector<uint32_t>& sizes, uint32_t n)
    {
        soa.sizes = sizes;
        soa.n = n;
        uint32_t total = 0;
        std::vector<uint32_t> header(8, 0);
        header[0] = (32u << 24) | n;
        for (size_t a = 0; a < sizes.size(); ++a)
        {
            header[1 + a] = (sizes[a] << 24) | total;
            total += sizes[a];
        }
        soa.host.assign(32 + size_t(total) * n, 0xAB);
        std::memcpy(soa.host.data(), header.data(), 32);
        buffer.allocate(m_device.get(), static_cast<int64_t>(soa.host.size()));
        m_device->copyH2D(&buffer, soa.host.data(), soa.host.size(), 0, nullptr);
        m_device->waitForCompletion();
    }
    void readSoa(kvn::Buffer<char>& buffer, PrkSoa& soa)
    {
        m_device->copyD2H(soa.host.data(), &buffer, soa.host.size(), 0, nullptr);
        m_device->waitForCompletion();
    }
    template <typename T>
    std::vector<T> download(kvn::Buffer<T>& buffer)
    {
        return ClFixture::download(buffer, size_t(buffer.getSize()));
    }

    // One pass over the tile [x0, x1) x [y0, y1) of a frame of fb pixels;
    // flagWords are the tile's flag words (all 0 when empty).
    void run(int2 xr, int2 yr, int2 fb, DefaultCameraSetupFunc::Option option, std::vector<uint32_t> flagWords = {},
             int2 rtRes = {0, 0}, int2 rtOffsets = {0, 0})
    {
        const int nx = xr.y - xr.x, ny = yr.y - yr.x;
        const uint32_t n = static_cast<uint32_t>(nx * ny);
        world->setCamera(camera);
        std::vector<Tarnel::uint2> seedValues;
        for (uint32_t k = 0; k < 16; ++k) seedValues.push_back({0x1234567u + 977u * k, 0x89ABCDEu + 131u * k});
        upload(seeds, seedValues);
        upload(counter, std::vector<uint32_t>(size_t(fb.x) * fb.y, 0));
        if (flagWords.empty()) flagWords.assign(n, 0);
        upload(flags, flagWords);
        upload(nRays, std::vector<int>(1, 0));
        makeSoa(rays, raysHost, kPrkRays, n);
        makeSoa(shading, shadingHost, kPrkShading, n);
        makeSoa(path, pathHost, kPrkPath, n);
        if (rtRes.x == 0) rtRes = {nx, ny};
        const DefaultCameraSetupFunc::Input in{&seeds, world->getCameraBuffer(), &counter, &flags, {0, 0, 0, 0},
                                               rtRes, rtOffsets};
        const DefaultCameraSetupFunc::Output out{&rays, &shading, &path, &nRays};
        ASSERT_EQ(func->setup(world.get(), xr, yr, fb, 1, {4, 4}, in, out, option), DefaultCameraSetupFunc::kOk);
        m_device->waitForCompletion();
        readSoa(rays, raysHost);
        readSoa(shading, shadingHost);
        readSoa(path, pathHost);
    }

    static DefaultCameraSetupFunc::Option plainOption(int frame = 0xFFFF)
    {
        return {0, 0, 1, 0, 0, frame, nullptr};
    }

    tarneltest::KernelTextsGuard texts; // the world adds its scene define to the shared options
    struct WorldRelease
    {
        void operator()(WorldRTGpu* w) const { w->removeReference(); }
    };
    std::unique_ptr<WorldRTGpu, WorldRelease> world;
    Tarnel::Camera* camera = nullptr;
    struct FuncRelease
    {
        void operator()(DefaultCameraSetupFunc* f) const { f->removeReference(); }
    };
    std::unique_ptr<DefaultCameraSetupFunc, FuncRelease> func;
    kvn::Buffer<Tarnel::uint2> seeds;
    kvn::Buffer<uint32_t> counter, flags;
    kvn::Buffer<int> nRays;
    kvn::Buffer<char> rays, shading, path;
    PrkSoa raysHost, shadingHost, pathHost;
};

float4 prkDir(float4 from, float4 to)
{
    float4 d = to - from;
    const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return {d.x / l, d.y / l, d.z / l, 0.f};
}

TEST_F(PrimaryRayKernel, EveryCameraKindMatchesTheHostBuild)
{
    const int2 fb = {12, 6};
    for (uint32_t kind = 0; kind < 7; ++kind)
    {
        SCOPED_TRACE(kind);
        camera->m_data.m_isOrthographic = kind;
        camera->m_data.m_fov = 60.f;
        run({0, fb.x}, {0, fb.y}, fb, plainOption());
        ASSERT_EQ(download(nRays)[0], fb.x * fb.y);
        for (uint32_t c : download(counter)) EXPECT_EQ(c, 1u);

        const int k = cameraKind(kind);
        const CameraFrame frame = cameraFrameSet(&camera->m_data, 0.f, k, fb.x, fb.y,
                                                 DefaultCameraSetupFunc::tanHalfFov(kind, 60.f));
        for (int y = 0; y < fb.y; ++y)
            for (int x = 0; x < fb.x; ++x)
            {
                const uint32_t slot = cameraSwizzleSlot(x, y, fb.x, fb.y);
                const int face = (x / frame.resX) % 6;
                const CameraRay want = cameraGenerateRay(&camera->m_data, &frame, k, float(x), float(y),
                                                         float(x - (x / frame.resX) * frame.resX), face,
                                                         {0.f, 0.f, 0.f, 0.f});
                float4 ray[2];
                std::memcpy(ray, raysHost.host.data() + raysHost.at(0, slot), sizeof ray);
                EXPECT_EQ(ray[0].w, 1.f);
                EXPECT_NEAR(ray[0].x, want.from.x, 1e-4f);
                EXPECT_NEAR(ray[0].y, want.from.y, 1e-4f);
                EXPECT_NEAR(ray[0].z, want.from.z, 1e-4f);
                if (kind == 6 && want.to.z == want.from.z && want.to.x == want.from.x)
                {
                    EXPECT_NEAR(ray[1].z, ray[0].z, 1e-5f); // zero length outside the circle
                    continue;
                }
                const float4 d = prkDir(ray[0], ray[1]);
                const float4 wd = prkDir(want.from, want.to);
                EXPECT_NEAR(d.x, wd.x, 1e-4f) << x << "," << y;
                EXPECT_NEAR(d.y, wd.y, 1e-4f) << x << "," << y;
                EXPECT_NEAR(d.z, wd.z, 1e-4f) << x << "," << y;
                // Differentials as halves.
                Tarnel::half4 diffs[2];
                std::memcpy(diffs, raysHost.host.data() + raysHost.at(1, slot), sizeof diffs);
                EXPECT_NEAR(float(diffs[0].x), want.dirX.x, 2e-3f);
                EXPECT_NEAR(float(diffs[0].z), want.dirX.z, 2e-3f);
                EXPECT_NEAR(float(diffs[1].y), want.dirY.y, 2e-3f);

                const uint32_t tilePixel = uint32_t(x + y * fb.x);
                EXPECT_EQ(shadingHost.get<uint32_t>(2, slot), tilePixel);
                EXPECT_EQ(shadingHost.get<uint32_t>(3, slot), tilePixel);
                const float4 throughput = shadingHost.get<float4>(0, slot);
                EXPECT_EQ(throughput.x + throughput.y + throughput.z + throughput.w, 4.f);
                const float2 location = pathHost.get<float2>(1, tilePixel);
                EXPECT_EQ(location.x, float(x));
                EXPECT_EQ(location.y, float(y));
                uint32_t words[4];
                std::memcpy(words, pathHost.host.data() + pathHost.at(3, tilePixel), sizeof words);
                EXPECT_EQ(words[0], 1u << 4);       // primary, depth 0
                EXPECT_EQ(words[1], 0xFFFFFFFFu);   // no volume
                EXPECT_EQ(words[3], 0x00FFFF09u);   // arrived through a transparent event
            }
        if (kind == 0)
        {
            // The perspective rays by the pinhole formula, tan(30 deg) per half height.
            const float t = std::tan(30.f * 3.14159265f / 180.f);
            for (const int2 p : {int2{0, 0}, int2{11, 5}, int2{6, 2}})
            {
                float4 ray[2];
                std::memcpy(ray, raysHost.host.data() + raysHost.at(0, cameraSwizzleSlot(p.x, p.y, fb.x, fb.y)),
                            sizeof ray);
                const float4 d = prkDir(ray[0], ray[1]);
                float4 w = {((p.x + 0.5f) / fb.x * 2.f - 1.f) * t * 2.f, ((p.y + 0.5f) / fb.y * 2.f - 1.f) * t, -1.f,
                            0.f};
                w = prkDir({0.f, 0.f, 0.f, 0.f}, w);
                EXPECT_NEAR(d.x, w.x, 1e-4f);
                EXPECT_NEAR(d.y, w.y, 1e-4f);
                EXPECT_NEAR(d.z, w.z, 1e-4f);
            }
        }
    }
}

TEST_F(PrimaryRayKernel, ProgressiveStartFlagsAndFrameEdge)
{
    camera->m_data.m_isOrthographic = 0;
    const int2 xr = {4, 12}, yr = {4, 12};
    // Pass 5 of a tile inside an 11 x 12 frame: pixels with i % 4 == 1 and
    // j % 4 == 1. Tile pixel (1, 1) is switched off; (5, 1) carries another
    // flag bit, which is not looked at.
    std::vector<uint32_t> flagWords(64, 0);
    flagWords[1 + 1 * 8] = FLAG_NO_RAY_GENERATION;
    flagWords[5 + 1 * 8] = 2u;
    run(xr, yr, {11, 12}, plainOption(5), flagWords);
    EXPECT_EQ(download(nRays)[0], 64);
    EXPECT_EQ(func->getPrimaryRayCount(world.get()), 64);
    const std::vector<uint32_t> counts = download(counter);
    int alive = 0;
    for (int gy = 0; gy < 8; ++gy)
        for (int gx = 0; gx < 8; ++gx)
        {
            const int i = xr.x + gx, j = yr.x + gy;
            const uint32_t slot = cameraSwizzleSlot(gx, gy, 8, 8);
            const bool taken = (i % 4) + 4 * (j % 4) == 5 && i < 11;
            const bool off = gx == 1 && gy == 1;
            const float4 from = raysHost.get<float4>(0, slot);
            EXPECT_EQ(from.w, taken && !off ? 1.f : 0.f) << gx << "," << gy;
            EXPECT_EQ(counts[i < 11 ? i + j * 11 : 0] != 0, taken && !off) << gx << "," << gy;
            EXPECT_EQ(shadingHost.get<uint32_t>(2, slot) != 0xFFFFFFFFu, taken && !off);
            alive += from.w == 1.f;
        }
    EXPECT_EQ(alive, 3);
    // Every tile pixel's path record starts afresh over the junk it held,
    // whether the pixel got a ray or not: all zero but the previous normal
    // (sample location and flags of the generated paths aside).
    for (uint32_t p = 0; p < 64; ++p)
    {
        const bool generated = pathHost.get<uint32_t>(3, p) != 0u;
        for (uint32_t a = 0; a < kPrkPath.size(); ++a)
        {
            if (a == 4 || (generated && (a == 1 || a == 3))) continue;
            const size_t at = pathHost.at(a, p);
            ASSERT_TRUE(std::all_of(pathHost.host.begin() + at, pathHost.host.begin() + at + kPrkPath[a],
                                    [](uint8_t b) { return b == 0; }))
                << "array " << a << " of tile pixel " << p;
        }
        const float4 normal = pathHost.get<float4>(4, p);
        EXPECT_TRUE(normal.x == 1.f && normal.y == 0.f && normal.z == 0.f && normal.w == 1.f) << p;
    }

    // All passes from 16 on; columns 11 and beyond lie outside the frame.
    run(xr, yr, {11, 12}, plainOption(16));
    for (int gy = 0; gy < 8; ++gy)
        for (int gx = 0; gx < 8; ++gx)
            EXPECT_EQ(raysHost.get<float4>(0, cameraSwizzleSlot(gx, gy, 8, 8)).w, xr.x + gx < 11 ? 1.f : 0.f);

    // A 1 x 1 tile: one ray in slot 0; its image pixel is placed by the
    // render target's size and offset.
    run({6, 7}, {9, 10}, {11, 12}, plainOption(), {}, {10, 10}, {2, 3});
    EXPECT_EQ(download(nRays)[0], 1);
    EXPECT_EQ(raysHost.get<float4>(0, 0).w, 1.f);
    EXPECT_EQ(shadingHost.get<uint32_t>(2, 0), 0u);
    EXPECT_EQ(shadingHost.get<uint32_t>(3, 0), 32u);
    EXPECT_EQ(download(counter)[6 + 9 * 11], 1u);

    // Buffers sized for a smaller tile: nothing is written, the count is
    // kept, and the setup fails (the pass must not shade old rays).
    const DefaultCameraSetupFunc::Input in{&seeds, world->getCameraBuffer(), &counter, &flags, {0, 0, 0, 0},
                                           {16, 8}, {0, 0}};
    const DefaultCameraSetupFunc::Output out{&rays, &shading, &path, &nRays};
    EXPECT_EQ(func->setup(world.get(), {0, 16}, {4, 12}, {16, 12}, 1, {4, 4}, in, out, plainOption()),
              DefaultCameraSetupFunc::kAllocationFailed);
    m_device->waitForCompletion();
    PrkSoa before = raysHost;
    readSoa(rays, raysHost);
    EXPECT_EQ(before.host, raysHost.host);
    EXPECT_EQ(func->getPrimaryRayCount(world.get()), 128);

    // A setup function that never ran on this device knows no rays.
    DefaultCameraSetupFunc* fresh = new DefaultCameraSetupFunc;
    EXPECT_EQ(fresh->getPrimaryRayCount(world.get()), 0);
    fresh->removeReference();
}

TEST_F(PrimaryRayKernel, FlipsJitterAndFilterTable)
{
    camera->m_data.m_isOrthographic = 0;
    const int2 fb = {8, 8};
    // Mirrored both ways, pixel (0, 0) sees what pixel (7, 7) sees unflipped.
    DefaultCameraSetupFunc::Option flipped = plainOption();
    flipped.m_xFlip = flipped.m_yFlip = 1;
    run({0, 8}, {0, 8}, fb, flipped);
    float4 ray[2];
    std::memcpy(ray, raysHost.host.data() + raysHost.at(0, 0), sizeof ray);
    const float4 flippedDir = prkDir(ray[0], ray[1]);
    EXPECT_EQ(pathHost.get<float2>(1, 0).x, 0.f); // the sample location stays unflipped
    // A flip value other than 1 does not flip.
    DefaultCameraSetupFunc::Option two = plainOption();
    two.m_xFlip = two.m_yFlip = 2;
    run({0, 8}, {0, 8}, fb, two);
    std::memcpy(ray, raysHost.host.data() + raysHost.at(0, cameraSwizzleSlot(7, 7, 8, 8)), sizeof ray);
    const float4 plainDir = prkDir(ray[0], ray[1]);
    EXPECT_NEAR(flippedDir.x, plainDir.x, 1e-5f);
    EXPECT_NEAR(flippedDir.y, plainDir.y, 1e-5f);

    // Jitter stays inside the pixel; with a box filter of radius 0 the
    // offset is zero again.
    DefaultCameraSetupFunc::Option jitter = plainOption();
    jitter.m_aa = 1;
    run({0, 8}, {0, 8}, fb, jitter);
    bool moved = false;
    for (uint32_t p = 0; p < 64; ++p)
    {
        const float2 s = pathHost.get<float2>(1, p);
        EXPECT_LE(std::fabs(s.x - float(p % 8)), 0.5f);
        EXPECT_LE(std::fabs(s.y - float(p / 8)), 0.5f);
        moved = moved || s.x != float(p % 8);
    }
    EXPECT_TRUE(moved);
    const int builds = func->getFilterTableBuilds();
    Tarnel::ImageFilter box;
    box.m_type = IF_BOX;
    box.m_radius = 0.f;
    jitter.m_imageFilter = &box;
    run({0, 8}, {0, 8}, fb, jitter);
    EXPECT_EQ(func->getFilterTableBuilds(), builds + 1);
    for (uint32_t p = 0; p < 64; ++p) EXPECT_EQ(pathHost.get<float2>(1, p).x, float(p % 8));
    run({0, 8}, {0, 8}, fb, jitter);
    EXPECT_EQ(func->getFilterTableBuilds(), builds + 1); // same filter: no rebuild
    box.m_radius = 0.5f;
    run({0, 8}, {0, 8}, fb, jitter);
    EXPECT_EQ(func->getFilterTableBuilds(), builds + 2);
    EXPECT_GE(func->getImageFilterBuffer()->getByteSize(), 8592);
    for (uint32_t p = 0; p < 64; ++p) EXPECT_LE(std::fabs(pathHost.get<float2>(1, p).x - float(p % 8)), 0.5f);
}
TEST_F(PrimaryRayKernel, LensAndShutterDrawFromThePixelState)
{
    camera->m_data.m_isOrthographic = 0;
    camera->m_data.m_lensr = 0.1f;
    camera->m_data.m_nBlades = 6;
    camera->m_data.m_shutterInterval = 1.f;
    camera->m_data.m_linearMotion = {1.f, 0.f, 0.f, 0.f};
    run({0, 8}, {0, 8}, {8, 8}, plainOption());
    std::vector<float> times;
    for (uint32_t slot = 0; slot < 64; ++slot)
    {
        float4 ray[2];
        std::memcpy(ray, raysHost.host.data() + raysHost.at(0, slot), sizeof ray);
        const float t = ray[1].w;
        ASSERT_GE(t, 0.f);
        ASSERT_LT(t, 1.f);
        times.push_back(t);
        // The start lies on the lens around the eye at that time, (t, 0, 3.5),
        // one near distance along the ray.
        const float4 d = prkDir(ray[0], ray[1]);
        const float c = std::fabs(d.z); // the view is -z; near is a plane
        const float4 lens = ray[0] - d * (camera->m_data.m_near / c);
        EXPECT_LE(std::hypot(lens.x - t, lens.y), 0.1f + 1e-4f) << slot;
        EXPECT_NEAR(lens.z, 3.5f, 1e-3f);
        // The state moved on from the seed it started with.
        const Tarnel::uint2 seed = shadingHost.get<Tarnel::uint2>(1, slot);
        EXPECT_TRUE(seed.x != 0x1234567u && seed.y != 0x89ABCDEu);
    }
    std::sort(times.begin(), times.end());
    EXPECT_LT(times.front(), times.back());
}

// A camera sample draws what the CPU world's camera sample draws, so that the
// first bounce starts on the same place of the pixel's sequence on both
// worlds: the shutter time, the jitter pair, a pair of its own for a pixel
// filter, the lens pair and the blade choice, and one number skipped at the
// end. Checked on the multiply-with-carry state of pixel (0, 0): it stands
// where that many draws from its seed leave it.
TEST_F(PrimaryRayKernel, CameraSampleDrawsAsManyNumbersAsTheCpuWorld)
{
    camera->m_data.m_isOrthographic = 0;
    Tarnel::ImageFilter box;
    box.m_type = IF_BOX;
    box.m_radius = 0.5f;
    struct Case
    {
        const char* what;
        uint8_t aa;
        bool filter;
        float lensr;
        int blades;
        float shutter;
        uint32_t draws;
    };
    const Case cases[] = {
        {"pinhole", 0, false, 0.f, 0, 0.f, 1},
        {"jitter", 1, false, 0.f, 0, 0.f, 3},
        {"jitter and a filter", 1, true, 0.f, 0, 0.f, 5},
        {"a filter alone", 0, true, 0.f, 0, 0.f, 3},
        {"a six-bladed lens", 0, false, 0.1f, 6, 0.f, 4},
        {"jitter, a round lens and a shutter", 1, false, 0.1f, 0, 1.f, 6},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        camera->m_data.m_lensr = c.lensr;
        camera->m_data.m_nBlades = c.blades;
        camera->m_data.m_shutterInterval = c.shutter;
        DefaultCameraSetupFunc::Option option = plainOption();
        option.m_aa = c.aa;
        option.m_imageFilter = c.filter ? &box : nullptr;
        run({0, 8}, {0, 8}, {8, 8}, option);
        Tarnel::uint2 expected = {0x1234567u, 0x89ABCDEu};
        for (uint32_t k = 0; k < c.draws; ++k) (void)Tarnel::gm::randomDrawMwc(&expected);
        const Tarnel::uint2 seed = shadingHost.get<Tarnel::uint2>(1, cameraSwizzleSlot(0, 0, 8, 8));
        EXPECT_EQ(seed.x, expected.x);
        EXPECT_EQ(seed.y, expected.y);
    }
}
} // namespace
