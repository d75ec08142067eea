// The ray-cast test program on the device: camera rays through the
// two-level caster, the normal view and the one-bounce occlusion view of an
// open plane and of a closed box seen from inside.
#include "../RayCast/RayCastSceneFixture.h"
#include "Core/ClKernels/KernelSourceLists.h"
#include "Core/KernelLibrary.h"
#include "KvnTestSupport.h"
#include "RayCast/RayCastSimple.h"

#include <kvn/Launcher.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace aotest
{
using namespace raycasttest;

namespace
{
// A 6 x 6 frame in four 4 x 4 tiles: the last two columns and rows of the
// tile grid lie outside the frame.
constexpr int kTile = 4;
constexpr int kTiles = 4;
// 64 slots for 36 pixels; the other 28 belong to tile parts that stick out of the frame.
constexpr int kSlots = kTile * kTile * kTiles;
constexpr int kRes = 6;
// The last header of the scene table serves as the camera node, and render() overwrites its
// transform.
constexpr uint32_t kCameraUid = CastScene::kHeaders - 1;

// Slots run tile by tile, two tiles to a row, then row by row inside a tile. Pixel (5, 2) is in
// tile 1, so its slot is 16 + 2 * 4 + 1 = 25.
int slotOf(int x, int y) { return (x / kTile + 2 * (y / kTile)) * kTile * kTile + (y % kTile) * kTile + x % kTile; }

// Two quads or more: (x, y, z) corners in order.
std::vector<float> boxVertices(float h)
{
    std::vector<float> v;
    // Bit a of k picks the sign on axis a: k = 5 is binary 101 and gives (h, -h, h).
    for (int k = 0; k < 8; ++k)
        for (int a = 0; a < 3; ++a) v.push_back((k >> a) & 1 ? h : -h);
    return v;
}

class RayCastTestProgram : public kvntest::ClFixture
{
protected:
    void SetUp() override
    {
        kvntest::ClFixture::SetUp();
        // The base fixture skips when it finds no device. With KVN_CPU_AS_GPU set a device is
        // expected, so a skip turns into a failure instead of a run that tested nothing.
        if (IsSkipped() && std::getenv("KVN_CPU_AS_GPU")) FAIL() << "KVN_CPU_AS_GPU is set but no OpenCL device opened";
    }

    const kvn::Kernel* kernel(const char* name)
    {
        const TarnelNext::ClKernels::SourceList list =
            TarnelNext::ClKernels::programSources(TarnelNext::ClKernels::Program::RayCastTest);
        // The sampler option has to agree with expectCameraRays, which replays the same samples on
        // the host with cmjJump.
        return m_device->getKernel("TarnelNextTest/RayCastTest", name, "-D TN_CMJ=1", list.m_texts, list.m_count,
                                   nullptr, 0, true);
    }

    template <typename... Values>
    void run(const char* name, std::initializer_list<kvn::BufferInfo> buffers, Values... values)
    {
        // Arguments are bound as all buffers first, then the constants from left to right, so both
        // lists must follow the kernel's parameter order. Constants go in with their own C++ type,
        // which is why callers write 100.f and not 100.
        const kvn::Kernel* k = kernel(name);
        ASSERT_NE(k, nullptr) << name;
        kvn::Launcher launcher(m_device.get(), k);
        launcher.setBuffers(buffers.begin(), int32_t(buffers.size()));
        (launcher.setConst(values), ...);
        float ms = 0.f;
        // One work item per slot in groups of 16, the size of a tile. A failed ASSERT leaves only
        // this helper; render() carries on with the failure recorded.
        ASSERT_EQ(launcher.launch2D(kSlots, 1, 16, 1, nullptr, ms), CL_SUCCESS) << name;
        m_device->waitForCompletion();
    }

    struct Views
    {
        // Indexed by slot and not by y * kRes + x, so look pixels up through slotOf.
        std::vector<float4> m_normal, m_occlusion;
    };

    // The camera rays of the in-frame pixels against the host build of the
    // same sample: jitter, direction, origin and length (the device's tangent
    // is an approximation).
    void expectCameraRays(const std::vector<float4>& rays, const std::vector<int>& counters,
                          const CameraDataType& camera, const XformNodeHeader& cam)
    {
        for (int y = 0; y < kRes; ++y)
            for (int x = 0; x < kRes; ++x)
            {
                SCOPED_TRACE(::testing::Message() << "camera ray " << x << "," << y);
                RngState rng;
                // The seed depends on the pixel alone, and the pixel's sample counter then selects
                // the position in its sequence. Counters are indexed row by row over the frame,
                // unlike the rays, which are indexed by slot.
                rng.m_seed = make_uint2(0u, TEA(u32(x), u32(y)).y & 0xffffu);
                cmjJump(u32(counters[size_t(y * kRes + x)]), &rng);
                const float2 xi = getRandom2(&rng);
                // Subtracting 0.5 centres the jitter: with xi between 0 and 1, x = 3 is sampled
                // from 2.5 to 3.5.
                const float4 dir = normalize3(
                    Camera_getRayDir(&camera, &cam, float(x) + xi.x - 0.5f, float(y) + xi.y - 0.5f, {kRes, kRes}));
                // Each slot holds two float4: the origin at 2 * g and the direction at 2 * g + 1.
                // The direction's w carries the ray length, the 100 that render() passes to the
                // ray generation kernel.
                const size_t g = size_t(slotOf(x, y));
                EXPECT_EQ(rays[2 * g].w, 0.f);
                EXPECT_NEAR(rays[2 * g + 1].x, dir.x, 2e-3f);
                EXPECT_NEAR(rays[2 * g + 1].y, dir.y, 2e-3f);
                EXPECT_NEAR(rays[2 * g + 1].z, dir.z, 2e-3f);
                EXPECT_EQ(rays[2 * g + 1].w, 100.f);
            }
    }

    // One pass of each view: camera at the origin looking down -z.
    Views render(CastScene& s)
    {
        Views out;
        kvn::Device* d = m_device.get();
        s.list();
        std::vector<XformNodeHeader> headers = s.m_headers;
        s.refreshHeaders(headers);
        RayCastSimple caster(d);
        caster.compile(d, &s.m_factory, headers.data(), s.list());
        // The camera transform is set on the local copy after the caster is compiled and before
        // the headers are uploaded, so the kernels see it and the scene's own headers stay
        // unchanged.
        XformNodeHeader& cam = headers[kCameraUid];
        cam.m_quaternion = make_float4(0.f, 0.f, 0.f, 1.f);
        cam.m_translation = make_float4(0.f, 0.f, 0.f, 0.f);
        kvn::Buffer<char> headerBuf, aux;
        uploadHeaders(d, headerBuf, headers);
        aux.allocate(d, 256);
        d->clear(&aux);

        CameraDataType camera;
        std::memset(&camera, 0, sizeof camera);
        camera.m_type = CAM_PERSP;
        camera.m_fov = 1.2f;
        kvn::Buffer<CameraDataType> cameraBuf;
        cameraBuf.allocate(d, 1);
        d->copyH2D(&cameraBuf, &camera, sizeof camera, 0, nullptr);
        // The order must match slotOf: right neighbour second, lower row third and fourth.
        const int2 origins[kTiles] = {{0, 0}, {4, 0}, {0, 4}, {4, 4}};
        kvn::Buffer<int2> tiles;
        tiles.allocate(d, kTiles);
        d->copyH2D(&tiles, origins, sizeof origins, 0, nullptr);
        std::vector<int> counters(kRes * kRes);
        // Starts 0, 5, 3, 1, 6, 4, 2 and repeats, so neighbouring pixels use different sample
        // numbers and a mixed-up counter index shows in the ray check.
        for (size_t i = 0; i < counters.size(); ++i) counters[i] = int(i * 5 % 7);
        kvn::Buffer<int> sampleCounter;
        sampleCounter.allocate(d, int64_t(counters.size()));
        d->copyH2D(&sampleCounter, counters.data(), int64_t(counters.size() * 4), 0, nullptr);

        const SoaLayout soa{uint32_t(kSlots)};
        kvn::Buffer<u32> rayIdx, counter, rayFlags;
        kvn::Buffer<char> rays;
        kvn::Buffer<float4> transmission, rayData;
        kvn::Buffer<ShaderInputs> shading;
        kvn::Buffer<u16> dst;
        rayIdx.allocate(d, kSlots);
        counter.allocate(d, 1);
        rayFlags.allocate(d, kSlots);
        rays.allocate(d, kSlots * 32);
        transmission.allocate(d, kSlots);
        rayData.allocate(d, kSlots);
        dst.allocate(d, kSlots * 4);
        // The layout is measured in bytes while the buffer counts ShaderInputs, so the count is
        // rounded up. Rounding down could cut off the end of the last array.
        shading.allocate(d, int64_t((soa.bytes() + sizeof(ShaderInputs) - 1) / sizeof(ShaderInputs)));
        const u32 invalid = TN_INVALID_IDX, visible = XF_VISIBLE_ALL;
        d->fill(&rayIdx, &invalid, 4);
        d->fill(&rayFlags, &visible, 4);
        d->clear(&rays);
        d->clear(&rayData);
        d->clear(&dst);
        std::vector<uint8_t> block(shading.getByteSize(), 0);
        const std::vector<uint8_t> head = soa.header();
        // The layout header goes at the start of the block, ahead of zeroed data, and has to be on
        // the device before the first cast uses the buffer.
        std::memcpy(block.data(), head.data(), head.size());
        d->copyH2D(&shading, block.data(), int64_t(block.size()), 0, nullptr);
        const float4 one{1.f, 1.f, 1.f, 1.f};
        // Both views share these buffers. Transmission is reset to one each time so that the
        // second cast does not start from what the first one left.
        const auto cast = [&] {
            d->fill(&transmission, &one, 16);
            caster.castRays(&rayIdx, kSlots, &counter, &rayFlags, &headerBuf, &aux, &rays, &shading, &transmission,
                            0.f, 0);
            d->waitForCompletion();
        };
        const auto image = [&] {
            std::vector<u16> halves(kSlots * 4);
            d->copyD2H(halves.data(), &dst, int64_t(halves.size() * 2), 0, nullptr);
            d->waitForCompletion();
            std::vector<float4> px(kSlots);
            // The kernels write four 16-bit halves per slot, which are widened to floats here.
            for (int g = 0; g < kSlots; ++g) px[size_t(g)] = makeFloat4From4Halfs(&halves[4 * size_t(g)]);
            return px;
        };
        const int2 res{kRes, kRes};

        run("PrimaryRayGenKernel",
            {{&cameraBuf, 0}, {&headerBuf, 0}, {&tiles, 0}, {&sampleCounter, 0}, {&rayIdx, 0}, {&rays, 0},
             {&counter, 0}},
            kCameraUid, 100.f, kTile, kTiles, res, res);
        u32 count = 0;
        d->copyD2H(&count, &counter, 4, 0, nullptr);
        d->waitForCompletion();
        // Slots outside the frame are counted too, so the expected value is 64 and not 36.
        EXPECT_EQ(count, u32(kSlots));
        std::vector<float4> camRays(2 * kSlots);
        d->copyD2H(camRays.data(), &rays, kSlots * 32, 0, nullptr);
        d->waitForCompletion();
        expectCameraRays(camRays, counters, camera, cam);
        cast();
        // Has to run before the second cast, which reuses the shading buffer that holds the camera
        // hits.
        run("FillKernel", {{&tiles, 0}, {&shading, 0}, {&dst, 0}}, kTile, kTiles, res, res);
        out.m_normal = image();

        // Without this, slots the occlusion kernel leaves alone would still show the normal view.
        // The ray counter likewise starts again from zero.
        d->clear(&dst);
        d->clear(&counter);
        run("SampleAoRayKernel",
            {{&tiles, 0}, {&sampleCounter, 0}, {&shading, 0}, {&rayIdx, 0}, {&rays, 0}, {&counter, 0},
             {&rayData, 0}},
            kTile, res, res, 50.f, 1e-4f);
        cast();
        run("FillAoKernel", {{&tiles, 0}, {&shading, 0}, {&rayIdx, 0}, {&rays, 0}, {&rayData, 0}, {&dst, 0}},
            kTile);
        out.m_occlusion = image();
        return out;
    }
};

// The images pass through half floats, where 0.1 can be off by about 0.00003, well inside the
// default tolerance.
void expectF4(const float4& got, const float4& want, float tol = 1e-3f)
{
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
    EXPECT_NEAR(got.w, want.w, tol);
}

TEST_F(RayCastTestProgram, OpenPlaneShowsItsNormalAndEscapesOcclusion)
{
    CastScene s;
    // A square at z = -3 facing the camera: it covers the centre pixels only.
    s.mesh({-1.f, -1.f, -3.f, 1.f, -1.f, -3.f, 1.f, 1.f, -3.f, -1.f, 1.f, -3.f}, Corners{{4}, {0, 1, 2, 3}}, false,
           false);
    const Views v = render(s);
    // Three frame corners that miss the square. The pixels between them and the centre are not
    // checked.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{5, 5}, std::pair{0, 5}})
    {
        SCOPED_TRACE(::testing::Message() << "miss " << x << "," << y);
        expectF4(v.m_normal[size_t(slotOf(x, y))], float4{0.1f, 0.1f, 0.1f, 1.f});
        expectF4(v.m_occlusion[size_t(slotOf(x, y))], float4{0.f, 0.f, 0.f, 0.f});
    }
    for (int y = 2; y <= 3; ++y)
        for (int x = 2; x <= 3; ++x)
        {
            SCOPED_TRACE(::testing::Message() << "hit " << x << "," << y);
            const float4 n = v.m_normal[size_t(slotOf(x, y))];
            EXPECT_NEAR(n.x, 0.5f, 1e-3f);
            EXPECT_NEAR(n.y, 0.5f, 1e-3f);
            // Accepts z = 0 or z = 1, so the normal may point either way along the axis. The zero
            // x and y components show as 0.5, and w = 0.5 marks a hit where a miss has 1.
            EXPECT_NEAR(std::fabs(n.z - 0.5f), 0.5f, 1e-3f);
            EXPECT_NEAR(n.w, 0.5f, 1e-3f);
            expectF4(v.m_occlusion[size_t(slotOf(x, y))], float4{1.f, 1.f, 1.f, 1.f});
        }
    // Outside the frame nothing is written.
    expectF4(v.m_normal[size_t(slotOf(7, 7))], float4{0.f, 0.f, 0.f, 0.f});
}

TEST_F(RayCastTestProgram, ClosedBoxSeenFromInsideIsOccludedEverywhere)
{
    CastScene s;
    // Corner k of the cube has bit a of k set where axis a is at +h.
    s.mesh(boxVertices(2.f), Corners{{4, 4, 4, 4, 4, 4},
                                     {0, 1, 3, 2, 4, 6, 7, 5, 0, 4, 5, 1, 2, 3, 7, 6, 0, 2, 6, 4, 1, 5, 7, 3}},
           false, false);
    const Views v = render(s);
    for (int y = 0; y < kRes; ++y)
        for (int x = 0; x < kRes; ++x)
        {
            SCOPED_TRACE(::testing::Message() << x << "," << y);
            EXPECT_GT(v.m_normal[size_t(slotOf(x, y))].w, 0.49f);
            EXPECT_LT(v.m_normal[size_t(slotOf(x, y))].w, 0.51f);
            // Black with alpha 1 means that the camera ray hit and its occlusion ray was blocked.
            // A camera miss would leave alpha at 0, as in the open plane test.
            expectF4(v.m_occlusion[size_t(slotOf(x, y))], float4{0.f, 0.f, 0.f, 1.f});
        }
}
} // namespace
} // namespace aotest
