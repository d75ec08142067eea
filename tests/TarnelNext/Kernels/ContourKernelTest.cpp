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
#include <string>
#include <vector>

namespace TarnelNext
{
#include "Core/ClKernels/PathState.cl"
// PathState.cl is compiled here as C++, so host and device share one definition of these structs.
// The tests upload and download them as raw bytes, and a host compiler that laid them out
// differently would shift every field after the difference. The four halves of m_accumulation fill
// bytes 64 to 71, which is why m_padd1 has to start at 72.
static_assert(sizeof(PathData) == 80 && offsetof(PathData, m_accumulation) == 64 && offsetof(PathData, m_padd1) == 72);
static_assert(sizeof(ShadowRayData) == 32);
} // namespace TarnelNext

namespace contourtest
{
using namespace TarnelNext;

namespace
{
// The tile holds 4 * 4 pixels with 2 paths each, so kPaths is 32. The tile is wider than the
// 3-pixel frame but exactly as high.
constexpr int kTile = 4;
constexpr int kSplit = 2;
constexpr int kPaths = kTile * kTile * kSplit;
constexpr int2 kRes{3, 4}; // the last tile column lies outside the frame
constexpr uint32_t kCameraUid = 0;

// Builds kernels of the contour program and launches them on small hand-made buffers. Tests fill
// host vectors, upload them, launch, and compare the downloaded results. The tests that use more
// than one kernel also depend on launch order, because a later launch sees what an earlier one
// wrote.
class ContourProgram : public kvntest::ClFixture
{
protected:
    void SetUp() override
    {
        kvntest::ClFixture::SetUp();
        // A skipped test normally counts as harmless. Where KVN_CPU_AS_GPU is set a device is
        // expected, so the skip is turned into a failure and a broken OpenCL setup cannot pass
        // unnoticed.
        if (IsSkipped() && std::getenv("KVN_CPU_AS_GPU")) FAIL() << "KVN_CPU_AS_GPU is set but no OpenCL device opened";
    }

    // Compiles or fetches the named kernel from the contour sources. MAX_CLOSURES=6 fixes the
    // stride of the closure buffer, so the kMax constants in the tests have to change together
    // with it. Callers compare the result with null before launching.
    const kvn::Kernel* kernel(const char* name)
    {
        const ClKernels::SourceList list = ClKernels::programSources(ClKernels::Program::Contour);
        return m_device->getKernel("TarnelNextTest/Contour", name, "-D TN_CMJ=1 -D MAX_CLOSURES=6", list.m_texts,
                                   list.m_count, nullptr, 0, true);
    }

    // Runs kernel name over n work items in groups of one, or of n when the
    // kernel requires it: buffers first, then values.
    template <typename... Values>
    void run(const char* name, std::initializer_list<kvn::BufferInfo> buffers, int n, Values... values)
    {
        // An ASSERT in this helper leaves the helper, not the calling test. After a failed build
        // the test goes on and compares buffers that no kernel has written, so the first reported
        // failure is the one to read.
        const kvn::Kernel* k = kernel(name);
        ASSERT_NE(k, nullptr) << name;
        // RayCompaction has to see its work items in one group, so its group size equals n. The
        // other kernels launched through here run in groups of one.
        const int group = std::string(name) == "RayCompaction" ? n : 1;
        SCOPED_TRACE(name);
        launchKernel(k, buffers, n, group, values...);
    }

    // Host copies of what ray generation wrote. Path p owns two entries of m_rays: the origin with
    // the time in w at 2 * p, and the direction with the ray's maximum distance in w at 2 * p + 1.
    // m_list holds a path index or TN_INVALID_IDX, and m_counters has one entry per frame pixel.
    struct Rays
    {
        std::vector<float4> m_rays;
        std::vector<u32> m_list;
        std::vector<PathData> m_paths;
        std::vector<int> m_counters;
        u32 m_count = 0;
    };

    // Runs ray generation once over the single tile at (0, 0) and returns its buffers. A negative
    // antiAliasing turns the jitter within the pixel off. If the kernel cannot be built the result
    // is empty, which is why callers assert the size of m_rays before indexing it.
    Rays generate(const CameraDataType& camera, float antiAliasing)
    {
        Rays out;
        const kvn::Kernel* k = kernel("PrimaryRayGenKernel");
        EXPECT_NE(k, nullptr);
        if (!k) return out;
        XformNodeHeader cam;
        std::memset(&cam, 0, sizeof cam);
        // The identity rotation keeps camera axes and world axes the same, so directions can be
        // compared without a transform. The non-zero position makes a missing translation visible
        // in the origins.
        cam.m_quaternion = make_float4(0.f, 0.f, 0.f, 1.f);
        cam.m_translation = make_float4(1.f, 2.f, 3.f, 0.f);
        kvn::Buffer<CameraDataType> camBuf;
        upload(camBuf, std::vector<CameraDataType>{camera});
        kvn::Buffer<XformNodeHeader> headers;
        upload(headers, std::vector<XformNodeHeader>{cam});
        kvn::Buffer<int2> tiles;
        upload(tiles, std::vector<int2>{{0, 0}});
        kvn::Buffer<int> counters;
        // The counters start at 7 rather than 0, so a kernel that overwrites them can be told from
        // one that adds to them.
        upload(counters, std::vector<int>(size_t(kRes.x * kRes.y), 7));
        kvn::Buffer<u32> list, count;
        // 12345 is neither a path index below 32 nor the value the test expects for a hole, so an
        // entry the kernel forgot to write fails the comparison.
        upload(list, std::vector<u32>(kPaths, 12345u));
        upload(count, std::vector<u32>{0u});
        kvn::Buffer<float4> rays;
        upload(rays, std::vector<float4>(2 * kPaths, float4{0.f, 0.f, 0.f, 0.f}));
        std::vector<PathData> initial(kPaths);
        // Bytes of 0xff make garbage of the old path state; as halves they are NaN, which compares
        // unequal to everything. A field that the kernel leaves uninitialised therefore cannot
        // pass as zero.
        std::memset(initial.data(), 0xff, initial.size() * sizeof(PathData));
        kvn::Buffer<PathData> paths;
        upload(paths, initial);

        kvn::Launcher launcher(m_device.get(), k);
        const kvn::BufferInfo buffers[] = {{&camBuf, 0}, {&headers, 0}, {&tiles, 0}, {&counters, 0},
                                           {&list, 0},   {&rays, 0},    {&count, 0}, {&paths, 0}};
        // Buffers come first and the constants follow in the order of the kernel's parameters.
        // Swapping two setConst calls of the same type would still compile and launch, but with
        // the wrong values.
        launcher.setBuffers(buffers, 8);
        launcher.setConst(kCameraUid);
        launcher.setConst(100.f);
        launcher.setConst(kTile);
        launcher.setConst(1);
        launcher.setConst(kRes);
        // The tangent of half the field of view, computed just as in the expected ray of the first
        // test. Both sides need the same value for the directions to agree.
        launcher.setConst(std::tan(camera.m_fov * 0.5f));
        launcher.setConst(2.f);
        launcher.setConst(kSplit);
        launcher.setConst(antiAliasing);
        launcher.setConst(1);
        float ms = 0.f;
        // There are 16 work items, one per tile pixel, but 32 path slots, so the kernel has to
        // write kSplit paths for a pixel. The launch is a single group of 16.
        EXPECT_EQ(launcher.launch2D(kTile * kTile, 1, 16, 1, nullptr, ms), CL_SUCCESS);
        // The downloads below read what the kernel wrote, so the launch has to be finished first.
        m_device->waitForCompletion();
        out.m_rays = download(rays, 2 * kPaths);
        out.m_list = download(list, kPaths);
        out.m_paths = download(paths, kPaths);
        out.m_counters = download(counters, size_t(kRes.x * kRes.y));
        out.m_count = download(count, 1)[0];
        return out;
    }
};

// A perspective camera with lens radius lens; 0 makes it a pinhole. Near distance 0 leaves the ray
// origin on the lens itself, which the lens test relies on, and the open shutter interval lets the
// ray time vary. Fields not set here are zero.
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

// Compares within 1e-3 because most values come back as halves. A half has 11 significant bits, so
// between 1 and 2 its steps are about 0.00098 and rounding costs at most half of that; 1.2, for
// example, cannot be stored exactly but stays inside the tolerance.
void expectF4(const float4& got, const float4& want)
{
    EXPECT_NEAR(got.x, want.x, 1e-3f);
    EXPECT_NEAR(got.y, want.y, 1e-3f);
    EXPECT_NEAR(got.z, want.z, 1e-3f);
    EXPECT_NEAR(got.w, want.w, 1e-3f);
}

// The four halves from m_accumulation.
float4 accumulation(const PathData& p) { return makeFloat4From4Halfs(p.m_accumulation); }

// Paths of one pixel lie next to each other, and pixels follow row by row over the full tile
// width, not the frame width. Pixel (2, 3) with split 1 gives (3 * 4 + 2) * 2 + 1 = 29.
uint32_t pathOf(int x, int y, int s) { return uint32_t((y * kTile + x) * kSplit + s); }

TEST_F(ContourProgram, WithoutAntiAliasingRaysLeaveThePixelCorner)
{
    const CameraDataType cam = camera(0.f);
    const Rays r = generate(cam, -1.f);
    ASSERT_EQ(r.m_rays.size(), size_t(2 * kPaths));
    // The count covers the whole tile, including the column outside the frame. Those entries stay
    // in the list as holes, so later kernels have to test each entry and cannot trust the count
    // alone.
    EXPECT_EQ(r.m_count, u32(kPaths));
    // Both paths of a pixel are counted, so each of the 12 frame pixels goes from 7 to 9.
    for (int c : r.m_counters) EXPECT_EQ(c, 7 + kSplit);
    for (int y = 0; y < kTile; ++y)
        for (int x = 0; x < kTile; ++x)
            for (int s = 0; s < kSplit; ++s)
            {
                SCOPED_TRACE(::testing::Message() << x << "," << y << " split " << s);
                const uint32_t p = pathOf(x, y, s);
                // Column 3 is past the frame width of 3. In the first row that is pixel 3, whose
                // paths 6 and 7 have to be marked as holes and as done, so that neither the list
                // nor the path state keeps them alive.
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
                EXPECT_EQ(accumulation(r.m_paths[p]).x, 0.f);
                float4 origin = make_float4(1.f, 2.f, 3.f, 0.f);
                // Without anti-aliasing the sample position is the pixel index minus one half, so
                // pixel (0, 0) is sampled at (-0.5, -0.5). The host evaluates the same camera
                // function as a reference; the origin is passed by address and therefore needs a
                // local copy.
                const float4 want = Camera_getRay(make_float2(float(x) - 0.5f, float(y) - 0.5f), kRes,
                                                  make_float4(0.f, 0.f, 0.f, 1.f), &cam, &origin,
                                                  std::tan(cam.m_fov * 0.5f));
                const float4 d = r.m_rays[2 * p + 1];
                EXPECT_NEAR(d.x, want.x, 2e-3f);
                EXPECT_NEAR(d.y, want.y, 2e-3f);
                EXPECT_NEAR(d.z, want.z, 2e-3f);
                // The far distance of 50 is measured along the viewing axis, -z here, whereas the
                // ray's limit is measured along the ray. Dividing by the cosine converts it: a
                // direction with z = -0.8 may travel 50 / 0.8 = 62.5.
                EXPECT_NEAR(d.w, 50.f / -want.z, 1e-2f);
            }
}

TEST_F(ContourProgram, PixelsShareLensAndTimeNumbersButNotTheirPathSeeds)
{
    // A lens radius of 0.2 and a positive antiAliasing switch on the random numbers this test
    // compares.
    const Rays r = generate(camera(0.2f), 1.f);
    ASSERT_EQ(r.m_rays.size(), size_t(2 * kPaths));
    for (int s = 0; s < kSplit; ++s)
    {
        // Two distant pixels are compared at the same split index. For split 1 these are paths 1
        // and 29, whose origins sit at entries 2 and 58.
        const float4 o0 = r.m_rays[2 * pathOf(0, 0, s)];
        const float4 o1 = r.m_rays[2 * pathOf(2, 3, s)];
        // Near distance 0: the origin is the point on the lens.
        EXPECT_EQ(o0.x, o1.x);
        // Exact equality is intended: both pixels feed the same sample numbers through the same
        // arithmetic, so even the last bit has to agree.
        EXPECT_EQ(o0.y, o1.y);
        EXPECT_EQ(o0.w, o1.w) << "time";
        // The camera stands at x = 1, so an origin exactly there would mean that the lens was not
        // sampled and that the equalities above held trivially.
        EXPECT_NE(o0.x, 1.f) << "a lens offset";
        // Sharing numbers is meant for the camera ray alone. The seeds carried on in the paths
        // have to differ between pixels.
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
        // The ray depth packs several counters into one word, so it is built with the kernels' own
        // helpers rather than by writing a number.
        u32 d = RayDepthReset();
        for (u32 k = 0; k < depths[i]; ++k) d = RayDepthIncrementNonTransparent(d);
        paths[size_t(i)].m_rayDepth = d;
        paths[size_t(i)].m_pathState = PATH_ACTIVE;
    }
    kvn::Buffer<PathData> pathBuf;
    upload(pathBuf, paths);
    kvn::Buffer<u32> list, count;
    // The launch has six work items but the count is five. Entry 4 is a hole, and entry 5 names
    // path 4, which has depth 1 and would be ended if the kernel ignored the count. Path 5 appears
    // nowhere and has to stay as it is.
    upload(list, std::vector<u32>{0, 1, 2, 3, TN_INVALID_IDX, 4});
    upload(count, std::vector<u32>{5u});
    // Shading data of six elements: paths 0 and 1 missed, 2 and 3 hit.
    const uint32_t n = 6, header = 32;
    // The shading data is one block: a 32-byte header followed by five arrays whose elements take
    // 40 + 8 + 32 + 16 + 16 = 112 bytes together. Six elements need 32 + 672 = 704 bytes, which is
    // 176 words.
    std::vector<u32> soa((header + 112 * n) / 4, 0u);
    // The top byte of word 0 is the header size and the low 24 bits are the element count.
    soa[0] = (header << 24) | n;
    const uint32_t sizes[5] = {40, 8, 32, 16, 16};
    // Words 1 to 5 describe the arrays: element size in the top byte, and below it the sum of the
    // sizes before it, giving 0, 40, 48, 80 and 96. An array starts at header + sum * n, so the
    // last begins at 32 + 96 * 6 = 608. In the loop's step sum has to grow before a advances, or
    // it would add the wrong size.
    for (uint32_t a = 0, sum = 0; a < 5; sum += sizes[a], ++a) soa[1 + a] = (sizes[a] << 24) | sum;
    // The shape index lies at byte 28 of the 40-byte hot record; TN_INVALID_IDX there marks a
    // miss.
    for (uint32_t e = 0; e < n; ++e) soa[(header + 40 * e + 28) / 4] = e < 2 ? TN_INVALID_IDX : 0u;
    kvn::Buffer<u32> shading;
    upload(shading, soa);

    // Hides the fixture's run on purpose within this test: these two kernels take buffers but no
    // constants, and the launch size stays at six even though the count is five.
    const auto run = [&](const kvn::Kernel* k, std::initializer_list<kvn::BufferInfo> buffers) {
        kvn::Launcher launcher(m_device.get(), k);
        launcher.setBuffers(buffers.begin(), int32_t(buffers.size()));
        float ms = 0.f;
        ASSERT_EQ(launcher.launch2D(6, 1, 1, 1, nullptr, ms), CL_SUCCESS);
        m_device->waitForCompletion();
    };
    run(terminate, {{&list, 0}, {&count, 0}, {&pathBuf, 0}});
    std::vector<PathData> got = download(pathBuf, 6);
    // Listed paths with a non-transparent depth of at least 1 end, here 1 and 3. Path 4 beyond the
    // count and path 5 behind the hole keep running despite depth 1.
    const u32 afterTerminate[6] = {PATH_ACTIVE, PATH_DONE, PATH_ACTIVE, PATH_DONE, PATH_ACTIVE, PATH_ACTIVE};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(got[size_t(i)].m_pathState, afterTerminate[i]) << "path " << i;

    // Works on the states left by the first kernel, so path 1 is already done. Path 0 is the one
    // change: it is running and missed, while path 2 hit a shape and goes on.
    run(miss, {{&list, 0}, {&count, 0}, {&pathBuf, 0}, {&shading, 0}});
    got = download(pathBuf, 6);
    const u32 afterMiss[6] = {PATH_DONE, PATH_DONE, PATH_ACTIVE, PATH_DONE, PATH_ACTIVE, PATH_ACTIVE};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(got[size_t(i)].m_pathState, afterMiss[i]) << "path " << i;
}
// The shading-data block of n elements: hot records with the given shapes
// (TN_INVALID_IDX for a miss), ray cones of length t.
std::vector<u32> shadingBlock(const std::vector<u32>& shapes, float t)
{
    const uint32_t n = uint32_t(shapes.size()), header = 32;
    // Same layout as in the test above, with unset fields zero. For four elements the hot records
    // start at byte 32, the cones at 32 + 96 * 4 = 416, and the block ends at 480.
    std::vector<u32> soa((header + 112 * n) / 4, 0u);
    soa[0] = (header << 24) | n;
    const uint32_t sizes[5] = {40, 8, 32, 16, 16};
    for (uint32_t a = 0, sum = 0; a < 5; sum += sizes[a], ++a) soa[1 + a] = (sizes[a] << 24) | sum;
    for (uint32_t e = 0; e < n; ++e)
    {
        soa[(header + 40 * e + 28) / 4] = shapes[e];
        // The ray cones are the last array, 96 bytes per element into the block, and the length is
        // the first float of a 16-byte cone. Spread angle and width stay 0, so a cone that a
        // kernel skipped can be recognised.
        std::memcpy(&soa[(header + 96 * n + 16 * e) / 4], &t, 4);
    }
    return soa;
}

// A running path with everything else zero, including the accumulation, so anything a kernel adds
// shows up as a non-zero value.
PathData activePath(u32 depth = 0u)
{
    PathData p;
    std::memset(&p, 0, sizeof p);
    p.m_rayDepth = depth;
    p.m_pathState = PATH_ACTIVE;
    return p;
}

// count is the number of closures on the whole surface, not the position of this one; a surface
// with two closures stores 2 in both records.
ClosureParams closure(u32 type, u8 count)
{
    ClosureParams c;
    std::memset(&c, 0, sizeof c);
    c.m_type = u8(type);
    c.m_nClosures = count;
    return c;
}

// Emission ends paths without adding anything.
TEST_F(ContourProgram, EmissionEndsPathsAndAddsNothing)
{
    // Has to equal MAX_CLOSURES from the build options, since the closures of path i start at i *
    // kMax.
    constexpr int kMax = 6;
    // Two diffuse bounces, which is exactly the limit of 2 passed to the kernel below. Reaching
    // the limit is already enough to end the path.
    const u32 diffuseMax = RayDepthIncrementReflectionDiffuse(RayDepthIncrementReflectionDiffuse(RayDepthReset()));
    // One path per case: the header index it hit, its closures, its packed depth and the state
    // expected afterwards.
    struct Case
    {
        const char* m_name;
        u32 m_shape;
        std::vector<u32> m_closures;
        u32 m_depth;
        u32 m_want;
    };
    // Header 0 a plain shape, 1 a mesh light, 2 a light node.
    const Case cases[] = {
        {"a miss is left alone", TN_INVALID_IDX, {NODE_CLOSURE_PASSTHROUGH}, 0u, PATH_ACTIVE},
        {"pass-through closures only", 0u, {NODE_CLOSURE_PASSTHROUGH, NODE_CLOSURE_PASSTHROUGH}, 0u, PATH_DONE},
        {"a diffuse surface continues", 0u, {NODE_CLOSURE_DIFFUSE, NODE_CLOSURE_PASSTHROUGH}, 0u, PATH_ACTIVE},
        {"an emissive mesh light ends", 1u, {NODE_CLOSURE_EMISSIVE}, 0u, PATH_DONE},
        {"a mesh light that also reflects continues", 1u, {NODE_CLOSURE_EMISSIVE, NODE_CLOSURE_DIFFUSE}, 0u,
         PATH_ACTIVE},
        {"emission on a plain shape continues", 0u, {NODE_CLOSURE_EMISSIVE}, 0u, PATH_ACTIVE},
        {"a light node ends", 2u, {}, 0u, PATH_DONE},
        {"the diffuse bounce limit ends", 0u, {NODE_CLOSURE_DIFFUSE}, diffuseMax, PATH_DONE},
    };
    const int n = int(std::size(cases));
    std::vector<u32> shapes, list;
    std::vector<PathData> paths;
    // Every slot starts as an end marker, and a case overwrites just its first few. The light node
    // has no closures at all, so it can end through its header type alone.
    std::vector<ClosureParams> closures(size_t(n * kMax), closure(NODE_CLOSURE_END, 0));
    for (int i = 0; i < n; ++i)
    {
        shapes.push_back(cases[i].m_shape);
        list.push_back(u32(i));
        paths.push_back(activePath(cases[i].m_depth));
        for (size_t k = 0; k < cases[i].m_closures.size(); ++k)
            closures[size_t(i * kMax) + k] = closure(cases[i].m_closures[k], u8(cases[i].m_closures.size()));
    }
    std::vector<XformNodeHeader> headers(3);
    std::memset(headers.data(), 0, headers.size() * sizeof(XformNodeHeader));
    headers[0].m_type = Tarnel::NODE_SHAPE;
    headers[1].m_type = Tarnel::NODE_SHAPE;
    // Headers 0 and 1 have the same node type and differ in the light type. This is what separates
    // the emissive surface that ends from the one that continues.
    headers[1].m_lighttype = LIGHT_MESH;
    headers[2].m_type = Tarnel::NODE_LIGHT;
    kvn::Buffer<XformNodeHeader> headerBuf;
    kvn::Buffer<u32> listBuf, count, shading;
    kvn::Buffer<PathData> pathBuf;
    kvn::Buffer<ClosureParams> closureBuf;
    upload(headerBuf, headers);
    upload(listBuf, list);
    upload(count, std::vector<u32>{u32(n)});
    upload(shading, shadingBlock(shapes, 1.f));
    upload(pathBuf, paths);
    upload(closureBuf, closures);
    run("EvalEmissiveKernel", {{&headerBuf, 0}, {&listBuf, 0}, {&count, 0}, {&pathBuf, 0}, {&shading, 0}, {&closureBuf, 0}},
        n, 2);
    const std::vector<PathData> got = download(pathBuf, size_t(n));
    for (int i = 0; i < n; ++i) EXPECT_EQ(got[size_t(i)].m_pathState, cases[i].m_want) << cases[i].m_name;
    // The paths started with zero accumulation, so this also covers the emissive cases: their
    // paths may end, but no light may be recorded.
    for (int i = 0; i < n; ++i) EXPECT_EQ(accumulation(got[size_t(i)]).x, 0.f) << cases[i].m_name;
}

// Ray cones, miss channels and compaction skip finished paths.
TEST_F(ContourProgram, ConesMissChannelsAndCompactionSkipFinishedPaths)
{
    // Path 0 diffuse-bounced and running, 1 finished, 2 running at
    // non-transparent depth 1, 3 running.
    std::vector<PathData> paths{activePath(RayDepthIncrementReflectionDiffuse(RayDepthReset())), activePath(),
                                activePath(RayDepthIncrementNonTransparent(RayDepthReset())), activePath()};
    // Path 1 misses just like path 0, so its finished state is the reason it has to be skipped.
    paths[1].m_pathState = PATH_DONE;
    kvn::Buffer<PathData> pathBuf;
    kvn::Buffer<u32> list, count, shading, dst, prefix, active, out;
    upload(pathBuf, paths);
    upload(list, std::vector<u32>{0, 1, 2, 3});
    upload(count, std::vector<u32>{4u});
    upload(shading, shadingBlock({TN_INVALID_IDX, TN_INVALID_IDX, TN_INVALID_IDX, 0u}, 2.f));
    upload(dst, std::vector<u32>(8, 0u));
    // These are the running sums, before each entry, of 1, 0, 0, 1: the active flags with finished
    // path 1 taken out. Path 0 belongs in slot 0 and path 3 in slot 1.
    upload(prefix, std::vector<u32>{0, 1, 1, 1});
    upload(active, std::vector<u32>{1, 1, 0, 1});
    // The fill of 99 shows which output slots compaction left alone.
    upload(out, std::vector<u32>(4, 99u));

    run("CalcRayConeKernel", {{&list, 0}, {&count, 0}, {&shading, 0}, {&pathBuf, 0}}, 4, 1, 0.01f, 0.002f);
    const std::vector<u32> block = download(shading, shading.getSize());
    // Reads cone e straight from the downloaded block. With four elements the cones start at byte
    // 32 + 96 * 4 = 416. List entry, path and element have the same index here.
    const auto cone = [&](uint32_t e) {
        RayCone c;
        std::memcpy(&c, reinterpret_cast<const uint8_t*>(block.data()) + 32 + 96 * 4 + 16 * e, sizeof c);
        return c;
    };
    // A diffuse bounce widens the cone by 60 degrees, or about 1.0472 radians, on top of the 0.01
    // passed in, giving roughly 1.0572.
    const float diffuseDelta = 0.01f + 60.f / 180.f * float(M_PI);
    // The device's PI is a short approximation.
    EXPECT_NEAR(cone(0).spreadAngle, diffuseDelta, 1e-4f);
    // Width grows by angle times cone length, and the block was built with length 2: 1.0572 * 2 is
    // about 2.114. The error in the angle doubles too, hence the doubled tolerance.
    EXPECT_NEAR(cone(0).width, diffuseDelta * 2.f, 2e-4f);
    EXPECT_EQ(cone(1).spreadAngle, 0.f) << "finished";
    EXPECT_NEAR(cone(3).spreadAngle, 0.01f, 1e-6f);

    // Two paths to a pixel: the misses of paths 0 (pixel 0) and 2 (pixel 1,
    // but not a camera ray) and the finished path 1.
    run("FillMissAovsKernel", {{&shading, 0}, {&list, 0}, {&count, 0}, {&pathBuf, 0}, {&dst, 0}}, 4, 64.f,
        int(AOV_DEPTH), 2);
    // A pixel takes four halves, which is two words, and two neighbouring paths share it: paths 0
    // and 1 write to words 0 and 1, paths 2 and 3 to words 2 and 3.
    std::vector<u32> words = download(dst, 8);
    u16 halves[4];
    std::memcpy(halves, words.data(), 8);
    // Depth is stored as a base-2 logarithm, so the distance of 64 passed for a miss becomes 6. A
    // w of 1 shows that a single path was counted; finished path 1 would have raised it.
    expectF4(makeFloat4From4Halfs(halves), float4{6.f, 0.f, 0.f, 1.f});
    std::memcpy(halves, words.data() + 2, 8);
    // Path 2 missed behind a non-transparent surface and path 3 hit a shape, so neither has a miss
    // to record and w stays 0 as well.
    expectF4(makeFloat4From4Halfs(halves), float4{0.f, 0.f, 0.f, 0.f});

    // One work group of 64; the entries beyond the count are not read.
    run("RayCompaction", {{&list, 0}, {&prefix, 0}, {&active, 0}, {&pathBuf, 0}, {&count, 0}, {&out, 0}}, 64);
    // Path 1 is flagged active but finished, path 2 is running but not flagged. Both are dropped,
    // and the survivors 0 and 3 move together in their old order.
    EXPECT_EQ(download(out, 4), (std::vector<u32>{0u, 3u, 99u, 99u}));
}
// BSDF sampling: shadow catchers and shapes outside the contours turn
// transparent, and transmission near the depth limit becomes approximate.
TEST_F(ContourProgram, BsdfSamplingOfCatchersIgnoredShapesAndDeepTransmission)
{
    constexpr int kMax = 6, kMaxTransmission = 3;
    // Path 0 hits a shadow catcher, 1 a shape outside the contours, 2 and 3
    // a transparent surface (sampled at depths 2 and 1), 4 a plain diffuse.
    const u32 shapes[5] = {0u, 1u, 2u, 2u, 2u};
    const u32 types[5] = {NODE_CLOSURE_DIFFUSE, NODE_CLOSURE_DIFFUSE, NODE_CLOSURE_TRANSPARENT,
                          NODE_CLOSURE_TRANSPARENT, NODE_CLOSURE_DIFFUSE};
    std::vector<XformNodeHeader> headers(3);
    std::memset(headers.data(), 0, headers.size() * sizeof(XformNodeHeader));
    // The three headers separate the cases: a catcher, an ignored shape, and header 2 without
    // flags, which serves the transparent and the plain surfaces.
    headers[0].m_flags = XF_SHADOW_CATCHER;
    headers[1].m_flags = XF_IGNORE_CONTOUR;
    std::vector<u32> shapeList(shapes, shapes + 5);
    std::vector<u32> soa = shadingBlock(shapeList, 1.f);
    // The ray travels along -z and meets a surface facing +z, a head-on hit from the front.
    const float4 n{0.f, 0.f, 1.f, 0.f}, in{0.f, 0.f, -1.f, 0.f};
    const float2 ne = encodeDir(n), ie = encodeDir(in);
    for (uint32_t e = 0; e < 5; ++e)
    {
        ShaderInputsHot hot;
        std::memset(&hot, 0, sizeof hot);
        hot.m_nsx = hot.m_ngx = ne.x;
        hot.m_nsy = hot.m_ngy = ne.y;
        // This record replaces the one shadingBlock wrote, so the shape index has to be set again;
        // left at zero it would turn every hit into the shadow catcher.
        hot.m_shapeIdx = shapes[e];
        hot.m_materialIdx = TN_INVALID_IDX;
        std::memcpy(reinterpret_cast<uint8_t*>(soa.data()) + 32 + 40 * e, &hot, sizeof hot);
        // Incoming directions form the second array, 8 bytes each. For five elements it starts
        // after the hot records at 32 + 40 * 5 = 232.
        std::memcpy(reinterpret_cast<uint8_t*>(soa.data()) + 32 + 40 * 5 + 8 * e, &ie, 8);
    }
    std::vector<ClosureParams> closures(5 * kMax, closure(NODE_CLOSURE_END, 0));
    std::vector<PathData> paths;
    for (int i = 0; i < 5; ++i)
    {
        ClosureParams& c = closures[size_t(i * kMax)];
        c = closure(types[i], 1);
        c.m_coeffxyz = encodeRgb(float4{1.f, 1.f, 1.f, 0.f});
        c.m_n = encodeDir32(n);
        storeHalf(1.f, &c.m_pdf);
        PathData p = activePath();
        p.m_throughput = float4{1.f, 1.f, 1.f, 0.f};
        p.m_brdfSamplingXi = 0.5f;
        paths.push_back(p);
    }
    kvn::Buffer<XformNodeHeader> headerBuf;
    kvn::Buffer<u32> list, count, shading, flags, out, counter;
    kvn::Buffer<PathData> pathBuf;
    kvn::Buffer<ClosureParams> closureBuf;
    kvn::Buffer<MaterialHeader> materials;
    kvn::Buffer<float4> rays;
    upload(headerBuf, headers);
    upload(list, std::vector<u32>{0, 1, 2, 3, 4});
    upload(count, std::vector<u32>{5u});
    upload(shading, soa);
    upload(flags, std::vector<u32>(5, 0u));
    upload(out, std::vector<u32>(5, 0u));
    upload(counter, std::vector<u32>{0u});
    upload(pathBuf, paths);
    upload(closureBuf, closures);
    upload(materials, std::vector<MaterialHeader>(1));
    upload(rays, std::vector<float4>(10, float4{0.f, 0.f, 0.f, 0.5f}));
    const kvn::Kernel* k = kernel("BrdfSampleKernel");
    ASSERT_NE(k, nullptr);
    std::vector<u32> got(5);
    // The depth is a constant of the launch and not part of the path, so two launches are needed
    // to compare the same transparent surface at depths 1 and 2.
    for (const int depth : {1, 2})
    {
        // Paths 2 and 3 differ only by the depth of the launch.
        upload(flags, std::vector<u32>(5, 0u));
        kvn::Launcher launcher(m_device.get(), k);
        const kvn::BufferInfo buffers[] = {{&headerBuf, 0}, {&list, 0},      {&count, 0}, {&pathBuf, 0},
                                           {&shading, 0},   {&closureBuf, 0}, {&materials, 0}, {&rays, 0},
                                           {&flags, 0},     {&out, 0},       {&counter, 0}};
        launcher.setBuffers(buffers, 11);
        launcher.setConst(kMaxTransmission);
        launcher.setConst(depth);
        launcher.setConst(1e-4f);
        launcher.setConst(100.f);
        float ms = 0.f;
        // A full group of 64 runs although five paths are listed; the count keeps the other items
        // away from the buffers' ends.
        ASSERT_EQ(launcher.launch2D(64, 1, 64, 1, nullptr, ms), CL_SUCCESS);
        m_device->waitForCompletion();
        const std::vector<u32> f = download(flags, 5);
        // Path 2 is read from the launch at depth 2 and path 3 from the one at depth 1. Their
        // inputs are identical, so a difference between them comes from the depth.
        got[depth == 2 ? 2 : 3] = f[depth == 2 ? 2 : 3];
        if (depth == 1)
        {
            got[0] = f[0];
            got[1] = f[1];
            got[4] = f[4];
        }
        // Restores the inputs, so that the second launch starts from the same paths and closures
        // whatever the first one wrote to them.
        upload(pathBuf, paths);
        upload(closureBuf, closures);
    }
    EXPECT_TRUE(got[0] & XF_SHADOW_CATCHER_PASSED);
    // The closure uploaded for this path is diffuse. A transmission flag can therefore appear only
    // if the kernel replaced it.
    EXPECT_TRUE(got[0] & XF_VISIBLE_SPECULAR_TRANSMISSION) << "the catcher was sampled as transparent";
    EXPECT_TRUE(got[1] & XF_IGNORE_CONTOUR);
    EXPECT_TRUE(got[1] & XF_VISIBLE_SPECULAR_TRANSMISSION);
    // With a limit of 3, transmission at depth 2 is approximate while depth 1 is still exact.
    EXPECT_TRUE(got[2] & XF_VISIBLE_APPROX_TRANSMISSION) << "depth 2 of at most 3";
    EXPECT_FALSE(got[3] & XF_VISIBLE_APPROX_TRANSMISSION) << "depth 1 of at most 3";
    // The control case: a diffuse closure on a shape without flags picks up none of the special
    // ones.
    EXPECT_FALSE(got[4] & (XF_IGNORE_CONTOUR | XF_SHADOW_CATCHER_PASSED | XF_VISIBLE_APPROX_TRANSMISSION));
    EXPECT_EQ(download(out, 5), (std::vector<u32>(5, 1u))) << "every sampled path flags itself active";
}
// Output channels skip shapes outside the contours, transparent picks and
// finished paths; the non-averaged channels keep the nearest surface.
TEST_F(ContourProgram, OutputChannelsSkipIgnoredShapesAndTransparentPicks)
{
    constexpr int kMax = 6;
    // Path 0 a diffuse surface, 1 the same on a shape outside the contours,
    // 2 a transparent surface, 3 finished.
    std::vector<XformNodeHeader> headers(2);
    std::memset(headers.data(), 0, headers.size() * sizeof(XformNodeHeader));
    headers[0].m_uid = 7;
    headers[1].m_uid = 9;
    headers[1].m_flags = XF_IGNORE_CONTOUR;
    const u32 shapes[4] = {0u, 1u, 0u, 0u};
    std::vector<u32> soa = shadingBlock(std::vector<u32>(shapes, shapes + 4), 1.f);
    std::vector<ClosureParams> closures(4 * kMax, closure(NODE_CLOSURE_END, 0));
    std::vector<PathData> paths(4, activePath());
    paths[3].m_pathState = PATH_DONE;
    for (uint32_t e = 0; e < 4; ++e)
    {
        ShaderInputsHot hot;
        std::memset(&hot, 0, sizeof hot);
        // The hit point lies 4 units in front of a camera at the origin that looks along -z. The
        // depths expected below are log2(4) = 2.
        hot.m_xz = -4.f;
        hot.m_shapeIdx = shapes[e];
        hot.m_materialIdx = TN_INVALID_IDX;
        std::memcpy(reinterpret_cast<uint8_t*>(soa.data()) + 32 + 40 * e, &hot, sizeof hot);
        ClosureParams& c = closures[e * kMax];
        // Path 2 has the same shape as path 0 and differs by its transparent closure, so the
        // closure alone decides whether it is skipped.
        c = closure(e == 2 ? NODE_CLOSURE_TRANSPARENT : NODE_CLOSURE_DIFFUSE, 1);
        c.m_coeffxyz = encodeRgb(float4{0.5f, 0.5f, 0.5f, 0.f});
        storeHalf(1.f, &c.m_pdf);
        paths[e].m_brdfSamplingXi = 0.5f;
    }
    kvn::Buffer<XformNodeHeader> headerBuf;
    kvn::Buffer<u32> list, count, shading, flags, dst;
    kvn::Buffer<PathData> pathBuf;
    kvn::Buffer<ClosureParams> closureBuf;
    kvn::Buffer<MaterialHeader> materials;
    upload(headerBuf, headers);
    upload(list, std::vector<u32>{0, 1, 2, 3});
    upload(count, std::vector<u32>{4u});
    upload(shading, soa);
    upload(flags, std::vector<u32>(4, 0u));
    upload(pathBuf, paths);
    upload(closureBuf, closures);
    upload(materials, std::vector<MaterialHeader>(1));
    const float4 camPos{0.f, 0.f, 0.f, 0.f}, view{0.f, 0.f, -1.f, 0.f};
    // One path per pixel in this test, so pixel i belongs to path i and occupies words 2 * i and 2
    // * i + 1.
    const auto pixel = [&](const std::vector<u32>& words, int i) {
        u16 h[4];
        std::memcpy(h, words.data() + 2 * i, 8);
        return makeFloat4From4Halfs(h);
    };
    // The kernels' channel numbers: opacity 0, diffuse albedo 4.
    for (const auto& [aov, want] : {std::pair{4, float4{0.5f, 0.5f, 0.5f, 1.f}}, std::pair{0, float4{1.f, 1.f, 1.f, 1.f}},
                                    std::pair{int(AOV_DEPTH), float4{2.f, 2.f, 2.f, 1.f}}})
    {
        SCOPED_TRACE(aov);
        // Cleared for each channel; otherwise the values of the previous channel would remain in
        // the pixels.
        upload(dst, std::vector<u32>(8, 0u));
        run("FillAovKernel",
            {{&shading, 0}, {&list, 0}, {&count, 0}, {&pathBuf, 0}, {&flags, 0}, {&closureBuf, 0}, {&headerBuf, 0},
             {&materials, 0}, {&dst, 0}},
            4, camPos, view, 100.f, aov, 1);
        const std::vector<u32> words = download(dst, 8);
        expectF4(pixel(words, 0), want);
        // The ignored shape, the transparent pick and the finished path each leave their pixel
        // untouched, w included, so they do not count as black samples either.
        for (int i = 1; i < 4; ++i) expectF4(pixel(words, i), float4{0.f, 0.f, 0.f, 0.f});
    }
    upload(dst, std::vector<u32>(8, 0u));
    run("FillNonAlphaAovKernel",
        {{&shading, 0}, {&list, 0}, {&count, 0}, {&pathBuf, 0}, {&flags, 0}, {&headerBuf, 0}, {&materials, 0},
         {&dst, 0}},
        4, camPos, view, int(AOV_OBJECT_ID), 0, 1);
    const std::vector<u32> words = download(dst, 8);
    // x is the uid of the shape hit, 7 for header 0, and y equals the logarithmic depth 2 from
    // above.
    expectF4(pixel(words, 0), float4{7.f, 2.f, 0.f, 0.f});
    expectF4(pixel(words, 1), float4{0.f, 0.f, 0.f, 0.f});
    // The non-averaged channel does not look at the closures.
    expectF4(pixel(words, 2), float4{7.f, 2.f, 0.f, 0.f});
}
// The background channel: the background texture at the pixel when one is
// given, else the background-override environment light, else black.
TEST_F(ContourProgram, BackgroundFromTheTextureOrTheOverrideLight)
{
    // Texture 0: one resident texel (51, 102, 153).
    TextureNodeHeader tex;
    std::memset(&tex, 0, sizeof tex);
    tex.m_type = TEX_RGBA8;
    tex.m_options = TEX_FLAG_RESIDENT;
    // A single texel, so the result does not depend on where the texture is sampled.
    tex.m_resx = tex.m_resy = tex.m_resLowx = tex.m_resLowy = 1;
    tex.m_gamma = 1.f;
    // Red sits in the lowest byte. Divided by 255 the channels are 0.2, 0.4 and 0.6, and a gamma
    // of 1 leaves them unchanged.
    std::vector<u32> texel{51u | (102u << 8) | (153u << 16) | (255u << 24), 0u, 0u, 0u};
    // Header 0 the environment, 1 the background override (intensity 2).
    std::vector<XformNodeHeader> headers(2);
    std::memset(headers.data(), 0, headers.size() * sizeof(XformNodeHeader));
    // Both lights use the same texture, so the intensity is what tells them apart in the result.
    for (XformNodeHeader& h : headers)
    {
        h.m_type = Tarnel::NODE_LIGHT;
        h.m_quaternion = float4{0.f, 0.f, 0.f, 1.f};
        h.m_scale = float4{1.f, 1.f, 1.f, 0.f};
        h.u.m_lightData.m_textureIdx = 0u;
    }
    headers[1].u.m_lightData.m_intensity = float4{2.f, 0.f, 0.f, 0.f};
    kvn::Buffer<XformNodeHeader> headerBuf;
    kvn::Buffer<TextureNodeHeader> texHeaders;
    kvn::Buffer<u32> texData, aux, list, count, shading, dst, oocA, oocB, oocC, oocD, oocE;
    kvn::Buffer<int2> tiles;
    upload(headerBuf, headers);
    upload(texHeaders, std::vector<TextureNodeHeader>{tex});
    upload(texData, texel);
    upload(aux, std::vector<u32>(16, 0u));
    // Entry 1 is a hole between two valid paths, which checks that the kernel skips it and still
    // handles the entry after it.
    upload(list, std::vector<u32>{0, TN_INVALID_IDX, 2});
    upload(count, std::vector<u32>{3u});
    upload(shading, shadingBlock({TN_INVALID_IDX, TN_INVALID_IDX, TN_INVALID_IDX}, 1.f));
    upload(tiles, std::vector<int2>{{0, 0}});
    for (kvn::Buffer<u32>* b : {&oocA, &oocB, &oocC, &oocD, &oocE}) upload(*b, std::vector<u32>(16, 0u));
    // Runs the kernel once with the given light list and background texture and returns the three
    // pixels. The target is cleared on each call, so the cases below do not affect one another.
    const auto background = [&](const std::vector<u32>& envUids, u32 bgTexture) {
        kvn::Buffer<u32> uids;
        upload(uids, envUids);
        upload(dst, std::vector<u32>(6, 0u));
        run("FillBackgroundAovKernel",
            {{&aux, 0}, {&headerBuf, 0}, {&texHeaders, 0}, {&texData, 0}, {&uids, 0}, {&shading, 0}, {&list, 0},
             {&count, 0}, {&tiles, 0}, {&dst, 0}, {&oocA, 0}, {&oocB, 0}, {&oocC, 0}, {&oocD, 0}, {&oocE, 0}},
            3, uint4{0u, 0u, 0u, 0u}, 1, int2{2, 2}, 1, 2, bgTexture);
        const std::vector<u32> words = download(dst, 6);
        std::vector<float4> px;
        for (int i = 0; i < 3; ++i)
        {
            u16 h[4];
            std::memcpy(h, words.data() + 2 * i, 8);
            px.push_back(makeFloat4From4Halfs(h));
        }
        return px;
    };
    // Slot 1 names the background override: 1 points to header 1, while 0 in that slot stands for
    // no override.
    const std::vector<u32> noOverride{0, 0, 0, 0, 0}, withOverride{0, 1, 0, 0, 0};
    std::vector<float4> px = background(noOverride, 0u);
    expectF4(px[0], float4{0.2f, 0.4f, 0.6f, 1.f});
    expectF4(px[1], float4{0.f, 0.f, 0.f, 0.f}); // a hole adds nothing
    px = background(withOverride, TN_INVALID_IDX);
    // The override's intensity of 2 doubles the texel: 0.2, 0.4 and 0.6 become 0.4, 0.8 and 1.2.
    // The sample count in w is not scaled.
    expectF4(px[0], float4{0.4f, 0.8f, 1.2f, 1.f});
    px = background(noOverride, TN_INVALID_IDX);
    // With neither source the pixel is black but has w = 1: the path was counted and contributed
    // nothing, unlike the hole above, where w stays 0.
    expectF4(px[2], float4{0.f, 0.f, 0.f, 1.f});
}
} // namespace
} // namespace contourtest
