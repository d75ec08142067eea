// The GPU world on PoCL: tile size and caster choice, sub-tile splits, the
// option edits of prepare, the copy kernels into float4 and half4 frame
// buffers, the AOV buffer modes, read-back, the out-of-core cache and the
// failure statuses. A small algorithm stands in for the path tracer: it
// writes known values into the world's buffers.
#include "FrameBufferTestSupport.h"
#include "TarnelTestSupport.h"
#include "World/KernelTextsGuard.h"

#include <Cache/FileCache.h>
#include <Camera/Camera.h>
#include <EngineBase/Option.h>
#include <EngineBase/KernelSettings.h>
#include <World/gpu/ClCompileOptions.h>
#include <World/gpu/DefaultRayCastFunc.h>
#include <World/gpu/FatNodeRayCastFunc.h>
#include <World/gpu/WorldRTGpu.h>
#include <World/gpu/WorldRTGpuImpl.h>
#include <kvn/DeviceCL.h>
#include <kvn/DeviceHost.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
using Tarnel::float4;
using Tarnel::half4;
using Tarnel::int2;
using Tarnel::Option;
using Tarnel::RtGpuAlgorithmBase;
using Tarnel::WorldRTGpu;
using Tarnel::DefaultRayCastFunc;
using Tarnel::FatNodeRayCastFunc;
using Tarnel::FrameBufferBase;
using tarneltest::FrameBufferPtr;

// size has a default, so the tables of expected calls can leave it out; the split test checks it
// against the region's width.
struct WgCall
{
    int2 x, y, offset;
    int2 size{};
};

// Records every sub-tile; when `write` is set it also adds, per frame,
// (x, y, 1, 1) for pixel (x, y) into the render buffer, (1, 2, 3, 4) into
// AOV buffer 5 and (1, 1, 1, 1) into the variance buffer.
class WgAlgorithm : public RtGpuAlgorithmBase
{
public:
    // The call is recorded first, so tests that only look at the splits leave write off and cause
    // no device work. The preset status is returned on both paths.
    int render(WorldRTGpu* world, int2 xr, int2 yr, int2, RenderTarget t, Option options) override
    {
        calls.push_back({xr, yr, t.m_offset, t.m_size});
        lastExtent = options.m_worldExtent;
        if (!write) return status;
        kvn::Device* d = world->getDevice();
        const int w = xr.y - xr.x;
        for (int y = yr.x; y < yr.y; ++y)
        {
            // Index of the row's first pixel in the buffer. The offset places the sub-tile inside
            // the region and m_size.x is the region's width: for x 2..6 and y 1..4 in one piece,
            // row y = 2 starts at (2 - 1) * 4 = 4.
            const int64_t first = (t.m_offset.x) + static_cast<int64_t>(t.m_offset.y + y - yr.x) * t.m_size.x;
            // Host copies are enqueued without waiting: the rows live until
            // the wait below.
            std::vector<float4> row;
            for (int x = xr.x; x < xr.y; ++x) row.push_back({float(x), float(y), 1.f, 1.f});
            const std::vector<half4> aov(w, Tarnel::make_half4(1, 2, 3, 4));
            std::vector<half4> v(w);
            // Sizes are in bytes, 16 for a float4 and 8 for a half4. A plain write is enough here
            // because the world hands over a render buffer without earlier sums.
            d->copyH2D(t.m_frameBuffer, row.data(), w * 16, first * 16, nullptr);
            // The slot is null when the caller asked for no such output, so each AOV is tested
            // before use.
            if (t.m_aov[5]) d->copyH2D(t.m_aov[5], aov.data(), w * 8, first * 8, nullptr);
            if (t.m_aov[15])
            {
                // Variance has to be read, raised by 1 and written back, as its earlier content
                // tells the modes apart. The values are needed at once, hence the wait before the
                // loop.
                d->copyD2H(v.data(), t.m_aov[15], w * 8, first * 8, nullptr);
                d->waitForCompletion();
                for (half4& h : v) h = Tarnel::make_half4(float(h.x) + 1, float(h.y) + 1, float(h.z) + 1, float(h.w) + 1);
                d->copyH2D(t.m_aov[15], v.data(), w * 8, first * 8, nullptr);
            }
            // Ends the life that the queued copies need from row, aov and v, which are destroyed
            // at the end of this pass.
            d->waitForCompletion();
        }
        d->waitForCompletion();
        return status;
    }
    int prepare(WorldRTGpu*, int2, int2, int2, Option options) override
    {
        // Keeps the work size as the world passes it on, after the world has applied its cap.
        preparedWorkLoad = options.m_workLoad;
        return 0;
    }
    int getPadding() const override { return 0; }
    int getPrimaryRayCount(const WorldRTGpu*) const override { return 7; }

    std::vector<WgCall> calls;
    bool write = false;
    // Set by a test to make the algorithm fail; the world must then return this same value.
    int status = 0;
    float lastExtent = 0;
    uint32_t preparedWorkLoad = 0;
};

class WorldRTGpuDevice : public kvntest::ClFixture
{
protected:
    void SetUp() override
    {
        ClFixture::SetUp();
        // A return from the base SetUp does not stop this one. When it skipped or failed there is
        // no usable device to build a world on.
        if (IsSkipped() || HasFatalFailure()) return;
        world.reset(new WorldRTGpu(m_device.get(), nullptr));
        algorithm = new WgAlgorithm;
        world->setAlgorithm(algorithm);
        algorithm->removeReference(); // the world holds the only reference
    }
    // Releases the world while the device of the base fixture is still open.
    void TearDown() override { world.reset(); }

    kvn::Device* device() { return m_device.get(); }

    struct WorldRelease
    {
        // Worlds are counted objects, so the smart pointer drops a reference where it would
        // otherwise delete.
        void operator()(WorldRTGpu* w) const { w->removeReference(); }
    };
    tarneltest::KernelTextsGuard texts;
    std::unique_ptr<WorldRTGpu, WorldRelease> world;
    // Borrowed from the world. It is no longer valid once the world is replaced or given another
    // algorithm.
    WgAlgorithm* algorithm = nullptr;
};

// Four equal floats per pixel: an image of 8 by 6 gives 192 values.
std::vector<float> wgFilled(int w, int h, float v)
{
    return std::vector<float>(static_cast<size_t>(w) * h * 4, v);
}
} // namespace

TEST(WorldRTGpu, TileSizeAndCasterChoice)
{
    struct Case
    {
        int64_t maxAllocation;
        int32_t type;
        int tile;
    } cases[] = {{-1, 0, 512},         {990000000, 0, 512},     {1000000000, 0, 1024}, {1500000000, 0, 1024},
                 {1900000000, 0, 1024}, {2000000000, 0, 2048},  {8000000000, 0, 2048}, {100, 2, 2048}};
    // The steps lie between the neighbouring cases: 990 million bytes still gives 512 and 1000
    // million gives 1024; 1900 million gives 1024 and 2000 million gives 2048. Type 2 does not
    // depend on the limit, as 100 bytes still gives 2048. A negative limit takes the smallest
    // tile.
    for (const Case& c : cases) EXPECT_EQ(WorldRTGpu::tileSizeFor(c.maxAllocation, c.type), c.tile) << c.maxAllocation;

    EXPECT_EQ(WorldRTGpu::chooseRayCaster("gfx906"), WorldRTGpu::RAY_CASTER_TWO_LEVEL);
    EXPECT_EQ(WorldRTGpu::chooseRayCaster("cpu-haswell"), WorldRTGpu::RAY_CASTER_FAT_NODE);
    // A device without a name is allowed and gets the fat-node caster.
    EXPECT_EQ(WorldRTGpu::chooseRayCaster(nullptr), WorldRTGpu::RAY_CASTER_FAT_NODE);

    // The world takes the caster its device's name chooses (and adds its
    // defines to the shared option text, put back at the end).
    tarneltest::KernelTextsGuard texts;
    struct NamedDevice : kvn::DeviceHost
    {
        const char* name;
        explicit NamedDevice(const char* n) : name(n) {}
        void getDeviceName(char* out) const override { std::strcpy(out, name); }
    };
    for (const char* name : {"gfx906", "cpu-haswell"})
    {
        NamedDevice device(name);
        WorldRTGpu* world = new WorldRTGpu(&device, nullptr);
        // The expectation comes from the static choice, so exactly one of the two casts below must
        // succeed for each name.
        const bool twoLevel = WorldRTGpu::chooseRayCaster(name) == WorldRTGpu::RAY_CASTER_TWO_LEVEL;
        EXPECT_EQ(world->getRayCasterKind(), WorldRTGpu::chooseRayCaster(name)) << name;
        EXPECT_EQ(dynamic_cast<DefaultRayCastFunc*>(world->getRayCastFunc()) != nullptr, twoLevel) << name;
        EXPECT_EQ(dynamic_cast<FatNodeRayCastFunc*>(world->getRayCastFunc()) != nullptr, !twoLevel) << name;
        world->removeReference();
    }
}

TEST_F(WorldRTGpuDevice, ConstructionBuffersOptionsAndTileLog)
{
    EXPECT_EQ(world->getRenderBuffer()->getSize(), WorldRTGpu::kInitialRenderBufferSize);
    EXPECT_EQ(world->getRenderBuffer()->m_tag, 2);
    EXPECT_EQ(world->getFlagBuffer()->getSize(), 1);
    EXPECT_EQ(world->getCameraBuffer()->getSize(), 1);
    EXPECT_FALSE(world->getSceneBuffer(8)->isAllocated());
    EXPECT_EQ(world->getNSceneLights(), 1);
    EXPECT_EQ(world->getAovBuffer(0), nullptr);
    EXPECT_FALSE(world->isOocEnabled());
    EXPECT_EQ(world->getPrimaryRayCount(), 7);

    // A second world does not add the split-scene define again.
    const std::string options = WorldRTGpu::s_clCompileOption;
    EXPECT_NE(options.find(" -D USE_SPLIT_SCENE=1"), std::string::npos);

    tarneltest::EngineLog log;
    // The limit is changed on the real device of the fixture, because the tile size is chosen
    // while a world is being constructed.
    auto& cl = static_cast<kvn::DeviceCL&>(*device());
    const uint64_t saved = cl.m_maxAllocationSize;
    cl.m_maxAllocationSize = 1500000000;
    auto* other = new WorldRTGpu(device(), nullptr);
    // Put back right after the construction, so the rest of the test works with the true limit.
    cl.m_maxAllocationSize = saved;
    EXPECT_EQ(other->getTileSize(), 1024);
    // The logged size uses decimal gigabytes: 1500000000 bytes appear as 1.50, where units of 2^30
    // would give 1.40.
    EXPECT_NE(log.text().find("tile: 1024 (1.50GB)"), std::string::npos) << log.text();
    other->removeReference();
    // The whole text is compared, so any define that the second world added or repeated would
    // show.
    EXPECT_EQ(std::string(WorldRTGpu::s_clCompileOption), options);
}

TEST_F(WorldRTGpuDevice, SubTileSplits)
{
    struct Case
    {
        // The expected splits fit the tile by area and not by side: 960 * 1080 = 1036800 is within
        // 1024 * 1024 = 1048576, although 1080 is more than 1024. For 512 the pieces of 480 * 540
        // = 259200 are within 262144.
        unsigned tile;
        int2 x, y;
        std::vector<WgCall> calls;
    } cases[] = {
        {1024, {0, 1920}, {0, 1080}, {{{0, 960}, {0, 1080}, {0, 0}}, {{960, 1920}, {0, 1080}, {960, 0}}}},
        {512,
         {0, 1920},
         {0, 1080},
         {{{0, 480}, {0, 540}, {0, 0}},
          {{480, 960}, {0, 540}, {480, 0}},
          {{960, 1440}, {0, 540}, {960, 0}},
          {{1440, 1920}, {0, 540}, {1440, 0}},
          {{0, 480}, {540, 1080}, {0, 540}},
          {{480, 960}, {540, 1080}, {480, 540}},
          {{960, 1440}, {540, 1080}, {960, 540}},
          {{1440, 1920}, {540, 1080}, {1440, 540}}}},
        // Fits: one call with origin (0, 0).
        {64, {10, 74}, {5, 69}, {{{10, 74}, {5, 69}, {0, 0}}}},
        // Odd sides are made even before halving; the last column is clipped.
        {3, {0, 5}, {0, 3}, {{{0, 4}, {0, 2}, {0, 0}}, {{4, 5}, {0, 2}, {4, 0}}, {{0, 4}, {2, 3}, {0, 2}}, {{4, 5}, {2, 3}, {4, 2}}}},
        // Empty regions: no call.
        {64, {7, 7}, {0, 10}, {}},
        {64, {0, 10}, {9, 3}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "t " << c.tile << " x " << c.x.x << ".." << c.x.y);
        // The list grows over calls to render, so it is emptied to leave only this case's
        // sub-tiles.
        algorithm->calls.clear();
        Option option;
        option.m_tileSize = c.tile;
        ASSERT_EQ(world->render(c.x, c.y, {1920, 1080}, option, false), 0);
        // An assertion that stops the test, because the loop below indexes both lists with the
        // same i. Calls are expected row by row, from left to right.
        ASSERT_EQ(algorithm->calls.size(), c.calls.size());
        for (size_t i = 0; i < c.calls.size(); ++i)
        {
            const WgCall& got = algorithm->calls[i];
            EXPECT_EQ(got.x.x, c.calls[i].x.x);
            EXPECT_EQ(got.x.y, c.calls[i].x.y);
            EXPECT_EQ(got.y.x, c.calls[i].y.x);
            EXPECT_EQ(got.y.y, c.calls[i].y.y);
            // Offsets count from the start of the region, not of the image: the region starting at
            // (10, 5) still has offset (0, 0).
            EXPECT_EQ(got.offset.x, c.calls[i].offset.x);
            EXPECT_EQ(got.offset.y, c.calls[i].offset.y);
            // Every sub-tile gets the full width of the region, which the algorithm needs as the
            // length of a buffer row.
            EXPECT_EQ(got.size.x, c.x.y - c.x.x);
        }
    }
    // A scene without geometry hands on an infinite world extent.
    EXPECT_TRUE(std::isinf(algorithm->lastExtent));
    // A box with sides of 2 has a diagonal of sqrt(12), about 3.46, and 1.5 times that is about
    // 5.2. The extent of 100 in the default option is larger and is the one passed on.
    world->getAabb() = Tarnel::Aabb({2, 2, 2, 0}, {0, 0, 0, 0});
    algorithm->calls.clear();
    ASSERT_EQ(world->render({0, 2}, {0, 2}, {2, 2}, Option(), false), 0);
    EXPECT_FLOAT_EQ(algorithm->lastExtent, 100.f) << "the option's extent is larger than 1.5 * sqrt(12)";

    // The first non-zero status of the algorithm ends the render.
    algorithm->status = 9;
    algorithm->calls.clear();
    Option option;
    // This tile size splits the region into eight calls, as the table above shows, so a single
    // recorded call proves that the failure stopped the loop.
    option.m_tileSize = 512;
    EXPECT_EQ(world->render({0, 1920}, {0, 1080}, {1920, 1080}, option, false), 9);
    EXPECT_EQ(algorithm->calls.size(), 1u);
}

TEST_F(WorldRTGpuDevice, PrepareEditsOptionsAndCapsTheWorkSize)
{
    Option option;
    option.m_localShadingNormalAdaption = 1;
    // The cap is the number of pixels in a tile: 16 * 16 = 256, so a work load of 100000 comes
    // down to 256, while the 10 further below passes unchanged.
    option.m_tileSize = 16;
    option.m_workLoad = 100000;
    ASSERT_EQ(world->prepare({0, 1}, {0, 1}, {1, 1}, option), 0);
    std::string text = WorldRTGpu::s_clCompileOption;
    EXPECT_NE(text.find(" -D ENABLE_LSNA"), std::string::npos);
    EXPECT_NE(text.find(" -D USE_SQUARED_ROUGHNESS=1"), std::string::npos) << "the default version selects =1";
    EXPECT_EQ(algorithm->preparedWorkLoad, 256u);

    // The option text is shared and lasts between calls, so the second prepare must take out the
    // define that the first one put in, not just leave it unset.
    option.m_localShadingNormalAdaption = 0;
    option.m_kzrsLoadApiVersion = 0x1034FF;
    option.m_workLoad = 10;
    ASSERT_EQ(world->prepare({0, 1}, {0, 1}, {1, 1}, option), 0);
    text = WorldRTGpu::s_clCompileOption;
    EXPECT_EQ(text.find("ENABLE_LSNA"), std::string::npos);
    // The old value has to be gone as well; with both in the text the define would be given twice
    // with different values.
    EXPECT_EQ(text.find("USE_SQUARED_ROUGHNESS=1"), std::string::npos);
    EXPECT_NE(text.find(" -D USE_SQUARED_ROUGHNESS=0"), std::string::npos);
    EXPECT_EQ(algorithm->preparedWorkLoad, 10u);

    // Drops the world's only reference to the test algorithm, so the fixture's pointer must not be
    // used after this line.
    world->setAlgorithm(nullptr);
    EXPECT_EQ(world->prepare({0, 1}, {0, 1}, {1, 1}, option), WorldRTGpu::kNoAlgorithm);
    EXPECT_EQ(world->render({0, 1}, {0, 1}, {1, 1}, option, false), WorldRTGpu::kNoAlgorithm);
}

TEST_F(WorldRTGpuDevice, CopiesAddIntoFloat4AndHalf4FrameBuffers)
{
    algorithm->write = true;
    const int W = 8, H = 6;
    const int2 xr = {2, 6}, yr = {1, 4};
    // Format 0 makes a float4 target and format 1 a half4 one, and each goes through its own copy
    // kernel.
    for (int format : {0, 1})
    {
        SCOPED_TRACE(format);
        FrameBufferPtr target = tarneltest::makeDeviceFrameBuffer(device(), format, W, H);
        // Starting from 0.5 and not from zero shows that the copy adds to the target instead of
        // replacing it.
        tarneltest::writeAll(*target, wgFilled(W, H, 0.5f));
        FrameBufferPtr aovF4 = tarneltest::makeDeviceFrameBuffer(device(), 0, W, H);
        tarneltest::writeAll(*aovF4, wgFilled(W, H, 1.f));
        FrameBufferPtr aovH4 = tarneltest::makeDeviceFrameBuffer(device(), 1, W, H);
        tarneltest::writeAll(*aovH4, wgFilled(W, H, 1.f));
        Option option;
        option.m_aovs[5] = aovF4.get();
        option.m_aovs[6] = aovH4.get(); // half4 AOV frame buffers receive nothing

        // Two frames add the same values twice, hence the factor 2 in the expected results.
        for (int frame = 1; frame <= 2; ++frame)
            ASSERT_EQ(world->render(xr, yr, target.get(), option), 0);

        const std::vector<float> colour = tarneltest::readAll(*target);
        const std::vector<float> aov = tarneltest::readAll(*aovF4);
        const std::vector<float> untouched = tarneltest::readAll(*aovH4);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
            {
                const bool inside = x >= xr.x && x < xr.y && y >= yr.x && y < yr.y;
                const size_t p = (static_cast<size_t>(y) * W + x) * 4;
                // Pixel (3, 2) lies inside the region and expects 0.5 + 6, 0.5 + 4, 2.5 and 2.5; a
                // pixel outside keeps 0.5 in all four.
                const float want[4] = {0.5f + (inside ? 2.f * x : 0.f), 0.5f + (inside ? 2.f * y : 0.f),
                                       0.5f + (inside ? 2.f : 0.f), 0.5f + (inside ? 2.f : 0.f)};
                for (int k = 0; k < 4; ++k)
                {
                    // float4 sums must be exact. The largest value is 10.5, where neighbouring
                    // half values are 1/128 apart, so half4 rounding stays within 0.004.
                    EXPECT_NEAR(colour[p + k], want[k], format == 0 ? 0.f : 4e-3f) << x << "," << y << " k " << k;
                    // The algorithm writes (1, 2, 3, 4) per frame, so after two frames over a
                    // start of 1 the components are 3, 5, 7 and 9.
                    EXPECT_EQ(aov[p + k], 1.f + (inside ? 2.f * (k + 1) : 0.f)) << x << "," << y;
                    EXPECT_EQ(untouched[p + k], 1.f);
                }
            }
    }
}

TEST_F(WorldRTGpuDevice, VarianceModes)
{
    algorithm->write = true;
    const int W = 4, H = 2;
    // The variance target starts at 5 and the algorithm adds 1 per frame. Unlike the colour and
    // the other AOVs, the result replaces what the frame buffer held, so 5 becomes 1 in modes 0
    // and 2 and 6 in mode 1.
    struct Case
    {
        uint32_t mode;
        float afterFrame1, afterFrame2;
    } cases[] = {
        {0, 1.f, 1.f}, // cleared every frame
        {1, 6.f, 7.f}, // loaded from the frame buffer (5, then the 6 it received)
        {2, 1.f, 2.f}, // kept on the device: the frame buffer receives the running total
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        FrameBufferPtr target = tarneltest::makeDeviceFrameBuffer(device(), 0, W, H);
        FrameBufferPtr variance = tarneltest::makeDeviceFrameBuffer(device(), 0, W, H);
        tarneltest::writeAll(*variance, wgFilled(W, H, 5.f));
        // A fresh world, so mode 2 starts from a new device buffer.
        world.reset(new WorldRTGpu(device(), nullptr));
        // Replacing the world released the old algorithm, so the fixture's pointer has to be
        // renewed and the write flag set again.
        world->setAlgorithm(algorithm = new WgAlgorithm);
        algorithm->removeReference();
        algorithm->write = true;
        Option option;
        option.m_aovs[15] = variance.get();
        option.m_varianceBufferMode = c.mode;
        ASSERT_EQ(world->render({0, W}, {0, H}, target.get(), option), 0);
        EXPECT_EQ(tarneltest::readAll(*variance), wgFilled(W, H, c.afterFrame1));
        // The second frame is what separates modes 0 and 2, which give the same result after the
        // first one.
        ASSERT_EQ(world->render({0, W}, {0, H}, target.get(), option), 0);
        EXPECT_EQ(tarneltest::readAll(*variance), wgFilled(W, H, c.afterFrame2));
    }
}

TEST_F(WorldRTGpuDevice, ReadBack)
{
    algorithm->write = true;
    FrameBufferPtr aov = tarneltest::makeDeviceFrameBuffer(device(), 0, 3, 2);
    Option option;
    option.m_aovs[5] = aov.get();
    // This overload takes no frame buffer, so the results stay in the world's own buffers, from
    // which the rest of the test reads them.
    ASSERT_EQ(world->render({0, 3}, {0, 2}, {3, 2}, option, false), 0);

    // Channel 33: the render buffer converted to half.
    std::vector<half4> halves(7, Tarnel::make_half4(-1, -1, -1, -1));
    // AOV_MAX selects the render buffer itself, not an AOV. Six pixels are read into seven places,
    // and the last one guards the end.
    world->readRenderBuffer(halves.data(), 6, Tarnel::AOV_MAX);
    for (int i = 0; i < 6; ++i)
    {
        // The rows of the region follow each other without gaps: pixel 4 is column 4 % 3 = 1 of
        // row 4 / 3 = 1.
        EXPECT_EQ(float(halves[i].x), float(i % 3));
        EXPECT_EQ(float(halves[i].y), float(i / 3));
        EXPECT_EQ(float(halves[i].w), 1.f);
    }
    EXPECT_EQ(float(halves[6].x), -1.f) << "nothing past n is written";
    // n = 0 converts but copies nothing.
    std::vector<half4> none(1, Tarnel::make_half4(-1, -1, -1, -1));
    world->readRenderBuffer(none.data(), 0, Tarnel::AOV_MAX);
    EXPECT_EQ(float(none[0].x), -1.f);

    std::vector<float4> full(6);
    // Without a channel the sums come back as float4, unconverted. Pixel 5 is the last one, at (2,
    // 1).
    world->readRenderBuffer(full.data(), 6);
    EXPECT_EQ(full[5].x, 2.f);
    EXPECT_EQ(full[5].y, 1.f);

    std::vector<half4> channel(6);
    // Reads the buffer that the algorithm filled through slot 5 with (1, 2, 3, 4), so z is 3 in
    // each pixel.
    world->readRenderBuffer(channel.data(), 6, Tarnel::AOV_GEOM_NORMAL);
    EXPECT_EQ(float(channel[4].z), 3.f);
    // A channel without a buffer leaves the destination alone.
    world->readRenderBuffer(none.data(), 1, Tarnel::AOV_DEPTH);
    EXPECT_EQ(float(none[0].x), -1.f);
}

// Each region starts from a render buffer without sums: a smaller region
// after a larger one finds none of the larger one's left, inside or past
// its own pixels.
TEST_F(WorldRTGpuDevice, ASmallerRegionFindsNoSumsOfTheLargerOne)
{
    algorithm->write = true;
    ASSERT_EQ(world->render({0, 3}, {0, 2}, {3, 2}, Option(), false), 0);
    std::vector<float4> sums(6);
    world->readRenderBuffer(sums.data(), 6);
    // Makes sure that the larger region left sums behind; otherwise the zeros expected below would
    // prove nothing.
    ASSERT_EQ(sums[5].w, 1.f);

    // With writing off the algorithm leaves the buffer alone, so anything found afterwards could
    // only be left over from the first region.
    algorithm->write = false;
    ASSERT_EQ(world->render({0, 2}, {0, 1}, {3, 2}, Option(), false), 0);
    // Six pixels are read though the second region has only two, so the check covers the space
    // past its end as well. The old values were not negative, so a sum of zero means that all four
    // parts are zero.
    world->readRenderBuffer(sums.data(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(sums[size_t(i)].x + sums[size_t(i)].y + sums[size_t(i)].z + sums[size_t(i)].w, 0.f) << i;
}

TEST_F(WorldRTGpuDevice, RefusedTargetsAndFailedAllocations)
{
    FrameBufferPtr host = tarneltest::makeHostFrameBuffer(0, 4, 4);
    // A target of the wrong kind throws with code 5, whereas a failed allocation further down
    // comes back as a status.
    tarneltest::expectEngineCode([&] { world->render({0, 4}, {0, 4}, host.get(), Option()); }, 5);
    FrameBufferPtr bytes = tarneltest::makeDeviceFrameBuffer(device(), 2, 4, 4);
    tarneltest::expectEngineCode([&] { world->render({0, 4}, {0, 4}, bytes.get(), Option()); }, 5);
    FrameBufferPtr f4 = tarneltest::makeDeviceFrameBuffer(device(), 0, 4, 4);
    Option withByteAov;
    // The float4 target is acceptable here, so the error must come from the AOV alone.
    withByteAov.m_aovs[3] = bytes.get();
    tarneltest::expectEngineCode([&] { world->render({0, 4}, {0, 4}, f4.get(), withByteAov); }, 5);

    // A region whose buffers the device cannot hold: status 2, no algorithm
    // call, and the world still renders a small region afterwards.
    algorithm->calls.clear();
    // The region has 4e10 pixels, which at 16 bytes each need 640 GB for the render buffer alone.
    // The pixel count does not fit in 32 bits either, so the size must be computed in 64 bits to
    // be refused.
    EXPECT_EQ(world->render({0, 200000}, {0, 200000}, f4.get(), Option()), WorldRTGpu::kAllocationFailed);
    EXPECT_TRUE(algorithm->calls.empty());
    // The failed attempt must not leave the world with a released or half-sized buffer that this
    // small region would then use.
    EXPECT_EQ(world->render({0, 4}, {0, 4}, f4.get(), Option()), 0);
    EXPECT_EQ(algorithm->calls.size(), 1u);
}

TEST_F(WorldRTGpuDevice, OutOfCoreCacheAndCamera)
{
    world->setupOoc(1, 0, "");
    ASSERT_TRUE(world->isOocEnabled());
    ASSERT_NE(world->getFileCache(), nullptr);
    // The first argument counts in units of 2^20 bytes, so 1 gives a cache of 1048576 bytes.
    EXPECT_EQ(world->getFileCache()->getCacheSize(), 1u << 20);
    Tarnel::FileCache* first = world->getFileCache();
    // A call with another size does not rebuild the cache: the same object is expected, so
    // pointers to it stay good until the storage is released.
    world->setupOoc(2, 0, "");
    EXPECT_EQ(world->getFileCache(), first) << "an existing cache is kept";
    EXPECT_EQ(world->getTexCacheUsage(), 0u);

    // Releasing the storage releases the cache that points into it.
    world->setupOoc(0, 0, nullptr);
    EXPECT_FALSE(world->isOocEnabled());
    EXPECT_EQ(world->getFileCache(), nullptr);
    EXPECT_EQ(world->getTexCacheUsage(), 0u);

    auto* camera = new Tarnel::Camera("cam");
    camera->m_data.m_fov = 0.75f;
    world->setCamera(camera);
    camera->removeReference(); // the world keeps it alive
    EXPECT_EQ(world->getCamera(), camera);
    // setCamera also uploads the camera's data. The block is read back from the device, with a
    // wait before it is looked at, to show that the field of view arrived.
    Tarnel::CameraBlock onDevice{};
    device()->copyD2H(&onDevice, world->getCameraBuffer(), sizeof onDevice, 0, nullptr);
    device()->waitForCompletion();
    EXPECT_EQ(onDevice.m_fov, 0.75f);
}

TEST_F(WorldRTGpuDevice, ProfilingModes)
{
    tarneltest::EngineLog log;
    world->addProfile("K", 1.f, 1, 1, 1, 1, nullptr, nullptr);
    EXPECT_EQ(world->getProfiler(), nullptr) << "profiling off makes no profiler";
    world->printStatistics();
    EXPECT_EQ(log.text().find("Per Kernel"), std::string::npos);

    tarneltest::TempDir dir;
    const auto csv = dir.path() / "kernels_stat.csv";
    // The path is set before profiling is switched on, so a file written by this mode would be
    // found in the temporary directory.
    world->setProfileFilePath(csv.string().c_str());
    world->toggleProfiling(1);
    world->addProfile("K", 2.f, 1, 1, 1, 1, nullptr, nullptr);
    // Clearing the kernel counts between two entries must not drop the times gathered so far.
    world->kernelCountClear();
    world->addProfile("K", 4.f, 1, 1, 1, 1, nullptr, nullptr);
    ASSERT_NE(world->getProfiler(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(csv)) << "mode 1 touches no file";
    world->printStatistics();
    // The times 2 and 4 average to 3.00, and as the only kernel K takes 100.0% of the total. An
    // average of 4.00 would mean that the first entry was lost.
    EXPECT_NE(log.text().find(" 3.00 (100.0%) K\n"), std::string::npos) << log.text();
}

TEST_F(WorldRTGpuDevice, ImageBackedTargetAccumulates)
{
    algorithm->write = true;
    const int W = 5, H = 4;
    Tarnel::FrameBufferGpuBase<float4, Tarnel::pixel_f4> target(device(), 0);
    // The target takes over a CL image in place of a plain buffer, so the world has to add its
    // results through the image.
    target.adoptImage(tarneltest::makeClImage(cl(), W, H), W, H);
    tarneltest::writeAll(target, wgFilled(W, H, 0.25f));
    for (int frame = 0; frame < 2; ++frame) ASSERT_EQ(world->render({1, 4}, {2, 4}, &target, Option()), 0);
    const std::vector<float> got = tarneltest::readAll(target);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
        {
            // The region ends at y = 4, the height of the image, so no upper test on y is needed.
            const bool inside = x >= 1 && x < 4 && y >= 2;
            const size_t p = (static_cast<size_t>(y) * W + x) * 4;
            // After two frames pixel (3, 2) expects 0.25 + 6 = 6.25. These values are exact in
            // float, so equality is right here.
            EXPECT_EQ(got[p], 0.25f + (inside ? 2.f * x : 0.f)) << x << "," << y;
            EXPECT_EQ(got[p + 3], 0.25f + (inside ? 2.f : 0.f)) << x << "," << y;
        }
}

TEST_F(WorldRTGpuDevice, LoadHalfRectangleFromAnotherDevice)
{
    kvntest::DevicePtr other = openSecondDevice();
    ASSERT_TRUE(other && other->isValid());
    FrameBufferPtr source = tarneltest::makeDeviceFrameBuffer(other.get(), 0, 4, 3);
    tarneltest::writeAll(*source, tarneltest::rampImage(4, 3));
    const std::vector<float> ramp = tarneltest::rampImage(4, 3);
    // The first pass reads from a frame buffer on the world's own device, the second from one on
    // the other device, whose content has to cross over.
    for (kvn::Device* fbDevice : {device(), other.get()})
    {
        // Null in the second pass, where the source made above on the other device is used
        // instead.
        FrameBufferPtr fb = fbDevice == device() ? tarneltest::makeDeviceFrameBuffer(device(), 0, 4, 3) : nullptr;
        FrameBufferBase* from = fb ? fb.get() : source.get();
        if (fb) tarneltest::writeAll(*fb, ramp);
        kvn::Buffer<half4> dst;
        dst.allocate(device(), 4);
        // The rectangle from (1, 1) up to but not including (3, 3) has four pixels, exactly what
        // dst holds; they are packed without gaps.
        ASSERT_EQ(Tarnel::WorldRTGpuImpl::setResultHalf(from, {1, 3}, {1, 3}, &dst), 0);
        std::vector<half4> got(4);
        // Four half4 values of 8 bytes make the 32 bytes.
        device()->copyD2H(got.data(), &dst, 32, 0, nullptr);
        device()->waitForCompletion();
        // Pixel (1 + i % 2, 1 + i / 2) of the ramp, in half precision.
        for (int i = 0; i < 4; ++i)
        {
            // For i = 3 the pixel is (2, 2), which starts at float (2 * 4 + 2) * 4 = 40 of the
            // ramp.
            const size_t p = static_cast<size_t>((1 + i / 2) * 4 + 1 + i % 2) * 4;
            EXPECT_EQ(float(got[i].x), float(Tarnel::half(ramp[p]))) << i;
            EXPECT_EQ(float(got[i].z), float(Tarnel::half(ramp[p + 2]))) << i;
        }
    }
}

namespace
{
// An object that counts the callbacks removed from it.
struct WgWatched
{
    // Only counts, so the test can tell which objects the map still reaches when it detaches.
    void removeCallback(Tarnel::CallbackBase*) { ++removed; }
    int removed = 0;
};
} // namespace

TEST_F(WorldRTGpuDevice, SegmentMapReturnsSegmentsOfDeletedObjects)
{
    Tarnel::DeviceMemManager manager(device(), 3);
    ASSERT_TRUE(manager.resize(1024, false));
    Tarnel::ObjToMemSegment<WgWatched> map(&manager);
    WgWatched a, b, stranger;
    map.add(&a, manager.allocate(256, 1));
    map.add(&b, manager.allocate(256, 2));
    // Taken after both allocations, so the difference below comes only from the segment that a
    // gives back.
    const int freeBefore = manager.getNFreeSegs();

    map.onDelete(&stranger); // not in the map: ignored
    EXPECT_EQ(map.getSegments().size(), 2u);
    // A deleted object's segment returns to the manager and its entry leaves the map, while b's
    // entry stays.
    map.onDelete(&a);
    EXPECT_EQ(map.getSegments().size(), 1u);
    EXPECT_EQ(manager.getNFreeSegs(), freeBefore + 1);

    // Both objects are declared after the map and are destroyed before it, so the map has to let
    // go of them while they still exist.
    map.detachAll();
    EXPECT_EQ(b.removed, 1);
    // onDelete had already dropped a, so detaching must not call into it: in real use that object
    // would be gone.
    EXPECT_EQ(a.removed, 0);
    EXPECT_TRUE(map.getSegments().empty());
}
